// Reads every SVG file of the reference suite with Scalvex and prints its CPU
// time beside two references on the same bytes (interleaved rounds after a
// warm-up): the floor, libxml2 driven by the events the reader takes with
// callbacks that do nothing (see svg_read_sides.h); and a bare libxml2 tree
// parse, the parser's ordinary use.

#include "interleaved_ratio.h"
#include "svg_read_sides.h"

// The sides drive libxml2 directly.
#include <libxml/parser.h>

#include <cstdio>

using namespace bench::svgread;

//   bench_svg_read [rounds]
int main(int argc, char** argv) {
    std::printf("%zu SVG files, %zu bytes\n", suite().size(), totalBytes());
    Sides sides;
    if (!sides.prepare()) return 1;
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);

    const bench::RatioSpread overFloor = bench::compare([&] { sides.readAll(); }, [&] { sides.floorAll(); }, settings);
    bench::printSpread("Scalvex read / event floor", overFloor);

    const bench::RatioSpread overTree =
        bench::compare([&] { sides.readAll(); },
                       [&] {
                           for (const std::string& file : suite()) {
                               xmlDocPtr doc = xmlReadMemory(file.data(), static_cast<int>(file.size()), nullptr,
                                                             nullptr, kReaderOptions);
                               benchmark::DoNotOptimize(doc);
                               if (doc) xmlFreeDoc(doc);
                           }
                       },
                       settings);
    bench::printSpread("Scalvex read / tree parse", overTree);
    return 0;
}
