#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "Scalvex/SCXDocumentEditing.h"
#include "TestSupport.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"
#include "reader/SVGReader.h"

using namespace scalvex;
using namespace scalvex::test;

namespace {

SVGNode* child(SVGNode* node, size_t index) {
    return node && index < node->children().size() ? node->children()[index] : nullptr;
}

std::string attributeText(SVGNode* node, const char* name) {
    SVGAttribute* attribute = node ? node->attributes()->attribute(SVGAtom::ToName(name)) : nullptr;
    return attribute ? attribute->stringValue() : "<absent>";
}

DKRef<DKDictionaryRef> options(std::initializer_list<std::pair<DKStringRef, DKTypeRef>> entries) {
    DKRef<DKMutableDictionaryRef> dictionary = DKRef<DKMutableDictionaryRef>::adopt(DKDictionaryCreateMutable());
    for (auto [key, value] : entries) DKDictionarySetValue(dictionary.get(), key, value);
    return DKRef<DKDictionaryRef>::retain(dictionary.get());
}

} // namespace

TEST(Reading, RefusedInputs) {
    const char* cases[] = {
        "",
        "not xml at all",
        "<SVG xmlns=\"http://www.w3.org/2000/svg\"/>",
        "<html/>",
    };
    for (const char* text : cases) EXPECT_FALSE(readDocument(text)) << text;
    EXPECT_EQ(SCXDocumentCreateFromData(nullptr, nullptr), nullptr);
    EXPECT_TRUE(readDocument(svg("")));
}

TEST(Reading, RootSizeFromLengthsPercentagesAndViewBox) {
    struct Case {
        const char* attributes;
        double width, height;
    };
    const Case cases[] = {
        {"width=\"50%\" height=\"100\" viewBox=\"0 0 200 100\"", 100, 100},
        {"viewBox=\"0 0 200 100\"", 200, 100},
        {"width=\"1in\" height=\"2cm\"", 72, 56.69291338582677},
        // An asset sized in points keeps its size: a user unit is a point.
        {"width='512pt' height='512pt'", 512, 512},
        {"width='25.4mm' height='2.54cm'", 72, 72},
        {"width=\"-50%\" viewBox=\"0 0 200 100\"", 200, 100},
        // Without sizes the content's bounding box becomes the view box.
        {"", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        DKRef<SCXDocumentRef> document = readDocument(svg("<rect width=\"5\" height=\"5\"/>", c.attributes));
        ASSERT_TRUE(document);
        double width = 0, height = 0;
        SCXDocumentGetCanvasSize(document.get(), &width, &height);
        EXPECT_NEAR(width, c.width, 1e-9);
        EXPECT_NEAR(height, c.height, 1e-9);
    }
}

TEST(Reading, ElementKindsBecomeTheirNodes) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<!-- c --><g id=\"g\"><rect width=\"1\" height=\"1\"/></g>"
                         "<symbol id=\"s\"><circle r=\"1\"/></symbol>"
                         "<defs><linearGradient id=\"lg\"/><rect id=\"hidden\" width=\"1\" height=\"1\"/></defs>"
                         "<text>  hello  </text><title>T</title><image href=\"a.png\" width=\"3\" height=\"4\"/>"
                         "<clipPath id=\"c\"><rect width=\"1\" height=\"1\"/></clipPath>"));
    SVGRootNode* root = rootOf(document);
    ASSERT_NE(root, nullptr);
    std::vector<std::string> names;
    for (SVGNode* node : root->children()) names.push_back(node->name());
    // A symbol stays where it is written (it is drawn only through a use).
    EXPECT_EQ(names, (std::vector<std::string>{"g", "symbol", "text", "title", "image"}));
    EXPECT_EQ(*child(root, 2)->text(), "hello");
    EXPECT_NE(dynamic_cast<SVGGradient*>(root->findDefinitionNode("lg")), nullptr);
    EXPECT_NE(dynamic_cast<SVGShapeNode*>(root->findDefinitionNode("hidden")), nullptr);
    EXPECT_NE(dynamic_cast<SVGClipPath*>(root->findDefinitionNode("c")), nullptr);
    auto* image = dynamic_cast<SVGImage*>(child(root, 4));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->allowedByReader()) << "a relative file at security level 0";
}

// The text an element gathers keeps the whitespace between its children,
// also inside an element named as a container, while whitespace between the
// containers themselves, which nothing reads, is left out.
TEST(Reading, GatheredTextKeepsWhitespaceBetweenChildren) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("\n <g>\n  <text>\n <tspan>a</tspan> <tspan>b</tspan>\n</text>\n </g>\n"
                         "<title><g> x <g/> y </g></title>\n<defs>\n <g>\n </g>\n</defs>"));
    SVGRootNode* root = rootOf(document);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children().size(), 2u);
    SVGNode* text = child(child(root, 0), 0);
    ASSERT_TRUE(text && text->text());
    EXPECT_EQ(*text->text(), "a b");
    ASSERT_TRUE(child(root, 1)->text());
    EXPECT_EQ(*child(root, 1)->text(), "x  y");
}

TEST(Reading, StrictModeRefusesExtendedAttributesAndText) {
    DKRef<DKDictionaryRef> strict = options({{SCXDocumentOptionStrictKey, kDKBooleanTrue}});
    const std::string text = svg("<rect href=\"#a\" letter-spacing=\"2\" width=\"1\"/><text>t</text>");
    DKRef<SCXDocumentRef> lenient = readDocument(text);
    DKRef<SCXDocumentRef> strictDocument = readDocument(text, strict.get());
    EXPECT_EQ(rootOf(lenient)->children().size(), 2u);
    EXPECT_EQ(attributeText(child(rootOf(lenient), 0), "href"), "#a");
    ASSERT_EQ(rootOf(strictDocument)->children().size(), 1u);
    EXPECT_EQ(attributeText(child(rootOf(strictDocument), 0), "href"), "<absent>");
    EXPECT_EQ(attributeText(child(rootOf(strictDocument), 0), "letter-spacing"), "<absent>");
    EXPECT_EQ(attributeText(child(rootOf(strictDocument), 0), "width"), "1");

    DKRef<DKDictionaryRef> empty = options({});
    DKRef<SCXDocumentRef> withEmpty = readDocument(text, empty.get());
    EXPECT_EQ(rootOf(withEmpty)->children().size(), 2u) << "an empty dictionary is no options";
}

