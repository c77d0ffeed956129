// Colour values: the text form, equality and hashing, and conversion to and
// from graphics colours, checked against the published sRGB and Display P3
// matrices.

#include <cmath>
#include <limits>
#include <unordered_set>

#include "ValueTestSupport.h"

using namespace facetry;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::failureOf;
using facetry::testing::readingFailure;
using Kind = IconColor::Kind;

namespace {

// ---- An independent colorimetric model from the published figures ------------

using Matrix = std::array<std::array<double, 3>, 3>;
using Triple = std::array<double, 3>;

// Linear sRGB to CIE XYZ, D65 (IEC 61966-2-1, to seven places).
constexpr Matrix sRGBToXYZ = {
    {{0.4123908, 0.3575843, 0.1804808}, {0.2126390, 0.7151687, 0.0721923}, {0.0193308, 0.1191948, 0.9505322}}};
// CIE XYZ to linear Display P3, D65 (the DCI-P3 primaries with the D65 white).
constexpr Matrix xyzToDisplayP3 = {
    {{2.4934969, -0.9313836, -0.4027108}, {-0.8294890, 1.7626641, 0.0236247}, {0.0358458, -0.0761724, 0.9568845}}};

// The way back: linear Display P3 to XYZ, and XYZ to linear sRGB.
constexpr Matrix displayP3ToXYZ = {
    {{0.4865709, 0.2656677, 0.1982173}, {0.2289746, 0.6917385, 0.0792869}, {0.0000000, 0.0451134, 1.0439444}}};
// Together with sRGBToXYZ this is an inverse only to about seven places, as both are rounded. A
// trip there and back is therefore compared within a tolerance and not for equality.
constexpr Matrix xyzToSRGB = {
    {{3.2409699, -1.5373832, -0.4986108}, {-0.9692436, 1.8759675, 0.0415551}, {0.0556301, -0.2039770, 1.0569715}}};

// Treats v as a column, so each row of m gives one output channel. In nested calls the inner
// matrix acts first: times(xyzToDisplayP3, times(sRGBToXYZ, v)) goes through XYZ.
Triple times(const Matrix& m, const Triple& v) {
    Triple r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

// The sRGB curve, also used by Display P3, extended by sign.
double decodeSRGB(double v) {
    // The curve is applied to the magnitude and the sign put back afterwards, since std::pow of a
    // negative base with the exponent 2.4 would give not-a-number. For example -0.5 decodes to
    // about -0.214, the mirror of 0.5.
    const double a = std::fabs(v);
    // The straight part near zero and the power part meet at the threshold: 0.04045 / 12.92 is
    // about 0.0031308, which is the limit used by encodeSRGB. The two limits must change together
    // or the functions stop being inverses.
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(l, v);
}
// Inverse of decodeSRGB, extended by sign in the same way: linear 0.5 encodes to about 0.735, and
// linear -0.5 to about -0.735.
double encodeSRGB(double l) {
    const double a = std::fabs(l);
    const double v = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(v, l);
}

// The matrices hold for linear light only, so the channels are decoded first and encoded last.
// Both spaces share the D65 white, so no step between the two matrices adapts the white point.
Triple sRGBToDisplayP3(const Triple& rgb) {
    const Triple linear = {decodeSRGB(rgb[0]), decodeSRGB(rgb[1]), decodeSRGB(rgb[2])};
    const Triple p3 = times(xyzToDisplayP3, times(sRGBToXYZ, linear));
    return {encodeSRGB(p3[0]), encodeSRGB(p3[1]), encodeSRGB(p3[2])};
}

// Nothing is clamped on the way, so a colour outside sRGB keeps channels below 0 or above 1.
// Display P3 (1, 0, 0) gives about (1.093, -0.227, -0.150), which is what the extended-range tests
// need as their expected value.
Triple displayP3ToSRGB(const Triple& rgb) {
    const Triple linear = {decodeSRGB(rgb[0]), decodeSRGB(rgb[1]), decodeSRGB(rgb[2])};
    const Triple srgb = times(xyzToSRGB, times(displayP3ToXYZ, linear));
    return {encodeSRGB(srgb[0]), encodeSRGB(srgb[1]), encodeSRGB(srgb[2])};
}

// Colour channels are compared within a tolerance because the model's matrices are rounded. Alpha
// is compared exactly, since a conversion must hand it through untouched. The checks are
// non-fatal, so a failing colour reports all its wrong channels at once.
void expectNear(const IconColor::RGBAComponents& actual, const Triple& expected, double alpha, double tolerance) {
    EXPECT_NEAR(actual.red, expected[0], tolerance);
    EXPECT_NEAR(actual.green, expected[1], tolerance);
    EXPECT_NEAR(actual.blue, expected[2], tolerance);
    EXPECT_EQ(actual.alpha, alpha);
}

} // namespace

// Pins the written form: the name of the space, a colon, then the components with five decimals,
// alpha last. The direct text and the encoded value must agree.
TEST(ColorTextFormTest, WritesSpaceAndFiveDecimals) {
    struct Case {
        IconColor color;
        const char* text;
    };
    // The Display P3 case is about rounding: 0.123456 becomes 0.12346, 0.000004 becomes 0.00000
    // and 0.999996 becomes 1.00000. Negative zero keeps its sign in the text, and white, black and
    // clear show that these constants are extended grays, not plain grays.
    const Case cases[] = {
        {IconColor::sRGB(1, 0.5, 0, 1), "srgb:1.00000,0.50000,0.00000,1.00000"},
        {IconColor::extendedSRGB(1.2, -0.1, 0, 1), "extended-srgb:1.20000,-0.10000,0.00000,1.00000"},
        {IconColor::displayP3(0.123456, 0.000004, 0.999996, 0.5), "display-p3:0.12346,0.00000,1.00000,0.50000"},
        {IconColor::gray(0.925, 1), "gray:0.92500,1.00000"},
        {IconColor::extendedGray(-0.0, 1234.5), "extended-gray:-0.00000,1234.50000"},
        {IconColor::white(), "extended-gray:1.00000,1.00000"},
        {IconColor::black(), "extended-gray:0.00000,1.00000"},
        {IconColor::clear(), "extended-gray:0.00000,0.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.color.stringRepresentation(), c.text);
        // The encoded form is a JSON string, so the expected text only gains quotation marks. None
        // of the case texts holds a character that would need escaping.
        EXPECT_EQ(encodedText(c.color), "\"" + std::string(c.text) + "\"");
    }
}

// Reading is more lenient than writing: each text is parsed directly and also decoded from a
// quoted JSON string, and both must give the same colour.
TEST(ColorTextFormTest, ReadsEverySpaceAndNumberSyntax) {
    struct Case {
        const char* text;
        IconColor expected;
    };
    // Empty fields are skipped, so "1,,0,0,1," still counts as the four numbers 1, 0, 0, 1. Signs,
    // exponents, hexadecimal floats and infinities are accepted: 5e-1 and 0x1p-1 both give 0.5.
    // Values out of range, such as 2 in srgb, are kept and not clamped.
    const Case cases[] = {
        {"srgb:1.00000,0.50000,0.00000,1.00000", IconColor::sRGB(1, 0.5, 0, 1)},
        {"srgb:1,,0,0,1,", IconColor::sRGB(1, 0, 0, 1)},
        {"srgb:,1,0,0,1", IconColor::sRGB(1, 0, 0, 1)},
        {"srgb:2,0,0,1", IconColor::sRGB(2, 0, 0, 1)},
        {"srgb:+0.5,5e-1,0x1p-1,.5", IconColor::sRGB(0.5, 0.5, 0.5, 0.5)},
        {"extended-srgb:1.2,-0.1,0,1", IconColor::extendedSRGB(1.2, -0.1, 0, 1)},
        {"display-p3:0.25,0.5,0.75,1", IconColor::displayP3(0.25, 0.5, 0.75, 1)},
        {"gray:0.5,1", IconColor::gray(0.5, 1)},
        {"extended-gray:-0.5,2", IconColor::extendedGray(-0.5, 2)},
        {"extended-gray:-0.00000,1", IconColor::extendedGray(0, 1)},
        {"srgb:inf,-INF,0,1", IconColor::sRGB(INFINITY, -INFINITY, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IconColor::fromStringRepresentation(c.text), c.expected);
        EXPECT_EQ(decodedFrom<IconColor>("\"" + std::string(c.text) + "\""), c.expected);
    }
    // Five decimals lose precision: the colour read back is another colour.
    const IconColor precise = IconColor::sRGB(0.123456, 0, 0, 1);
    // The text holds 0.12346, and the number parsed from it is a different double from 0.123456.
    // Equality has no tolerance to hide that.
    EXPECT_NE(IconColor::fromStringRepresentation(precise.stringRepresentation()), precise);
    // Not-a-number is written and read, and stays unequal to itself.
    const IconColor nan = IconColor::fromStringRepresentation("gray:nan,1");
    // Tested with std::isnan because an equality check against an expected not-a-number colour
    // would fail even when reading had worked.
    EXPECT_TRUE(std::isnan(nan.storedGrayComponents()->white));
}

// Each malformed text must fail with the same message whether it is parsed directly or decoded
// from JSON, so the wording is part of what callers can rely on.
TEST(ColorTextFormTest, ReadingFailures) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // The cases fix the rules of the split. The name ends at the first colon, so "1,0,0,1:2" is
    // quoted whole as the component part. Names match exactly, including case and leading blanks.
    // Blanks around numbers are refused, and a decimal comma, as in "0,5,1", simply counts as
    // three components instead of two.
    const Case cases[] = {
        {"srgb", "Invalid color encoding, missing ':' delimiter"},
        {"", "Invalid color encoding, missing ':' delimiter"},
        {"SRGB:1,0,0,1", "Invalid color space: SRGB"},
        {" srgb:1,0,0,1", "Invalid color space:  srgb"},
        {":1,0,0,1", "Invalid color space: "},
        {"cmyk:0,0,0,1", "Invalid color space: cmyk"},
        {"srgb:1,0,0", "Expected four comma separated color components from \"1,0,0\""},
        {"srgb: 1,0,0,1", "Expected four comma separated color components from \" 1,0,0,1\""},
        {"srgb:1 ,0,0,1", "Expected four comma separated color components from \"1 ,0,0,1\""},
        {"srgb:1,0,0,1,0", "Expected four comma separated color components from \"1,0,0,1,0\""},
        {"srgb:1,0,0,1:2", "Expected four comma separated color components from \"1,0,0,1:2\""},
        {"display-p3:1;0;0;1", "Expected four comma separated color components from \"1;0;0;1\""},
        {"extended-srgb:", "Expected four comma separated color components from \"\""},
        {"gray:0.5", "Expected two comma separated color components from \"0.5\""},
        {"extended-gray:0.5,1,1", "Expected two comma separated color components from \"0.5,1,1\""},
        {"gray:0,5,1", "Expected two comma separated color components from \"0,5,1\""},
        {"named:red", "Unknown color name: red"},
        {"named:System-Red", "Unknown color name: System-Red"},
        {"named:", "Unknown color name: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failureOf([&] { IconColor::fromStringRepresentation(c.text); }), c.failure);
        EXPECT_EQ(readingFailure<IconColor>("\"" + std::string(c.text) + "\""), c.failure);
    }
    // A JSON value that is not a string fails on its type, before any colour text is looked at.
    // Both a number and an object are tried.
    EXPECT_EQ(readingFailure<IconColor>("1"), "coding:typeMismatch");
    EXPECT_EQ(readingFailure<IconColor>(R"({"srgb":[1,0,0,1]})"), "coding:typeMismatch");
}

TEST(ColorTextFormTest, NamedColorsAreReadButNeverWritten) {
    // Walks the full list of system names, so a name added to allCases() is covered without
    // changing the test.
    for (auto name : IconColor::SystemColorName::allCases()) {
        SCOPED_TRACE(name.stringRepresentation());
        const IconColor color =
            IconColor::fromStringRepresentation("named:" + std::string(name.stringRepresentation()));
        // A name is resolved once, in the light appearance, while it is read. The result is an
        // ordinary colour that no longer knows its name.
        EXPECT_EQ(color, *IconColor::fromGXColor(name.resolve(Appearance::light)));
        // rfind with start position 0 can match only at the very beginning, so a result other than
        // 0 means that the text does not start with "named".
        EXPECT_NE(color.stringRepresentation().rfind("named", 0), 0u);
    }
}

TEST(ColorEqualityTest, CaseAndComponentsDecide) {
    struct Case {
        IconColor a;
        IconColor b;
        bool equal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality needs the same kind as well as equal components: sRGB and extended sRGB white
    // differ, and so do white(), an extended gray, and gray(1, 1). Components compare as doubles
    // do, so -0.0 equals 0 and not-a-number equals nothing, itself included.
    const Case cases[] = {
        {IconColor::sRGB(1, 1, 1, 1), IconColor::sRGB(1, 1, 1, 1), true},
        {IconColor::sRGB(1, 1, 1, 1), IconColor::extendedSRGB(1, 1, 1, 1), false},
        {IconColor::white(), IconColor::gray(1, 1), false},
        {IconColor::displayP3(0, 0.5, 1, 1), IconColor::displayP3(-0.0, 0.5, 1, 1), true},
        {IconColor::displayP3(0, 0.5, 1, 1), IconColor::displayP3(0, 0.5, 1, 0.99), false},
        {IconColor::gray(nan, 1), IconColor::gray(nan, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.stringRepresentation() + " vs " + c.b.stringRepresentation());
        EXPECT_EQ(c.a == c.b, c.equal);
        // Hashes are compared for equal pairs only. Unequal colours may share a hash, so asserting
        // a difference would be wrong.
        if (c.equal) {
            EXPECT_EQ(c.a.hashValue(), c.b.hashValue());
        }
    }
    // The first two colours differ only in the sign of zero and must collapse into one entry.
    // Extended sRGB black and the extended gray black() are of other kinds, which leaves three
    // entries. A hash that told -0.0 from 0 could let the duplicate in.
    const std::unordered_set<IconColor> set = {IconColor::sRGB(0, 0, 0, 1), IconColor::sRGB(-0.0, 0, -0.0, 1),
                                               IconColor::extendedSRGB(0, 0, 0, 1), IconColor::black()};
    EXPECT_EQ(set.size(), 3u);

    using RGBA = IconColor::RGBAComponents;
    // The component type has its own hash, which needs the same care: 0 and -0.0 compare equal, so
    // they must hash alike.
    EXPECT_EQ(std::hash<RGBA>()(RGBA(0, 1, 2, 3)), std::hash<RGBA>()(RGBA(-0.0, 1, 2, 3)));
    RGBA components(0.1, 0.2, 0.3, 0.4);
    // b() gives access to the stored blue channel, so assigning through it changes the components
    // in place.
    components.b() = 0.9;
    EXPECT_EQ(components, RGBA(0.1, 0.2, 0.9, 0.4));
    // with() takes a pointer to the member to replace, and the channels not named keep their
    // values, including the blue set just above.
    EXPECT_EQ(components.with(&RGBA::alpha, 1.0), RGBA(0.1, 0.2, 0.9, 1));
    EXPECT_EQ(IconColor::GrayComponents(0.5, 1).components(), (std::array<double, 2>{0.5, 1}));
}

TEST(ColorConversionTest, GraphicsColorsRoundTripEveryCase) {
    // One colour per kind, with extended values such as 1.5 and -0.25 where the space allows them.
    // The comparison below is exact, so neither the channels nor alpha may be rounded, clamped or
    // matched on the way.
    const IconColor colors[] = {
        IconColor::extendedSRGB(1.5, -0.25, 0.5, 1), IconColor::sRGB(0.2, 0.4, 0.6, 0.8), IconColor::gray(0.3, 0.7),
        IconColor::displayP3(0.9, 0.1, 0.3, 1),      IconColor::extendedGray(-0.5, 1),
    };
    for (const IconColor& color : colors) {
        SCOPED_TRACE(color.stringRepresentation());
        const auto back = IconColor::fromGXColor(color.gxColor());
        // Fatal, unlike the checks after it, because the optional is dereferenced next.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, color);
        EXPECT_EQ(back->kind(), color.kind());
    }
}

TEST(ColorConversionTest, DesktopColoursRoundTripEveryCase) {
    const IconColor colors[] = {
        IconColor::extendedSRGB(1.5, -0.25, 0.5, 1),
        IconColor::sRGB(0.2, 0.4, 0.6, 0.8),
        IconColor::gray(0.3, 0.7),
        IconColor::displayP3(0.9, 0.1, 0.3, 1),
        IconColor::extendedGray(-0.5, 1),
        IconColor::sRGB(-0.0, 2, 0, 0),
    };
    // The list adds to the five kinds an sRGB colour with negative zero, a channel of 2 and zero
    // alpha. Its values must survive the desktop colour too, even though 2 is out of range and the
    // colour is fully transparent.
    for (const IconColor& color : colors) {
        SCOPED_TRACE(color.stringRepresentation());
        // The desktop colour of a model colour is fixed: the graphics colour in both appearances.
        const DKColor desktop = color.dkColor();
        // Both resolutions are compared as well, since a fixed colour has to give the same
        // graphics colour in light and in dark.
        EXPECT_FALSE(desktop.isDynamic());
        EXPECT_EQ(desktop.resolved(DKAppearance::light), color.gxColor());
        EXPECT_EQ(desktop.resolved(DKAppearance::dark), color.gxColor());
        const auto back = IconColor::fromResolvingInLightAppearance(desktop);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, color);
        EXPECT_EQ(back->kind(), color.kind());
    }
}

TEST(ColorConversionTest, DesktopColoursResolveInTheLightAppearance) {
    // A dynamic colour takes its light components, whatever appearance is in force.
    const DKColor teal = *DKColor::systemColor("systemTealColor");
    const auto resolved = IconColor::fromResolvingInLightAppearance(teal);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved, IconColor::fromGXColor(teal.resolved(DKAppearance::light)));
    // Guards the meaning of the check above: it could not tell which appearance was used if the
    // light and dark teal were the same colour.
    EXPECT_NE(resolved, IconColor::fromGXColor(teal.resolved(DKAppearance::dark)));

    // Colours of other spaces convert as graphics colours do.
    const auto linearGray =
        IconColor::fromResolvingInLightAppearance(DKColor(GXColor(GXColorSpace::linearGray(), {0.5, 1})));
    ASSERT_TRUE(linearGray);
    // Linear gray has no kind of its own, so the colour lands in extended gray, just as it does
    // when read from a graphics colour directly.
    EXPECT_EQ(linearGray->kind(), Kind::extendedGray);
    const auto linearRGB = IconColor::fromResolvingInLightAppearance(
        DKColor(GXColor(GXColorSpace::extendedLinearSRGB(), {0.2, 0.5, 0.8, 1})));
    ASSERT_TRUE(linearRGB);
    // Linear RGB likewise has no kind of its own and is matched to Display P3.
    EXPECT_EQ(linearRGB->kind(), Kind::displayP3);
}

TEST(ColorConversionTest, ForeignSpacesBecomeDisplayP3OrExtendedGray) {
    // Linear gray 0.5 is luminance 0.5, gray gamma 2.2 of 0.5^(1/2.2).
    const auto fromLinearGray = IconColor::fromGXColor(GXColor(GXColorSpace::linearGray(), {0.5, 0.25}));
    ASSERT_TRUE(fromLinearGray);
    EXPECT_EQ(fromLinearGray->kind(), Kind::extendedGray);
    // 0.5^(1/2.2) is about 0.7297, so the stored white differs clearly from the linear 0.5 given.
    EXPECT_NEAR(fromLinearGray->storedGrayComponents()->white, std::pow(0.5, 1 / 2.2), 1e-4);
    // Alpha is not light and does not go through the curve, so 0.25 comes back exactly.
    EXPECT_EQ(fromLinearGray->storedGrayComponents()->alpha, 0.25);

    // Linear sRGB (0.2, 0.5, 0.8) is matched to Display P3.
    const auto fromLinearRGB = IconColor::fromGXColor(GXColor(GXColorSpace::extendedLinearSRGB(), {0.2, 0.5, 0.8, 1}));
    ASSERT_TRUE(fromLinearRGB);
    EXPECT_EQ(fromLinearRGB->kind(), Kind::displayP3);
    // The input is already linear, so decodeSRGB is left out here. Only the result is encoded, in
    // the line below.
    const Triple p3 = times(xyzToDisplayP3, times(sRGBToXYZ, {0.2, 0.5, 0.8}));
    expectNear(*fromLinearRGB->storedRGBAComponents(), {encodeSRGB(p3[0]), encodeSRGB(p3[1]), encodeSRGB(p3[2])}, 1,
               2e-4);
}

TEST(ColorConversionTest, SRGBToDisplayP3MatchesThePublishedMatrices) {
    // Primaries and white test the corners, and equal channels must stay neutral. The last colour
    // has all its channels below 0.04045, which exercises the straight part of the curve.
    const Triple colors[] = {{1, 0, 0},       {0, 1, 0},       {0, 0, 1},       {1, 1, 1},
                             {0.5, 0.5, 0.5}, {0.2, 0.4, 0.6}, {0.9, 0.7, 0.1}, {0.02, 0.01, 0.03}};
    for (const Triple& rgb : colors) {
        SCOPED_TRACE(IconColor::sRGB(rgb[0], rgb[1], rgb[2], 1).stringRepresentation());
        const Triple expected = sRGBToDisplayP3(rgb);
        // Alpha is 0.5 so that a conversion that multiplied the channels by alpha, or reset alpha
        // to 1, would show up.
        expectNear(IconColor::sRGB(rgb[0], rgb[1], rgb[2], 0.5).displayP3Components(), expected, 0.5, 2e-4);
        // The general call with an explicit space must agree with the shorthand
        // displayP3Components().
        expectNear(IconColor::sRGB(rgb[0], rgb[1], rgb[2], 0.5).rgbaComponents(GXColorSpace::displayP3()), expected,
                   0.5, 2e-4);
    }
    // Published end points: sRGB's red and green primaries inside Display P3.
    expectNear(IconColor::sRGB(1, 0, 0, 1).displayP3Components(), {0.9175, 0.2003, 0.1386}, 1, 2e-4);
    expectNear(IconColor::sRGB(0, 1, 0, 1).displayP3Components(), {0.4584, 0.9853, 0.2983}, 1, 2e-4);
}

TEST(ColorConversionTest, DisplayP3ToExtendedSRGBKeepsOutOfGamutValues) {
    const Triple colors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.3, 0.6, 0.9}, {0.8, 0.1, 0.4}};
    for (const Triple& rgb : colors) {
        SCOPED_TRACE(IconColor::displayP3(rgb[0], rgb[1], rgb[2], 1).stringRepresentation());
        const Triple expected = displayP3ToSRGB(rgb);
        // The target is extended sRGB because plain sRGB has no room for the negative and
        // larger-than-one channels that the primaries produce.
        expectNear(IconColor::displayP3(rgb[0], rgb[1], rgb[2], 1).rgbaComponents(GXColorSpace::extendedSRGB()),
                   expected, 1, 2e-4);
        // There and back again through the extended space.
        const IconColor extended = IconColor::extendedSRGB(expected[0], expected[1], expected[2], 1);
        // The way back starts from the model's values, not from the converted ones, so an error in
        // one direction cannot cancel an error in the other.
        expectNear(extended.displayP3Components(), rgb, 1, 2e-4);
    }
    // Published: Display P3's red primary lies outside sRGB.
    expectNear(IconColor::displayP3(1, 0, 0, 1).rgbaComponents(GXColorSpace::extendedSRGB()),
               {1.0931, -0.2267, -0.1501}, 1, 2e-4);
}

TEST(ColorConversionTest, GrayAndExtendedRangeConversions) {
    // Gray gamma 2.2 into sRGB: the luminance w^2.2 on all three channels.
    for (double white : {0.0, 0.25, 0.5, 0.925, 1.0}) {
        SCOPED_TRACE(white);
        // A white of 0.5 has luminance 0.5^2.2, about 0.218, which encodes to about 0.504. The two
        // curves are close but not equal, and the tolerance of 1e-4 is tight enough to tell them
        // apart.
        const double v = encodeSRGB(std::pow(white, 2.2));
        expectNear(IconColor::gray(white, 1).rgbaComponents(GXColorSpace::sRGB()), {v, v, v}, 1, 1e-4);
    }
    // sRGB into gray: the Rec. 709 luminance under the 2.2 curve.
    const Triple rgb = {0.8, 0.4, 0.2};
    // The weights are the Y row of sRGBToXYZ and apply to linear light, hence the decoding. Here y
    // comes to about 0.226, which the 2.2 curve turns into a white of about 0.508.
    const double y = 0.2126390 * decodeSRGB(rgb[0]) + 0.7151687 * decodeSRGB(rgb[1]) + 0.0721923 * decodeSRGB(rgb[2]);
    const auto gray = IconColor::sRGB(rgb[0], rgb[1], rgb[2], 0.6).grayComponents(GXColorSpace::genericGrayGamma2_2());
    EXPECT_NEAR(gray.white, std::pow(y, 1 / 2.2), 1e-4);
    EXPECT_EQ(gray.alpha, 0.6);

    // Extended values survive a match into an extended space.
    const auto extended = IconColor::displayP3(1, 0, 0, 1).rgbaComponents(GXColorSpace::extendedSRGB());
    EXPECT_GT(extended.red, 1.0);
    EXPECT_LT(extended.green, 0.0);
    // A tolerance of 0 asks for an exact match: a gray requested in its own space comes back as
    // stored, negative or not.
    EXPECT_NEAR(IconColor::extendedGray(-0.5, 1).grayComponents(GXColorSpace::extendedGray()).white, -0.5, 0);
}

TEST(ColorConversionTest, OwnSpaceGivesStoredComponentsUnchanged) {
    struct Case {
        IconColor color;
        GXColorSpace space;
    };
    // Every colour holds 2 and -1, values that a conversion might clamp. Asking for the colour's
    // own space must bypass conversion, so they come back exactly, even in the spaces that are not
    // extended.
    const Case cases[] = {
        {IconColor::sRGB(2, -1, 0.5, 1), GXColorSpace::sRGB()},
        {IconColor::extendedSRGB(2, -1, 0.5, 1), GXColorSpace::extendedSRGB()},
        {IconColor::displayP3(2, -1, 0.5, 1), GXColorSpace::displayP3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.stringRepresentation());
        EXPECT_EQ(c.color.rgbaComponents(c.space), *c.color.storedRGBAComponents());
    }
    // The same rule for grays: a white of 3 is returned as stored, both in plain and in extended
    // gray.
    EXPECT_EQ(IconColor::gray(3, 1).grayComponents(GXColorSpace::genericGrayGamma2_2()),
              IconColor::GrayComponents(3, 1));
    EXPECT_EQ(IconColor::extendedGray(3, 1).grayComponents(GXColorSpace::extendedGray()),
              IconColor::GrayComponents(3, 1));
    // A stored sRGB component out of range is clamped once it is matched elsewhere.
    EXPECT_LE(IconColor::sRGB(2, 0, 0, 1).rgbaComponents(GXColorSpace::displayP3()).red, 1.0);
}

TEST(ColorConversionDeathTest, ComponentsInASpaceOfAnotherModelAreAProgrammingError) {
    // An RGB colour cannot be expressed as RGBA components in a gray space, nor a gray as gray
    // components in an RGB space below. Each statement runs in a child process, and the pattern
    // expects an assertion line with no message of its own after the colon.
    EXPECT_DEATH(IconColor::sRGB(1, 0, 0, 1).rgbaComponents(GXColorSpace::genericGrayGamma2_2()),
                 "Assertion Failure: \n");
    EXPECT_DEATH(IconColor::gray(1, 1).grayComponents(GXColorSpace::sRGB()), "Assertion Failure: \n");
}
