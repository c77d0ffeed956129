// Reads two sets of SVG documents with Scalvex and prints its CPU time beside
// two references on the same bytes (interleaved rounds after a warm-up): the
// floor, libxml2 driven by the events the reader takes with callbacks that do
// nothing (see svg_read_sides.h); and a bare libxml2 tree parse, the parser's
// ordinary use. The sets are the reference suite's test files, small
// documents that each test one thing, and application icons of a realistic
// size.

#include "interleaved_ratio.h"
#include "svg_read_sides.h"

// The sides drive libxml2 directly.
#include <libxml/parser.h>

#include <cstdio>
#include <string>

using namespace bench::svgread;

namespace {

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
    return true;
}

} // namespace

//   bench_svg_read [rounds]
int main(int argc, char** argv) {
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);
    if (!compareOver("test files", suite(), settings)) return 1;
    if (!compareOver("icons", icons(), settings)) return 1;
    return 0;
}
