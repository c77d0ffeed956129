// Reads two sets of SVG documents with Scalvex and prints its CPU time beside
// two references on the same bytes (interleaved rounds after a warm-up): the
// floor, libxml2 driven by the events the reader takes with callbacks that do
// nothing (see svg_read_sides.h); and a bare libxml2 tree parse, the parser's
// ordinary use. The sets are the reference suite's test files, small
// documents that each test one thing, and application icons of a realistic
// size. Beside the ratios, each side's page faults and user-space
// instructions per round of a set ("n/a" where the system has no counter).

#include "cold_export_counter.h"
#include "interleaved_ratio.h"
#include "svg_read_sides.h"

// The sides drive libxml2 directly.
#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace bench::svgread;

namespace {

struct Counts {
    double faults = 0;
    // -1 without a counter.
    double instructions = -1;
};

// Page faults and instructions of one round of body, over a few rounds run
// after the timed ones, so nothing done once per process is counted.
Counts countsOf(const std::function<void()>& body) {
    constexpr int kRounds = 5;
    static InstructionCounter counter;
    const long faults = pageFaultsSoFar();
    counter.start();
    for (int round = 0; round < kRounds; ++round) body();
    const long long instructions = counter.stop();
    Counts counts;
    counts.faults = double(pageFaultsSoFar() - faults) / kRounds;
    if (instructions >= 0) counts.instructions = double(instructions) / kRounds;
    return counts;
}

std::string countsText(const Counts& counts) {
    char text[80];
    if (counts.instructions < 0) std::snprintf(text, sizeof text, "%.1f faults, n/a instructions", counts.faults);
    else
        std::snprintf(text, sizeof text, "%.1f faults, %.2f M instructions", counts.faults, counts.instructions * 1e-6);
    return text;
}

bool compareOver(const char* title, const std::vector<std::string>& files, const bench::Comparison& settings) {
    std::printf("%s: %zu SVG files, %zu bytes\n", title, files.size(), totalBytes(files));
    Sides sides;
    if (!sides.prepare(files)) return false;
    const bench::RatioSpread overFloor = bench::compare([&] { sides.readAll(); }, [&] { sides.floorAll(); }, settings);
    bench::printSpread(std::string("Scalvex read / event floor, ") + title, overFloor);

    const bench::RatioSpread overTree =
        bench::compare([&] { sides.readAll(); },
                       [&] {
                           for (const std::string& file : files) {
                               xmlDocPtr doc = xmlReadMemory(file.data(), static_cast<int>(file.size()), nullptr,
                                                             nullptr, kReaderOptions);
                               benchmark::DoNotOptimize(doc);
                               if (doc) xmlFreeDoc(doc);
                           }
                       },
                       settings);
    bench::printSpread(std::string("Scalvex read / tree parse, ") + title, overTree);

    const Counts reader = countsOf([&] { sides.readAll(); });
    const Counts floor = countsOf([&] { sides.floorAll(); });
    std::printf("per round of the %s: Scalvex read %s; event floor %s\n", title, countsText(reader).c_str(),
                countsText(floor).c_str());
    return true;
}

// Each exported document alone over the floor: a set's figure weighs its
// large documents most, and a small one shows what reading any document costs.
bool compareEachDocument(const bench::Comparison& settings) {
    const std::vector<std::filesystem::path> paths = pathsUnder(documentsFolder());
    const std::vector<std::string>& files = documents();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::vector<std::string> one{files[i]};
        Sides sides;
        if (!sides.prepare(one)) return false;
        const bench::RatioSpread spread = bench::compare([&] { sides.readAll(); }, [&] { sides.floorAll(); }, settings);
        std::printf("  %-26s %6zu bytes  ratio min %.3f  median %.3f  max %.3f   (%.1f us / %.1f us CPU)\n",
                    paths[i].filename().c_str(), files[i].size(), spread.min, spread.median, spread.max,
                    spread.oursMedian * 1e6, spread.theirsMedian * 1e6);
    }
    return true;
}

} // namespace

//   bench_svg_read [rounds] [each]
// With "each", every exported document is also compared alone.
int main(int argc, char** argv) {
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);
    if (!compareOver("test files", suite(), settings)) return 1;
    if (!compareOver("icons", icons(), settings)) return 1;
    if (!compareOver("exported documents", documents(), settings)) return 1;
    if (argc > 2 && std::strcmp(argv[2], "each") == 0 && !compareEachDocument(settings)) return 1;
    return 0;
}
