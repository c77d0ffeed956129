// The XML description document, its value texts, and the s-expression debug text.

#include "TestSupport.h"

#include "base/SexpString.h"
#include "geometry/Geometry.h"
#include "xml/XMLDocument.h"

#include "PathTestSupport.h"
#include "base/Fonts.h"
#include "base/Heap.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace QX::XML;

namespace {

// to_string writes into a string passed in, so each call starts from an empty one and texts cannot
// run together.
std::string text_of(const QX::XML::Value::Base& value, uint32_t flags = 0) {
    std::string out;
    value.to_string(out, flags);
    return out;
}

} // namespace

// Each row compares the whole text, so a change in spacing or separators fails too. A transform
// takes the shortest form that holds its matrix: equal scales give one number, as in scale(2), a
// cosine and sine pair gives its angle in radians, and a matrix that fits no short form is written
// as three pairs.
TEST(XMLValue, Texts) {
    struct Case {
        QX::XML::Value::Ref value;
        // 0.51 is rounded to 0.5 first and only then written in hexadecimal as 0x1p-1, since 1
        // times 2 to the power -1 is 0.5. An untagged 0.5 colour component read as linear becomes
        // 1.055 * 0.5^(1/2.4) - 0.055, about 0.7354.
        uint32_t flags;
        // Values outside the known set fall back differently by type: blend mode 500 gives
        // "unknown", line cap 9 gives an empty text.
        const char* expected;
    } cases[] = {
        {std::make_shared<QX::XML::Value::Transform>(2, 0, 0, 2, 0, 0), 0, "scale(2)"},
        {std::make_shared<QX::XML::Value::Transform>(2, 0, 0, 3, 0, 0), 0, "scale(2, 3)"},
        {std::make_shared<QX::XML::Value::Transform>(1, 0, 0, 1, 5, 6), 0, "translate(5, 6)"},
        {std::make_shared<QX::XML::Value::Transform>(std::cos(0.5), std::sin(0.5), -std::sin(0.5), std::cos(0.5), 0, 0),
         0, "rotate(0.5)"},
        {std::make_shared<QX::XML::Value::Transform>(1, 2, 3, 4, 5, 6), 0, "matrix(1, 2; 3, 4; 5, 6)"},
        {std::make_shared<QX::XML::Value::Float>(0.51), print_round, "0.5"},
        {std::make_shared<QX::XML::Value::Float>(0.51), print_round | print_hexadecimal, "0x1p-1"},
        {std::make_shared<QX::XML::Value::Color>(std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}, 0), 0,
         "rgb(0.5, 0.5, 0.5)"},
        {std::make_shared<QX::XML::Value::Color>(std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}, 0), print_untagged_linear,
         "rgb(0.735355, 0.735355, 0.735355)"},
        {std::make_shared<QX::XML::Value::Color>(std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}, 2), 0,
         "rgb(0.735355, 0.735355, 0.735355)"},
        {std::make_shared<QX::XML::Value::Color>(std::array<float, 4>{1, 0, 0, 0.25f}, 1), 0, "rgba(1, 0, 0, 0.25)"},
        {std::make_shared<QX::XML::Value::BlendMode>(27), 0, "plus-lighter"},
        {std::make_shared<QX::XML::Value::BlendMode>(1019), 0, "sdf-minimum-inverse"},
        {std::make_shared<QX::XML::Value::BlendMode>(500), 0, "unknown"},
        {std::make_shared<QX::XML::Value::LineCap>(3), 0, "outwards-triangle"},
        {std::make_shared<QX::XML::Value::LineCap>(9), 0, ""},
        {std::make_shared<QX::XML::Value::Angle>(M_PI / 2), 0, "90 deg"},
        {std::make_shared<QX::XML::Value::StateID>(3), 0, "#3"},
        {std::make_shared<QX::XML::Value::DisplayListID>(2), 0, "@2"},
        {QX::XML::Value::Vec4(1, 2.5, -3, 0), 0, "1 2.5 -3 0"},
        {std::make_shared<QX::XML::Value::UUID>(
             std::array<uint8_t, 16>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8}),
         0, "12345678-9abc-def0-0102-030405060708"},
        {std::make_shared<QX::XML::Value::UUID>(std::array<uint8_t, 16>{}), print_redact_identifiers, "redacted"},
        {std::make_shared<QX::XML::Value::Gradient>(
             std::vector<QX::XML::Value::Gradient::Stop>{{0, {1, 0, 0, 1}, {0, 0, 255, 255}, 0.5f},
                                                         {1, {0, 0, 1, 1}, {0, 0, 0, 0}, 0.5f}},
             (1u << 6) | (1u << 8) | (1u << 16)),
         0, "[linear] 0: rgb(1, 0, 0) midpoint(0.5) 1: rgb(0, 0, 1)"},
        {std::make_shared<QX::XML::Value::Shader>(
             "ripple", std::vector<QX::XML::Value::Shader::Argument>{{1, 2, {1, 2, 3, 4}, {}, {}, 0, nullptr},
                                                                     {3, 6, {}, {}, {}, 0, nullptr},
                                                                     {0, 9, {}, {7, 8}, {}, 0, nullptr}}),
         0, "ripple(*1 2; 3 4, *#bounds(), 7; 8)"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(*c.value, c.flags), c.expected);
}

