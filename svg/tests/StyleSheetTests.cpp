/*
 * Checks how CSS text turns into attributes, from the smallest step up. The string helpers of
 * SVGParser cut a sheet into rulesets, a ruleset into selectors and declarations, and fill an
 * SVGAttributeMap from the declarations. SVGStyle keeps such maps by selector and merges them for
 * a class attribute. SVGStyleSheet::Parse reads a sheet into rules first, and SVGStyle::addRules
 * takes those rules in place of text, so both routes have to agree on where a declaration list
 * stops.
 */
#include <gtest/gtest.h>

#include "parsers/SVGParser.h"
#include "parsers/SVGStyle.h"
#include "parsers/SVGStyleSheet.h"

using namespace scalvex;

namespace {
// A missing map and a missing attribute both read as "<absent>", so looking up a style that was
// not found shows as a plain mismatch and not as a null dereference.
std::string textOf(SVGAttributeMap* map, const char* name) {
    SVGAttribute* attribute = map ? map->attribute(SVGAtom::ToName(name)) : nullptr;
    return attribute ? attribute->rawText() : "<absent>";
}
} // namespace

TEST(CssReader, RulesetsSelectorsAndDeclarations) {
    // A ruleset ends at its closing brace, and the white space before and between rulesets is
    // dropped.
    EXPECT_EQ(SVGParser::ParseRulesetList(" .a { fill: red } #b{stroke:blue}"),
              (std::vector<std::string>{".a { fill: red }", "#b{stroke:blue}"}));
    // Text still open at the end of the input comes out as a last ruleset, as it stands.
    EXPECT_EQ(SVGParser::ParseRulesetList("g { fill: red"), (std::vector<std::string>{"g { fill: red"}));
    // White space separates selectors just as a comma does, so the descendant selector "g rect"
    // gives two independent names.
    EXPECT_EQ(SVGParser::ParseSelectorListFromRuleset("g rect, .a{fill:red}"),
              (std::vector<std::string>{"g", "rect", ".a"}));
    EXPECT_EQ(SVGParser::ParseSelectorListFromRuleset("a b"), (std::vector<std::string>{"a", "b"}));
    // With false the argument is a whole ruleset whose declarations lie between braces; without
    // braces there are none.
    EXPECT_TRUE(SVGParser::ParseDeclarationBlockFromRuleset("a b", false).empty());
    EXPECT_EQ(SVGParser::ParseDeclarationBlockFromRuleset("x { fill : red ; stroke:blue; }", false),
              (std::vector<std::string>{"fill : red", "stroke:blue"}));
    // With true the argument is the bare declaration list. The empty piece between two semicolons
    // is kept, and the step that fills the attribute map depends on seeing it.
    EXPECT_EQ(SVGParser::ParseDeclarationBlockFromRuleset("fill:red;; stroke:blue", true),
              (std::vector<std::string>{"fill:red", "", "stroke:blue"}));
}

TEST(CssReader, DeclarationsBecomeAttributesUntilABrokenOne) {
    struct Case {
        const char* block;
        const char* fill;
        const char* stroke;
    };
    // An empty piece or one without a colon ends the reading: "fill:red;; stroke:blue" sets fill
    // and never reaches stroke. A name with an empty value is skipped without ending it, so
    // "fill:; stroke: blue" still sets stroke. A repeated name keeps its last value.
    const Case cases[] = {
        {"fill: red; stroke: blue", "red", "blue"},         {"fill:red;; stroke:blue", "red", "<absent>"},
        {"fill red; stroke: blue", "<absent>", "<absent>"}, {"fill: red; fill: green", "green", "<absent>"},
        {"fill:; stroke: blue", "<absent>", "blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        SVGParser::ParseDeclarationBlockIntoAttributeMap(SVGParser::ParseDeclarationBlockFromRuleset(c.block, true),
                                                         map.get());
        EXPECT_EQ(textOf(map.get(), "fill"), c.fill);
        EXPECT_EQ(textOf(map.get(), "stroke"), c.stroke);
    }
}

TEST(StyleSheets, SelectorsIgnoreCaseAndLaterDeclarationsWin) {
    SVGStyle style;
    style.addDefinitionsFromCSS(".a { fill: red; stroke: blue } .A { fill: green } #x, rect { opacity: 0.5 }");
    // ".a" and ".A" share one entry and "#x, rect" makes two, which gives three.
    EXPECT_EQ(style.styles().size(), 3u);
    EXPECT_EQ(textOf(style.findNamedStyle(".a"), "fill"), "green");
    // The second rule for the class replaces fill alone; the stroke from the first rule stays.
    EXPECT_EQ(textOf(style.findNamedStyle(".a"), "stroke"), "blue");
    EXPECT_EQ(textOf(style.findNamedStyle("#x"), "opacity"), "0.5");
    EXPECT_EQ(textOf(style.findNamedStyle("RECT"), "opacity"), "0.5");
    EXPECT_FALSE(style.hasVariables());
    style.addDefinitionsFromCSS(":root { --main: red }");
    // A custom property, whose name starts with two dashes, is what raises the flag; the first
    // sheet had none.
    EXPECT_TRUE(style.hasVariables());
}

