// Reads every SVG file of the reference suite with Scalvex and prints its CPU
// time beside two references on the same bytes (interleaved rounds after a
// warm-up): the floor, libxml2 driven by the events the reader takes with
// callbacks that do nothing, which is what no reader built on that parser can
// beat; and a bare libxml2 tree parse, the parser's ordinary use.
//
// The floor hands the parser what the reader hands it: the document followed
// by a run of spaces longer than the parser's look-ahead, copied as the reader
// copies it. Without that run the parser asks its in-memory input for more
// bytes near the end of every document, which costs a third of a small icon's
// parse; a floor that paid it would be one the reader beats.

#include <Scalvex/Scalvex.h>

#include <benchmark/benchmark.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include "interleaved_ratio.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The options the reader parses with: no network, no messages, no entity
// substitution, the parser's size limits on.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// What the reader appends to a document before parsing it.
constexpr size_t kTrailingSpaces = 256;

// Whether the reader appends the run: only to text that starts as ASCII
// would and holds no NUL byte (not UTF-16 or UCS-4), where spaces read as
// spaces.
bool readerPads(const std::string& file) {
    const size_t start = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const bool asciiStart = start < file.size() && std::strchr("< \t\n\r", file[start]);
    return asciiStart && file.find('\0') == std::string::npos;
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

// Callbacks that take the reader's events and do nothing with them.
void ignoreStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                 const xmlChar**) {}
void ignoreEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void ignoreCharacters(void*, const xmlChar*, int) {}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

// One parser context for every document, as the reader keeps one per thread,
// so the floor pays no more set-up than the reader does.
std::unique_ptr<xmlParserCtxt, ParserFree> makeEventParser() {
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser) return parser;
    xmlSAXHandler* sax = parser->sax;
    sax->startElementNs = ignoreStart;
    sax->endElementNs = ignoreEnd;
    sax->characters = ignoreCharacters;
    sax->ignorableWhitespace = ignoreCharacters;
    sax->cdataBlock = ignoreCharacters;
    sax->reference = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    return parser;
}

} // namespace

//   bench_svg_read [rounds]
int main(int argc, char** argv) {
    std::printf("%zu SVG files, %zu bytes\n", suite().size(), totalBytes());
    xmlInitParser();
    std::vector<DKDataRef> data;
    for (const std::string& file : suite())
        data.push_back(DKDataCreate(reinterpret_cast<const uint8_t*>(file.data()), static_cast<DKIndex>(file.size())));
    auto eventParser = makeEventParser();
    if (!eventParser) {
        std::fprintf(stderr, "no libxml2 parser context\n");
        return 1;
    }
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);

    const auto readAll = [&] {
        for (DKDataRef bytes : data) {
            auto document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes, nullptr));
            benchmark::DoNotOptimize(document.get());
        }
    };
    const bench::RatioSpread overFloor = bench::compare(
        readAll,
        [&] {
            const auto parse = [&](const std::string& bytes) {
                xmlDocPtr doc = xmlCtxtReadMemory(eventParser.get(), bytes.data(), static_cast<int>(bytes.size()),
                                                  nullptr, nullptr, kReaderOptions);
                benchmark::DoNotOptimize(doc);
                if (doc) xmlFreeDoc(doc);
            };
            for (const std::string& file : suite()) {
                if (!readerPads(file)) {
                    parse(file);
                    continue;
                }
                // Copied with its run as the reader copies it.
                std::string bytes;
                bytes.reserve(file.size() + kTrailingSpaces);
                parse(bytes.append(file).append(kTrailingSpaces, ' '));
            }
        },
        settings);
    bench::printSpread("Scalvex read / event floor", overFloor);

    const bench::RatioSpread overTree = bench::compare(
        readAll,
        [&] {
            for (const std::string& file : suite()) {
                xmlDocPtr doc =
                    xmlReadMemory(file.data(), static_cast<int>(file.size()), nullptr, nullptr, kReaderOptions);
                benchmark::DoNotOptimize(doc);
                if (doc) xmlFreeDoc(doc);
            }
        },
        settings);
    bench::printSpread("Scalvex read / tree parse", overTree);
    for (DKDataRef bytes : data) DKRelease(bytes);
    return 0;
}