TEST(XMLDocument, PrintsEscapedAttributesAndTheSize) {
    Document document;
    {
        std::ostringstream out;
        // A width of 0 is enough to leave the size attribute out, even though the height is 10.
        document.print(out, 0, 10, 0);
        EXPECT_EQ(out.str().find("size="), std::string::npos);
        // rfind with a start of 0 can match only at the beginning, so the declaration has to be
        // the first thing written.
        EXPECT_EQ(out.str().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
        EXPECT_NE(out.str().find("</display-list>\n"), std::string::npos);
    }
    // push opens a child and makes it current, so its attributes have to be set before pop goes
    // back to the parent.
    document.push("item");
    document.current().set("name", std::make_shared<QX::XML::Value::ConstantString>("say \"hi\" & <bye>"));
    document.pop();
    std::ostringstream out;
    document.print(out, 64, 32, 0);
    EXPECT_NE(out.str().find("size=\"64 32\""), std::string::npos);
    EXPECT_NE(out.str().find("name=\"say &quot;hi&quot; &amp; &lt;bye&gt;\""), std::string::npos);
    QX::SexpString sexp;
    // The s-expression leaves inner quotes and angle brackets raw, so it is text for reading and
    // cannot be split back into tokens by its quotes.
    document.print_children(sexp, 0);
    EXPECT_EQ(sexp.text(), "(item (name \"say \"hi\" & <bye>\"))");
}

TEST(XMLDocument, StateNumbersAreReused) {
    Document document;
    // Only the addresses of these integers matter: they serve as keys for drawing states, and this
    // test never reads their values.
    int a, b, c, d;
    EXPECT_EQ(document.add_state(&a), 1u);
    EXPECT_EQ(document.add_state(&b), 2u);
    EXPECT_EQ(document.add_state(&c), 3u);
    document.remove_state(&c); // the most recent: its number comes back
    EXPECT_EQ(document.add_state(&d), 3u);
    document.remove_state(&a); // an older one: one above the highest live number
    // b holds 2 and d holds 3, so the next number is 4. The 1 that a gave up is not filled in, and
    // c may register again because it was removed earlier.
    EXPECT_EQ(document.add_state(&c), 4u);
    document.push("draw");
    // The number is looked up by address: b is still registered as 2, so the open draw element
    // gets state #2.
    document.set_state(&b);
    std::ostringstream out;
    document.print(out, 0, 0, 0);
    EXPECT_NE(out.str().find("<draw state=\"#2\"/>"), std::string::npos);
}

TEST(XMLDocument, ImportWritesADocumentOnceThenRefersToIt) {
    Document outer, inner;
    inner.push("item");
    inner.pop();
    // The two imports run left to right, as each declarator is finished before the next one
    // starts. That order decides which result carries the copied children and which is only a
    // reference.
    ElementRef first = outer.import(inner), second = outer.import(inner);
    ASSERT_EQ(first->children().size(), 1u);
    EXPECT_TRUE(second->children().empty());
    ASSERT_EQ(first->attributes().size(), 1u);
    EXPECT_EQ(text_of(*first->attributes()[0].second), "@1");
    EXPECT_EQ(text_of(*second->attributes()[0].second), "@1");
    // The dictionary form of the same tree.
    outer.append(first, nullptr);
    // Only first was appended, so it is the one entry under the root's children.
    const nlohmann::json dictionary = outer.dictionary(0);
    EXPECT_EQ(dictionary["name"], "display-list");
    EXPECT_EQ(dictionary["children"][0]["attributes"]["id"], "@1");
    EXPECT_EQ(dictionary["children"][0]["children"][0]["name"], "item");
}

TEST(XMLDocument, ElementColourSpaceDecidesHowUntaggedColoursPrint) {
    Document document;
    document.set_color_space(2); // linear sRGB
    document.push("fill");
    // Tag 0 gives the colour no space of its own, so it takes the one set on the document: 0.5
    // linear prints as about 0.7354.
    document.current().set("color",
                           std::make_shared<QX::XML::Value::Color>(std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}, 0));
    document.pop();
    std::ostringstream out;
    document.print(out, 0, 0, 0);
    EXPECT_NE(out.str().find("rgb(0.735355"), std::string::npos) << out.str();
}