TEST(StyleSheets, ClassLookupsTakeTokensInOrder) {
    SVGStyle style;
    style.addDefinitionsFromCSS(".a { fill: red; stroke: red } .b { fill: blue }");
    SVGRef<SVGAttribute> classes = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::class_, "a b"));
    SVGRef<SVGAttributeMap> out = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    EXPECT_TRUE(style.getAttributeMapForClassAttribute(classes.get(), out.get()));
    // Both classes set fill and the one from .b wins; .b has no stroke, so the red one from .a
    // remains.
    EXPECT_EQ(textOf(out.get(), "fill"), "blue");
    EXPECT_EQ(textOf(out.get(), "stroke"), "red");

    // The text "a" would match a class rule, so it is the attribute's name that makes this lookup
    // fail.
    SVGRef<SVGAttribute> notClass = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::id, "a"));
    EXPECT_FALSE(style.getAttributeMapForClassAttribute(notClass.get(), out.get()));
    SVGRef<SVGAttribute> unmatched = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::class_, "zzz"));
    EXPECT_FALSE(style.getAttributeMapForClassAttribute(unmatched.get(), out.get()));
}

// One reading of a sheet serves the named styles and the cascade alike:
// comments and at-rules are passed over, a rule's declarations end at a
// broken one, and a rule without a block keeps its selector text.
TEST(StyleSheets, ASheetIsReadIntoItsRulesOnce) {
    const SVGStyleSheet sheet =
        SVGStyleSheet::Parse("/* head { fill: red } */ @import url(a.css); @media print { .p { fill: red } }\n"
                             ".a, rect { fill: red; stroke : blue !important; ; opacity: 1 } .b{fill:} tail");
    ASSERT_EQ(sheet.rules.size(), 3u);
    EXPECT_EQ(sheet.rules[0].selectors, ".a, rect ");
    EXPECT_TRUE(sheet.rules[0].hasBlock);
    // The blank piece between the semicolons ends the list, so "opacity: 1" is not among the
    // declarations. The assertion also guards the indexing below.
    ASSERT_EQ(sheet.rules[0].declarations.size(), 2u);
    EXPECT_EQ(sheet.rules[0].declarations[0].name, SVGAtom::ToName("fill"));
    EXPECT_EQ(sheet.rules[0].declarations[0].value, "red");
    EXPECT_EQ(sheet.rules[0].declarations[1].name, SVGAtom::ToName("stroke"));
    // The priority mark is left in the value, while the space before the colon does not become
    // part of the name.
    EXPECT_EQ(sheet.rules[0].declarations[1].value, "blue !important");
    EXPECT_EQ(sheet.rules[1].selectors, ".b");
    // A declaration without a value is dropped, yet its rule stays in the list.
    EXPECT_TRUE(sheet.rules[1].declarations.empty());
    EXPECT_EQ(sheet.rules[2].selectors, "tail");
    EXPECT_FALSE(sheet.rules[2].hasBlock);

    SVGStyle style;
    style.addRules(sheet);
    // The rule holds its selectors as one text, ".a, rect ", and adding it files the declarations
    // under each name.
    EXPECT_EQ(textOf(style.findNamedStyle("rect"), "stroke"), "blue !important");
    EXPECT_EQ(style.findNamedStyle(".p"), nullptr) << "a rule inside an at-rule names no style";
    EXPECT_EQ(style.findNamedStyle("@media"), nullptr);
    EXPECT_EQ(style.findNamedStyle("head"), nullptr);
    ASSERT_NE(style.findNamedStyle("tail"), nullptr) << "a rule without a block names an empty style";
    EXPECT_EQ(style.findNamedStyle("tail")->count(), 0u);
}

// A sheet's rules view texts it holds itself: short sheets and long ones,
// moved as a document's list of sheets grows, still read the same, each
// text ending in a zero byte for those that take it as a C string.
TEST(StyleSheets, ASheetsTextsStayWithItWhenItIsMoved) {
    // The first text has seven characters, few enough for common std::string implementations to
    // store inside the object, where a move changes their address. The second is long enough to
    // need the heap.
    const std::vector<std::string> texts = {".a{x:1}",
                                            "g { fill: #0f0; stroke-width: 12.5 } .long-class-name { opacity: 0.25 }"};
    // No space is reserved, so growing to 40 sheets relocates the earlier ones several times.
    std::vector<SVGStyleSheet> sheets;
    for (int copy = 0; copy < 20; ++copy)
        for (const std::string& text : texts) sheets.push_back(SVGStyleSheet::Parse(text));
    for (size_t index = 0; index < sheets.size(); ++index) {
        SCOPED_TRACE(index);
        const SVGStyleSheet& sheet = sheets[index];
        // The two texts are pushed in turn, so even places hold the short one and odd places the
        // long one.
        if (index % 2 == 0) {
            ASSERT_EQ(sheet.rules.size(), 1u);
            EXPECT_EQ(sheet.rules[0].selectors, ".a");
            ASSERT_EQ(sheet.rules[0].declarations.size(), 1u);
            // EXPECT_STREQ reads on to a zero byte, not to the end of the view, so it would see
            // "1}" if the brace still followed.
            EXPECT_STREQ(sheet.rules[0].declarations[0].value.data(), "1");
            continue;
        }
        ASSERT_EQ(sheet.rules.size(), 2u);
        EXPECT_STREQ(sheet.rules[0].selectors.data(), "g ");
        ASSERT_EQ(sheet.rules[0].declarations.size(), 2u);
        EXPECT_STREQ(sheet.rules[0].declarations[0].value.data(), "#0f0");
        EXPECT_STREQ(sheet.rules[0].declarations[1].value.data(), "12.5");
        EXPECT_EQ(sheet.rules[1].selectors, ".long-class-name ");
        ASSERT_EQ(sheet.rules[1].declarations.size(), 1u);
        EXPECT_STREQ(sheet.rules[1].declarations[0].value.data(), "0.25");
    }
}