TEST(Reading, NamesOfNoBuiltInAtomKeepTheirNamesInEveryDocument) {
    // The parser's names are numbered once per parser context, which outlives
    // a document: a name met again in a later document must still be itself.
    const std::string text = svg("<my-shape data-x='1' width='2'/><g data-x='3'/>");
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        DKRef<SCXDocumentRef> document = readDocument(text);
        ASSERT_EQ(rootOf(document)->children().size(), 2u);
        SVGNode* shape = child(rootOf(document), 0);
        EXPECT_EQ(shape->name(), "my-shape");
        EXPECT_EQ(attributeText(shape, "data-x"), "1");
        EXPECT_EQ(attributeText(shape, "width"), "2");
        EXPECT_EQ(attributeText(child(rootOf(document), 1), "data-x"), "3");
    }
    DKRef<DKDictionaryRef> strict = options({{SCXDocumentOptionStrictKey, kDKBooleanTrue}});
    DKRef<SCXDocumentRef> strictDocument = readDocument(text, strict.get());
    EXPECT_EQ(attributeText(child(rootOf(strictDocument), 0), "data-x"), "<absent>");
    EXPECT_EQ(attributeText(child(rootOf(strictDocument), 0), "width"), "2");
}

TEST(Reading, CssPrecedence) {
    struct Case {
        const char* css;
        const char* element;
        const char* fill;
    };
    const Case cases[] = {
        {".a{fill:red} #x{fill:green} rect{fill:blue}", "<rect class=\"a\" id=\"x\"/>", "green"},
        {".a{fill:red} #x{fill:green}", "<rect class=\"a\" id=\"x\"/>", "green"},
        {".a{fill:red} .b{fill:green}", "<rect class=\"a b\"/>", "green"},
        {"rect{fill:blue}", "<rect style=\"fill:red\"/>", "red"},
        {"rect{fill:blue}", "<rect fill=\"yellow\" style=\"fill:red\"/>", "red"},
        {"rect{fill:blue}", "<rect fill=\"yellow\"/>", "blue"},
        {"rect{fill:blue !important}", "<rect style=\"fill:red\"/>", "blue"},
        {"rect{--custom:1; fill:blue}", "<rect style=\"--other:2\"/>", "blue"},
        // Rules that select by different parts of the element keep their
        // order of writing between them.
        {".a.b{fill:red} .c[x]{fill:green}", "<rect class=\"c a b\" x=\"1\"/>", "green"},
        {".c[x]{fill:green} .a.b{fill:red}", "<rect class=\"c a b\" x=\"1\"/>", "red"},
        {"rect#x{fill:green} *{fill:red}", "<rect id=\"x\"/>", "green"},
        {".a{fill:red} rect.a{fill:green} .a{stroke:red}", "<rect class=\"a a\"/>", "green"},
        {"circle{fill:red} .A{fill:red} #X{fill:red}", "<rect class=\"a\" id=\"x\" fill=\"blue\"/>", "blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        DKRef<SCXDocumentRef> document = readDocument(svg(std::string("<style>") + c.css + "</style>" + c.element));
        SVGNode* rect = child(rootOf(document), 0);
        EXPECT_EQ(attributeText(rect, "fill"), c.fill);
        EXPECT_EQ(attributeText(rect, "--custom"), "<absent>") << "custom properties are not attributes";
    }
    DKRef<SCXDocumentRef> late = readDocument(svg("<rect/><style>rect{fill:blue}</style>"));
    EXPECT_EQ(attributeText(child(rootOf(late), 0), "fill"), "blue") << "rules reach elements written before them";
    DKRef<SCXDocumentRef> rootRule = readDocument(svg("<style>svg{opacity:0.5}</style>"));
    EXPECT_EQ(attributeText(rootOf(rootRule), "opacity"), "0.5") << "the document element is styled too";
    // A style's values read as the same values written as attributes.
    DKRef<SCXDocumentRef> lengths =
        readDocument(svg("<style>.a{stroke-width:2em; width:30%; x:1.5mm}</style><rect class=\"a\" font-size=\"10\"/>"
                         "<rect stroke-width=\"2em\" width=\"30%\" x=\"1.5mm\" font-size=\"10\"/>"));
    for (const char* name : {"stroke-width", "width", "x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attributeText(child(rootOf(lengths), 0), name), attributeText(child(rootOf(lengths), 1), name));
    }
    EXPECT_EQ(attributeText(child(rootOf(lengths), 0), "stroke-width"), "20");
}

// Pixels are user units. A font size written in them becomes its number, as
// one written in any unit does, and the lengths that refer to it follow; a
// length in pixels stays as written, in a list beside relative ones too.
TEST(Reading, LengthsAndFontSizesWrittenInPixels) {
    struct Case {
        const char* fontSize;
        const char* written;
        // What font-size, stroke-width (2em), x and stroke-dasharray read as.
        const char* fontSizeRead;
        const char* strokeWidth;
        const char* x;
        const char* dashes;
    };
    const Case cases[] = {
        {"12px", "0px", "12", "24", "0px", "3px 12"},        {" 12px ", "3px", "12", "24", "3px", "3px 12"},
        {"1.5e1px", "1e1px", "15", "30", "1e1px", "3px 15"}, {"12", "5", "12", "24", "5", "3px 12"},
        {"0.5in", "7px", "36", "72", "7px", "3px 36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontSize);
        const std::string rect = std::string("<rect font-size=\"") + c.fontSize + "\" x=\"" + c.written +
                                 "\" stroke-width=\"2em\" stroke-dasharray=\"3px 1em\"/>";
        for (const std::string& body :
             {rect, "<style>rect{font-size:" + std::string(c.fontSize) + "}</style>" + rect}) {
            DKRef<SCXDocumentRef> document = readDocument(svg(body));
            SVGNode* node = child(rootOf(document), 0);
            EXPECT_EQ(attributeText(node, "font-size"), c.fontSizeRead);
            EXPECT_EQ(attributeText(node, "stroke-width"), c.strokeWidth);
            EXPECT_EQ(attributeText(node, "x"), c.x);
            EXPECT_EQ(attributeText(node, "stroke-dasharray"), c.dashes);
        }
    }
}

// Rules and the style attribute reach groups, shapes and the definitions
// that take style, over and beside the element's own attributes however many
// it has; an element of no known kind takes none.
TEST(Reading, StyleReachesTheElementsThatTakeIt) {
    const std::string css = "<style>.a{fill:red; stroke:green; opacity:0.5} #u{stroke-width:3}</style>";
    DKRef<SCXDocumentRef> document = readDocument(
        svg(css + "<g class=\"a\" style=\"fill:blue\"><rect class=\"a\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" "
                  "rx=\"1\" ry=\"1\" fill=\"yellow\" stroke-width=\"2\" id=\"u\"/></g><my-shape class=\"a\"/>"
                  "<clipPath id=\"c\" class=\"a\"/>"));
    SVGNode* group = child(rootOf(document), 0);
    EXPECT_EQ(attributeText(group, "fill"), "blue");
    EXPECT_EQ(attributeText(group, "opacity"), "0.5");
    SVGNode* rect = child(group, 0);
    const std::pair<const char*, const char*> expected[] = {
        {"fill", "red"}, {"stroke", "green"}, {"opacity", "0.5"}, {"stroke-width", "3"},
        {"x", "1"},      {"ry", "1"},         {"height", "4"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(attributeText(rect, name), text) << name;
    EXPECT_EQ(attributeText(child(rootOf(document), 1), "fill"), "<absent>");
    SVGNode* clip = rootOf(document)->findDefinitionNode("c");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(attributeText(clip, "opacity"), "0.5");
}

// The rules of the sheets read become the document's named styles, with or
// without custom properties to substitute while reading, before any added
// later; a style added with a selector of theirs replaces it.
TEST(Reading, StyleSheetsBecomeNamedStyles) {
    for (const char* extra : {"", " :root { --main: blue }"}) {
        SCOPED_TRACE(extra);
        DKRef<SCXDocumentRef> document = readDocument(svg(std::string("<style>.a, rect { fill: red }") + extra +
                                                          "</style><style>.b { stroke: blue }</style><rect/>"));
        SVGDocument* object = ObjectFromRef<SVGDocument>(document.get());
        ASSERT_NE(object->namedStyles(), nullptr);
        ASSERT_NE(object->namedStyles()->findNamedStyle(".a"), nullptr);
        EXPECT_EQ(object->namedStyles()->findNamedStyle("RECT")->text(atom::fill), std::string("red"));
        EXPECT_EQ(object->namedStyles()->findNamedStyle(".b")->text(atom::stroke), std::string("blue"));
        SVGRef<SVGAttributeMap> added = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        object->addNamedStyle(".a", added.get());
        EXPECT_EQ(object->namedStyles()->findNamedStyle(".a"), added.get());
    }
    DKRef<SCXDocumentRef> unstyled = readDocument(svg("<style>/* nothing */</style><rect/>"));
    EXPECT_EQ(ObjectFromRef<SVGDocument>(unstyled.get())->namedStyles(), nullptr);
}

// Styles a document was given before it was read stay, under those read of
// the same selector (its case aside).
TEST(Reading, StylesReadReplaceThoseGivenBefore) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(10, 10));
    SVGDocument* object = ObjectFromRef<SVGDocument>(document.get());
    SVGRef<SVGAttributeMap> replaced = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    SVGRef<SVGAttributeMap> kept = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    object->addNamedStyle(".a", replaced.get());
    object->addNamedStyle(".kept", kept.get());
    const std::string text = svg("<style>:root { --main: blue } .A { fill: red }</style><rect/>");
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(
        DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), static_cast<DKIndex>(text.size())));
    ASSERT_TRUE(object->read(data.get(), nullptr));
    EXPECT_EQ(object->namedStyles()->findNamedStyle(".a")->text(atom::fill), std::string("red"));
    EXPECT_EQ(object->namedStyles()->findNamedStyle(".kept"), kept.get());
    EXPECT_NE(object->namedStyles()->findNamedStyle(":root"), nullptr);
}

// A sheet applies wherever it lies among SVG's elements, after the elements it
// styles too, and later sheets over earlier ones; a style element in another
// namespace, or under an element of one, is no sheet.
TEST(Reading, StyleSheetsApplyFromWhereverTheyLieInSVG) {
    const std::string styled = "<rect class=\"a\"/>";
    const std::string sheet = "<style>.a{fill:red}</style>";
    const std::pair<std::string, const char*> cases[] = {
        {styled + sheet, "red"},
        {"<g><g>" + sheet + "</g></g>" + styled, "red"},
        {"<defs>" + sheet + "</defs>" + styled, "red"},
        {sheet + "<g><style>.a{fill:blue}</style></g>" + styled, "blue"},
        {"<x:style xmlns:x=\"urn:other\">.a{fill:red}</x:style>" + styled, "<absent>"},
        {"<x:box xmlns:x=\"urn:other\">" + sheet + "</x:box>" + styled, "<absent>"},
        {"<g><x:box xmlns:x=\"urn:other\"><g>" + sheet + "</g></x:box></g>" + styled, "<absent>"},
        {"<x:box xmlns:x=\"urn:other\">" + sheet + "</x:box><style>.a{stroke:red}</style>" + styled, "<absent>"},
    };
    for (const auto& [body, fill] : cases) {
        SCOPED_TRACE(body);
        DKRef<SCXDocumentRef> document = readDocument(svg(body));
        SVGNode* rect = nullptr;
        for (SVGNode* node : rootOf(document)->children())
            if (node->attributes()->attribute(atom::class_)) rect = node;
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(attributeText(rect, "fill"), fill);
    }
}

TEST(Reading, StyleSheetsAreReadWithinBounds) {
    // A sheet of more rules than a document may hold: the first ones apply,
    // those beyond the bound do not.
    std::string css;
    for (int i = 0; i < 5000; ++i) css += ".c" + std::to_string(i) + "{fill:blue}";
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<style>" + css + "</style><rect class=\"c0\"/><rect class=\"c4999\"/>"));
    EXPECT_EQ(attributeText(child(rootOf(document), 0), "fill"), "blue");
    EXPECT_EQ(attributeText(child(rootOf(document), 1), "fill"), "<absent>");

    // A selector of more compounds than matching may recurse through is not
    // read; a short one over the same siblings still matches.
    auto chain = [](int compounds) {
        std::string selector = "rect";
        for (int i = 1; i < compounds; ++i) selector += " + rect";
        return selector;
    };
    std::string rects;
    for (int i = 0; i < 100; ++i) rects += "<rect/>";
    DKRef<SCXDocumentRef> siblings = readDocument(
        svg("<style>" + chain(100) + "{fill:blue} " + chain(3) + "{stroke:red}</style><g>" + rects + "</g>"));
    SVGNode* last = child(child(rootOf(siblings), 0), 99);
    EXPECT_EQ(attributeText(last, "fill"), "<absent>");
    EXPECT_EQ(attributeText(last, "stroke"), "red");

    // Counting an element's place among more siblings than one element's
    // matching may visit stops, so a long run of them costs a bounded time.
    constexpr int kMany = 70000;
    std::string many;
    many.reserve(kMany * 7);
    for (int i = 0; i < kMany; ++i) many += "<rect/>";
    DKRef<SCXDocumentRef> counted =
        readDocument(svg("<style>rect:nth-child(3){stroke:red} rect:nth-child(" + std::to_string(kMany) +
                         "){fill:blue}</style><g>" + many + "</g>"));
    EXPECT_EQ(attributeText(child(child(rootOf(counted), 0), 2), "stroke"), "red");
    EXPECT_EQ(attributeText(child(child(rootOf(counted), 0), kMany - 1), "fill"), "<absent>");
}

