// The plain XML reader against libxml2: whatever it reads must give the very
// tree libxml2's events give, over real documents, a table of the constructs
// either may meet, and those documents cut short or with bytes replaced; and
// it must read the documents it is there to speed up rather than decline them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reader/SVGPlainXML.h"
#include "reader/SVGXMLParsing.h"
#include "reader/XMLTreeComparison.h"

namespace scalvex::test {
namespace {

// Declining is no verdict on the document: it covers malformed XML as well as sound XML that is
// left to libxml2.
enum class Plain { reads, declines };

// Reads the bytes both ways: what the plain reader reads, libxml2 reads to
// the same tree. Returns whether the plain reader read it.
Plain compareReadings(const std::string& bytes, const std::string& label) {
    XMLTreePtr plain = ReadPlainXML(bytes.data(), bytes.size());
    // A declined document ends here without libxml2 seeing it, so the comparison below binds only
    // what the plain reader accepts.
    if (!plain) return Plain::declines;
    XMLTreePtr library = ReadXMLMemoryWithLibrary(bytes.data(), static_cast<int>(bytes.size()));
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. The test below it keeps a refused document from being dereferenced.
    EXPECT_TRUE(library) << label << ": read plainly, refused by libxml2";
    if (library) EXPECT_EQ(XMLTreeDifference(*plain, *library), "") << label;
    return Plain::reads;
}

// Pairs each file's path, used as the label of a failure, with its bytes. The order is whatever
// the directory iterator gives, so callers must not depend on it.
std::vector<std::pair<std::string, std::string>> documentsUnder(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> documents;
    // Throws if the folder does not exist, which fails the test instead of passing it with nothing
    // compared.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".svg") continue;
        // Binary mode keeps line ends as they are stored. Carriage returns decide whether the
        // plain reader takes a document, so they must not be translated on the way in.
        std::ifstream in(entry.path(), std::ios::binary);
        documents.emplace_back(entry.path().string(),
                               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return documents;
}

TEST(PlainXML, RealDocumentsReadAsLibxml2ReadsThem) {
    // The documents exported from design tools and the icons are what the
    // plain reader is for: it reads every one of them.
    for (const char* folder : {"bench/data/documents", "bench/data/icons"}) {
        const auto documents = documentsUnder(std::filesystem::path(FACETRY_SOURCE_DIR) / folder);
        // Without this an empty folder would pass, as the loop below would compare nothing.
        ASSERT_FALSE(documents.empty()) << folder;
        for (const auto& [path, bytes] : documents) EXPECT_EQ(compareReadings(bytes, path), Plain::reads) << path;
    }
    // The reference suite holds deliberately odd files: most are read.
    const auto suite = documentsUnder(std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference");
    size_t read = 0;
    // Adds one for each document read. A tree that differs from libxml2's fails inside
    // compareReadings, however high the share of documents read.
    for (const auto& [path, bytes] : suite) read += compareReadings(bytes, path) == Plain::reads;
    // The comparison is strict and in whole numbers: of 500 files at least 451 must be read. An
    // empty suite fails too, since 0 is not greater than 0.
    EXPECT_GT(read, suite.size() * 9 / 10);
}

const char* const kNamespaces = "xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'";

// The body goes in as it is, without escaping, so a case can place broken markup or single bytes
// inside a sound root. Passing strings rather than C strings lets a NUL byte through.
std::string inSVG(const std::string& body, const std::string& attributes = kNamespaces) {
    return "<svg " + attributes + ">" + body + "</svg>";
}

TEST(PlainXML, ConstructsReadAsLibxml2ReadsThem) {
    struct Case {
        const char* label;
        std::string bytes;
        Plain expected;
    };
    // Some cases turn on detail that is easy to lose. '&amp;#38;' is decoded once, to the text
    // &#38;, and not again to an ampersand. A tab or line end written in an attribute value
    // becomes a space, while &#9; and &#10; stay a tab and a line end. Strings holding a NUL byte
    // give their length, 16 and 30, because the literal would otherwise end at that byte; change
    // the text and the length must change with it.
    const Case cases[] = {
        {"declaration, comments and instructions around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='no'?>\n<!-- made by hand -->\n<?editor x?>" +
             inSVG("<rect/>") + "\n<!-- end --><?done?>\n",
         Plain::reads},
        {"a declaration over lines", "<?xml version='1.0'\n?>\n<?xml-stylesheet href='a.css'\n?>" + inSVG("\n<rect/>"),
         Plain::reads},
        {"byte-order mark", "\xEF\xBB\xBF" + inSVG("<rect/>"), Plain::reads},
        {"document type naming its definition",
         "<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
             inSVG("<rect/>"),
         Plain::reads},
        {"a public identifier spanning lines",
         "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG\n1.1//EN'\n'svg.dtd'>\n" + inSVG("\n<rect/>"), Plain::reads},
        {"lines of elements, attributes spanning lines",
         inSVG("\n<g>\n  <rect\n    x='1'\n    y='2'\n  />\n  <circle r='1'\n></circle></g>\n"), Plain::reads},
        {"references in values and text",
         inSVG("<text x='&#49;&#x32;' data-a='&lt;&gt;&amp;&quot;&apos;' data-b='&amp;#38;'>a&amp;b&#x1F600;&lt;"
               "</text>"),
         Plain::reads},
        {"whitespace written in values", inSVG("<path d='M0\t0\nL1 1' data-x='&#9;&#10;'/>"), Plain::reads},
        {"text beyond ASCII", inSVG("<text>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</text>"), Plain::reads},
        {"whitespace and references between containers", inSVG("<g>\n  &#32;\n  <rect/>\n</g><defs>\t</defs>"),
         Plain::reads},
        {"character data and empty sections",
         inSVG("<style><![CDATA[rect { fill: red } /* ]] > */]]><![CDATA[]]></style><g><![CDATA[x]]></g>"),
         Plain::reads},
        {"prefixed names and the xml prefix",
         inSVG("<svg:g xmlns:svg='http://www.w3.org/2000/svg'><svg:rect xml:space='preserve'/></svg:g>"
               "<use xlink:href='#a'/><x:note xmlns:x='urn:x' x:y='1'>n</x:note>"),
         Plain::reads},
        {"a default namespace undone and redone",
         inSVG("<g xmlns=''><rect/><g xmlns='http://www.w3.org/2000/svg'><rect/></g></g>"), Plain::reads},
        {"a root of no namespace", "<svg><rect width='1'/></svg>", Plain::reads},
        {"quotes inside the other quotes", inSVG("<text data-a=\"it's\" data-b='a \"b\"'>&apos;</text>"), Plain::reads},
        {"end tags with space", inSVG("<g ></g\n><rect></rect >"), Plain::reads},
        {"comments inside content", inSVG("<text>a<!-- b -->c<!---->d</text><g><!-- - --></g>"), Plain::reads},

        // Well-formed, but left to libxml2.
        {"declared entities", "<!DOCTYPE svg [<!ENTITY w '10'>]>" + inSVG("<rect width='&w;'/>"), Plain::declines},
        {"carriage returns", inSVG("<g>\r\n<rect/>\r\n</g>"), Plain::declines},
        {"another encoding", "<?xml version='1.0' encoding='ISO-8859-1'?>" + inSVG("<text>caf\xE9</text>"),
         Plain::declines},
        {"text of a container", inSVG("<g>stray<rect/></g>"), Plain::declines},
        {"one name twice in two namespaces", inSVG("<use href='#a' xlink:href='#b'/>"), Plain::declines},
        {"a name beyond ASCII", inSVG("<text data-\xC3\xA9t\xC3\xA9='1'/>"), Plain::declines},
        {"a prefix libxml2 reports unbound", inSVG("<rect q:x='1'/>"), Plain::declines},
        {"an ampersand in a namespace", "<a xmlns='&amp;'><b xmlns:p='&#38;'><p:c/></b></a>", Plain::declines},

        // Not well-formed: both refuse.
        {"mismatched end tag", inSVG("<g></G>"), Plain::declines},
        {"an attribute twice", inSVG("<rect x='1' x='2'/>"), Plain::declines},
        {"attributes without space between", inSVG("<rect x='1'y='2'/>"), Plain::declines},
        {"a tag in a value", inSVG("<rect data-x='<'/>"), Plain::declines},
        {"an undeclared entity", inSVG("<text>&nbsp;</text>"), Plain::declines},
        {"a reference to no character", inSVG("<text>&#0;&#xD800;</text>"), Plain::declines},
        {"the end of a section in text", inSVG("<text>a]]>b</text>"), Plain::declines},
        {"two hyphens in a comment", inSVG("<!-- a -- b -->"), Plain::declines},
        {"a declaration not at the start", " <?xml version='1.0'?>" + inSVG(""), Plain::declines},
        {"text after the root", inSVG("") + "x", Plain::declines},
        {"a second root", inSVG("") + "<svg/>", Plain::declines},
        {"a control byte", inSVG(std::string("<text>a\x01</text>")), Plain::declines},
        {"a NUL byte", inSVG(std::string("<text>a\0b</text>", 16)), Plain::declines},
        {"broken UTF-8", inSVG("<text>\xC3(\xE2\x82</text>"), Plain::declines},
        {"an encoded surrogate", inSVG("<text>\xED\xA0\x80</text>"), Plain::declines},
        {"no root", "<!-- nothing -->", Plain::declines},
        {"a NUL byte in a public identifier", std::string("<!DOCTYPE a PUBLIC '\0' ''><a/>", 30), Plain::declines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Checks the choice as well as the tree: a construct that moves from read to declined
        // fails here, even though libxml2 would still read it correctly.
        EXPECT_EQ(compareReadings(c.bytes, c.label), c.expected);
    }
}

TEST(PlainXML, DocumentsNestedDeeperThanLibxml2AllowsAreDeclined) {
    std::string deep = "<svg xmlns='http://www.w3.org/2000/svg'>";
    // With the root this makes 301 open elements, beyond the 256 levels libxml2 allows by default.
    for (int i = 0; i < 300; ++i) deep += "<g>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    deep += "</svg>";
    EXPECT_EQ(compareReadings(deep, "300 groups deep"), Plain::declines);
    // Shows that libxml2 really refuses this depth. If the plain reader accepted it, a document
    // would be readable one way and not the other.
    EXPECT_EQ(ReadXMLMemoryWithLibrary(deep.data(), static_cast<int>(deep.size())), nullptr);
}

TEST(PlainXML, DocumentsNearLibxml2sSizeLimitsAreLeftToIt) {
    // libxml2 looks ahead at most 10,000,000 bytes within one construct.
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The first three cases hold a single run of 10,000,100 spaces, 100 past the limit. In the
    // last, each value of 5,000,100 bytes is well within it, and only the tag as a whole, over
    // 10,000,200 bytes, is not; checking each value alone would miss that.
    const Case cases[] = {
        {"whitespace after the root", "<a/>" + std::string(10'000'100, ' ')},
        {"whitespace in an end tag", "<a></a" + std::string(10'000'100, ' ') + ">"},
        {"whitespace in a start tag", "<a" + std::string(10'000'100, ' ') + "/>"},
        {"a start tag of two large values",
         "<a b='" + std::string(5'000'100, 'x') + "' c='" + std::string(5'000'100, 'y') + "'/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(compareReadings(c.bytes, c.label), Plain::declines) << c.label;
}

TEST(PlainXML, ADocumentReadsWhateverTheThreadReadBefore) {
    // libxml2's context, kept from one document to the next on a thread,
    // counts the names of the documents before against its limit.
    const std::string first = "<a xmlns='" + std::string(2'600'000, 'a') + "'/>";
    // Each name is below 10,000,000 bytes, but the two together make 10,500,000. A context still
    // counting the first would refuse the second.
    const std::string second = "<a xmlns='" + std::string(7'900'000, 'b') + "'/>";
    // Must run before the second reading and on the same thread, as it is what leaves the long
    // name behind.
    EXPECT_NE(ReadXMLMemoryWithLibrary(first.data(), static_cast<int>(first.size())), nullptr);
    EXPECT_NE(ReadXMLMemoryWithLibrary(second.data(), static_cast<int>(second.size())), nullptr);
}

TEST(PlainXML, DocumentsOfMoreNamesThanAThreadRemembersReadAsLibxml2ReadsThem) {
    // Past a thousand distinct names the thread forgets them and starts over.
    std::string body;
    // The names run from data-name-0 to data-name-2499, all different, so one document goes well
    // past the thousand.
    for (int i = 0; i < 2500; ++i) body += "<g data-name-" + std::to_string(i) + "='" + std::to_string(i) + "'/>";
    EXPECT_EQ(compareReadings(inSVG(body), "2,500 names"), Plain::reads);
    // Starts from whatever the first reading left on the thread, so a stale or half-cleared store
    // of names would show up as a difference.
    EXPECT_EQ(compareReadings(inSVG(body), "the same names again"), Plain::reads);
}

TEST(PlainXML, DamagedDocumentsReadAsLibxml2ReadsThemOrAreDeclined) {
    // A document with every construct, cut short at every byte, and with
    // bytes replaced by those that end or open a construct: whatever the
    // plain reader still reads must be read as libxml2 reads it.
    const std::string whole = "<?xml version='1.0' encoding='utf-8'?>\n<!DOCTYPE svg SYSTEM 'svg.dtd'>\n<!-- c -->\n" +
                              inSVG("\n<defs><linearGradient id='g'><stop offset='0'/></linearGradient></defs>\n"
                                    "<style><![CDATA[.a{fill:url(#g)}]]></style>\n"
                                    "<g class='a' transform='translate(1 2)'>\n<use xlink:href='#r' x='&#51;'/>"
                                    "<text xml:space='preserve'>\xC3\xA9 &amp; &lt;b&gt;<tspan>t</tspan></text>\n</g>\n"
                                    "<x:meta xmlns:x='urn:x' x:k=\"v\">m</x:meta><?pi data?>") +
                              "\n";
    // Stops the test if the undamaged document is declined, since the damaged copies would then
    // mostly be declined as well and compare nothing.
    ASSERT_EQ(compareReadings(whole, "whole"), Plain::reads);
    // The result is dropped on purpose: a cut document may be read or declined, and
    // compareReadings itself fails on a wrong tree. The cuts run from no bytes at all to
    // everything but the final line end.
    for (size_t length = 0; length < whole.size(); ++length)
        compareReadings(whole.substr(0, length), "cut at " + std::to_string(length));
    // The length is given because the list holds a NUL byte; without it the string would end after
    // the first 19 characters and lose the bytes that break UTF-8.
    const std::string replacements("<>&'\"=:/-]!?#;x \n\t\r\0\xC3\xFF", 22);
    // Compared with the document's size at the end: out of 22 replacements at each byte, more than
    // one on average must still be read. A replacement equal to the byte already there changes
    // nothing and counts as read.
    size_t read = 0;
    for (size_t at = 0; at < whole.size(); ++at) {
        for (char replacement : replacements) {
            // A fresh copy each time, so that every document differs from the whole in one byte at
            // most.
            std::string damaged = whole;
            damaged[at] = replacement;
            // The equality is worked out before the addition, so this adds one or zero. The cast
            // makes the label show byte 0xFF as 255 where char is signed, not as -1.
            read += compareReadings(damaged, "byte " + std::to_string(at) + " made " +
                                                 std::to_string(static_cast<unsigned char>(replacement))) ==
                    Plain::reads;
        }
    }
    // Many replacements leave a document that is still plain XML.
    EXPECT_GT(read, whole.size());
}

} // namespace
} // namespace scalvex::test
