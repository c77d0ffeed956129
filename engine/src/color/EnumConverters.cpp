/*
 * Translates between the numbers of the public interface and the engine's own enumerations, some
 * kinds both ways and others one way. Blend modes, alpha blend modes and colour spaces share one
 * table for both directions: the public number follows from the position, so it is an index one
 * way and the result of a linear search the other. Interpolation modes have a table for each
 * direction, and the two must be changed together. Nothing here keeps state, and input that is not
 * recognised ends in a fixed fallback or an empty optional.
 */
#include "color/EnumConverters.h"

#include <array>

using QX::BlendMode;

namespace {

// Public blend modes 0-27 in the 2-D library's numbering.
constexpr BlendMode public_blend_modes[] = {
    BlendMode::source_over, BlendMode::multiply,     BlendMode::screen,      BlendMode::overlay,
    BlendMode::darken,      BlendMode::lighten,      BlendMode::color_dodge, BlendMode::color_burn,
    BlendMode::soft_light,  BlendMode::hard_light,   BlendMode::difference,  BlendMode::exclusion,
    BlendMode::hue,         BlendMode::saturation,   BlendMode::color,       BlendMode::luminosity,
    BlendMode::clear,       BlendMode::copy,         BlendMode::source_in,   BlendMode::source_out,
    BlendMode::source_atop, BlendMode::dest_over,    BlendMode::dest_in,     BlendMode::dest_out,
    BlendMode::dest_atop,   BlendMode::exclusive_or, BlendMode::plus_darker, BlendMode::plus_lighter,
};

// The engine's own public modes 1000-1019.
constexpr QXBlendMode engine_blend_public = 1000;
// Position fixes the public number: subtract, at index 4, is 1004. Inserting or reordering entries
// would renumber the modes behind them, so a new mode belongs at the end.
constexpr BlendMode engine_blend_modes[] = {
    BlendMode::linear_dodge,
    BlendMode::linear_burn,
    BlendMode::linear_light,
    BlendMode::pin_light,
    BlendMode::subtract,
    BlendMode::divide,
    BlendMode::maximum,
    BlendMode::additive,
    BlendMode::subtract_s,
    BlendMode::subtract_d,
    BlendMode::darken_source,
    BlendMode::lighten_source,
    BlendMode::minimum,
    BlendMode::minimum_inverse,
    BlendMode::plus_lighter_ignore_alpha,
    BlendMode::plus_darker_ignore_alpha,
    BlendMode::subtract_s_ignore_alpha,
    BlendMode::sdf_maximum,
    BlendMode::sdf_minimum,
    BlendMode::sdf_minimum_inverse,
};

// Lies outside the ranges of both tables, so the converters test for it separately.
constexpr QXBlendMode pass_through_public = 2000;

// Public alpha blend modes 0-3; other values blend as screen.
constexpr BlendMode public_alpha_blend_modes[] = {
    BlendMode::screen,
    BlendMode::copy,
    BlendMode::additive,
    BlendMode::maximum,
};

// The public clip modes: normal (the default), and inverse as 1.
constexpr QXClipMode inverse_clip_public = 1;

// Public shader types 0-4 are the engine's in the same order.
constexpr QXShaderType shader_type_count = 5;

// Public colour spaces 1-17.
constexpr QX::ColorSpaceByte public_color_spaces[] = {
    0x11, 0x01, 0x12, 0x02, 0x51, 0x53, 0x13, 0x03, 0x23, 0x33, 0x52, 0x77, 0x88, 0x66, 0x41, 0x10, 0x00,
};

// Some public numbers share an engine mode: 5 gives 1, 6 gives 2 and 7 gives 8. Converted back,
// they come out as the public numbers 1, 8 and 11.
constexpr QX::InterpolationMode public_to_engine_interpolation[] = {0, 1, 3, 4, 6, 1, 2, 8, 2, 5, 7, 8, 9};
// Indexed by engine mode. Each entry leads back to its own index through the table above, for
// example 6 to public 4 and back to 6, so an engine mode survives the round trip.
constexpr QXInterpolationMode engine_to_public_interpolation[] = {0, 1, 8, 2, 3, 9, 4, 10, 11, 12};

} // namespace

// Negative numbers and gaps such as 28 to 999 match no range and become source_over, the same mode
// as public 0.
BlendMode qx_blend_mode(QXBlendMode mode) {
    if (mode >= 0 && mode < static_cast<QXBlendMode>(std::size(public_blend_modes))) return public_blend_modes[mode];
    // 1003 becomes index 3, pin_light; 1020 is one past the end and falls through.
    if (mode >= engine_blend_public &&
        mode < engine_blend_public + static_cast<QXBlendMode>(std::size(engine_blend_modes))) {
        return engine_blend_modes[mode - engine_blend_public];
    }
    if (mode == pass_through_public) return BlendMode::pass_through;
    return BlendMode::source_over;
}

// Searches the tables in the order the other direction tries them; the index found, plus 1000 for
// the second table, is the public number.
QXBlendMode qx_blend_mode(BlendMode mode) {
    for (size_t i = 0; i < std::size(public_blend_modes); ++i) {
        if (public_blend_modes[i] == mode) return static_cast<QXBlendMode>(i);
    }
    for (size_t i = 0; i < std::size(engine_blend_modes); ++i) {
        if (engine_blend_modes[i] == mode) return engine_blend_public + static_cast<QXBlendMode>(i);
    }
    if (mode == BlendMode::pass_through) return pass_through_public;
    // The clip and accumulation modes, and values past the last mode.
    return default_blend_public;
}

