// Reads every SVG file of the reference suite with Scalvex, and the same bytes
// with a bare libxml2 parse, and prints how much the framework's reading costs
// on top of parsing the XML (CPU time, interleaved rounds after a warm-up).

#include <Scalvex/Scalvex.h>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "interleaved_ratio.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The XML parser is taken from the libxml2 the framework itself loaded, so both
// sides run the same build of it.
using ReadMemory = void* (*)(const char*, int, const char*, const char*, int);
using FreeDoc = void (*)(void*);
constexpr int kNoNetwork = 1 << 11, kNoError = 1 << 5, kNoWarning = 1 << 6;

struct XMLParser {
    ReadMemory read = nullptr;
    FreeDoc free = nullptr;
};

const XMLParser& xmlParser() {
    static const XMLParser parser = [] {
        XMLParser p;
        p.read = reinterpret_cast<ReadMemory>(dlsym(RTLD_DEFAULT, "xmlReadMemory"));
        p.free = reinterpret_cast<FreeDoc>(dlsym(RTLD_DEFAULT, "xmlFreeDoc"));
        return p;
    }();
    return parser;
}

const std::vector<std::string>& suite() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> all;
        std::filesystem::path folder = std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/tests";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".svg") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }();
    return files;
}

size_t totalBytes() {
    size_t bytes = 0;
    for (const std::string& file : suite()) bytes += file.size();
    return bytes;
}

} // namespace

//   bench_svg_read [rounds]
int main(int argc, char** argv) {
    std::printf("%zu SVG files, %zu bytes\n", suite().size(), totalBytes());
    // The framework is loaded by the first read; make sure the parser is found.
    DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(nullptr, nullptr));
    const XMLParser& parser = xmlParser();
    if (!parser.read || !parser.free) {
        std::fprintf(stderr, "libxml2 is not loaded\n");
        return 1;
    }
    std::vector<DKDataRef> data;
    for (const std::string& file : suite())
        data.push_back(DKDataCreate(reinterpret_cast<const uint8_t*>(file.data()), static_cast<DKIndex>(file.size())));

    const bench::RatioSpread spread = bench::compare(
        [&] {
            for (DKDataRef bytes : data) {
                auto document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes, nullptr));
                benchmark::DoNotOptimize(document.get());
            }
        },
        [&] {
            for (const std::string& file : suite()) {
                void* doc = parser.read(file.data(), static_cast<int>(file.size()), nullptr, nullptr,
                                        kNoNetwork | kNoError | kNoWarning);
                benchmark::DoNotOptimize(doc);
                if (doc) parser.free(doc);
            }
        },
        bench::comparisonFromArguments(argc, argv));
    bench::printSpread("Scalvex read / bare parse", spread);
    for (DKDataRef bytes : data) DKRelease(bytes);
    return 0;
}
