#pragma once

// The two sides of the reading benchmark over a set of documents, shared by
// the timed comparison (svg_read.cpp) and the single-side driver run under an
// instruction counter (svg_read_sides.cpp): the reader, and the floor, libxml2
// driven by the events the reader takes with callbacks that do nothing, which
// is what no reader built on that parser can beat.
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace bench::svgread {

// The options the reader parses with: no network, no messages, no entity
// substitution, the parser's size limits on.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// What the reader appends to a document before parsing it.
constexpr size_t kTrailingSpaces = 256;

// Whether the reader appends the run: only to text that starts as ASCII
// would and holds no NUL byte (not UTF-16 or UCS-4), where spaces read as
// spaces.
inline bool readerPads(const std::string& file) {
    const size_t start = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const bool asciiStart = start < file.size() && std::strchr("< \t\n\r", file[start]);
    return asciiStart && file.find('\0') == std::string::npos;
}

// The paths of the documents of a folder and its subfolders, in order.
inline std::vector<std::filesystem::path> pathsUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".svg") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The documents of a folder and its subfolders, read once.
inline std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> all;
    for (const std::filesystem::path& path : pathsUnder(folder)) {
        std::ifstream in(path, std::ios::binary);
        all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// The reference suite's test files: small documents, each testing one thing.
inline const std::vector<std::string>& suite() {
    static const std::vector<std::string> files =
        filesUnder(std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/tests");
    return files;
}

// Application icons of a realistic size: several hundred elements each, with
// gradients, groups under transforms, long path data, clip paths and a blur
// (written by make_svg_icons.py).
inline const std::vector<std::string>& icons() {
    static const std::vector<std::string> files =
        filesUnder(std::filesystem::path(FACETRY_SOURCE_DIR) / "bench/data/icons");
    return files;
}

// Documents as design tools export them, written by hand rather than by a
// script: a diagram and a floor plan whose embedded PNGs are drawn through
// use, a card with an embedded photo under a clip, a logo, a chart, a symbol
// sprite and an illustration with embedded images in patterns and a mask;
// an organisation chart, a network diagram, a dashboard, a landing page and
// an app screen of 8 to 46 KB, each with PNG data URLs in defs drawn through
// use, groups under transforms, gradients and filters; text throughout,
// styled by CSS rules (classes, and descendant and structural selectors). None of them is in the profile's
// training set (scripts/train-svg-profile), so they tell whether what the
// profile learnt holds for documents it has not seen.
inline const std::filesystem::path& documentsFolder() {
    static const std::filesystem::path folder = std::filesystem::path(FACETRY_SOURCE_DIR) / "bench/data/documents";
    return folder;
}
inline const std::vector<std::string>& documents() {
    static const std::vector<std::string> files = filesUnder(documentsFolder());
    return files;
}

inline size_t totalBytes(const std::vector<std::string>& files) {
    size_t bytes = 0;
    for (const std::string& file : files) bytes += file.size();
    return bytes;
}

// Callbacks that take the reader's events and do nothing with them.
inline void ignoreStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                        const xmlChar**) {}
inline void ignoreEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
inline void ignoreCharacters(void*, const xmlChar*, int) {}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
using EventParser = std::unique_ptr<xmlParserCtxt, ParserFree>;

// One parser context for every document, as the reader keeps one per thread,
// so the floor pays no more set-up than the reader does.
inline EventParser makeEventParser() {
    EventParser parser(xmlNewParserCtxt());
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

// What each side starts from: a set of documents as the reader is handed
// them, and the floor's parser context.
struct Sides {
    const std::vector<std::string>* files = nullptr;
    std::vector<DKRef<DKDataRef>> data;
    EventParser eventParser;

    // False, with a message, when libxml2 makes no parser context or the set is empty.
    bool prepare(const std::vector<std::string>& set) {
        xmlInitParser();
        files = &set;
        for (const std::string& file : set)
            data.push_back(DKRef<DKDataRef>::adopt(
                DKDataCreate(reinterpret_cast<const uint8_t*>(file.data()), static_cast<DKIndex>(file.size()))));
        eventParser = makeEventParser();
        if (!eventParser) std::fprintf(stderr, "no libxml2 parser context\n");
        if (set.empty()) std::fprintf(stderr, "no documents to read\n");
        return eventParser != nullptr && !set.empty();
    }

    // Reads and frees every document of the set with Scalvex.
    void readAll() const;
    // Drives the parser's events over every document of the set, as the reader does.
    void floorAll() const;
};

inline void Sides::readAll() const {
    for (const DKRef<DKDataRef>& bytes : data) {
        auto document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes.get(), nullptr));
        benchmark::DoNotOptimize(document.get());
    }
}

inline void Sides::floorAll() const {
    xmlParserCtxt* parser = eventParser.get();
    const auto parse = [&](const std::string& bytes) {
        xmlDocPtr doc =
            xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kReaderOptions);
        benchmark::DoNotOptimize(doc);
        if (doc) xmlFreeDoc(doc);
    };
    for (const std::string& file : *files) {
        if (!readerPads(file)) {
            parse(file);
            continue;
        }
        // Copied with its run as the reader copies it.
        std::string bytes;
        bytes.reserve(file.size() + kTrailingSpaces);
        parse(bytes.append(file).append(kTrailingSpaces, ' '));
    }
}

} // namespace bench::svgread