TEST(Reading, VariableSubstitution) {
    DKRef<DKMutableDictionaryRef> variables = DKRef<DKMutableDictionaryRef>::adopt(DKDictionaryCreateMutable());
    DKRef<DKStringRef> name = DKRef<DKStringRef>::adopt(DKStringCreateWithCString("--accent"));
    DKRef<DKStringRef> value = DKRef<DKStringRef>::adopt(DKStringCreateWithCString("purple"));
    DKDictionarySetValue(variables.get(), name.get(), value.get());
    DKRef<DKDictionaryRef> withVariables = options({{SCXDocumentCreateOptionVariablesKey, variables.get()}});

    struct Case {
        const char* css;
        const char* fill;
        bool useOptions;
        const char* expected;
    };
    const Case cases[] = {
        {":root{--b:green}", "var(--a, --b, blue)", false, "green"},
        {":root{--c:green}", "var(--a, --b, blue)", false, "blue"},
        {":root{--c:green}", "var(--a, rgb(0,0,0))", false, "var(--a, rgb(0,0,0))"},
        {":root{--accent:green}", "var(--accent)", true, "purple"},
        {":root{--accent:green}", "var(--accent)", false, "green"},
        {"", "var(--accent, red)", true, "purple"},
        {"", "var(--missing, red)", true, "red"},
        {"", "var(--missing)", true, "var(--missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.css) + " " + c.fill);
        DKRef<SCXDocumentRef> document =
            readDocument(svg(std::string("<style>") + c.css + "</style><rect fill=\"" + c.fill + "\"/>"),
                         c.useOptions ? withVariables.get() : nullptr);
        EXPECT_EQ(attributeText(child(rootOf(document), 0), "fill"), c.expected);
    }
    DKRef<SCXDocumentRef> inStyle = readDocument(svg("<style>:root{--b:green}</style><rect style=\"fill:var(--b)\"/>"));
    EXPECT_EQ(attributeText(child(rootOf(inStyle), 0), "fill"), "green");
}

// The custom properties of :root reach every element, whichever sheet declares
// them and wherever it lies, the selector's case aside; without a :root rule
// nothing is substituted, even where other rules declare custom properties.
TEST(Reading, RootVariablesReachElementsWhereverTheRuleIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"<rect fill=\"var(--b)\"/><style>:root{--b:green}</style>", "green"},
        {"<style>:ROOT{--b:green}</style><rect fill=\"var(--b)\"/>", "green"},
        {"<style>:root{--b:green}</style><rect fill=\"VAR(--b)\"/>", "green"},
        {"<style>:root{--b:red}</style><rect fill=\"var(--b)\"/><style>:root{--b:green}</style>", "green"},
        {"<style>:root{--a:red} .x{--b:red}</style><rect fill=\"var(--b)\"/>", "var(--b)"},
        {"<style>.x{--b:red}</style><rect class=\"x\" fill=\"var(--b)\"/>", "var(--b)"},
        {"<style>:root{--b:green}</style><rect fill=\"red\"/>", "red"},
    };
    for (const auto& [body, fill] : cases) {
        SCOPED_TRACE(body);
        DKRef<SCXDocumentRef> document = readDocument(svg(body));
        EXPECT_EQ(attributeText(child(rootOf(document), 0), "fill"), fill);
    }
}

