/*
 * Checks the engine's colour space bytes, transfer curves, conversions and tone mapping against
 * references worked out separately. The helpers give the curve formulas in double precision and
 * build Little CMS profiles, and the tests compare the engine's float results with them. The
 * half-precision path is then held to the float path rather than to the references. The last tests
 * turn engine spaces into platform objects and back, and read grey pixels through a platform image
 * to confirm the curve those objects carry.
 */
#include "color/ColorSpace.h"
#include "color/ShaderTables.h"
#include "color/SharedColorSpaces.h"

#include <GXGraphics/GXImage.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace QX;

namespace {

// The standards' formulas in double precision.
double srgb_decode_exact(double x) {
    // The curve works on the magnitude and the sign is put back afterwards, so -0.5 decodes to
    // minus the value for 0.5. A negative base under the 2.4 power would give NaN.
    const double m = std::fabs(x);
    return std::copysign(m <= 0.04045 ? m / 12.92 : std::pow((m + 0.055) / 1.055, 2.4), x);
}

double srgb_encode_exact(double x) {
    // Mirrors the decoder: the toe ends at 0.0031308, and 12.92 times that is the decoder's
    // threshold of 0.04045.
    const double m = std::fabs(x);
    return std::copysign(m <= 0.0031308 ? 12.92 * m : 1.055 * std::pow(m, 1 / 2.4) - 0.055, x);
}

// SMPTE ST 2084, with 1.0 = 203 cd/m2.
double pq_decode_exact(double e) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    // At full signal p is 1, the fraction is 1 and the result is 10000 / 203, about 49.26. At
    // signal 0 p is below c1, and the maximum turns the negative numerator into 0 before the
    // fractional power.
    const double p = std::pow(e, 1 / m2);
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) * 10000 / 203;
}

