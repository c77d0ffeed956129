// One side of the reading benchmark alone, for an instruction counter: reads
// the reference suite's test files, the icons, the exported documents or one file the
// given number of times with Scalvex ("reader") or drives the parser's events
// over them ("floor"), and prints nothing timed.
// Instructions per document are the difference between a run of N + 1 rounds
// and one of 1 round (loading, start-up and what the first document sets up
// once), divided by N times the file count:
//
//   valgrind --tool=callgrind bench_svg_read_sides reader 4 [icons|documents]
//   valgrind --tool=callgrind bench_svg_read_sides reader 1 [icons|documents]

#include "svg_read_sides.h"

// The sides drive libxml2 directly.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace bench::svgread;

//   bench_svg_read_sides reader|floor [rounds] [tests|icons|documents|<file.svg>]
int main(int argc, char** argv) {
    const bool reader = argc > 1 && std::strcmp(argv[1], "reader") == 0;
    const bool floor = argc > 1 && std::strcmp(argv[1], "floor") == 0;
    if (!reader && !floor) {
        std::fprintf(stderr, "usage: %s reader|floor [rounds] [tests|icons|documents|<file.svg>]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const char* set = argc > 3 ? argv[3] : "tests";
    // A path names one document alone.
    const std::filesystem::path one(set);
    std::vector<std::string> alone;
    if (one.extension() == ".svg") {
        std::ifstream in(one, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", set);
            return 2;
        }
        alone.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (std::strcmp(set, "tests") != 0 && std::strcmp(set, "icons") != 0 && std::strcmp(set, "documents") != 0) {
        std::fprintf(stderr, "no set %s: tests, icons, documents or an .svg file\n", set);
        return 2;
    }
    const std::vector<std::string>& files = !alone.empty()                       ? alone
                                            : std::strcmp(set, "icons") == 0     ? icons()
                                            : std::strcmp(set, "documents") == 0 ? documents()
                                                                                 : suite();
    Sides sides;
    if (!sides.prepare(files)) return 1;
    for (int round = 0; round < rounds; ++round) {
        if (reader) sides.readAll();
        else sides.floorAll();
    }
    std::printf("%s: %d rounds of %zu SVG files, %zu bytes\n", argv[1], rounds, files.size(), totalBytes(files));
    return 0;
}