TEST(XMLDocument, OutputIsWellFormed) {
    if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed";
    Document document;
    document.push("layer");
    document.push("item");
    // The text has angle brackets, an ampersand and both kinds of quote, the five characters with
    // predefined entities in XML.
    document.current().set("text", std::make_shared<QX::XML::Value::ConstantString>("a<b>&'c'\"d\""));
    document.current().set_rendering_mode(3, 2.5f);
    document.pop();
    document.pop();
    const auto file = std::filesystem::temp_directory_path() / ("qx-xml-" + std::to_string(::getpid()) + ".xml");
    {
        // The stream lives in its own scope so that it is closed, and its buffer written out,
        // before xmllint opens the file.
        std::ofstream out(file);
        document.print(out, 10, 10, print_round);
    }
    const std::string command = "/usr/bin/xmllint --noout " + file.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(file);
}

// A group pushed inside another starts on a new line two spaces in, while plain tokens stay on the
// same line until it gets too long.
TEST(SexpString, GroupsTokensAndWrapping) {
    QX::SexpString a;
    a.push("item");
    a.print(false, "a");
    a.pop();
    EXPECT_EQ(a.text(), "(item a)");

    QX::SexpString b;
    b.push("outer");
    b.push("inner");
    b.pop();
    b.pop();
    EXPECT_EQ(b.text(), "(outer\n  (inner))");

    QX::SexpString c;
    c.push("g");
    // With the "(g " before it this token ends at column 73, 3 plus 70, which leaves too little
    // room for the next one.
    c.print(false, std::string(70, 'x'));
    c.print(false, "tail-token"); // would reach column 79
    c.pop();
    EXPECT_EQ(c.text(), "(g " + std::string(70, 'x') + "\n  tail-token)");

    QX::SexpString d;
    print_ctm(d, nullptr);
    EXPECT_EQ(d.text(), "");
    const QX::AffineTransform t{2, 0, 0, 2, 1, 1};
    d.push("x");
    // The matrix group stays on its parent's line, unlike the pushed group in the nested case
    // above.
    print_ctm(d, &t);
    d.pop();
    EXPECT_EQ(d.text(), "(x (CTM [2 0; 0 2; 1 1]))");
}