// A use's offset is written into its copy's transform with six significant
// digits, as a formatted print would write it.
TEST(Reading, UseOffsetsAreWrittenWithSixSignificantDigits) {
    struct Case {
        const char* x;
        const char* y;
        const char* expected;
    };
    const Case cases[] = {
        {"0.1234567", "2", "translate(0.123457,2)"},
        {"1234567", "-0.00000025", "translate(1.23457e+06,-2.5e-07)"},
        {"-3.5", "", "translate(-3.5,0)"},
        // Whole numbers: written whole below a million, in the general form from it.
        {"-12", "7", "translate(-12,7)"},
        {"999999", "-999999", "translate(999999,-999999)"},
        {"1000000", "0", "translate(1e+06,0)"},
        {"-0", "", "translate(-0,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        const std::string y = *c.y ? std::string(" y=\"") + c.y + "\"" : std::string();
        DKRef<SCXDocumentRef> document = readDocument(
            svg(std::string("<rect id=\"a\" width=\"1\" height=\"1\"/><use href=\"#a\" x=\"") + c.x + "\"" + y + "/>"));
        EXPECT_EQ(attributeText(child(rootOf(document), 1), "transform"), c.expected);
    }
}

TEST(Reading, UseElementsBecomeCopiesOfTheirTargets) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<rect id=\"a\" width=\"10\" height=\"5\" fill=\"red\"/>"
                         "<use href=\" #a \" x=\"10\" y=\"20\" fill=\"blue\" stroke=\"green\" transform=\"scale(9)\"/>"
                         "<use href=\"#\"/><use id=\"self\" href=\"#self\"/>"
                         "<use href=\"#missing\"/>"));
    SVGRootNode* root = rootOf(document);
    ASSERT_EQ(root->children().size(), 3u) << "empty and self references are dropped";
    SVGNode* copy = child(root, 1);
    EXPECT_EQ(copy->name(), "rect");
    EXPECT_STREQ(copy->identifier(), "");
    EXPECT_EQ(copy->parent(), root);
    // The use acts as a group around its target: its transform, then its x
    // and y; what it sets is inherited, so the target's own fill wins.
    EXPECT_EQ(attributeText(copy, "transform"), "scale(9) translate(10,20)");
    EXPECT_EQ(attributeText(copy, "fill"), "red");
    EXPECT_EQ(attributeText(copy, "stroke"), "green");
    EXPECT_EQ(attributeText(copy, "width"), "10");
    EXPECT_EQ(child(root, 2)->name(), "use") << "a use without a target stays";
    EXPECT_EQ(root->findChildWithIdentifier("a"), child(root, 0));
}

