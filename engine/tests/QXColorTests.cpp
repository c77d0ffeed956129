/*
 * Checks the colour functions against fixed expected numbers, from plain comparison up to weighted
 * mixes and gradients. Each case builds colours with straight alpha, puts them through one
 * function or a short chain, and compares components within a tolerance, or exactly where a value
 * must pass through untouched. Modes and colour spaces are passed as bare integers, so the
 * expected values show what each one does. The cases share no state and can run in any order.
 */
#include "Vantrel/QXColor.h"

#include "color/SharedColorSpaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Components are checked one by one, so a single run reports every channel that is off. The
// default tolerance is about a quarter of an 8-bit step (1/255 is 0.0039), and a NaN component
// fails it.
void expect_color(QXColor c, float r, float g, float b, float a, float tolerance = 1e-3f) {
    EXPECT_NEAR(c.red, r, tolerance);
    EXPECT_NEAR(c.green, g, tolerance);
    EXPECT_NEAR(c.blue, b, tolerance);
    EXPECT_NEAR(c.alpha, a, tolerance);
}

} // namespace

TEST(QXColor, ConstantsAndEquality) {
    // The null colour equals itself, so its marker component has to be an ordinary number: a NaN
    // there would compare unequal, as it does below.
    EXPECT_TRUE(QXColorEqualToColor(QXColorNull, QXColorNull));
    EXPECT_EQ(QXColorNull.red, QXColorInvalidComponent);
    const QXColor nan = QXColorMake(NAN, 0, 0, 1);
    EXPECT_FALSE(QXColorEqualToColor(nan, nan));
    // Components compare as floats, where -0 equals 0; comparing bytes would tell the two apart.
    EXPECT_TRUE(QXColorEqualToColor(QXColorMake(-0.0f, 0, 0, 1), QXColorBlack));
    EXPECT_FALSE(QXColorEqualToColor(QXColorWhite, QXColorClear));
}

TEST(QXColor, Linearisation) {
    const QXColor linear = QXColorMakeLinear(0.5f, 0.5f, 0.5f, 0.3f);
    expect_color(linear, 0.214f, 0.214f, 0.214f, 0.3f);
    const QXColor back = QXColorFromLinear(linear);
    // The round trip is held fifty times tighter than the default tolerance, and alpha, which has
    // no curve, must come back exactly.
    EXPECT_NEAR(back.red, 0.5f, 2e-5f);
    EXPECT_EQ(back.alpha, 0.3f);
    // Negative input mirrors the curve through zero, so -0.5 gives -0.214. 0.02 lies below the
    // sRGB threshold of 0.04045, on the straight part of the curve.
    expect_color(QXColorMakeLinear(-0.5f, 0.02f, 1, 1), -0.214f, 0.02f / 12.92f, 1, 1);
    EXPECT_EQ(QXColorToLinear(QXColorMake(0.5f, 0.5f, 0.5f, 0.3f)).red, linear.red);
}

TEST(QXColor, ColourModes) {
    // The second argument sits above the first, over a low byte of 0x80: 1, 5 and 0x80 read
    // together as 0x010580.
    EXPECT_EQ(QXColorModeMake(5, 1), 0x010580u);
    EXPECT_TRUE(QXColorModeHasExtendedRange(QXColorModeMake(5, 1)));
    EXPECT_FALSE(QXColorModeHasExtendedRange(QXColorModeMake(6, 1)));
    EXPECT_FALSE(QXColorModeHasExtendedRange(QXColorModeMake(7, 1)));
    for (QXColorMode simple : {2u, 11u, 12u, 13u}) EXPECT_TRUE(QXColorModeHasExtendedRange(simple)) << simple;
    for (QXColorMode simple : {0u, 1u, 3u, 10u, 14u, 17u, 18u}) EXPECT_FALSE(QXColorModeHasExtendedRange(simple));
    EXPECT_EQ(QXColorModeWorkingColorSpace(QXColorModeMake(2, 9)), 9);
    EXPECT_EQ(QXColorModeWorkingColorSpace(16), 1);
    EXPECT_EQ(QXColorModeWorkingColorSpace(17), 2);
    EXPECT_EQ(QXColorModeWorkingColorSpace(18), 0);
}