// Deep nesting is indented only so far: the text grows with the depth, not its square.
TEST(SexpString, DeepNestingGrowsLinearly) {
    const auto nested = [](size_t depth) {
        QX::SexpString sexp;
        for (size_t i = 0; i < depth; ++i) {
            sexp.push("layer");
            sexp.print(false, "token");
        }
        for (size_t i = 0; i < depth; ++i) sexp.pop();
        return sexp.text();
    };
    // Shallow groups keep their two spaces a level.
    EXPECT_EQ(nested(2), "(layer token\n  (layer token))");
    const size_t indent = 2 * QX::SexpString::max_indented_depth;
    // One level past the limit costs a newline, the capped indent and the 13 characters of its
    // group. The closing bracket is counted here although all of them stand together at the end of
    // the text.
    const size_t per_level = 1 + indent + std::string("(layer token)").size(); // past the limit
    // Each depth has to be larger than the limit, since the subtraction below is unsigned and
    // would wrap around.
    for (const size_t depth : {4000u, 8000u, 20000u}) {
        SCOPED_TRACE(depth);
        const size_t size = nested(depth).size();
        const size_t limit = QX::SexpString::max_indented_depth;
        // Every level past the limit adds the same line.
        EXPECT_EQ(size - nested(limit).size(), (depth - limit) * per_level);
    }
}

TEST(XMLDocument, CoverageDescriptionsAreWellFormed) {
    if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed";
    Document document;
    auto describe = [&](const char* name, const auto& describe_into) {
        document.push(name);
        describe_into(document.current());
        document.pop();
    };
    QX::Coverage::Primitive line;
    line.kind = QX::Coverage::Primitive::round_line;
    line.size = {3, 4};
    line.line_width = 2;
    describe("primitive", [&](QX::XML::Element& e) { line.attributes(e); });
    qxtest::Owned path(qxtest::stored(
        {{kQXPathElementMoveTo, {0, 0}}, {kQXPathElementCubeTo, {1, 2, 3, 4, 5, 6}}, {kQXPathElementClose, {}}}));
    // The off-diagonal 0.5 rules out the short scale, translate and rotate forms, so the full
    // matrix is written.
    const QX::AffineTransform skew{1, 0.5, 0, 1, 2, 3};
    QX::Coverage::Path coverage(path, &skew, 1, true, 2);
    describe("path", [&](QX::XML::Element& e) { coverage.attributes(e); });
    QX::Coverage::Stroke stroke;
    stroke.set_path(path);
    stroke.source.line_width = 2;
    const float dashes[] = {1, 2};
    stroke.source.dashes = dashes;
    stroke.source.dash_count = 2;
    stroke.cap = QX::LineCap::outwards_triangle;
    // The cap is set on the stroke but the width and dashes on its source, so the source is given
    // the stroke as well and can describe both.
    describe("stroke", [&](QX::XML::Element& e) { stroke.source.attributes(stroke, e); });
    QX::Heap heap(nullptr, 0, 0);
    auto* font = new QX::Font(*QX::gx_font_create_with_name("DejaVu Sans"));
    const uint16_t glyphs[] = {36, 37};
    const QX::Point2f positions[] = {{0, 0}, {0.6f, 0}};
    const QX::Coverage::Glyphs run(heap, font, 2, glyphs, positions, 8, {0.1f, 0.2f}, 1, 0, true);
    // The run is described after this release, so it has to hold the font itself.
    font->release();
    describe("glyphs", [&](QX::XML::Element& e) { run.attributes(e); });
    const auto file = std::filesystem::temp_directory_path() / ("qx-coverage-" + std::to_string(::getpid()) + ".xml");
    {
        std::ofstream out(file);
        document.print(out, 0, 0, 0);
    }
    const std::string command = "/usr/bin/xmllint --noout " + file.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The text is read back from the file that xmllint checked, so both checks see the same bytes.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* expected : {"line-cap=\"round\"", "transform=\"matrix(1, 0.5; 0, 1; 2, 3)\"",
                                 "inner-distance=\"1\"", "line-cap=\"outwards-triangle\"", "dash=\"1 2\"",
                                 "glyphs=\"36 37\"", "positions=\"0 0 0.6 0\"", "antialiased=\"false\""})
        EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
    std::filesystem::remove(file);
}
