/*
 * Checks how colour texts are parsed and written, and how paints are built, compared and
 * classified. Text goes through SVGColor for plain colours, through SVGPaintTextColors when a
 * drawing looks up the colour of a paint, and through SVGAttribute when a paint object is wanted.
 * These routes answer differently for the same text: "none" parses as a transparent colour, has no
 * colour in the drawing lookup, and gives a paint of its own kind as an attribute.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "atoms/SVGAtom.h"
#include "attributes/SVGAttribute.h"
#include "draw/SVGPaintTextColors.h"
#include "nodes/SVGGradient.h"
#include "parsers/SVGColor.h"
#include "parsers/SVGPaint.h"

using namespace scalvex;

namespace {
// Channels are fractions from 0 to 1, so expected values for hex digits are written as n / 255.0.
struct RGBAFractions {
    double r, g, b, a;
};
} // namespace

TEST(ColorParsing, SyntaxesAndFailures) {
    struct Case {
        const char* text;
        std::optional<RGBAFractions> expected;
    };
    // A case without an expected value must fail to parse. Short hex digits stand for doubled
    // ones, so the final 8 in "#f008" is 0x88 / 255 = 8 / 15. Channels out of range are clamped:
    // 300 becomes 1 and -5 becomes 0. Hues of 480 and -240 both come to 120, which is green.
    // "nonetheless" is accepted like "none", so code that relies on an exact match would change
    // the result.
    const Case cases[] = {
        {"red", RGBAFractions{1, 0, 0, 1}},
        {"RED", RGBAFractions{1, 0, 0, 1}},
        {" Red ", RGBAFractions{1, 0, 0, 1}},
        {"black", RGBAFractions{0, 0, 0, 1}},
        {"lightslateblue", RGBAFractions{132 / 255.0, 112 / 255.0, 1, 1}},
        {"mediumpurple", RGBAFractions{147 / 255.0, 112 / 255.0, 216 / 255.0, 1}},
        {"transparent", RGBAFractions{0, 0, 0, 0}},
        {"rebeccapurple", std::nullopt},
        {"#f00", RGBAFractions{1, 0, 0, 1}},
        {"#ff8000", RGBAFractions{1, 128 / 255.0, 0, 1}},
        {"#12", std::nullopt},
        {"#f008", RGBAFractions{1, 0, 0, 8 / 15.0}},
        {"#ff000080", RGBAFractions{1, 0, 0, 128 / 255.0}},
        {"#ff00zz", std::nullopt},
        {"rgb(255, 0, 0)", RGBAFractions{1, 0, 0, 1}},
        // Channels are on the 0...255 scale whether or not they have decimals.
        {"rgb(1.0, 0, 0)", RGBAFractions{1 / 255.0, 0, 0, 1}},
        {"rgb(127.5, 0, 0)", RGBAFractions{0.5, 0, 0, 1}},
        {"rgb(1, 0, 0)", RGBAFractions{1 / 255.0, 0, 0, 1}},
        {"rgb(100%, 50%, 0%)", RGBAFractions{1, 0.5, 0, 1}},
        {"rgba(0, 0, 255, 0.5)", RGBAFractions{0, 0, 1, 0.5}},
        {"RGB(300, -5, 0)", RGBAFractions{1, 0, 0, 1}},
        {"rgb(1, 2)", std::nullopt},
        {"rgb(1, 2, 3, 4, 5)", std::nullopt},
        {"rgb(1, 2, 3 )", RGBAFractions{1 / 255.0, 2 / 255.0, 3 / 255.0, 1}},
        {"rgb( 255 , 0 ,0 )", RGBAFractions{1, 0, 0, 1}},
        {"rgb(255 0 0 / 50%)", RGBAFractions{1, 0, 0, 0.5}},
        // An alpha is a share of one, also when written as a whole number.
        {"rgba(255, 0, 0, 1)", RGBAFractions{1, 0, 0, 1}},
        {"hsla(0, 100%, 50%, 1)", RGBAFractions{1, 0, 0, 1}},
        // Hues wrap around the circle.
        {"hsl(480, 100%, 50%)", RGBAFractions{0, 1, 0, 1}},
        {"hsl(-240, 100%, 50%)", RGBAFractions{0, 1, 0, 1}},
        {"hsl(120, 100%, 50%)", RGBAFractions{0, 1, 0, 1}},
        {"hsl(0.0, 1.0, 0.5)", RGBAFractions{1, 0, 0, 1}},
        {"color(display-p3 1 0 0)", RGBAFractions{1, 0, 0, 1}},
        {"none", RGBAFractions{0, 0, 0, 0}},
        {"NONE", RGBAFractions{0, 0, 0, 0}},
        {"nonetheless", RGBAFractions{0, 0, 0, 0}},
        {"bogus", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGColor color;
        bool ok = SVGColor::GetColorWithString(c.text, &color);
        ASSERT_EQ(ok, c.expected.has_value());
        // After an expected failure there are no channels to compare.
        if (!ok) continue;
        EXPECT_NEAR(color.red, c.expected->r, 1e-9);
        EXPECT_NEAR(color.green, c.expected->g, 1e-9);
        EXPECT_NEAR(color.blue, c.expected->b, 1e-9);
        EXPECT_NEAR(color.alpha, c.expected->a, 1e-9);
    }
}

// Paint texts as a drawing meets them: the same answer whether a text is
// met first, again, or after others have pushed it out of those kept.
TEST(PaintTextColors, AnswerAsParsedWhateverWasMetBefore) {
    struct Case {
        std::string text;
        std::optional<RGBAFractions> expected;
    };
    // Seven characters longer than kLongestKept, so this text tests that exceeding the limit
    // doesn't change the answer.
    const std::string padded = std::string(SVGPaintTextColors::kLongestKept, ' ') + "#00ff00";
    // Only a plain colour gets an answer here. A reference gives none even with a fallback colour
    // after it, as in "url(#server) red", and neither do keywords that depend on the context.
    const Case cases[] = {
        {"#ff8800", RGBAFractions{1, 136 / 255.0, 0, 1}},
        {" #ff8800 ", RGBAFractions{1, 136 / 255.0, 0, 1}},
        {"red", RGBAFractions{1, 0, 0, 1}},
        {"rgba(0, 0, 255, 0.5)", RGBAFractions{0, 0, 1, 0.5}},
        {padded, RGBAFractions{0, 1, 0, 1}},
        {"none", std::nullopt},
        {"url(#server)", std::nullopt},
        {"url(#server) red", std::nullopt},
        {"currentColor", std::nullopt},
        {"context-fill", std::nullopt},
        {"context-stroke", std::nullopt},
        {"bogus", std::nullopt},
        {"", std::nullopt},
    };
    // One object serves all the rounds, so what it kept from earlier texts is still there for
    // later ones.
    SVGPaintTextColors colors;
    // Forward, backward and forward again: each text is met new, kept and
    // pushed out, as there are more texts than are kept.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            // The middle round runs backwards, so the last text of one round is the first of the
            // next. It is met twice in a row, while the texts at the far end come back only after
            // all the others.
            const Case& c = cases[round == 1 ? std::size(cases) - 1 - i : i];
            SCOPED_TRACE(c.text);
            std::optional<SVGColor> color = colors.colorOf(c.text.c_str());
            ASSERT_EQ(color.has_value(), c.expected.has_value());
            if (!color) continue;
            EXPECT_NEAR(color->red, c.expected->r, 1e-9);
            EXPECT_NEAR(color->green, c.expected->g, 1e-9);
            EXPECT_NEAR(color->blue, c.expected->b, 1e-9);
            EXPECT_NEAR(color->alpha, c.expected->a, 1e-9);
        }
    }
}

TEST(ColorParsing, ColorSpaceNamesTagTheColor) {
    SVGColor p3;
    ASSERT_TRUE(SVGColor::GetColorWithString("color(display-p3 1 0 0)", &p3));
    EXPECT_EQ(p3.colorSpace, atom::displayP3);
    SVGColor plain;
    ASSERT_TRUE(SVGColor::GetColorWithString("color(0 1 0)", &plain));
    // A colour written without a space name stays untagged. Its channels are fractions, so 1 is
    // full green here, unlike in rgb(), where 1 means 1 / 255.
    EXPECT_EQ(plain.colorSpace, SVGColor::kUntagged);
    EXPECT_EQ(plain.green, 1);
    SVGColor failed("no such colour");
    EXPECT_EQ(failed.alpha, 0) << "the text constructor turns failures into (0, 0, 0, 0)";
}

TEST(ColorWriting, KeywordsHexAndRgba) {
    struct Case {
        SVGColor color;
        const char* text;
    };
    // A keyword is written only for a colour tagged sRGB; the same red without a tag comes out as
    // hex. Channels are cut down, not rounded: 0.5 * 255 = 127.5 gives 7f. Values beyond 0 to 1
    // are clamped first. An alpha of 0 gives "none", which drops the red channel.
    const Case cases[] = {
        {SVGColor(1, 0, 0, 1, kSCXColorSpaceSRGB), "red"},
        {SVGColor(1, 0, 0, 1, kSCXColorSpaceUntagged), "#ff0000"},
        {SVGColor(0, 1, 1, 1, kSCXColorSpaceSRGB), "aqua"},
        {SVGColor(0.5, 0.5, 0.5, 1, kSCXColorSpaceSRGB), "#7f7f7f"},
        {SVGColor(1, 0, 0, 0.5, kSCXColorSpaceSRGB), "rgba(255,0,0,0.5)"},
        {SVGColor(1, 0, 0, 0, kSCXColorSpaceSRGB), "none"},
        {SVGColor(2, -1, 0, 1, kSCXColorSpaceUntagged), "#ff0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(SVGColor::GetStringForColor(c.color), c.text);
}

TEST(Paints, KindsEqualityAndTextForms) {
    SVGRef<SVGPaint> none = SVGRef<SVGPaint>::adopt(new SVGPaint());
    SVGRef<SVGPaint> red = SVGRef<SVGPaint>::adopt(new SVGPaint(SVGColor(1, 0, 0, 1, kSCXColorSpaceSRGB)));
    // Differs from the red above by 1e-9 in green and by its tag, and neither may make the two
    // paints unequal.
    SVGRef<SVGPaint> almostRed = SVGRef<SVGPaint>::adopt(new SVGPaint(SVGColor(1, 1e-9, 0, 1, kSCXColorSpaceUntagged)));
    EXPECT_EQ(none->createStringRepresentation(), "none");
    EXPECT_EQ(red->createStringRepresentation(), "red");
    EXPECT_TRUE(red->isEqual(*almostRed)) << "colours compare within 1e-8, tags ignored";
    EXPECT_FALSE(red->isEqual(*none));

    SVGRef<SVGGradient> gradient = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::linear, "g1"));
    SVGRef<SVGPaint> gradientPaint = SVGRef<SVGPaint>::adopt(new SVGPaint(gradient.get()));
    // The opacity belongs to the paint and doesn't appear in its text form, so it has to survive
    // copying as a separate value.
    gradientPaint->setOpacity(0.5);
    EXPECT_EQ(gradientPaint->createStringRepresentation(), "url(#g1)");
    SVGRef<SVGPaint> copy = SVGRef<SVGPaint>::adopt(new SVGPaint(*gradientPaint));
    EXPECT_EQ(copy->opacity(), 0.5);
    EXPECT_TRUE(copy->isEqual(*gradientPaint));
    // A gradient without an id still gives a reference text, with nothing after the hash.
    SVGRef<SVGGradient> unnamed = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::linear, nullptr));
    EXPECT_EQ(SVGRef<SVGPaint>::adopt(new SVGPaint(unnamed.get()))->createStringRepresentation(), "url(#)");
}

TEST(Paints, MonochromeAndWideGamutTests) {
    auto paint = [](double r, double g, double b, SCXColorSpace space) {
        return SVGRef<SVGPaint>::adopt(new SVGPaint(SVGColor(r, g, b, 1, space)));
    };
    EXPECT_TRUE(paint(0.5, 0.5, 0.5, kSCXColorSpaceSRGB)->isMonochrome());
    // A difference of 0.00001 between channels already makes a paint not monochrome, while a paint
    // of kind none counts as monochrome.
    EXPECT_FALSE(paint(0.5, 0.5, 0.50001, kSCXColorSpaceSRGB)->isMonochrome());
    EXPECT_TRUE(SVGRef<SVGPaint>::adopt(new SVGPaint())->isMonochrome());
    // Both reds have the same channels, so only the colour space tag decides the answer.
    EXPECT_TRUE(paint(1, 0, 0, kSCXColorSpaceDisplayP3)->isWideGamut());
    EXPECT_FALSE(paint(1, 0, 0, kSCXColorSpaceSRGB)->isWideGamut());
}

TEST(Paints, AttributesResolvePaintText) {
    struct Case {
        const char* text;
        std::optional<uint32_t> kind;
    };
    // A reference like "url(#g)" fails in the same way as junk text, because nothing here supplies
    // the element it names.
    const Case cases[] = {
        {"none", SVGPaint::none},
        {"#00f", SVGPaint::color},
        {"url(#g)", std::nullopt},
        {"junk", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGRef<SVGAttribute> attribute = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::fill, c.text));
        SVGPaint* paint = nullptr;
        EXPECT_EQ(attribute->paintValue(&paint), c.kind.has_value());
        // The paint is looked at only where success is expected; otherwise the pointer may still
        // be null.
        if (c.kind) {
            EXPECT_EQ(paint->kind(), *c.kind);
        }
    }
}