TEST(QXColor, Conversions) {
    const QXColor red = QXColorMake(1, 0, 0, 0.5f);
    EXPECT_TRUE(QXColorEqualToColor(QXColorConvert(red, 0, 3), red)); // unknown source: unchanged
    const QXColor p3 = QXColorConvert(red, 1, 3);
    // The reddest sRGB colour lies inside the wider space, so red falls below 1 while green and
    // blue rise above 0; alpha is carried over.
    expect_color(p3, 0.9175f, 0.2003f, 0.1386f, 0.5f, 2e-3f);
    expect_color(QXColorConvert(p3, 3, 1), 1, 0, 0, 0.5f, 2e-3f);

    QXColor colors[2] = {QXColorMake(4, 4, 4, 1), QXColorMake(0.5f, 0.5f, 0.5f, 0.25f)};
    QXColorConvertArray(colors, 2, 2, 8, 2, 1); // tone mapped from headroom 8 to 1
    EXPECT_LT(colors[0].red, 1.0f);
    EXPECT_EQ(colors[1].alpha, 0.25f);
    QXColor untouched = QXColorMake(2, 2, 2, 1);
    // With an unknown source space the array is left as it was: 2 is neither converted nor clamped
    // to 1.
    QXColorConvertArray(&untouched, 1, 99, 0, 1, 0);
    EXPECT_EQ(untouched.red, 2.0f);
}

TEST(QXColor, FromPlatformColours) {
    const double gray[2] = {0.5, 0.8};
    expect_color(QXColorFromComponents2(QX::linear_gray_colorspace(), gray, 1), 0.735f, 0.735f, 0.735f, 0.8f);
    // Mode 17 keeps the grey in red alone and leaves it linear, where mode 1 encodes 0.5 to 0.735
    // and repeats it in three channels.
    expect_color(QXColorFromComponents2(QX::linear_gray_colorspace(), gray, 17), 0.5f, 0, 0, 0.8f);
    const double srgb[4] = {1, 0.5, 0, 1};
    expect_color(QXColorFromComponents(GXColorSpace::sRGB(), srgb, false), 1, 0.5f, 0, 1);
    expect_color(QXColorFromGXColor(GXColor::sRGB(1, 0.5, 0, 0.25), true), 1, 0.214f, 0, 0.25f);
    // An unknown platform space goes through the platform to extended linear sRGB.
    expect_color(QXColorFromGXColor2(GXColor::sRGB(1, 0.5, 0, 1).convertedTo(GXColorSpace::deviceRGB()).value(), 2), 1,
                 0.214f, 0, 1, 5e-3f);
    const double cmyk_like[2] = {0.25, 1};
    expect_color(QXColorFromComponents2(GXColorSpace::deviceGray(), cmyk_like, 1), 0.25f, 0.25f, 0.25f, 1, 5e-3f);
}

TEST(QXColor, ToPlatformColours) {
    // Red of 1.2 does not fit the plain space, so the extended one is chosen.
    const auto extended = QXColorCopyGXColor(QXColorMake(1.2f, 0, 0, 1), 1);
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->colorSpace(), *QX::gx_color_space(QX::srgb_space, true));
    // Only the colour components decide on the extended space; an alpha of 2 does not ask for it.
    const auto plain = QXColorCopyGXColor(QXColorMake(1, 0, 0, 2), 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->colorSpace(), *QX::gx_color_space(QX::srgb_space, false));
    // Mode 16 gives a grey colour, hence two components: the grey and alpha.
    const auto gray = QXColorCopyGXColor(QXColorMake(0.4f, 0, 0, 0.5f), 16);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->numberOfComponents(), 2u);
    EXPECT_FALSE(QXColorCopyGXColor(QXColorWhite, 12)); // AdobeRGB: no platform space
    EXPECT_TRUE(QXColorCopyGXColor(QXColorWhite, 0));   // none: "sRGB"
}

