// The bytes of a document as the XML parser is given them: any encoding it
// declares or marks, whitespace and markup after the root element, and
// documents cut off anywhere, which are refused; and the arena the read XML
// is kept in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "nodes/SVGNode.h"
#include "reader/SVGXMLParsing.h"

namespace scalvex::test {
namespace {

// The root's children as "name:text" pairs, or "refused".
std::string contentOf(const std::string& bytes) {
    DKRef<SCXDocumentRef> document = readDocument(bytes);
    if (!document) return "refused";
    std::string out;
    for (SVGNode* node : rootOf(document)->children()) {
        out += node->name();
        if (node->text()) out += ":" + *node->text();
        out += ";";
    }
    return out;
}

// ASCII text in UTF-16, with its byte-order mark.
std::string utf16(const std::string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

const std::string kBody = svg("<text>caf\xC3\xA9</text><rect/>");

TEST(XMLInput, EncodingsAndTrailingMarkup) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* content;
    };
    const std::string ascii = svg("<text>abc</text><rect/>");
    const Case cases[] = {
        {"UTF-8", kBody, "text:caf\xC3\xA9;rect;"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + kBody, "text:caf\xC3\xA9;rect;"},
        {"Latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?>" + svg("<text>caf\xE9</text><rect/>"),
         "text:caf\xC3\xA9;rect;"},
        {"UTF-16 little-endian", utf16(ascii, false), "text:abc;rect;"},
        {"UTF-16 big-endian", utf16(ascii, true), "text:abc;rect;"},
        {"whitespace around the root", "\n  " + ascii + "\n\t\r\n  ", "text:abc;rect;"},
        {"comments and instructions after the root", ascii + "<!-- end --><?done?>\n", "text:abc;rect;"},
    };
    for (const Case& c : cases) EXPECT_EQ(contentOf(c.bytes), c.content) << c.label;
}

TEST(XMLInput, DocumentsCutOffAreRefused) {
    // Every prefix of a small document that ends inside it, each as the very
    // end of the bytes the parser is given.
    const std::string whole = "<?xml version='1.0'?>" + svg("<text x='1'>a&amp;b</text><!--c--><rect/>") + "<!--e-->";
    ASSERT_NE(contentOf(whole), "refused");
    const size_t rootEnd = whole.rfind("</svg>") + 6;
    for (size_t length = 0; length < rootEnd; ++length)
        EXPECT_EQ(contentOf(whole.substr(0, length)), "refused") << whole.substr(0, length);
    EXPECT_EQ(contentOf(whole.substr(0, whole.size() - 2)), "refused") << "an unterminated comment";
    EXPECT_EQ(contentOf(whole + "x"), "refused") << "text after the root";
}

TEST(XMLInput, ArenaHandsOutAlignedDistinctMemory) {
    // Small and large pieces at every alignment the tree uses, across many
    // blocks: each is aligned, and none overlaps another (each keeps what was
    // written into it).
    XMLArena arena(0);
    struct Piece {
        unsigned char* at;
        size_t size;
    };
    std::vector<Piece> pieces;
    const size_t sizes[] = {1, 3, 8, 17, 96, 4095, 4096, 70000, 5};
    const size_t alignments[] = {1, 2, 8, 16};
    for (int round = 0; round < 40; ++round) {
        for (size_t size : sizes) {
            const size_t alignment = alignments[(round + size) % 4];
            auto* at = static_cast<unsigned char*>(arena.allocate(size, alignment));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u) << size << " at " << alignment;
            std::memset(at, static_cast<int>(pieces.size() % 251), size);
            pieces.push_back({at, size});
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const auto expected = static_cast<unsigned char>(i % 251);
        EXPECT_TRUE(std::all_of(piece.at, piece.at + piece.size, [&](unsigned char b) { return b == expected; }))
            << "piece " << i;
    }
}

} // namespace
} // namespace scalvex::test
