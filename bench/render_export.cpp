// The export of the sample document's six renditions at 1024 points, scale 2:
// rendering and PNG encoding, each six-wide in parallel, against the floor of the same
// six pictures (their straight rows SUB-filtered and compressed by libdeflate at level 1)
// and against encoding them with libpng at compression level 1 (SUB filter), equally
// parallel. All sides run interleaved in every round; times are process CPU time (every
// thread counted), with wall time beside them. The first round, cold (the first drawing
// of every element, fresh memory, threads starting), is printed apart from the median of
// the warm rounds that follow it.
//
//   bench_render_export [rounds]      (default 7)
//
// The six PNG files of the last round are written to render_export/ in the current
// folder.

#include <libdeflate.h>
#include <png.h>

#include "DeflateFloor.h"
#include "LibpngReference.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <FacetryKit/ExportableImage.h>
#include <FacetryKit/ImageExport.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKit/PNGData.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace {

using namespace facetry;

const char* const renditionWords[] = {"Default", "Dark", "TintedLight", "TintedDark", "ClearLight", "ClearDark"};

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double cpu = 0;
    double wall = 0;
};

// Runs body(i) for i in 0..<count on one thread each and measures the whole.
Timing inParallel(std::size_t count, const std::function<void(std::size_t)>& body) {
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (auto& thread : threads) thread.join();
    return {seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, seconds(CLOCK_MONOTONIC) - wall0};
}

struct Round {
    Timing render, encode, floor, reference;
    double exportCPU() const { return render.cpu + encode.cpu; }
    double exportWall() const { return render.wall + encode.wall; }
};

void summary(const char* label, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("  %-34s min %8.3f  median %8.3f  max %8.3f %s\n", label, values.front(), values[values.size() / 2],
                values.back(), unit);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string sample = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";

    // One composition per rendition: parallel work never shares model objects.
    std::vector<ExportableImage> exports;
    for (const char* word : renditionWords) {
        auto composition = createFromFilePath<IconComposition>(sample);
        ImageExportRequest request;
        request.platform = "Pocketa";
        request.rendition = word;
        request.width = request.height = 1024;
        request.scale = 2;
        exports.emplace_back(composition, imageExportConfiguration(request, composition->supportedPlatforms()));
    }

    std::vector<std::optional<GXImage>> pictures(exports.size());
    std::vector<std::vector<std::uint8_t>> files(exports.size());
    std::vector<std::vector<std::uint8_t>> straight(exports.size());
    std::vector<std::vector<std::uint8_t>> referenceFiles(exports.size());
    std::vector<std::size_t> floorBytes(exports.size());
    std::vector<std::vector<std::uint8_t>> floorRows(exports.size()), floorOut(exports.size());

    auto runRound = [&] {
        Round round;
        round.render = inParallel(exports.size(), [&](std::size_t i) { pictures[i] = exports[i].render(); });
        round.encode = inParallel(exports.size(), [&](std::size_t i) { files[i] = *pngData(*pictures[i]); });
        // The reference gets its straight RGBA ready-made, outside its timing.
        for (std::size_t i = 0; i < exports.size(); ++i) straight[i] = pictures[i]->straightRGBA8();
        // The floor's memory is kept from round to round, as the encoder's is.
        for (std::size_t i = 0; i < exports.size(); ++i)
            floorRows[i].resize((pictures[i]->width() * 4 + 1) * pictures[i]->height());
        round.floor = inParallel(exports.size(), [&](std::size_t i) {
            bench::subFilterRows(straight[i].data(), pictures[i]->width(), pictures[i]->height(), floorRows[i].data());
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
            floorBytes[i] = bench::deflateInto(compressor, floorRows[i].data(), floorRows[i].size(), floorOut[i]);
            libdeflate_free_compressor(compressor);
        });
        round.reference = inParallel(exports.size(), [&](std::size_t i) {
            referenceFiles[i] =
                libpngEncodeRGBA(straight[i], pictures[i]->width(), pictures[i]->height(), 1, PNG_FILTER_SUB);
        });
        return round;
    };

    const Round cold = runRound(); // the first round: caches, fonts, thread start, fresh memory
    std::vector<double> renderCPU, encodeCPU, floorCPU, referenceCPU, ratioCPU, ratioWall, floorRatioCPU, renderWall;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound();
        renderCPU.push_back(round.render.cpu * 1e3);
        renderWall.push_back(round.render.wall * 1e3);
        encodeCPU.push_back(round.encode.cpu * 1e3);
        floorCPU.push_back(round.floor.cpu * 1e3);
        referenceCPU.push_back(round.reference.cpu * 1e3);
        floorRatioCPU.push_back(round.exportCPU() / round.floor.cpu);
        ratioCPU.push_back(round.exportCPU() / round.reference.cpu);
        ratioWall.push_back(round.exportWall() / round.reference.wall);
    }

    std::filesystem::create_directories("render_export");
    std::size_t bytes = 0, referenceBytes = 0;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        std::ofstream(std::string("render_export/") + renditionWords[i] + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()));
        bytes += files[i].size();
        referenceBytes += referenceFiles[i].size();
    }

    std::printf("Six renditions of %s at 1024 pt, scale 2 (%zu x %zu), %d rounds, %u hardware threads\n",
                sample.c_str(), pictures[0]->width(), pictures[0]->height(), rounds,
                std::thread::hardware_concurrency());
    std::printf("  first round (cold): render %.1f ms CPU, %.1f ms wall; PNG encoding %.1f ms CPU; export / floor "
                "%.2fx CPU\n",
                cold.render.cpu * 1e3, cold.render.wall * 1e3, cold.encode.cpu * 1e3,
                cold.exportCPU() / cold.floor.cpu);
    std::printf("  warm rounds:\n");
    summary("render, CPU", renderCPU, "ms");
    summary("render, wall", renderWall, "ms");
    summary("PNG encoding, CPU", encodeCPU, "ms");
    summary("SUB + libdeflate level 1, CPU", floorCPU, "ms");
    summary("libpng level 1 encoding, CPU", referenceCPU, "ms");
    summary("export / SUB + libdeflate 1, CPU", floorRatioCPU, "x");
    summary("export / libpng level 1, CPU", ratioCPU, "x");
    summary("export / libpng level 1, wall", ratioWall, "x");
    std::printf("  PNG bytes: export %zu, libpng level 1 %zu\n", bytes, referenceBytes);
    std::printf("  files: render_export/*.png\n");
    return 0;
}
