/*
 * Converts colours between named, extended, grey, Lab and profile-based spaces and compares the
 * components with figures worked out beforehand. Expected lists hold the colour channels followed
 * by alpha, which conversion passes through unchanged. Display P3 is tested both as the named
 * space and as a profile built here, so the two conversion routes must agree on the same numbers.
 * Round trips, neutral greys and equality are held to tighter limits than the table of known
 * values.
 */
#include <GXGraphics/GXColor.h>

#include "LcmsTestProfiles.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

// The count includes alpha, so an RGB colour needs four expected values and a grey one two. A
// mismatch leaves only this helper, before the loop could index past the shorter list; the calling
// test goes on.
void expectComponents(const GXColor& color, std::vector<double> expected, double tolerance) {
    ASSERT_EQ(color.numberOfComponents(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(color.components()[i], expected[i], tolerance) << "component " << i;
    }
}

// Display P3 described by a profile built here, so conversions go through lcms2.
GXColorSpace displayP3FromLcms() {
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    // Type 4 is lcms2's two-part curve with parameters g, a, b, c, d: (aX + b)^g from d upwards
    // and cX below it. An input of 0.5 gives (0.555 / 1.055)^2.4, about 0.2140.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    auto bytes = lcmstest::rgbProfile(primaries, cmsBuildParametricToneCurve(nullptr, 4, parameters));
    // value() throws if the profile is refused, so a bad setup cannot pass for a conversion
    // result.
    return GXColorSpace::withICCData(bytes).value();
}

GXColorSpace labSpace() {
    // A null white point means D50 in lcms2. Components are L* from 0 to 100, then a* and b*, then
    // alpha, not fractions of 1.
    return GXColorSpace::withICCData(lcmstest::takeProfileBytes(cmsCreateLab4Profile(nullptr))).value();
}

} // namespace