// ITU-R BT.2100 HLG inverse OETF and the system gamma 1.2 of a 1000 cd/m2 display, 1.0 = 203 cd/m2.
double hlg_scene(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    // Gives scene light alone; the caller applies the 1.2 system gamma. The branches meet at e =
    // 0.5: the square gives 0.25 / 3, and the exponential gives (4a + 1 - 4a) / 12, both one
    // twelfth. At e = 1 the result is 1.
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

// Owns an lcms profile built from primaries and one curve, and closes it on destruction. The
// constructor also takes over the curve and frees it, so the caller must pass a fresh one and not
// touch it again.
struct LcmsSpace {
    cmsHPROFILE profile;
    explicit LcmsSpace(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
        // This is the D65 white point. Source and destination profiles share it, so the relative
        // colorimetric intent brings in no white shift.
        const cmsCIExyY white{0.3127, 0.3290, 1};
        // One curve serves the three channels, which is why it is freed once and not three times.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
    }
    ~LcmsSpace() { cmsCloseProfile(profile); }
};

cmsToneCurve* lcms_srgb_curve() {
    // Type 4 takes the exponent, scale, offset, toe slope and threshold. Scale 1 / 1.055 and
    // offset 0.055 / 1.055 are the (m + 0.055) / 1.055 of srgb_decode_exact, multiplied out.
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

constexpr cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE p3_primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
constexpr cmsCIExyYTRIPLE bt2020_primaries{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};

void expect_near3(float3v actual, float3v expected, float tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

} // namespace

TEST(ColorSpace, NamesAndTransferTypes) {
    struct Case {
        uint8_t byte;
        const char* name;
        ColorSpace::TransferType transfer;
        bool wide;
    };
    // Names belong to particular bytes, not to their halves: 0x13 joins BT.2020 primaries with the
    // sRGB curve, both used by named spaces, yet is "Custom". Wide gamut follows the low four bits
    // alone, so 0x01, 0x11, 0x41 and 0x51 agree. The curve numbers 9 and 15 fall back to linear.
    const Case cases[] = {
        {0x00, "Gray Linear", ColorSpace::linear_transfer, false},
        {0x01, "sRGB Linear", ColorSpace::linear_transfer, false},
        {0x02, "DisplayP3 Linear", ColorSpace::linear_transfer, true},
        {0x10, "Gray", ColorSpace::srgb_transfer, false},
        {0x11, "sRGB", ColorSpace::srgb_transfer, false},
        {0x12, "DisplayP3", ColorSpace::srgb_transfer, true},
        {0x23, "Rec. 2100 PQ", ColorSpace::pq_transfer, true},
        {0x33, "Rec. 2100 HLG", ColorSpace::hlg_transfer, true},
        {0x41, "Movela709", ColorSpace::power_transfer, false},
        {0x51, "Rec. 709", ColorSpace::power_transfer, false},
        {0x53, "Rec. 2020", ColorSpace::power_transfer, true},
        {0x66, "DCIP3", ColorSpace::power_transfer, true},
        {0x77, "AdobeRGB", ColorSpace::power_transfer, true},
        {0x88, "ROMMRGB", ColorSpace::power_transfer, true},
        {0x13, "Custom", ColorSpace::srgb_transfer, true},
        {0x94, "Custom", ColorSpace::linear_transfer, false},
        {0xF5, "Custom", ColorSpace::linear_transfer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        const ColorSpace space(c.byte);
        EXPECT_STREQ(space.name(), c.name);
        EXPECT_EQ(space.transfer_type(), c.transfer);
        EXPECT_EQ(space.wide_gamut(), c.wide);
        EXPECT_EQ(space.supports_pixelvec_conversion(),
                  c.transfer != ColorSpace::pq_transfer && c.transfer != ColorSpace::hlg_transfer);
    }
    // The power curves' toe thresholds are where the toe line meets the curve.
    for (uint8_t id : {4, 6, 7, 8}) {
        // The first check says the curve has no jump at its toe. The second says the encoder's toe
        // ends at the signal where the decoder's begins to bend, and the third that the exponents
        // are reciprocal, so encoding undoes decoding on both sides of the threshold.
        const auto decode = power_decode_params(id), encode = power_encode_params(id);
        EXPECT_NEAR(std::pow(decode.threshold, decode.exponent), decode.threshold * decode.slope, 1e-5) << int(id);
        EXPECT_NEAR(encode.threshold * encode.slope, decode.threshold, 1e-5) << int(id);
        EXPECT_NEAR(decode.exponent * encode.exponent, 1, 1e-5);
    }
}

TEST(ColorSpace, CurvesAgreeWithTheStandardsInDouble) {
    // Runs from -1 to 4, so mirrored negatives and values beyond 1 are covered as well as the
    // normal range.
    for (int i = -100; i <= 400; ++i) {
        const double x = i / 100.0;
        // The tolerance is absolute up to 1 and grows with the result above it, as float spacing
        // does: 4 decodes to about 25.3, which allows an error of about 5e-5.
        ASSERT_NEAR(srgb_decode(float(x)), srgb_decode_exact(x), 2e-6 * std::max(1.0, std::fabs(srgb_decode_exact(x))));
        // The encode exponent is 0.41667, a little off 1/2.4.
        ASSERT_NEAR(srgb_encode(float(x)), srgb_encode_exact(x), 5e-5 * std::max(1.0, std::fabs(x))) << x;
    }
    for (int i = 0; i <= 100; ++i) {
        const double e = i / 100.0;
        const double expected = pq_decode_exact(e);
        // The engine's rounded constants stay within two thousandths.
        ASSERT_NEAR(unapply_pq({float(e), 0, 0}).r, expected, 2e-3 * std::max(1e-2, expected)) << e;
        // Encodes the exact light, not the decoded one, so errors in the two directions can't
        // cancel out.
        const float back = apply_pq({float(expected), 0, 0}).r;
        ASSERT_NEAR(back, e, 2e-4) << e;
    }
    // Gray HLG signals: scene light with the 1.2 system gamma, scaled to 203 cd/m2 white.
    for (int i = 1; i <= 100; ++i) {
        const double e = i / 100.0;
        const double scene = hlg_scene(e);
        // For a gray the luminance equals the lane, so the system gamma comes down to a plain
        // power of 1.2. Full signal gives 1000 / 203, about 4.926.
        const double expected = std::pow(scene, 1.2) * 1000 / 203;
        const float3v decoded = unapply_hlg({float(e), float(e), float(e)});
        ASSERT_NEAR(decoded.r, expected, 2e-3 * std::max(1.0, expected)) << e;
        // Unlike the PQ loop, this is a round trip through the engine's own decoder.
        const float3v back = apply_hlg(decoded);
        ASSERT_NEAR(back.g, e, 2e-3) << e;
    }
}

TEST(ColorSpace, ConversionsAgreeWithLcms) {
    struct Case {
        const char* name;
        ColorSpace from, to;
        const cmsCIExyYTRIPLE* from_primaries;
        // Must agree with the curve in the from space, since lcms gets its curve from this flag:
        // sRGB when set, gamma 1 otherwise. The flag for the destination works the same way.
        bool from_srgb_curve;
        const cmsCIExyYTRIPLE* to_primaries;
        bool to_srgb_curve;
    };
    const ColorSpace bt2020_linear = ColorSpace::make(ColorSpace::bt2020, 0);
    const Case cases[] = {
        {"sRGB to DisplayP3", srgb_space, display_p3_space, &srgb_primaries, true, &p3_primaries, true},
        {"DisplayP3 to sRGB Linear", display_p3_space, srgb_linear_space, &p3_primaries, true, &srgb_primaries, false},
        {"sRGB Linear to BT.2020 linear", srgb_linear_space, bt2020_linear, &srgb_primaries, false, &bt2020_primaries,
         false},
        {"BT.2020 linear to DisplayP3", bt2020_linear, display_p3_space, &bt2020_primaries, false, &p3_primaries, true},
    };
    // The fixed seed makes a failing colour come up again on the next run.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> component(0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The curves are built inside the loop because LcmsSpace frees the one it is given.
        LcmsSpace from(*c.from_primaries, c.from_srgb_curve ? lcms_srgb_curve() : cmsBuildGamma(nullptr, 1));
        LcmsSpace to(*c.to_primaries, c.to_srgb_curve ? lcms_srgb_curve() : cmsBuildGamma(nullptr, 1));
        cmsHTRANSFORM transform = cmsCreateTransform(from.profile, TYPE_RGB_FLT, to.profile, TYPE_RGB_FLT,
                                                     INTENT_RELATIVE_COLORIMETRIC,
                                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(transform, nullptr);
        // With both headrooms at 0 the result has to match a plain lcms transform, so no tone
        // mapping may take part.
        const ColorSpace::Conversion conversion(c.from, 0, c.to, 0);
        for (int i = 0; i < 200; ++i) {
            // In-gamut colours: pull the random colour towards gray so it survives the trip.
            float input[3] = {component(random), component(random), component(random)};
            for (float& v : input) v = 0.3f + 0.4f * v;
            float expected[3];
            cmsDoTransform(transform, input, expected, 1);
            expect_near3(conversion(float3v{input[0], input[1], input[2]}), {expected[0], expected[1], expected[2]},
                         2e-3f);
        }
        cmsDeleteTransform(transform);
    }
}

TEST(ColorSpace, ConversionEdgeCases) {
    // A space to itself with equal headrooms: bit for bit.
    const ColorSpace::Conversion same(display_p3_space, 1, display_p3_space, 1);
    // A negative lane and one far above 1 would show up clamping, and the exact comparison would
    // show up rounding from a trip through the curves.
    const float3v odd{0.123456f, -3.5f, 7.25f};
    EXPECT_EQ(same(odd), odd);
    // Gray to sRGB: the red lane copied, no curve.
    const ColorSpace::Conversion gray(gray_space, 0, srgb_space, 0);
    // The 9s must not leak into the result: for a gray source just the red lane carries data.
    EXPECT_EQ(gray(float3v{0.3f, 9, 9}), (float3v{0.3f, 0.3f, 0.3f}));
    EXPECT_FALSE(gray.has_second_matrix());
    // Signs survive.
    const float3v decoded = ColorSpace::Conversion(srgb_space, 0, srgb_linear_space, 0)(float3v{-0.5f, 0.5f, 2.0f});
    EXPECT_NEAR(decoded.r, -srgb_decode_exact(0.5), 1e-6);
    EXPECT_NEAR(decoded.g, srgb_decode_exact(0.5), 1e-6);
    // Values above 1 are decoded without clamping, to about 4.95 here, so the tolerance is wider.
    EXPECT_NEAR(decoded.b, srgb_decode_exact(2.0), 1e-5);
    // PQ: 0 stays 0, about 0.58 is reference white.
    const ColorSpace::Conversion pq(pq_space, 1, srgb_linear_space, 1);
    EXPECT_EQ(pq(float3v{0, 0, 0}).r, 0);
    // A gray keeps its value through the change of primaries, so this lane shows the PQ curve
    // alone.
    EXPECT_NEAR(pq(float3v{0.5807f, 0.5807f, 0.5807f}).g, 1.0f, 3e-3f);
    // HLG full signal decodes to 1000/203 and back.
    const float3v hlg = unapply_hlg({1, 1, 1});
    EXPECT_NEAR(hlg.r, 4.926f, 2e-3f);
    EXPECT_NEAR(apply_hlg(hlg).b, 1.0f, 1e-4f);
}

TEST(ColorSpace, ToneMappingBringsHeadroomDown) {
    const ColorSpace::ToneMap map(8, 1);
    EXPECT_FLOAT_EQ(map.exponent, 0.9f);
    const float3v white = map({1, 0.5f, 0.25f});
    // The gain is taken once for the colour and applied to the lanes together: 0.35 for this
    // input, so green goes from 0.5 to 0.175. Mapping lanes on their own would shift the hue.
    EXPECT_NEAR(white.r, 0.35f, 1e-5f);
    EXPECT_NEAR(white.g, 0.175f, 1e-5f); // every lane scaled alike
    // Grows L by a tenth at a time, giving dense samples in the darks and still reaching well past
    // the source headroom of 8.
    for (float L = 0.01f; L < 40; L *= 1.1f) {
        const float3v out = map({L, L / 2, 0});
        // The map may darken but not brighten; the small slack is for float rounding.
        ASSERT_LE(out.r / L, 1.0f + 1e-6f) << L;
        // Up to the source headroom the curve stays within the destination headroom.
        if (L <= 8) {
            ASSERT_LE(out.r, 1.0f + 1e-4f) << L;
        }
    }
    // Past the source headroom: the straight tail with the slope the curve ends with.
    const float3v at_8 = map({8, 0, 0}), at_9 = map({9, 0, 0}), at_10 = map({10, 0, 0});
    // Equal steps from 8 to 9 and from 9 to 10 put the three points on one line, so the tail is
    // already straight at 8.
    EXPECT_NEAR(at_10.r - at_9.r, at_9.r - at_8.r, 1e-3f);

    // Source and destination are the same space, yet both matrices are needed here: into BT.2020
    // for the mapping and back out.
    const ColorSpace::Conversion mapped(srgb_linear_space, 8, srgb_linear_space, 1);
    EXPECT_TRUE(mapped.tone_maps());
    EXPECT_TRUE(mapped.has_first_matrix()); // working in BT.2020 primaries
    EXPECT_TRUE(mapped.has_second_matrix());
    // Going from headroom 1 up to 4 needs no compression, so the colour must come back exactly,
    // even at values above the headroom.
    const ColorSpace::Conversion unmapped(srgb_linear_space, 1, srgb_linear_space, 4);
    EXPECT_FALSE(unmapped.tone_maps());
    EXPECT_EQ(unmapped(float3v{5, 6, 7}), (float3v{5, 6, 7}));
    // A headroom of NaN must count as nothing to map instead of spreading NaN into the pixels.
    EXPECT_FALSE(ColorSpace::Conversion(srgb_linear_space, NAN, srgb_linear_space, 1).tone_maps());
}

TEST(ColorSpace, HalfConversionsFollowTheFloatOnes) {
    const auto& tables = Shader::Tables::shared();
    // The tables are indexed by a half's bit pattern divided by eight: 1.0 is 0x3C00, or 15360,
    // and lands on entry 1920.
    EXPECT_EQ(float(tables.linear_to_srgb[0]), 0.0f);
    EXPECT_EQ(float(tables.srgb_to_linear[1920]), 1.0f);
    EXPECT_EQ(float(tables.linear_to_srgb[1920]), 1.0f);
    const std::pair<ColorSpace, ColorSpace> pairs[] = {{srgb_space, display_p3_space},
                                                       {display_p3_space, srgb_linear_space},
                                                       {srgb_linear_space, srgb_space},
                                                       {pq_space, srgb_space}};
    for (const auto& [from, to] : pairs) {
        const ColorSpace::Conversion conversion(from, 0, to, 0);
        for (int i = -20; i <= 120; ++i) {
            const float v = i / 100.0f;
            const half3 h = conversion(half3{half(v), half(v * 0.5f), half(-v)});
            // The float path gets the same rounded halves, so the rounding of the input isn't
            // counted as a conversion error.
            const float3v f = conversion(float3v{half(v), half(v * 0.5f), half(-v)});
            // Within a few half steps of the float path.
            // The sRGB tables answer for runs of eight halves: a few half steps, times the slope.
            ASSERT_NEAR(float(h.r), f.r, 1.5e-2f * std::max(1.0f, std::fabs(f.r))) << from.name() << " " << v;
            // Blue carries -v, so both signs are tested over the whole sweep.
            ASSERT_NEAR(float(h.b), f.b, 1.5e-2f * std::max(1.0f, std::fabs(f.b))) << from.name() << " " << v;
        }
    }
}

TEST(SharedColorSpaces, PlatformSpacesAndTheirNames) {
    struct Case {
        ColorSpace space;
        bool extended;
        std::optional<ColorSpace> back;
    };
    // The extended flag is lost on the way back, as plain and extended objects name the same
    // engine space. PQ and HLG do have platform objects, but these don't turn back into an engine
    // space.
    const Case cases[] = {
        {srgb_space, false, srgb_space},
        {srgb_space, true, srgb_space},
        {srgb_linear_space, false, srgb_linear_space},
        {srgb_linear_space, true, srgb_linear_space},
        {display_p3_space, false, display_p3_space},
        {display_p3_space, true, display_p3_space},
        {display_p3_linear_space, false, display_p3_linear_space},
        {display_p3_linear_space, true, display_p3_linear_space},
        {gray_space, false, gray_space},
        {gray_space, true, gray_space},
        {gray_linear_space, false, gray_linear_space},
        {gray_linear_space, true, gray_linear_space},
        {pq_space, false, std::nullopt},
        {hlg_space, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.space.name()) + (c.extended ? " extended" : ""));
        const GXColorSpace* platform = gx_color_space(c.space, c.extended);
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(color_space_from_gx(platform), c.back);
        // The same object every time.
        EXPECT_EQ(gx_color_space(c.space, c.extended), platform);
    }
    // Compares the objects themselves, not their addresses: extended must really be a different
    // space.
    EXPECT_NE(*gx_color_space(srgb_space, false), *gx_color_space(srgb_space, true));
    // Spaces without a platform counterpart give null, so callers have to check before using the
    // pointer.
    EXPECT_EQ(gx_color_space(ColorSpace(0x53), false), nullptr);
    EXPECT_EQ(gx_color_space(ColorSpace(0x77), false), nullptr);
    // An unknown name, a missing name and a null space give no value rather than a default such as
    // sRGB.
    EXPECT_EQ(color_space_from_gx_name("Something Else"), std::nullopt);
    EXPECT_EQ(color_space_from_gx_name(std::nullopt), std::nullopt);
    EXPECT_EQ(color_space_from_gx(nullptr), std::nullopt);
    EXPECT_EQ(gx_color_space(gray_space, false)->numberOfComponents(), 1u);
    // Images tagged with the platform's own grey spaces still stand for the engine's grey.
    EXPECT_EQ(color_space_from_gx_name(GXColorSpaceName::genericGrayGamma2_2), gray_space);
    EXPECT_EQ(color_space_from_gx_name(GXColorSpaceName::extendedGray), gray_space);
}

// The engine stores grey with sRGB's curve: its platform grey spaces, plain and extended,
// carry that curve, so grey pixels read back through the platform as the sRGB values they
// were drawn from. Dark greys tell a 2.2 power curve apart by several levels.
TEST(SharedColorSpaces, GreySpacesDecodeWithTheEnginesCurve) {
    // With a 2.2 power curve, 13 would decode to about 0.0014 and come back near 5, far outside
    // the allowed single level.
    const std::vector<uint8_t> greys = {13, 26, 64, 128, 191, 230};
    for (bool extended : {false, true}) {
        const GXColorSpace* space = gx_color_space(gray_space, extended);
        ASSERT_NE(space, nullptr);
        ASSERT_EQ(space->model(), GXColorSpaceModel::monochrome);
        const GXImage image =
            GXImage::makeWithBitmap(greys.size(), 1, 8, greys.size(), *space,
                                    GXBitmapInfo{GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, greys);
        // Four bytes come back per grey, so 4 * i below is the red byte of pixel i.
        const std::vector<uint8_t> read = image.straightRGBA8();
        for (size_t i = 0; i < greys.size(); ++i)
            EXPECT_NEAR(read[4 * i], greys[i], 1) << (extended ? "extended, " : "") << int(greys[i]);
    }
}
