// PNG encoding of an icon (the sample document rendered at 1024 and 2048 pixels, in the
// Default rendition and in ClearDark, whose glass leaves the most bytes for the coder):
// GXImageEncodePNG against a floor (the same straight rows SUB-filtered and compressed
// by libdeflate at level 1, what level 1 does with nothing around it), against
// libpng at compression level 1 with the SUB filter (the fast reference) and at level 6
// with its adaptive filters (the size reference).
//
// Every side runs once per round, interleaved, after a warm-up round; times are the CPU
// time of the encoding thread. libpng gets its straight RGBA rows ready-made outside its
// timing, and so does the floor; GXImageEncodePNG starts from the rendered picture.
// Printed per size: min / median / max of the export default's time ratio against the
// floor, then of the time ratio against libpng level 1 and the size ratio against libpng
// level 6, with the median CPU time and file size, first for the export default, then for
// the other settings it was chosen from (the zero-run coder and libdeflate's levels, each
// with four filters).
//
//   bench_png_encode [rounds]      (default 9)

#include <libdeflate.h>
#include <png.h>

#include "DeflateFloor.h"
#include "LibpngReference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <FacetryKit/ExportableImage.h>
#include <FacetryKit/ImageExport.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <GXGraphics/GXImageCodecs.h>

namespace {

using namespace facetry;
using Bytes = std::vector<std::uint8_t>;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

GXImage renderedSample(const char* rendition, double points) {
    const std::string sample = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";
    auto composition = createFromFilePath<IconComposition>(sample);
    ImageExportRequest request;
    request.platform = "Pocketa";
    request.rendition = rendition;
    request.width = request.height = points;
    request.scale = 1;
    return ExportableImage(composition, imageExportConfiguration(request, composition->supportedPlatforms())).render();
}

struct Candidate {
    const char* name;
    GXPNGEncodingOptions options;
    std::vector<double> time, size;
    std::vector<double> milliseconds, bytes;
};

const char* filterName(GXPNGFilterStrategy filter) {
    switch (filter) {
    case GXPNGFilterStrategy::none: return "none";
    case GXPNGFilterStrategy::sub: return "sub";
    case GXPNGFilterStrategy::up: return "up";
    case GXPNGFilterStrategy::average: return "average";
    case GXPNGFilterStrategy::paeth: return "paeth";
    case GXPNGFilterStrategy::adaptive: return "adaptive";
    }
    return "?";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printRatios(const std::string& label, const Candidate& candidate) {
    std::vector<double> time = candidate.time, size = candidate.size;
    std::sort(time.begin(), time.end());
    std::sort(size.begin(), size.end());
    std::printf("  %-24s time / libpng 1+SUB  %5.2f %5.2f %5.2f   size / libpng 6  %5.3f %5.3f %5.3f"
                "   (median %5.1f ms CPU, %8.0f bytes)\n",
                label.c_str(), time.front(), time[time.size() / 2], time.back(), size.front(), size[size.size() / 2],
                size.back(), median(candidate.milliseconds), median(candidate.bytes));
}

std::string coderName(const GXPNGEncodingOptions& options) {
    return options.compressionLevel ? "level " + std::to_string(*options.compressionLevel) : "zero runs";
}

void benchmarkSize(const char* rendition, double pixels, int rounds) {
    const GXImage picture = renderedSample(rendition, pixels);
    const Bytes straight = picture.straightRGBA8();
    const std::size_t width = picture.width(), height = picture.height();

    std::vector<Candidate> candidates = {{"export default", GXPNGEncodingOptions{}, {}, {}, {}, {}}};
    const std::optional<int> zeroRuns;
    for (std::optional<int> level : {zeroRuns, {1}, {2}, {3}, {4}, {5}, {6}}) {
        for (auto filter : {GXPNGFilterStrategy::sub, GXPNGFilterStrategy::up, GXPNGFilterStrategy::paeth,
                            GXPNGFilterStrategy::adaptive}) {
            candidates.push_back(
                {nullptr, {.bitDepth = 8, .compressionLevel = level, .filter = filter}, {}, {}, {}, {}});
        }
    }

    std::vector<double> fastTimes, level6Sizes, fastSizes, floorTimes, overFloor;
    // The floor keeps its memory and compressor from round to round, as the encoder does.
    Bytes filtered((width * 4 + 1) * height), deflated;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    for (int round = -1; round < rounds; ++round) { // round -1 warms up
        double t0 = threadSeconds();
        bench::subFilterRows(straight.data(), width, height, filtered.data());
        if (bench::deflateInto(compressor, filtered.data(), filtered.size(), deflated) == 0) std::exit(1);
        const double floorTime = threadSeconds() - t0;
        t0 = threadSeconds();
        const Bytes fast = libpngEncodeRGBA(straight, width, height, 1, PNG_FILTER_SUB);
        const double fastTime = threadSeconds() - t0;
        const Bytes level6 = libpngEncodeRGBA(straight, width, height, 6, PNG_ALL_FILTERS);
        if (fast.empty() || level6.empty()) {
            std::fprintf(stderr, "libpng failed\n");
            std::exit(1);
        }
        for (auto& candidate : candidates) {
            t0 = threadSeconds();
            const Bytes ours = GXImageEncodePNG(picture, candidate.options);
            const double time = threadSeconds() - t0;
            if (round < 0) continue;
            if (&candidate == &candidates.front()) overFloor.push_back(time / floorTime);
            candidate.time.push_back(time / fastTime);
            candidate.size.push_back(double(ours.size()) / double(level6.size()));
            candidate.milliseconds.push_back(time * 1e3);
            candidate.bytes.push_back(double(ours.size()));
        }
        if (round < 0) continue;
        floorTimes.push_back(floorTime * 1e3);
        fastTimes.push_back(fastTime * 1e3);
        fastSizes.push_back(double(fast.size()) / double(level6.size()));
        level6Sizes.push_back(double(level6.size()));
    }

    libdeflate_free_compressor(compressor);
    std::sort(fastTimes.begin(), fastTimes.end());
    std::sort(floorTimes.begin(), floorTimes.end());
    std::sort(overFloor.begin(), overFloor.end());
    std::printf("%s, %zu x %zu: libpng 1+SUB median %.1f ms CPU, libpng 6 file %.0f bytes, libpng 1+SUB file %.3fx\n",
                rendition, width, height, fastTimes[fastTimes.size() / 2], level6Sizes.front(), fastSizes.front());
    std::printf("  %-24s time / SUB + libdeflate 1  %5.2f %5.2f %5.2f   (floor median %.1f ms CPU)\n", "export default",
                overFloor.front(), overFloor[overFloor.size() / 2], overFloor.back(),
                floorTimes[floorTimes.size() / 2]);
    for (const auto& candidate : candidates) {
        const std::string label = candidate.name
                                      ? std::string(candidate.name)
                                      : coderName(candidate.options) + " " + filterName(candidate.options.filter);
        printRatios(label, candidate);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const GXPNGEncodingOptions defaults;
    std::printf("Export default: %s, filter %s; %d rounds (min / median / max)\n", coderName(defaults).c_str(),
                filterName(defaults.filter), rounds);
    for (const char* rendition : {"Default", "ClearDark"}) {
        for (double pixels : {1024.0, 2048.0}) benchmarkSize(rendition, pixels, rounds);
    }
    return 0;
}