// Elements that reading leaves out of the tree still name what they name: a
// use that refers to one copies it.
TEST(Reading, UsesFindElementsLeftOutOfTheTree) {
    struct Case {
        const char* content;
        const char* copied;
    };
    const Case cases[] = {
        {"<use id='u' href=''/><use href='#u'/>", nullptr},
        {"<filter><feFlood id='p'/><feTile/></filter><use href='#p'/>", "feFlood"},
        {"<use href='#p'/><filter><feOffset id='p'/><feMerge/></filter>", "feOffset"},
        // Definitions with an empty identifier are refused, not what they hold.
        {"<defs><g id=''><circle id='c' r='2'/></g></defs><use href='#c'/>", "circle"},
        {"<use href='#c'/><defs><g id=''><circle id='c' r='2'/></g></defs>", "circle"},
        {"<clipPath id=''><rect id='c'/></clipPath><use href='#c'/>", "rect"},
        {"<defs><pattern id=''><rect id='c'/></pattern></defs><use href='#c'/>", "rect"},
        {"<mask id=''><path id='c'/></mask><use href='#c'/>", "path"},
        {"<defs><g id=''><circle id='c'/></g></defs><use href='#x'/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        DKRef<SCXDocumentRef> document = readDocument(svg(c.content));
        SVGRootNode* root = rootOf(document);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->children().size(), 1u);
        EXPECT_EQ(child(root, 0)->name(), c.copied ? c.copied : "use");
    }
    // Many elements named, the same name twice among them: the first is copied.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "<rect id='r" + std::to_string(i) + "' width='" + std::to_string(i) + "'/>";
    DKRef<SCXDocumentRef> document = readDocument(svg(many + "<circle id='r30'/><use href='#r30'/>"));
    SVGRootNode* root = rootOf(document);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children().size(), 42u);
    EXPECT_EQ(child(root, 41)->name(), "rect");
    EXPECT_EQ(attributeText(child(root, 41), "width"), "30");
}

// A use's copy draws with the definitions its target names, wherever the
// target, the use and the definition lie in the document and however the use
// reaches its target: every rect drawn or clipping, read or copied, fills
// with the gradient.
TEST(Reading, UseCopiesResolveTheirReferencesInAnyOrder) {
    const std::string gradient = "<linearGradient id='g'><stop offset='1'/></linearGradient>";
    const std::string target = "<rect id='r' width='5' height='5' fill='url(#g)'/>";
    struct Case {
        const char* order;
        std::string content;
        size_t rects;
    };
    const Case cases[] = {
        {"target first", gradient + target + "<use href='#r'/>", 2},
        {"use first", "<use href='#r'/>" + target + gradient, 2},
        {"target among definitions", "<defs>" + target + "</defs><use href='#r'/>" + gradient, 1},
        {"use of a later use", "<use href='#u'/><use id='u' href='#r' x='1'/>" + target + gradient, 3},
        {"use of an earlier use", "<use id='u' href='#r' x='1'/><use href='#u'/>" + target + gradient, 3},
        {"use of a group", "<use href='#h'/><g id='h'><rect fill='url(#g)'/></g>" + gradient, 2},
        // A use that a copied group or symbol holds is placed in the copy too.
        {"use of a group holding a use", "<g id='h'><use href='#r'/></g><use href='#h' x='1'/>" + target + gradient, 3},
        {"use of a later group holding a use", "<use href='#h'/><g id='h'><use href='#r'/></g>" + target + gradient, 3},
        {"use of a defined group holding a use",
         "<defs><g id='h'><use href='#r'/></g></defs><use href='#h'/>" + target + gradient, 2},
        {"use of a symbol holding a use",
         "<use href='#s'/><symbol id='s'><use href='#r'/></symbol>" + target + gradient, 3},
        {"use of a group holding a use of a group holding a use",
         "<use href='#h'/><g id='h'><use href='#k'/></g><g id='k'><use href='#r'/></g>" + target + gradient, 4},
        {"use in a group", "<g><use href='#r'/></g><symbol><use href='#r'/></symbol>" + target + gradient, 3},
        {"use in a clip path",
         "<clipPath id='c'><use href='#r'/></clipPath><g clip-path='url(#c)'/>" + target + gradient, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        DKRef<SCXDocumentRef> document = readDocument(svg(c.content));
        SVGRootNode* root = rootOf(document);
        ASSERT_NE(root, nullptr);
        size_t rects = 0;
        std::function<void(SVGNode*)> visit = [&](SVGNode* node) {
            for (SVGNode* held : node->children()) visit(held);
            for (SVGNode* held : node->definitionChildren())
                if (held->name() == "clipPath") visit(held);
            if (node->name() != "rect") return;
            ++rects;
            SVGAttribute* fill = node->attributes()->attribute(atom::fill);
            SVGPaint* paint = nullptr;
            ASSERT_NE(fill, nullptr);
            ASSERT_TRUE(fill->paintValue(&paint));
            EXPECT_NE(paint->gradientValue(), nullptr);
        };
        visit(root);
        EXPECT_EQ(rects, c.rects);
    }
}

// Uses of a use copy what it placed, and only that is taken from the
// document's copy budget: sixty uses of a use of a thousand nodes fit in it.
TEST(Reading, UsesOfAPlacedUseCopyItOnce) {
    std::string content = "<g id='big'>";
    for (int i = 0; i < 999; ++i) content += "<rect/>";
    content += "</g><use id='u' href='#big'/>";
    for (int i = 0; i < 60; ++i) content += "<use href='#u'/>";
    DKRef<SCXDocumentRef> document = readDocument(svg(content));
    SVGRootNode* root = rootOf(document);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children().size(), 62u);
    for (SVGNode* placed : root->children()) {
        EXPECT_EQ(placed->name(), "g");
        EXPECT_EQ(placed->children().size(), 999u);
    }
}

// A reference forms a cycle when what it names reaches the referrer or one of
// its ancestors, however many nodes lie in the way: here one of the
// definition's children (the first, visited last, or the last, visited first)
// holds the clip path the referrer sits in.
TEST(Reading, CycleCheckReachesEveryHeldNode) {
    constexpr size_t kNone = SIZE_MAX;
    struct Case {
        size_t children;
        size_t holder;
        bool cycle;
    };
    const Case cases[] = {
        {3, 0, true}, {3, 2, true}, {3, kNone, false}, {100, 0, true}, {100, 99, true}, {100, kNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.children << " children, holder " << c.holder);
        SVGRef<SVGClipPath> clip = SVGRef<SVGClipPath>::adopt(new SVGClipPath("c"));
        SVGRef<SVGNode> referrer = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
        clip->addChild(referrer.get());
        SVGRef<SVGNode> definition = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
        for (size_t i = 0; i < c.children; ++i) {
            SVGRef<SVGNode> held = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
            if (i == c.holder) {
                held->attributes()->setAttribute(new SVGAttribute(atom::clipPathAttr, clip.get()),
                                                 SVGAttributeMap::adoptAttribute);
            }
            definition->addChild(held.get());
        }
        EXPECT_EQ(ReferenceWouldFormCycle(definition.get(), referrer.get()), c.cycle);
    }
}