TEST(QXColor, WeightedMix) {
    expect_color(QXColorAdd(QXColorMake(1, 0, 0, 1), QXColorMake(0, 0, 1, 1), 0.5f, 0.5f, 2, 0), 0.5f, 0, 0.5f, 1);
    // Different alphas mix premultiplied.
    expect_color(QXColorAdd(QXColorMake(1, 0, 0, 1), QXColorMake(0, 0, 1, 0), 0.5f, 0.5f, 2, 0), 1, 0, 0, 0.5f);
    // Equal colours: only alpha.
    expect_color(QXColorAdd(QXColorMake(0.3f, 0.3f, 0.3f, 1), QXColorMake(0.3f, 0.3f, 0.3f, 0), 0.25f, 0.75f, 1, 3),
                 0.3f, 0.3f, 0.3f, 0.25f);
    // In the linear working space, the sRGB midpoint of black and white is lighter than 0.5.
    const QXColor linear_mid = QXColorAdd(QXColorBlack, QXColorWhite, 0.5f, 0.5f, 1, 2);
    EXPECT_NEAR(linear_mid.red, 0.7354f, 2e-3f);
    // OKLab lightness 0.5 is linear 0.125, sRGB 0.3887.
    const QXColor oklab_mid = QXColorAdd(QXColorBlack, QXColorWhite, 0.5f, 0.5f, 1, 3);
    EXPECT_NEAR(oklab_mid.green, 0.3887f, 3e-3f);
    // Results are half-precision values.
    const QXColor mixed =
        QXColorAdd(QXColorMake(0.1f, 0.2f, 0.3f, 1), QXColorMake(0.7f, 0.3f, 0.1f, 1), 0.3f, 0.7f, 1, 0);
    // Going through half changes nothing only if the value was rounded already. Red here is 0.3 *
    // 0.1 + 0.7 * 0.7 = 0.52, which half precision cannot hold exactly, so an unrounded result
    // would fail.
    EXPECT_EQ(mixed.red, float(QX::half(mixed.red)));
}

TEST(QXColor, TwoStopGradients) {
    QXColor colors[2] = {QXColorClear, QXColorClear};
    // Starting at -1, a value no gradient gives here, shows whether a refused call wrote to the
    // array.
    double locations[2] = {-1, -1};
    EXPECT_FALSE(QXColorMakeGradient(1, 0, 1, colors, locations, QXColorWhite));
    EXPECT_EQ(locations[0], -1);
    EXPECT_FALSE(QXColorMakeGradient(1, 0, 2, nullptr, locations, QXColorWhite));

    ASSERT_TRUE(QXColorMakeGradient(1, 0, 2, colors, locations, QXColorWhite));
    // The expected value is the float 0.3 widened to double; the double 0.3 differs by about 1e-8,
    // too much for this comparison.
    EXPECT_DOUBLE_EQ(locations[0], 0.3f);
    EXPECT_DOUBLE_EQ(locations[1], 1);
    expect_color(colors[0], 1, 1, 1, 1);
    expect_color(colors[1], 0.9f, 0.9f, 0.9f, 1);

    // A dark colour: lightened, the derived stop first at 0.
    ASSERT_TRUE(QXColorMakeGradient(1, 2, 2, colors, locations, QXColorMake(0.2f, 0.1f, 0.1f, 1)));
    // The order is the reverse of the white case: there the colour itself came first at 0.3, here
    // it comes second at 0.7.
    EXPECT_EQ(locations[0], 0);
    EXPECT_DOUBLE_EQ(locations[1], 0.7f);
    EXPECT_GT(colors[0].red, 0.2f);
    expect_color(colors[1], 0.2f, 0.1f, 0.1f, 1);

    // Style 1 limits the boost so the colour stays in range.
    ASSERT_TRUE(QXColorMakeGradient(1, 1, 2, colors, locations, QXColorMake(1, 0, 0, 1)));
    for (const QXColor& c : colors) {
        EXPECT_GE(c.red, -1e-3f);
        EXPECT_LE(c.red, 1 + 1e-3f);
        EXPECT_GE(c.green, -1e-3f);
    }
    // Other styles: the colour itself twice, at 0.
    ASSERT_TRUE(QXColorMakeGradient(1, 7, 2, colors, locations, QXColorMake(0.4f, 0.5f, 0.6f, 1)));
    EXPECT_EQ(locations[0], 0);
    EXPECT_EQ(locations[1], 0);
    expect_color(colors[0], 0.4f, 0.5f, 0.6f, 1);
}
