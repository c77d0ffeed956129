// Colour arithmetic: luminance, mixing and the hue, saturation and lightness
// adjustments over tables of colours.

#include <cmath>
#include <limits>

#include "ValueTestSupport.h"

using namespace facetry;
using Kind = IconColor::Kind;
using RGBA = IconColor::RGBAComponents;

namespace {

// The kinds are compared first because the stored components are dereferenced according to the
// expected kind; on a mismatch the ASSERT leaves this helper before that happens. It leaves only
// the helper, so a calling loop goes on to its next case. Colour channels are allowed the
// tolerance, while alpha must match exactly.
void expectColorNear(const IconColor& actual, const IconColor& expected, double tolerance = 1e-9) {
    SCOPED_TRACE("got " + actual.stringRepresentation() + ", expected " + expected.stringRepresentation());
    ASSERT_EQ(actual.kind(), expected.kind());
    if (expected.isRGB()) {
        const RGBA a = *actual.storedRGBAComponents(), e = *expected.storedRGBAComponents();
        EXPECT_NEAR(a.red, e.red, tolerance);
        EXPECT_NEAR(a.green, e.green, tolerance);
        EXPECT_NEAR(a.blue, e.blue, tolerance);
        EXPECT_EQ(a.alpha, e.alpha);
    } else {
        const auto a = *actual.storedGrayComponents(), e = *expected.storedGrayComponents();
        EXPECT_NEAR(a.white, e.white, tolerance);
        EXPECT_EQ(a.alpha, e.alpha);
    }
}

} // namespace

// Hue is in degrees, saturation and lightness run from 0 to 1 here. For 0.2, 0.4, 0.6 the
// lightness is (0.6 + 0.2) / 2 = 0.4, the saturation 0.4 / 0.8 = 0.5, and with blue largest the
// hue is 60 * (4 + (0.2 - 0.4) / 0.4) = 210. Equal channels give hue 0 and saturation 0.
TEST(ColorAdjustmentTest, HSLConversion) {
    struct Case {
        double r, g, b;
        double h, s, l;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0.5},           {0, 0, 1, 240, 1, 0.5},     {1, 0, 1, 300, 1, 0.5},
        {0, 1, 0, 120, 1, 0.5},         {0.5, 0.5, 0.5, 0, 0, 0.5}, {0.75, 0.25, 0.25, 0, 0.5, 0.5},
        {0.2, 0.4, 0.6, 210, 0.5, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
        const auto hsl = IconColor::hslComponents(c.r, c.g, c.b, 0.25);
        EXPECT_NEAR(hsl.hue, c.h, 1e-9);
        EXPECT_NEAR(hsl.saturation, c.s, 1e-9);
        EXPECT_NEAR(hsl.lightness, c.l, 1e-9);
        EXPECT_EQ(hsl.alpha, 0.25);
    }
}

TEST(ColorAdjustmentTest, LuminanceIsTheDisplayP3Lightness) {
    // Luminance is half the sum of the largest and the smallest channel, here (1 + 0) / 2. Alpha
    // plays no part: the next colour is fully clear and still gives (0.2 + 0.6) / 2 = 0.4.
    EXPECT_EQ(IconColor::displayP3(1, 0, 0, 1).luminance(), 0.5);
    EXPECT_DOUBLE_EQ(IconColor::displayP3(0.2, 0.4, 0.6, 0).luminance(), 0.4);
    EXPECT_DOUBLE_EQ(IconColor::extendedSRGB(1, 1, 1, 1).luminance(), 1.0);
    // An sRGB colour is judged by its Display P3 components (0.9175, 0.2003, 0.1386).
    EXPECT_NEAR(IconColor::sRGB(1, 0, 0, 1).luminance(), (0.9175 + 0.1386) / 2, 2e-4);
    // Extended Display P3 colours are not clamped.
    EXPECT_DOUBLE_EQ(IconColor::displayP3(1.5, 1.2, 1.1, 1).luminance(), 1.3);
    // A gray has three equal channels, so its lightness is the channel itself; the tolerance
    // leaves room for rounding in the conversion.
    EXPECT_NEAR(IconColor::gray(0.5, 1).luminance(), IconColor::gray(0.5, 1).displayP3Components().red, 1e-6);
}