TEST(Reading, ReferenceCyclesEnd) {
    const char* cases[] = {
        // A use inside the group it refers to.
        "<g id=\"g\"><use href=\"#g\"/></g>",
        // Two groups using each other.
        "<g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g>",
        // Gradients and patterns inheriting from each other.
        "<linearGradient id=\"A\" href=\"#B\"><stop offset=\"1\"/></linearGradient>"
        "<linearGradient id=\"B\" xlink:href=\"#A\"/><rect fill=\"url(#A)\"/><rect fill=\"url(#B)\"/>",
        "<pattern id=\"P\" href=\"#Q\"/><pattern id=\"Q\" href=\"#P\"><rect fill=\"url(#P)\"/></pattern>",
        // Patterns and masks whose content refers back to them.
        "<pattern id=\"P\"><rect fill=\"url(#Q)\"/></pattern><pattern id=\"Q\"><rect fill=\"url(#P)\"/></pattern>"
        "<rect fill=\"url(#P)\"/>",
        "<mask id=\"m\"><rect mask=\"url(#m)\"/></mask><clipPath id=\"c\"><rect clip-path=\"url(#c)\"/></clipPath>",
        // Exponential use expansion.
        "<g id=\"l0\"><rect/><rect/></g><g id=\"l1\"><use href=\"#l0\"/><use href=\"#l0\"/></g>"
        "<g id=\"l2\"><use href=\"#l1\"/><use href=\"#l1\"/></g><g id=\"l3\"><use href=\"#l2\"/><use href=\"#l2\"/></g>"
        "<g id=\"l4\"><use href=\"#l3\"/><use href=\"#l3\"/></g><g id=\"l5\"><use href=\"#l4\"/><use href=\"#l4\"/></g>"
        "<g id=\"l6\"><use href=\"#l5\"/><use href=\"#l5\"/></g><g id=\"l7\"><use href=\"#l6\"/><use href=\"#l6\"/></g>"
        "<g id=\"l8\"><use href=\"#l7\"/><use href=\"#l7\"/></g><g id=\"l9\"><use href=\"#l8\"/><use href=\"#l8\"/></g>"
        "<g id=\"la\"><use href=\"#l9\"/><use href=\"#l9\"/></g><g id=\"lb\"><use href=\"#la\"/><use href=\"#la\"/></g>"
        "<g id=\"lc\"><use href=\"#lb\"/><use href=\"#lb\"/></g><g id=\"ld\"><use href=\"#lc\"/><use href=\"#lc\"/></g>"
        "<g id=\"le\"><use href=\"#ld\"/><use href=\"#ld\"/></g><g id=\"lf\"><use href=\"#le\"/><use href=\"#le\"/></g>"
        "<g id=\"lg\"><use href=\"#lf\"/><use href=\"#lf\"/></g><g id=\"lh\"><use href=\"#lg\"/><use href=\"#lg\"/></g>",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        DKRef<SCXDocumentRef> document = readDocument(svg(body));
        ASSERT_TRUE(document);
        SVGRootNode* root = rootOf(document);
        root->hasWideGamutColor();
        root->hasMonochromeColor();
        SCXNodeGetBoundingBox(SCXDocumentGetRootNode(document.get()));
    }
    DKRef<SCXDocumentRef> inside = readDocument(svg(cases[0]));
    EXPECT_EQ(child(child(rootOf(inside), 0), 0)->name(), "use") << "the cyclic use stays unresolved";
    // Through copies: a group's copy holds the copy of the group its use names,
    // whose use of the first group is refused, once.
    DKRef<SCXDocumentRef> mutual = readDocument(svg("<use href='#a'/>" + std::string(cases[1])));
    SVGNode* refused = child(child(child(rootOf(mutual), 0), 0), 0);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->name(), "use");
    EXPECT_TRUE(refused->children().empty());
    DKRef<SCXDocumentRef> nested = readDocument(svg("<use href='#c'/><g id='a'><g id='c'><use href='#a'/></g></g>"));
    EXPECT_EQ(child(child(rootOf(nested), 0), 0)->name(), "use") << "a copy's use of its target's ancestor is refused";

    DKRef<SCXDocumentRef> gradients = readDocument(svg(cases[2]));
    auto* a = dynamic_cast<SVGGradient*>(rootOf(gradients)->findDefinitionNode("A"));
    auto* b = dynamic_cast<SVGGradient*>(rootOf(gradients)->findDefinitionNode("B"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->stops().size(), 1u);
    SVGPaint* paint = nullptr;
    ASSERT_TRUE(child(rootOf(gradients), 1)->attributes()->attribute(atom::fill)->paintValue(&paint));
    EXPECT_EQ(paint->gradientValue(), b);
}

TEST(Reading, DefinitionReferencesResolve) {
    DKRef<SCXDocumentRef> document = readDocument(
        svg("<defs><radialGradient id=\"r\" cx=\"30%\"><stop offset=\"50%\" stop-color=\"red\" "
            "style=\"stop-color:#00f\"/></radialGradient><clipPath id=\"c\"><rect width=\"2\" height=\"2\"/></clipPath>"
            "<pattern id=\"p\" width=\"4\" height=\"4\"><rect/></pattern><pattern id=\"p2\" href=\"#p\"/></defs>"
            "<rect fill=\"url(#r)\" stroke=\"url(#p2)\" clip-path=\"url(#c)\" mask=\"url(#nothing)\"/>"));
    SVGNode* rect = child(rootOf(document), 0);
    SVGPaint* fill = nullptr;
    ASSERT_TRUE(rect->attributes()->attribute(atom::fill)->paintValue(&fill));
    ASSERT_EQ(fill->kind(), SVGPaint::gradient);
    const SVGGradientStop* stop = fill->gradientValue()->stops().at(0).get();
    EXPECT_EQ(stop->offset().value, 50);
    EXPECT_EQ(stop->color().blue, 1) << "on a stop the style wins";
    SVGPaint* stroke = nullptr;
    ASSERT_TRUE(rect->attributes()->attribute(atom::stroke)->paintValue(&stroke));
    ASSERT_EQ(stroke->kind(), SVGPaint::pattern);
    EXPECT_EQ(stroke->patternValue()->children().size(), 1u) << "p2 inherits p's content";
    EXPECT_EQ(rect->attributes()->attribute(atom::clipPathAttr)->type(), SVGAttribute::clipPath);
    EXPECT_NE(rect->attributes()->attribute(atom::mask)->type(), SVGAttribute::mask);
    EXPECT_EQ(rect->attributes()->attribute(atom::mask)->rawText(), "url(#nothing)");
}

