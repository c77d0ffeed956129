/*
 * Pins the numbering that links the public QX values, the engine's enumerations and the GX drawing
 * ones, by running literal tables through the converter functions. The converters are overloaded
 * on the argument's type, so one name converts both ways and a nested call makes a round trip; a
 * cast or a typed loop variable picks the direction. Expected results are mostly plain numbers, so
 * a renumbered enumerator fails here even where the code still compiles. Values outside the tables
 * are fed in too, to fix what they fall back to. The tests share no state.
 */
#include "QXVersion.h"
#include "animation/Transition.h"
#include "base/BlendMode.h"
#include "base/Sampling.h"
#include "color/EnumConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using QX::BlendMode;

// Samples the range instead of listing all modes. 53 is the last value here with a name of its
// own; 54 and 255 both give "unknown", so an out-of-range cast must still yield a readable string.
TEST(BlendModes, NamesInValueOrder) {
    struct Case {
        unsigned value;
        const char* name;
    };
    const Case cases[] = {
        {0, "copy"},
        {2, "source_over"},
        {10, "exclusive_or"},
        {19, "clip_copy"},
        {23, "accum_copy"},
        {24, "pass_through"},
        {25, "multiply"},
        {43, "plus_lighter"},
        {44, "plus_darker"},
        {50, "subtract_s_ignore_alpha"},
        {53, "sdf_minimum_inverse"},
        {54, "unknown"},
        {255, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(QX::blend_name(static_cast<BlendMode>(c.value)), c.name);
    }
}

TEST(BlendModes, ContextModesByName) {
    struct Case {
        BlendMode mode;
        GXBlendMode drawn;
        bool pdf;
        bool ignores_alpha;
    };
    // The three answers are independent. additive and plus_lighter_ignore_alpha both draw as
    // plusLighter yet differ in ignores_alpha; linear_dodge and pass_through both draw as normal,
    // yet pdf is true for pass_through alone. None can be worked out from another.
    const Case cases[] = {
        {BlendMode::copy, GXBlendMode::copy, false, false},
        {BlendMode::source_over, GXBlendMode::normal, true, false},
        {BlendMode::exclusive_or, GXBlendMode::xorMode, false, false},
        {BlendMode::additive, GXBlendMode::plusLighter, false, false},
        {BlendMode::plus_lighter_ignore_alpha, GXBlendMode::plusLighter, false, true},
        {BlendMode::plus_darker_ignore_alpha, GXBlendMode::plusDarker, false, true},
        {BlendMode::subtract_s_ignore_alpha, GXBlendMode::normal, false, true},
        {BlendMode::dest_atop, GXBlendMode::destinationAtop, false, false},
        {BlendMode::pass_through, GXBlendMode::normal, true, false},
        {BlendMode::luminosity, GXBlendMode::luminosity, true, false},
        {BlendMode::linear_dodge, GXBlendMode::normal, false, false},
        {BlendMode::exclusion, GXBlendMode::exclusion, true, false},
        {BlendMode::divide, GXBlendMode::normal, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QX::blend_name(c.mode));
        EXPECT_EQ(QX::gx_blend_mode(c.mode), c.drawn);
        EXPECT_EQ(QX::pdf_blend(c.mode), c.pdf);
        EXPECT_EQ(QX::ignore_alpha_blend(c.mode), c.ignores_alpha);
    }
}

TEST(EnumConverters, PublicBlendModesRoundTrip) {
    struct Case {
        QXBlendMode public_mode;
        BlendMode engine;
        QXBlendMode back;
    };
    // back differs from public_mode only where the input is unknown. 28, 999 and 1020 lie just
    // outside the accepted 27, 1000 and 1019, and -1 covers a negative argument: all become
    // source_over, whose public number is 0, so 999 comes back as 0.
    const Case cases[] = {
        {0, BlendMode::source_over, 0},        {17, BlendMode::copy, 17},
        {25, BlendMode::exclusive_or, 25},     {26, BlendMode::plus_darker, 26},
        {27, BlendMode::plus_lighter, 27},     {1000, BlendMode::linear_dodge, 1000},
        {1007, BlendMode::additive, 1007},     {1019, BlendMode::sdf_minimum_inverse, 1019},
        {2000, BlendMode::pass_through, 2000}, {999, BlendMode::source_over, 0},
        {28, BlendMode::source_over, 0},       {1020, BlendMode::source_over, 0},
        {-1, BlendMode::source_over, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.public_mode);
        EXPECT_EQ(qx_blend_mode(c.public_mode), c.engine);
        EXPECT_EQ(qx_blend_mode(c.engine), c.back);
    }
    // Every engine mode that a public value reaches maps back to that value.
    for (QXBlendMode value : {0, 5, 12, 21, 1003, 1012, 1016}) EXPECT_EQ(qx_blend_mode(qx_blend_mode(value)), value);
    // These engine modes have no public number of their own, and 60 is past the named ones. All
    // give 0, which is also source_over's number, so clip_copy sent out and read back turns into
    // source_over.
    for (auto mode : {BlendMode::clip_copy, BlendMode::clip_intersect, BlendMode::clip_copy_inverse,
                      BlendMode::clip_intersect_inverse, BlendMode::accum_copy, static_cast<BlendMode>(60)}) {
        EXPECT_EQ(qx_blend_mode(mode), 0);
    }
}

TEST(EnumConverters, SmallEnumerations) {
    EXPECT_EQ(qx_alpha_blend_mode(QXAlphaBlendMode(9)), BlendMode::screen);
    EXPECT_EQ(qx_alpha_blend_mode(QXAlphaBlendMode(1)), BlendMode::copy);
    EXPECT_EQ(qx_alpha_blend_mode(QXAlphaBlendMode(3)), BlendMode::maximum);
    EXPECT_EQ(qx_alpha_blend_mode(BlendMode::screen), 0);
    EXPECT_EQ(qx_alpha_blend_mode(BlendMode::additive), 2);
    // The first element spells out std::pair and the others take their type from it, so it has to
    // stay that way. The answers follow no simple threshold: 3 is refused between 2 and 4.
    for (auto [profile, supported] : {std::pair{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {9, true}}) {
        EXPECT_EQ(qx_profile_supports_porter_duff_blending(profile), supported) << profile;
    }
    EXPECT_EQ(qx_clip_mode(1), QX::ClipMode::inverse);
    EXPECT_EQ(qx_clip_mode(2), QX::ClipMode::normal);
    EXPECT_EQ(qx_line_join(0), QX::LineJoin::miter);
    EXPECT_EQ(qx_line_join(2), QX::LineJoin::bevel);
    EXPECT_EQ(qx_line_join(7), QX::LineJoin::round);
}

TEST(EnumConverters, LineCapsBetweenThreeNumberings) {
    using C = QX::LineCap;
    struct Case {
        QXLineCap public_cap;
        C engine;
        GXLineCap drawn;
    };
    const Case cases[] = {
        {0, C::butt, GXLineCap::butt},
        {1, C::round, GXLineCap::round},
        {2, C::square, GXLineCap::square},
        {3, C::outwards_triangle, GXLineCap::round},
        {4, C::inwards_triangle, GXLineCap::round},
        {5, C::forwards_triangle, GXLineCap::round},
        {6, C::backwards_triangle, GXLineCap::round},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.public_cap);
        EXPECT_EQ(qx_line_cap(c.public_cap), c.engine);
        EXPECT_EQ(qx_line_cap(c.engine), c.public_cap);
        EXPECT_EQ(gx_line_cap(c.engine), c.drawn);
    }
    // The fallback depends on the direction: an unknown public 7 becomes round, while an unknown
    // engine 9 becomes 0, the number of butt, and is drawn as butt.
    EXPECT_EQ(qx_line_cap(QXLineCap(7)), C::round);
    EXPECT_EQ(qx_line_cap(static_cast<C>(9)), 0);
    EXPECT_EQ(gx_line_cap(static_cast<C>(9)), GXLineCap::butt);
}

TEST(EnumConverters, InterpolationModes) {
    // Indexed by public value. Thirteen public values share ten engine modes: 1 and 5 both give 1,
    // 6 and 8 both give 2, 7 and 11 both give 8.
    const QX::InterpolationMode to_engine[] = {0, 1, 3, 4, 6, 1, 2, 8, 2, 5, 7, 8, 9};
    for (QXInterpolationMode value = 0; value <= 12; ++value) {
        EXPECT_EQ(qx_interpolation_mode(value), to_engine[value]) << value;
    }
    EXPECT_EQ(qx_interpolation_mode(QXInterpolationMode(13)), 1);
    // Indexed by engine mode. Where public values share a mode, one is chosen for the way back:
    // public 6 becomes engine 2 and returns as 8. That is why the loop checks the round trip from
    // the engine side alone.
    const QXInterpolationMode to_public[] = {0, 1, 8, 2, 3, 9, 4, 10, 11, 12};
    for (QX::InterpolationMode value = 0; value <= 9; ++value) {
        EXPECT_EQ(qx_interpolation_mode(value), to_public[value]) << int(value);
        // Public-to-engine after engine-to-public gives the engine mode again.
        EXPECT_EQ(qx_interpolation_mode(qx_interpolation_mode(value)), value);
    }
    EXPECT_EQ(qx_interpolation_mode(QX::InterpolationMode(10)), 1);
}

TEST(EnumConverters, ColorSpacesComponentsTransitionsShaders) {
    // Indexed by public value minus one, so 11 reads bytes[10], 0x52. Public 17 maps to byte 0x00,
    // which makes zero a real colour space; absence therefore needs the optional and can't be
    // signalled by a zero byte.
    const int bytes[] = {0x11, 0x01, 0x12, 0x02, 0x51, 0x53, 0x13, 0x03, 0x23,
                         0x33, 0x52, 0x77, 0x88, 0x66, 0x41, 0x10, 0x00};
    for (QXColorSpace value = 1; value <= 17; ++value) {
        ASSERT_TRUE(qx_color_space(value).has_value()) << value;
        EXPECT_EQ(*qx_color_space(value), bytes[value - 1]) << value;
        EXPECT_EQ(qx_color_space(qx_color_space(value)), value);
    }
    EXPECT_EQ(qx_color_space(QXColorSpace(0)), std::nullopt);
    EXPECT_EQ(qx_color_space(QXColorSpace(18)), std::nullopt);
    EXPECT_EQ(qx_color_space(std::optional<QX::ColorSpaceByte>(0x52)), 11);
    EXPECT_EQ(qx_color_space(std::optional<QX::ColorSpaceByte>(0x20)), 0);
    EXPECT_EQ(qx_color_space(std::optional<QX::ColorSpaceByte>()), 0);

    const std::optional<uint8_t> depths[] = {std::nullopt, 0, 1, 2, 3, 5, 4, std::nullopt};
    for (QXColorComponent value = 0; value <= 7; ++value) EXPECT_EQ(qx_color_component(value), depths[value]) << value;

    // Public 8 lands on engine 4, and public 4 to 7 move up by one. The unknown 9 falls to engine
    // 0, as public 0 does, so those two could not both come back; the round trip is limited to 1
    // to 8.
    const int to_engine[] = {0, 1, 2, 3, 5, 6, 7, 8, 4, 0};
    for (QXTransitionMethod value = 0; value <= 9; ++value) {
        EXPECT_EQ(static_cast<int>(qx_transition_method(value)), to_engine[value]) << value;
        if (value >= 1 && value <= 8) {
            EXPECT_EQ(qx_transition_method(qx_transition_method(value)), value);
        }
    }
    EXPECT_EQ(qx_transition_method(static_cast<QX::Transition::Method>(9)), 0);

    EXPECT_EQ(qx_shader_type(QXShaderType(4)), std::optional<QX::CustomShader::Type>(QX::CustomShader::Type(4)));
    EXPECT_EQ(qx_shader_type(QXShaderType(5)), std::nullopt);
    EXPECT_EQ(qx_shader_type(std::optional<QX::CustomShader::Type>(QX::CustomShader::Type(2))), 2u);
    EXPECT_EQ(qx_shader_type(std::optional<QX::CustomShader::Type>()), 0xFFFFFFFFu);
}

TEST(EnumConverters, TransactionPhasesAndVersion) {
    // The order is not numeric throughout: -1 comes before 4, and 4 before 0. Comparing 7 with
    // itself gives false, so the relation is strict, as sorting needs.
    EXPECT_TRUE(QXTransactionPhaseLessThan(4, 0));
    EXPECT_FALSE(QXTransactionPhaseLessThan(0, 4));
    EXPECT_FALSE(QXTransactionPhaseLessThan(7, 7));
    EXPECT_TRUE(QXTransactionPhaseLessThan(-1, 4));
    EXPECT_TRUE(QXTransactionPhaseLessThan(5, 42));
    EXPECT_TRUE(QXTransactionPhaseLessThan(1, 2));

    // Versions pass up to and including 7.2.3. The major number decides first, then the minor, so
    // 6.99.99 passes and 7.3.0 fails although its last part is smaller.
    EXPECT_TRUE(QXProjectVersion(7, 2, 3));
    EXPECT_FALSE(QXProjectVersion(7, 3, 0));
    EXPECT_TRUE(QXProjectVersion(6, 99, 99));
    EXPECT_TRUE(QXProjectVersion(7, 2, 2));
    EXPECT_FALSE(QXProjectVersion(7, 2, 4));
    EXPECT_FALSE(QXProjectVersion(8, 0, 0));
}

TEST(Sampling, MipmapsAndLevels) {
    for (QX::InterpolationMode mode = 0; mode <= 9; ++mode) {
        const bool mipmapped = mode == 3 || mode == 6 || mode == 9;
        EXPECT_EQ(QX::interpolation_mode_uses_mipmaps(mode), mipmapped);
        EXPECT_EQ(QX::interpolation_mode_without_mipmaps(mode), mipmapped ? mode - 1 : mode);
    }
    EXPECT_EQ(QX::max_mipmap_levels(1, 1), 1);
    // The larger side counts: 8 by 3 halves through 8, 4, 2, 1, which makes 4 levels, and 1024 is
    // 2 to the tenth, giving 11.
    EXPECT_EQ(QX::max_mipmap_levels(8, 3), 4);
    EXPECT_EQ(QX::max_mipmap_levels(1024, 768), 11);
    EXPECT_EQ(QX::max_mipmap_levels(1, 2), 2);
}

// Which modes may leave pixels outside the shape, or under a transparent colour, alone:
// the values of each mode, so that renaming or reordering cannot move one silently.
TEST(BlendModes, WhichModesMayDiscardPixels) {
    const std::set<unsigned> keep_shape = {19, 20, 21, 22, 23};
    const std::set<unsigned> keep_alpha = {0, 1, 3, 4, 7, 9, 16, 19, 20, 21, 22, 23, 52};
    for (unsigned mode = 0; mode <= QX::blend_mode_count; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(QX::may_discard_shape(uint8_t(mode)), !keep_shape.contains(mode));
        EXPECT_EQ(QX::may_discard_alpha(uint8_t(mode)), !keep_alpha.contains(mode));
        // Distance rendering modes draw alpha everywhere.
        EXPECT_EQ(QX::may_discard_shape(uint8_t(mode), 2), !keep_alpha.contains(mode));
    }
    EXPECT_EQ(QX::blend_into_zero(QX::BlendMode::multiply), QX::BlendMode::source_over);
    EXPECT_EQ(QX::blend_into_zero(QX::BlendMode::plus_darker), QX::BlendMode::source_over);
}