TEST(Color, ConversionsMatchKnownValues) {
    struct Case {
        const char* what;
        GXColor from;
        GXColorSpace to;
        std::vector<double> expected;
    };
    // Extended targets keep what lies outside the gamut: P3 green has -0.5116 red and 1.0183 green
    // in extended sRGB, and the plain sRGB case clamps the same colour to 0, 1, 0. Negative input
    // mirrors the curve, so -0.5 becomes -0.2140 where 0.5 becomes 0.2140.
    const Case cases[] = {
        {"sRGB red in Display P3", GXColor::sRGB(1, 0, 0, 1), GXColorSpace::displayP3(), {0.9175, 0.2003, 0.1386, 1}},
        {"P3 green in extended sRGB",
         GXColor::displayP3(0, 1, 0, 0.5),
         GXColorSpace::extendedSRGB(),
         {-0.5116, 1.0183, -0.3107, 0.5}},
        {"P3 green clipped to sRGB", GXColor::displayP3(0, 1, 0, 1), GXColorSpace::sRGB(), {0, 1, 0, 1}},
        // Y = 0.5^2.2 = 0.2176, which the sRGB curve encodes as 0.5038.
        {"gamma 2.2 mid-grey in sRGB", GXColor::genericGray(0.5, 1), GXColorSpace::sRGB(), {0.5038, 0.5038, 0.5038, 1}},
        {"sRGB mid-grey in gamma 2.2",
         GXColor::sRGB(0.5, 0.5, 0.5, 1),
         GXColorSpace::genericGrayGamma2_2(),
         {0.4962, 1}},
        {"linear mid-grey in sRGB",
         GXColor(GXColorSpace::linearGray(), {0.5, 1}),
         GXColorSpace::sRGB(),
         {0.7354, 0.7354, 0.7354, 1}},
        // Luminance of sRGB red is its Y row entry, 0.2126.
        {"sRGB red in linear grey", GXColor::sRGB(1, 0, 0, 1), GXColorSpace::linearGray(), {0.2126, 1}},
        // Y = 1.5^2.2 = 2.4412, encoded by the sRGB curve extended beyond 1: 1.4749.
        {"extended grey keeps values above 1",
         GXColor(GXColorSpace::extendedGray(), {1.5, 1}),
         GXColorSpace::extendedSRGB(),
         {1.4749, 1.4749, 1.4749, 1}},
        {"extended sRGB to linear keeps the sign",
         GXColor::extendedSRGB(-0.5, 0.5, 1.2, 1),
         GXColorSpace::extendedLinearSRGB(),
         {-0.2140, 0.2140, 1.5168, 1}},
        {"sRGB reads out-of-range input clamped",
         GXColor::sRGB(1.5, -1, 0.5, 1),
         GXColorSpace::extendedSRGB(),
         {1, 0, 0.5, 1}},
        {"sRGB red through an lcms2 P3 profile",
         GXColor::sRGB(1, 0, 0, 1),
         displayP3FromLcms(),
         {0.9175, 0.2003, 0.1386, 1}},
        // L* 50 is Y = 0.1842 of white; a neutral of that luminance is sRGB 0.4663.
        {"Lab mid-grey in sRGB", GXColor(labSpace(), {50, 0, 0, 1}), GXColorSpace::sRGB(), {0.4663, 0.4663, 0.4663, 1}},
        {"lcms2 P3 green clipped to sRGB",
         GXColor(displayP3FromLcms(), {0, 1, 0, 1}),
         GXColorSpace::sRGB(),
         {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto converted = c.from.convertedTo(c.to);
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(converted->colorSpace(), c.to);
        // The figures are rounded to four decimals; 2e-3 is about half of one 8-bit level and
        // covers the lcms2 route too.
        expectComponents(*converted, c.expected, 2e-3);
    }
}

TEST(Color, ExtendedRoundTripsAreExact) {
    // Full P3 green goes negative in extended sRGB and returns only if nothing is clamped on the
    // way. The last sample has alpha 0, whose colour must survive because components are not
    // premultiplied.
    const GXColor samples[] = {GXColor::displayP3(0, 1, 0, 1), GXColor::displayP3(0.25, 0.5, 0.75, 0.3),
                               GXColor::displayP3(1, 0, 1, 0)};
    for (const auto& sample : samples) {
        const auto there = sample.convertedTo(GXColorSpace::extendedSRGB());
        ASSERT_TRUE(there.has_value());
        const auto back = there->convertedTo(GXColorSpace::displayP3());
        ASSERT_TRUE(back.has_value());
        // 1e-9 is much finer than single precision near 1, about 6e-8, so the whole trip has to
        // run in doubles.
        expectComponents(*back, std::vector<double>(sample.components().begin(), sample.components().end()), 1e-9);
    }
}

TEST(Color, GraysStayNeutralInEveryRGBSpace) {
    // Includes greys above 1 and below 0, which are clamped on the way into sRGB but kept in
    // extended sRGB; the channels must match in either case.
    const GXColor grays[] = {GXColor::genericGray(0, 1),
                             GXColor::genericGray(0.1, 1),
                             GXColor::genericGray(0.3, 1),
                             GXColor::genericGray(0.5, 0.5),
                             GXColor::genericGray(0.77, 1),
                             GXColor::genericGray(1, 1),
                             GXColor(GXColorSpace::extendedGray(), {1.5, 1}),
                             GXColor(GXColorSpace::extendedGray(), {-0.25, 1})};
    for (const auto& gray : grays) {
        for (const auto& space : {GXColorSpace::sRGB(), GXColorSpace::displayP3(), GXColorSpace::extendedSRGB()}) {
            SCOPED_TRACE(::testing::Message() << gray.components()[0] << " into " << space.name().value_or("?"));
            const auto converted = gray.convertedTo(space);
            ASSERT_TRUE(converted.has_value());
            const auto c = converted->components();
            // Exact equality on purpose: sending a grey through a matrix row by row can leave the
            // channels apart in their last digits, which would tint a neutral.
            EXPECT_EQ(c[0], c[1]);
            EXPECT_EQ(c[1], c[2]);
        }
    }
}

TEST(Color, IntentsAgreeForMatrixSpaces) {
    const GXColor red = GXColor::sRGB(1, 0, 0, 1);
    const GXColorSpace p3 = displayP3FromLcms();
    for (auto intent : {GXRenderingIntent::perceptual, GXRenderingIntent::relativeColorimetric,
                        GXRenderingIntent::absoluteColorimetric, GXRenderingIntent::saturation}) {
        SCOPED_TRACE(static_cast<int>(intent));
        const auto converted = red.convertedTo(p3, intent);
        ASSERT_TRUE(converted.has_value());
        // A space described by primaries and a curve has no separate table for each intent, so all
        // four must give the values of the table above, here within 3e-3.
        expectComponents(*converted, {0.9175, 0.2003, 0.1386, 1}, 3e-3);
    }
}

TEST(Color, ValueSemantics) {
    EXPECT_EQ(GXColor::sRGB(0.1, 0.2, 0.3, 1), GXColor(GXColorSpace::sRGB(), {0.1, 0.2, 0.3, 1}));
    // Equality covers the space as well as the numbers, so two whites that look the same are still
    // different colours.
    EXPECT_NE(GXColor::sRGB(1, 1, 1, 1), GXColor::extendedSRGB(1, 1, 1, 1));
    EXPECT_NE(GXColor::sRGB(1, 1, 1, 1), GXColor::sRGB(1, 1, 1, 0.5));

    // withAlpha replaces only the last component; the space and the colour channels stay as they
    // were.
    const GXColor half = GXColor::displayP3(0.2, 0.4, 0.6, 1).withAlpha(0.5);
    EXPECT_EQ(half, GXColor::displayP3(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(half.alpha(), 0.5);
    // White is a grey colour with two components, so it would not compare equal to an sRGB white.
    EXPECT_EQ(GXColor::white(), GXColor::genericGray(1, 1));
    EXPECT_EQ(GXColor::clear().alpha(), 0);
    // Converting into its own space changes nothing, even out of range.
    EXPECT_EQ(GXColor::sRGB(2, -1, 0, 1).convertedTo(GXColorSpace::sRGB()), GXColor::sRGB(2, -1, 0, 1));
    // A pattern space has no channels to convert into, so the result is empty.
    EXPECT_FALSE(GXColor::sRGB(1, 0, 0, 1).convertedTo(GXColorSpace::pattern()).has_value());
}