TEST(Reading, StopValuesAsWritten) {
    // What each way of writing a stop's offset, opacity and colour gives; the
    // initial stop is offset 0, opaque, black.
    struct Case {
        const char* stop;
        double offset;
        uint32_t offsetType;
        double opacity;
        double red, green, blue;
    };
    const Case cases[] = {
        {"offset='0.25' stop-opacity='0.5' stop-color='#00ff00'", 0.25, kSCXLengthTypeNumber, 0.5, 0, 1, 0},
        {"offset=' 40% ' stop-opacity='50%' stop-color=' blue '", 40, kSCXLengthTypePercentage, 0.5, 0, 0, 1},
        {"offset='0.5 0.7' stop-opacity='0.25 0.9'", 0.5, kSCXLengthTypeNumber, 0.25, 0, 0, 0},
        {"offset='x' stop-opacity='3' stop-color='none'", 0, kSCXLengthTypeNumber, 1, 0, 0, 0},
        {"stop-opacity='-1' stop-color='url(#g)'", 0, kSCXLengthTypeNumber, 0, 0, 0, 0},
        {"stop-color='not a colour'", 0, kSCXLengthTypeNumber, 1, 0, 0, 0},
        {"stop-color='red' style='stop-color: rgb(0, 0, 255); stop-opacity: 0.5'", 0, kSCXLengthTypeNumber, 0.5, 0, 0,
         1},
        {"stop-color='inherit'", 0, kSCXLengthTypeNumber, 1, 1, 1, 0},
        {"stop-color='currentColor' color='blue'", 0, kSCXLengthTypeNumber, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        DKRef<SCXDocumentRef> document = readDocument(
            svg(std::string("<linearGradient id='g' stop-color='yellow'><stop ") + c.stop + "/></linearGradient>"));
        auto* gradient = dynamic_cast<SVGGradient*>(rootOf(document)->findDefinitionNode("g"));
        ASSERT_TRUE(gradient);
        ASSERT_EQ(gradient->stops().size(), 1u);
        const SVGGradientStop* stop = gradient->stops()[0].get();
        EXPECT_EQ(stop->offset().value, c.offset);
        EXPECT_EQ(stop->offset().type, c.offsetType);
        EXPECT_EQ(stop->opacity(), c.opacity);
        EXPECT_EQ(stop->color().red, c.red);
        EXPECT_EQ(stop->color().green, c.green);
        EXPECT_EQ(stop->color().blue, c.blue);
    }
}

TEST(Reading, InternalEntitiesExpandWithinTheParsersLimitsAndExternalOnesAreNeverLoaded) {
    // Entity loops and amplification are refused by the XML parser itself.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&d;</text></svg>";
    EXPECT_FALSE(readDocument(laughs));

    // Entities of the document's own declarations are expanded, an external
    // one is never loaded.
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x&a;&ext;</text><rect width=\"&a;\"/></svg>";
    DKRef<SCXDocumentRef> document = readDocument(entities);
    ASSERT_TRUE(document);
    EXPECT_EQ(*child(rootOf(document), 0)->text(), "xaaaa");
    EXPECT_EQ(attributeText(child(rootOf(document), 1), "width"), "aaaa");
}

TEST(Reading, ImageReferencesAreJudgedNotLoaded) {
    struct Case {
        const char* href;
        int level; // -1: no options
        bool allowed;
    };
    const Case cases[] = {
        {"data:image/png;base64,AAAA", -1, true},
        {"data:image/png;base64,AAAA", 0, true},
        {"picture.png", 0, false},
        {"picture.png", 1, true},
        {"file:///etc/hosts", 1, true},
        {"http://example.com/a.png", 1, false},
        {"http://example.com/a.png", 2, true},
        {"", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.href) + " at " + std::to_string(c.level));
        DKRef<DKNumberRef> level = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(c.level));
        DKRef<DKDictionaryRef> readOptions = options({{SCXDocumentOptionSecurityLevelKey, level.get()}});
        DKRef<SCXDocumentRef> document = readDocument(svg(std::string("<image href=\"") + c.href + "\"/>"),
                                                      c.level < 0 ? nullptr : readOptions.get());
        auto* image = dynamic_cast<SVGImage*>(child(rootOf(document), 0));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->allowedByReader(), c.allowed);
    }
}

TEST(Reading, PreferredColorSpaceOption) {
    struct Case {
        int64_t value;
        SCXColorSpace expected;
    };
    const Case cases[] = {{1, kSCXColorSpaceDisplayP3}, {2, kSCXColorSpaceExtendedSRGB}, {3, kSCXColorSpaceSRGB}};
    for (const Case& c : cases) {
        DKRef<DKNumberRef> value = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(c.value));
        DKRef<DKDictionaryRef> readOptions = options({{SCXDocumentOptionPreferredColorSpaceKey, value.get()}});
        DKRef<SCXDocumentRef> document = readDocument(svg(""), readOptions.get());
        EXPECT_EQ(SCXDocumentGetPreferredColorSpace(document.get()), c.expected) << c.value;
    }
    DKRef<DKDictionaryRef> wrongType = options({{SCXDocumentOptionPreferredColorSpaceKey, kDKBooleanTrue}});
    EXPECT_EQ(SCXDocumentGetPreferredColorSpace(readDocument(svg(""), wrongType.get()).get()), kSCXColorSpaceSRGB);
}

