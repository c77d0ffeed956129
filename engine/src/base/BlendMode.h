#pragma once

// The engine's blend modes, their names and how a 2-D context draws them.

#include <GXGraphics/GXContext.h>

#include <cstdint>

namespace QX {

enum class BlendMode : uint8_t {
    copy,
    clear,
    source_over,
    source_in,
    source_out,
    source_atop,
    dest_over,
    dest_in,
    dest_out,
    dest_atop,
    exclusive_or,
    additive,
    screen,
    linear_dodge,
    exclusion,
    maximum,
    minimum,
    subtract_s,
    subtract_d,
    clip_copy,
    clip_intersect,
    clip_copy_inverse,
    clip_intersect_inverse,
    accum_copy,
    pass_through,
    multiply,
    overlay,
    darken,
    lighten,
    color_dodge,
    color_burn,
    soft_light,
    hard_light,
    difference,
    subtract,
    divide,
    hue,
    saturation,
    color,
    luminosity,
    linear_burn,
    linear_light,
    pin_light,
    plus_lighter,
    plus_darker,
    darken_source,
    lighten_source,
    minimum_inverse,
    plus_lighter_ignore_alpha,
    plus_darker_ignore_alpha,
    subtract_s_ignore_alpha,
    sdf_maximum,
    sdf_minimum,
    sdf_minimum_inverse,
};

inline constexpr unsigned blend_mode_count = 54;

// The mode's name; "unknown" beyond the last mode.
const char* blend_name(BlendMode mode);
GXBlendMode gx_blend_mode(BlendMode mode);
// Also a blend mode of the portable document format.
bool pdf_blend(BlendMode mode);
bool ignore_alpha_blend(BlendMode mode);

// Whether pixels outside the shape may be left untouched, for a blend mode and a
// rendering mode (distance modes draw alpha everywhere); whether a draw whose colour has
// zero alpha leaves the destination unchanged; whether pixels where the source is
// transparent keep the destination.
bool may_discard_shape(uint8_t blend_mode);
bool may_discard_shape(uint8_t blend_mode, uint8_t rendering_mode);
bool may_discard_alpha(uint8_t blend_mode);
inline bool may_discard_alpha(BlendMode mode) { return may_discard_alpha(static_cast<uint8_t>(mode)); }
bool may_discard_dest(BlendMode mode);
// The mode that gives the same result over a transparent destination: source_over for
// most, clear where nothing would show, subtract_s and its ignore-alpha form themselves.
// The clip and accumulation modes have no such mode (a broken precondition).
BlendMode blend_into_zero(BlendMode mode);

} // namespace QX
