#include <gtest/gtest.h>

#include "parsers/SVGParser.h"
#include "parsers/SVGStyle.h"

using namespace scalvex;

namespace {
std::string textOf(SVGAttributeMap* map, const char* name) {
    SVGAttribute* attribute = map ? map->attribute(SVGAtom::ToName(name)) : nullptr;
    return attribute ? attribute->rawText() : "<absent>";
}
} // namespace

TEST(CssReader, RulesetsSelectorsAndDeclarations) {
    EXPECT_EQ(SVGParser::ParseRulesetList(" .a { fill: red } #b{stroke:blue}"),
              (std::vector<std::string>{".a { fill: red }", "#b{stroke:blue}"}));
    EXPECT_EQ(SVGParser::ParseRulesetList("g { fill: red"), (std::vector<std::string>{"g { fill: red"}));
    EXPECT_EQ(SVGParser::ParseSelectorListFromRuleset("g rect, .a{fill:red}"),
              (std::vector<std::string>{"g", "rect", ".a"}));
    EXPECT_EQ(SVGParser::ParseSelectorListFromRuleset("a b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SVGParser::ParseDeclarationBlockFromRuleset("a b", false).empty());
    EXPECT_EQ(SVGParser::ParseDeclarationBlockFromRuleset("x { fill : red ; stroke:blue; }", false),
              (std::vector<std::string>{"fill : red", "stroke:blue"}));
    EXPECT_EQ(SVGParser::ParseDeclarationBlockFromRuleset("fill:red;; stroke:blue", true),
              (std::vector<std::string>{"fill:red", "", "stroke:blue"}));
}

TEST(CssReader, DeclarationsBecomeAttributesUntilABrokenOne) {
    struct Case {
        const char* block;
        const char* fill;
        const char* stroke;
    };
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
    EXPECT_EQ(style.styles().size(), 3u);
    EXPECT_EQ(textOf(style.findNamedStyle(".a"), "fill"), "green");
    EXPECT_EQ(textOf(style.findNamedStyle(".a"), "stroke"), "blue");
    EXPECT_EQ(textOf(style.findNamedStyle("#x"), "opacity"), "0.5");
    EXPECT_EQ(textOf(style.findNamedStyle("RECT"), "opacity"), "0.5");
    EXPECT_FALSE(style.hasVariables());
    style.addDefinitionsFromCSS(":root { --main: red }");
    EXPECT_TRUE(style.hasVariables());
}

TEST(StyleSheets, ClassLookupsTakeTokensInOrder) {
    SVGStyle style;
    style.addDefinitionsFromCSS(".a { fill: red; stroke: red } .b { fill: blue }");
    SVGRef<SVGAttribute> classes = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::class_, "a b"));
    SVGRef<SVGAttributeMap> out = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    EXPECT_TRUE(style.getAttributeMapForClassAttribute(classes.get(), out.get()));
    EXPECT_EQ(textOf(out.get(), "fill"), "blue");
    EXPECT_EQ(textOf(out.get(), "stroke"), "red");

    SVGRef<SVGAttribute> notClass = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::id, "a"));
    EXPECT_FALSE(style.getAttributeMapForClassAttribute(notClass.get(), out.get()));
    SVGRef<SVGAttribute> unmatched = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::class_, "zzz"));
    EXPECT_FALSE(style.getAttributeMapForClassAttribute(unmatched.get(), out.get()));
}