// Each component, alpha included, is a + (b - a) * fraction, and the fraction may lie outside 0 to
// 1. At 1.5, red goes from 0.2 to 0.2 + 0.6 * 1.5 = 1.1, which comes out as 1 in sRGB and stays
// 1.1 in extended sRGB; alpha becomes 1 - 0.5 * 1.5 = 0.25 in both. Display P3 results are limited
// like sRGB ones, but grays are not: 0.2 - 0.4 = -0.2 at fraction -1.
TEST(ColorAdjustmentTest, MixingChoosesTheSpaceFromBothCases) {
    struct Case {
        const char* name;
        IconColor a;
        IconColor b;
        double fraction;
        IconColor expected;
    };
    const Case cases[] = {
        {"white to black", IconColor::white(), IconColor::black(), 0.6, IconColor::extendedGray(0.4, 1)},
        {"fraction 0", IconColor::white(), IconColor::black(), 0, IconColor::extendedGray(1, 1)},
        {"fraction 1", IconColor::white(), IconColor::black(), 1, IconColor::extendedGray(0, 1)},
        {"sRGB clamped", IconColor::sRGB(0.2, 0.8, 0.5, 1), IconColor::sRGB(0.8, 0.2, 0.5, 0.5), 1.5,
         IconColor::sRGB(1, 0, 0.5, 0.25)},
        {"extended not clamped", IconColor::extendedSRGB(0.2, 0.8, 0.5, 1), IconColor::extendedSRGB(0.8, 0.2, 0.5, 0.5),
         1.5, IconColor::extendedSRGB(1.1, -0.1, 0.5, 0.25)},
        {"sRGB with extended sRGB", IconColor::sRGB(0, 0, 0, 1), IconColor::extendedSRGB(2, 0, 0, 1), 0.75,
         IconColor::extendedSRGB(1.5, 0, 0, 1)},
        {"Display P3 clamped", IconColor::displayP3(0.5, 0.5, 0.5, 1), IconColor::displayP3(1, 0, 0.5, 1), 2,
         IconColor::displayP3(1, 0, 0.5, 1)},
        {"gray pair stays gray", IconColor::gray(0.2, 1), IconColor::gray(0.6, 0), 0.5, IconColor::gray(0.4, 0.5)},
        {"extrapolated gray", IconColor::gray(0.2, 1), IconColor::gray(0.6, 1), -1, IconColor::gray(-0.2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColorNear(c.a.mix(c.b, c.fraction), c.expected, 1e-12);
    }

    // Mixed cases: the result's case comes from the first rule that applies.
    struct KindCase {
        IconColor a;
        IconColor b;
        Kind expected;
    };
    // Taken together the pairs give an order of precedence: extended sRGB, Display P3, sRGB,
    // extended gray, gray. An extended gray therefore does not make the result extended when the
    // other colour is sRGB.
    const KindCase kinds[] = {
        {IconColor::gray(0.5, 1), IconColor::sRGB(1, 0, 0, 1), Kind::sRGB},
        {IconColor::gray(0.5, 1), IconColor::extendedGray(1, 1), Kind::extendedGray},
        {IconColor::sRGB(1, 0, 0, 1), IconColor::displayP3(0, 1, 0, 1), Kind::displayP3},
        {IconColor::displayP3(0, 1, 0, 1), IconColor::extendedSRGB(0, 0, 1, 1), Kind::extendedSRGB},
        {IconColor::extendedGray(0.5, 1), IconColor::sRGB(1, 0, 0, 1), Kind::sRGB},
    };
    for (const KindCase& c : kinds) {
        // Both orders are tried because the kind must not depend on which colour mix is called on.
        EXPECT_EQ(c.a.mix(c.b, 0.5).kind(), c.expected);
        EXPECT_EQ(c.b.mix(c.a, 0.5).kind(), c.expected);
    }
    // A gray mixed with an sRGB colour is taken in sRGB: the gray side is matched first.
    const RGBA graySide = IconColor::gray(0.5, 1).rgbaComponents(GXColorSpace::sRGB());
    // Fraction 0 leaves nothing of the red, so the result shows just the gray after its conversion
    // to sRGB.
    expectColorNear(IconColor::gray(0.5, 1).mix(IconColor::sRGB(1, 0, 0, 1), 0),
                    IconColor::sRGB(graySide.red, graySide.green, graySide.blue, 1));
}

TEST(ColorAdjustmentTest, HueRotation) {
    struct Case {
        IconColor color;
        double degrees;
        IconColor expected;
    };
    const Case cases[] = {
        {IconColor::sRGB(1, 0, 0, 1), 120, IconColor::sRGB(0, 1, 0, 1)},
        {IconColor::sRGB(1, 0, 0, 1), -240, IconColor::sRGB(0, 1, 0, 1)},
        {IconColor::sRGB(1, 0, 0, 1), 480, IconColor::sRGB(0, 1, 0, 1)},
        {IconColor::sRGB(1, 0, 0, 1), 360, IconColor::sRGB(1, 0, 0, 1)},
        {IconColor::sRGB(1, 0, 0, 1), 720, IconColor::sRGB(1, 0, 0, 1)},
        {IconColor::sRGB(1, 0, 0, 1), -36000.5, IconColor::sRGB(1, 0, 0.0083333333, 1)},
        {IconColor::displayP3(0.2, 0.4, 0.6, 0.3), 180, IconColor::displayP3(0.6, 0.4, 0.2, 0.3)},
        {IconColor::extendedSRGB(0, 0, 1, 1), 60, IconColor::extendedSRGB(1, 0, 1, 1)},
        // Equal channels have no hue to rotate.
        {IconColor::sRGB(0.3, 0.3, 0.3, 1), 90, IconColor::sRGB(0.3, 0.3, 0.3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.color.stringRepresentation() << " by " << c.degrees);
        expectColorNear(c.color.hueRotated(c.degrees), c.expected, 1e-8);
    }
    // Gray colours come back as sRGB grays, extended ones too.
    const IconColor rotatedGray = IconColor::gray(0.5, 0.5).hueRotated(45);
    EXPECT_EQ(rotatedGray.kind(), Kind::sRGB);
    const RGBA g = *rotatedGray.storedRGBAComponents();
    // The channels must be the same number, not merely close, for the result to be a true gray
    // without a tint.
    EXPECT_EQ(g.red, g.green);
    EXPECT_EQ(g.green, g.blue);
    EXPECT_EQ(g.alpha, 0.5);
    EXPECT_EQ(IconColor::extendedGray(0.5, 1).hueRotated(10).kind(), Kind::sRGB);
}

// The spread between the largest and smallest channel is (1 - |2l - 1|) * s, which is 0.5 for mid.
// Halving its lightness gives l 0.25 at the same saturation, so the spread is 0.25 and the
// channels are 0.25 plus and minus 0.125, or 0.375 and 0.125. Saturation and lightness are held
// within 0 to 1 after the multiplication: a factor of 10 ends at full saturation or white, a
// negative one at gray or black.
TEST(ColorAdjustmentTest, SaturationLightnessAndWhiteness) {
    struct Case {
        const char* name;
        IconColor result;
        IconColor expected;
    };
    const IconColor mid = IconColor::sRGB(0.75, 0.25, 0.25, 0.8); // h 0, s 0.5, l 0.5
    const IconColor inside = IconColor::sRGB(0.2, 0.4, 0.6, 1);
    // The adjustments already run while this table is being built; the loop below only compares
    // their results.
    const Case cases[] = {
        {"desaturated to the gray of the lightness", mid.saturationMultiplied(0), IconColor::sRGB(0.5, 0.5, 0.5, 0.8)},
        {"negative factor desaturates", mid.saturationMultiplied(-2), IconColor::sRGB(0.5, 0.5, 0.5, 0.8)},
        {"factor 1 gives the colour back", inside.saturationMultiplied(1), inside},
        {"saturation limited to 1", mid.saturationMultiplied(10), IconColor::sRGB(1, 0, 0, 0.8)},
        {"lightness 0 is black", mid.lightnessMultiplied(0), IconColor::sRGB(0, 0, 0, 0.8)},
        {"negative lightness is black", mid.lightnessMultiplied(-1), IconColor::sRGB(0, 0, 0, 0.8)},
        {"lightness limited to 1 is white", mid.lightnessMultiplied(10), IconColor::sRGB(1, 1, 1, 0.8)},
        {"half lightness", mid.lightnessMultiplied(0.5), IconColor::sRGB(0.375, 0.125, 0.125, 0.8)},
        {"black halfway to white", IconColor::sRGB(0, 0, 0, 1).percentageCloserToWhite(0.5),
         IconColor::sRGB(0.5, 0.5, 0.5, 1)},
        {"all the way to white", mid.percentageCloserToWhite(1), IconColor::sRGB(1, 1, 1, 0.8)},
        {"no way to white", inside.percentageCloserToWhite(0), inside},
        {"Display P3 stays Display P3", IconColor::displayP3(0.75, 0.25, 0.25, 1).lightnessMultiplied(0.5),
         IconColor::displayP3(0.375, 0.125, 0.125, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColorNear(c.result, c.expected, 1e-12);
    }
    // Gray colours are adjusted through sRGB and come back as sRGB.
    const RGBA grayInSRGB = IconColor::extendedGray(0.5, 1).rgbaComponents(GXColorSpace::extendedSRGB());
    // The fraction applies to the distance still left to 1, so a channel at 0.6 moved by 0.5 would
    // reach 0.6 + 0.4 * 0.5 = 0.8.
    const double closer = grayInSRGB.red + (1 - grayInSRGB.red) * 0.5;
    expectColorNear(IconColor::extendedGray(0.5, 1).percentageCloserToWhite(0.5),
                    IconColor::sRGB(closer, closer, closer, 1), 1e-12);
}

// For 1.5, 0.5, 0.5 the lightness is (1.5 + 0.5) / 2 = 1, so the usual divisor 1 - |2l - 1| is 0
// while the channels are 1 apart. A plain division would give infinity, and infinity times 0 in
// the way back to RGB is NaN. The second colour meets the same zero divisor at lightness 0.
TEST(ColorAdjustmentTest, ExtendedColorsAtTheLightnessEdgesStayNumbers) {
    // Lightness exactly 1 (or 0) with channels apart has no finite saturation;
    // every adjustment must still give numbers, not NaN.
    const IconColor edges[] = {IconColor::extendedSRGB(1.5, 0.5, 0.5, 1), IconColor::extendedSRGB(0.5, -0.5, -0.5, 1)};
    for (const IconColor& color : edges) {
        SCOPED_TRACE(color.stringRepresentation());
        EXPECT_TRUE(std::isfinite(IconColor::hslComponents(1.5, 0.5, 0.5).saturation));
        for (const IconColor& adjusted : {color.hueRotated(90), color.saturationMultiplied(0.5),
                                          color.lightnessMultiplied(0.5), color.percentageCloserToWhite(0.5)}) {
            // The adjustments give RGB colours for these inputs, which is what allows the stored
            // RGBA components to be dereferenced.
            for (double c : adjusted.storedRGBAComponents()->components()) EXPECT_TRUE(std::isfinite(c));
        }
    }
    // A rotation by a non-finite angle leaves the colour as it is.
    expectColorNear(IconColor::sRGB(1, 0, 0, 1).hueRotated(std::numeric_limits<double>::infinity()),
                    IconColor::sRGB(1, 0, 0, 1));
}