BlendMode qx_alpha_blend_mode(QXAlphaBlendMode mode) {
    if (mode >= 0 && mode < static_cast<QXAlphaBlendMode>(std::size(public_alpha_blend_modes)))
        return public_alpha_blend_modes[mode];
    // The same mode as public 0, so an unknown number acts like the default.
    return BlendMode::screen;
}

QXAlphaBlendMode qx_alpha_blend_mode(BlendMode mode) {
    for (size_t i = 0; i < std::size(public_alpha_blend_modes); ++i) {
        if (public_alpha_blend_modes[i] == mode) return static_cast<QXAlphaBlendMode>(i);
    }
    // Engine modes outside the four-entry table cannot be expressed as alpha blend modes and are
    // reported as screen.
    return default_alpha_blend_public;
}

// Profile 3 is excluded although 2 and 4 qualify, so this cannot be reduced to one lower bound.
bool qx_profile_supports_porter_duff_blending(QXDisplayListProfile profile) { return profile == 2 || profile >= 4; }

QX::ClipMode qx_clip_mode(QXClipMode mode) {
    return mode == inverse_clip_public ? QX::ClipMode::inverse : QX::ClipMode::normal;
}

QX::LineCap qx_line_cap(QXLineCap cap) {
    using C = QX::LineCap;
    switch (cap) {
    case kQXLineCapButt: return C::butt;
    case kQXLineCapRound: return C::round;
    case kQXLineCapSquare: return C::square;
    case kQXLineCapOutwardsTriangle: return C::outwards_triangle;
    case kQXLineCapInwardsTriangle: return C::inwards_triangle;
    case kQXLineCapForwardsTriangle: return C::forwards_triangle;
    case kQXLineCapBackwardsTriangle: return C::backwards_triangle;
    // Unknown public numbers become round, whereas the opposite converter falls back to butt.
    default: return C::round;
    }
}

QXLineCap qx_line_cap(QX::LineCap cap) {
    using C = QX::LineCap;
    switch (cap) {
    case C::butt: return kQXLineCapButt;
    case C::round: return kQXLineCapRound;
    case C::square: return kQXLineCapSquare;
    case C::outwards_triangle: return kQXLineCapOutwardsTriangle;
    case C::inwards_triangle: return kQXLineCapInwardsTriangle;
    case C::forwards_triangle: return kQXLineCapForwardsTriangle;
    case C::backwards_triangle: return kQXLineCapBackwardsTriangle;
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new cap is left out.
    return kQXLineCapButt;
}

GXLineCap gx_line_cap(QX::LineCap cap) {
    using C = QX::LineCap;
    switch (cap) {
    case C::square: return GXLineCap::square;
    case C::butt: return GXLineCap::butt;
    // The triangle caps are reduced to round here, so the result cannot be turned back into the
    // original cap.
    case C::round:
    case C::outwards_triangle:
    case C::inwards_triangle:
    case C::forwards_triangle:
    case C::backwards_triangle: return GXLineCap::round;
    }
    return GXLineCap::butt;
}

QX::LineJoin qx_line_join(QXLineJoin join) {
    if (join == kQXLineJoinMiter) return QX::LineJoin::miter;
    if (join == kQXLineJoinBevel) return QX::LineJoin::bevel;
    // Covers the public round join as well as unknown numbers.
    return QX::LineJoin::round;
}

// The mode is signed, so the lower bound is needed before it may index the table.
QX::InterpolationMode qx_interpolation_mode(QXInterpolationMode mode) {
    if (mode >= 0 && mode < static_cast<QXInterpolationMode>(std::size(public_to_engine_interpolation))) {
        return public_to_engine_interpolation[mode];
    }
    return QX::Interpolation::linear;
}

QXInterpolationMode qx_interpolation_mode(QX::InterpolationMode mode) {
    return mode < std::size(engine_to_public_interpolation) ? engine_to_public_interpolation[mode]
                                                            : default_interpolation_public;
}

// Public numbers start at 1, hence the shift by one: 1 reads entry 0, byte 0x11, and 17 reads the
// last, 0x00. That byte is a real space, so absence needs the optional and cannot be signalled by
// zero.
std::optional<QX::ColorSpaceByte> qx_color_space(QXColorSpace space) {
    if (space < 1 || space > static_cast<QXColorSpace>(std::size(public_color_spaces))) return std::nullopt;
    return public_color_spaces[space - 1];
}

// Returns 0 both for no space and for a byte the table does not list; byte 0x13 at index 6 gives
// 7.
QXColorSpace qx_color_space(std::optional<QX::ColorSpaceByte> space) {
    if (!space) return 0;
    for (size_t i = 0; i < std::size(public_color_spaces); ++i) {
        if (public_color_spaces[i] == *space) return static_cast<QXColorSpace>(i + 1);
    }
    return 0;
}

// The first four are one less than their public number, but 5 and 6 map to 5 and 4, so subtracting
// one would not work throughout.
std::optional<QX::ColorDepthValue> qx_color_component(QXColorComponent component) {
    switch (component) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 5;
    case 6: return 4;
    default: return std::nullopt;
    }
}

// The type is unsigned, so one comparison rejects everything out of range.
std::optional<QX::CustomShader::Type> qx_shader_type(QXShaderType type) {
    if (type >= shader_type_count) return std::nullopt;
    return static_cast<QX::CustomShader::Type>(type);
}

QXShaderType qx_shader_type(std::optional<QX::CustomShader::Type> type) {
    if (type && static_cast<uint8_t>(*type) < shader_type_count) return static_cast<uint8_t>(*type);
    // Stands for no type. It is above the valid range, so the converter above turns it back into
    // an empty optional.
    return 0xFFFFFFFF;
}