TEST(Reading, EachDocumentStartsAfresh) {
    // The XML parser is kept per thread between documents: nothing of one
    // document, well-formed or not, may reach the next, also when many names
    // made the parser start over, and on several threads at once.
    std::string manyNames;
    for (int i = 0; i < 5000; ++i) manyNames += "<n" + std::to_string(i) + "/>";
    struct Case {
        std::string text;
        int children; // -1: not read
    };
    const std::vector<Case> cases = {
        {svg("<rect width='1' height='1'/><circle r='2'/>"), 2},
        {"<svg xmlns='http://www.w3.org/2000/svg'><rect", -1},
        {svg("<g><rect width='1' height='1'/></g>"), 1},
        {"<svg xmlns='http://www.w3.org/2000/svg'>&undefined;</svg>", -1},
        {"<html/>", -1},
        {svg(manyNames), 5000},
        {svg("<path d='M0 0h4'/>"), 1},
        {"\xEF\xBB\xBF" + svg("<rect width='1' height='1'/>"), 1},
    };
    auto readAll = [&cases](int rounds, std::vector<std::string>* failures) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < cases.size(); ++i) {
                DKRef<SCXDocumentRef> document = readDocument(cases[i].text);
                const int children = document ? static_cast<int>(rootOf(document)->children().size()) : -1;
                if (children != cases[i].children)
                    failures->push_back("case " + std::to_string(i) + ": " + std::to_string(children));
            }
        }
    };
    std::vector<std::string> failures;
    readAll(2, &failures);
    EXPECT_TRUE(failures.empty()) << failures.front();

    std::vector<std::vector<std::string>> threadFailures(4);
    std::vector<std::thread> threads;
    for (auto& list : threadFailures) threads.emplace_back(readAll, 3, &list);
    for (std::thread& thread : threads) thread.join();
    for (const auto& list : threadFailures) EXPECT_TRUE(list.empty()) << list.front();
}

namespace {

// Element names, a few attributes and the text of a read tree, one node a line.
void outline(SVGNode* node, int depth, std::string& out) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + "<" + node->name();
    for (const auto& [name, attribute] : node->attributes()->entries()) {
        if (name == atom::fill || name == atom::id || name == atom::class_ || name == atom::width)
            out += std::string(" ") + SVGAtom::ToString(name) + "=[" + attribute->stringValue() + "]";
    }
    if (node->text()) out += " text=[" + *node->text() + "]";
    out += ">\n";
    for (SVGNode* child : node->children()) outline(child, depth + 1, out);
}

} // namespace

TEST(Reading, XMLAsWritten) {
    struct Case {
        const char* text;
        const char* tree; // empty: not read
    };
    const Case cases[] = {
        // Entities: character references and predefined entities are text;
        // declared entities are expanded where they are referred to, in text
        // and in attributes, and elements of their replacement text are read
        // there, also when one entity refers to another.
        {"<!DOCTYPE svg [<!ENTITY e \"<rect width='3'/>\"><!ENTITY t \"hello\"><!ENTITY f \"red\">"
         "<!ENTITY n \"<g id='n'>&e;</g>\">]>"
         "<svg xmlns='http://www.w3.org/2000/svg'>&e;<text>a &t; b&#65;&lt;c</text>"
         "<rect id='a&amp;b' class='&f;x' fill='x&f;' width='&#52;'/><g>&t;</g>&n;&e;</svg>",
         "<svg fill=[#000000]>\n  <rect width=[3]>\n  <text text=[a hello bA<c]>\n"
         "  <rect class=[redx] fill=[xred] id=[a&b] width=[4]>\n  <g>\n  <g id=[n]>\n    <rect width=[3]>\n"
         "  <rect width=[3]>\n"},
        {"<svg xmlns='http://www.w3.org/2000/svg'><text>one<![CDATA[two]]>three</text>"
         "<rect fill=' blue ' id='&#38;&#x41;'/></svg>",
         "<svg fill=[#000000]>\n  <text text=[onetwothree]>\n  <rect fill=[ blue ] id=[&A]>\n"},
        {"<svg xmlns='http://www.w3.org/2000/svg'><rect id='&undefined;'/></svg>", ""},
        // Attributes a document type only defaults are not the element's.
        {"<!DOCTYPE svg [<!ATTLIST rect fill CDATA 'red' width CDATA '7'>]>"
         "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r'/><rect fill='blue'/></svg>",
         "<svg fill=[#000000]>\n  <rect id=[r]>\n  <rect fill=[blue]>\n"},
        // Comments and processing instructions do not split text; attribute
        // whitespace is normalised.
        {"<svg xmlns='http://www.w3.org/2000/svg'><text>x<!-- note -->y<?pi z?>&#10;w</text><g id='\n a \t'/></svg>",
         "<svg fill=[#000000]>\n  <text text=[xy\nw]>\n  <g id=[  a  ]>\n"},
        // Elements are known by their local names in the SVG namespace; one of
        // another namespace is no SVG element and is passed over.
        {"<?xml version='1.0'?><!-- c --><svg xmlns='http://www.w3.org/2000/svg' xmlns:x='http://www.w3.org/1999/xlink'>"
         "<x:rect/><svg:rect xmlns:svg='http://www.w3.org/2000/svg' width='5'/></svg>",
         "<svg fill=[#000000]>\n  <rect width=[5]>\n"},
        // Names outside the atom table are read as written, beside built-in
        // ones; elements in no namespace are read as SVG.
        {"<svg><blob width='1'/><my-thing id='m'/><title>t</title><unknown/><g id='x'/></svg>",
         "<svg fill=[#000000]>\n  <blob width=[1]>\n  <my-thing id=[m]>\n  <title text=[t]>\n  <unknown>\n"
         "  <g id=[x]>\n"},
        // A root of another namespace is no SVG document.
        {"<svg xmlns='urn:a'><rect width='1'/></svg>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DKRef<SCXDocumentRef> document = readDocument(c.text);
        std::string tree;
        if (document) outline(rootOf(document), 0, tree);
        EXPECT_EQ(tree, c.tree);
    }
}

TEST(Reading, LongTextArrivesWhole) {
    // The parser reports long character data in pieces; they join in order,
    // text and character data apart.
    std::string text;
    for (int i = 0; text.size() < (1u << 16); ++i) text += std::to_string(i) + (i % 7 ? " " : "\n");
    const std::string cdata(10000, 'c');
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<text>" + text + "<![CDATA[" + cdata + "]]>" + text + "</text>"));
    ASSERT_TRUE(document);
    SVGNode* node = child(rootOf(document), 0);
    ASSERT_TRUE(node && node->text());
    const std::string expected = SVGParser::StripLeadingTrailingWhitespace(text + cdata + text);
    EXPECT_EQ(node->text()->size(), expected.size());
    EXPECT_TRUE(*node->text() == expected);
}

TEST(ReadingDeathTest, StrictReportsNameTheirLineOnce) {
    // Elements that read their own attributes are not read a second time, so
    // each refused attribute is reported once, with the line it is on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "1", 1);
            DKRef<DKDictionaryRef> strict = options({{SCXDocumentOptionStrictKey, kDKBooleanTrue}});
            readDocument(svg("\n<linearGradient id='g' onload='x'/>\n\n<rect width='1' href='#g'/>"), strict.get());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Scalvex Error: Reader: Error on line 2: Attribute: 'onload' is not allowed in strict mode\n"
        "Scalvex Error: Reader: Error on line 4: Attribute: 'href' is not allowed in strict mode\n$");
}
