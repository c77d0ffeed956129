/*
 * Answers questions about blend modes by table and switch: a mode's name, its GXBlendMode
 * counterpart, and which pixels a draw may skip. The functions keep no state and can be called in
 * any order. The discard tests and blend_into_zero share one range check that sets the clip and
 * accumulation modes apart before the other modes are told apart. Several tests compare numeric
 * values, so they depend on the order in which the enum declares its modes.
 */
#include "base/BlendMode.h"

#include "base/Precondition.h"
#include "base/Switches.h"

namespace QX {

namespace {

// Indexed by the numeric value of the mode, so the entries must stay in the enum's declaration
// order. A mode inserted in one place only would shift every later name.
constexpr const char* names[blend_mode_count] = {
    "copy",
    "clear",
    "source_over",
    "source_in",
    "source_out",
    "source_atop",
    "dest_over",
    "dest_in",
    "dest_out",
    "dest_atop",
    "exclusive_or",
    "additive",
    "screen",
    "linear_dodge",
    "exclusion",
    "maximum",
    "minimum",
    "subtract_s",
    "subtract_d",
    "clip_copy",
    "clip_intersect",
    "clip_copy_inverse",
    "clip_intersect_inverse",
    "accum_copy",
    "pass_through",
    "multiply",
    "overlay",
    "darken",
    "lighten",
    "color_dodge",
    "color_burn",
    "soft_light",
    "hard_light",
    "difference",
    "subtract",
    "divide",
    "hue",
    "saturation",
    "color",
    "luminosity",
    "linear_burn",
    "linear_light",
    "pin_light",
    "plus_lighter",
    "plus_darker",
    "darken_source",
    "lighten_source",
    "minimum_inverse",
    "plus_lighter_ignore_alpha",
    "plus_darker_ignore_alpha",
    "subtract_s_ignore_alpha",
    "sdf_maximum",
    "sdf_minimum",
    "sdf_minimum_inverse",
};

} // namespace

const char* blend_name(BlendMode mode) {
    // A BlendMode can hold any byte, so the index is checked before the table is read: 53 gives
    // the last name, 54 and above give "unknown".
    const auto index = static_cast<unsigned>(mode);
    return index < blend_mode_count ? names[index] : "unknown";
}

// Several modes can share one platform mode: additive and both plus_lighter forms all become
// plusLighter, so the mapping cannot be reversed.
GXBlendMode gx_blend_mode(BlendMode mode) {
    using B = BlendMode;
    switch (mode) {
    case B::copy: return GXBlendMode::copy;
    case B::clear: return GXBlendMode::clear;
    case B::source_in: return GXBlendMode::sourceIn;
    case B::source_out: return GXBlendMode::sourceOut;
    case B::source_atop: return GXBlendMode::sourceAtop;
    case B::dest_over: return GXBlendMode::destinationOver;
    case B::dest_in: return GXBlendMode::destinationIn;
    case B::dest_out: return GXBlendMode::destinationOut;
    case B::dest_atop: return GXBlendMode::destinationAtop;
    case B::exclusive_or: return GXBlendMode::xorMode;
    case B::additive:
    case B::plus_lighter:
    case B::plus_lighter_ignore_alpha: return GXBlendMode::plusLighter;
    case B::plus_darker:
    case B::plus_darker_ignore_alpha: return GXBlendMode::plusDarker;
    case B::screen: return GXBlendMode::screen;
    case B::exclusion: return GXBlendMode::exclusion;
    case B::multiply: return GXBlendMode::multiply;
    case B::overlay: return GXBlendMode::overlay;
    case B::darken: return GXBlendMode::darken;
    case B::lighten: return GXBlendMode::lighten;
    case B::color_dodge: return GXBlendMode::colorDodge;
    case B::color_burn: return GXBlendMode::colorBurn;
    case B::soft_light: return GXBlendMode::softLight;
    case B::hard_light: return GXBlendMode::hardLight;
    case B::difference: return GXBlendMode::difference;
    case B::hue: return GXBlendMode::hue;
    case B::saturation: return GXBlendMode::saturation;
    case B::color: return GXBlendMode::color;
    case B::luminosity: return GXBlendMode::luminosity;
    // Reached by source_over and pass_through, and also by modes with no case above, such as
    // maximum, subtract_s and the clip modes, which are then drawn as normal.
    default: return GXBlendMode::normal;
    }
}

bool pdf_blend(BlendMode mode) {
    using B = BlendMode;
    // A mode added to the enum counts as not portable until it is listed here. Having a
    // GXBlendMode counterpart is not enough: copy and additive have one and still give false.
    switch (mode) {
    case B::source_over:
    case B::screen:
    case B::exclusion:
    case B::pass_through:
    case B::multiply:
    case B::overlay:
    case B::darken:
    case B::lighten:
    case B::color_dodge:
    case B::color_burn:
    case B::soft_light:
    case B::hard_light:
    case B::difference:
    case B::hue:
    case B::saturation:
    case B::color:
    case B::luminosity: return true;
    default: return false;
    }
}

bool ignore_alpha_blend(BlendMode mode) {
    return mode == BlendMode::plus_lighter_ignore_alpha || mode == BlendMode::plus_darker_ignore_alpha ||
           mode == BlendMode::subtract_s_ignore_alpha;
}

namespace {

// The clip and accumulation modes write the coverage itself, so every pixel counts.
bool clip_or_accumulation(uint8_t blend_mode) {
    // Relies on clip_copy to accum_copy being neighbours in the enum, values 19 to 23. A mode
    // declared between them would be treated as one of them.
    return blend_mode >= uint8_t(BlendMode::clip_copy) && blend_mode <= uint8_t(BlendMode::accum_copy);
}

} // namespace

bool may_discard_shape(uint8_t blend_mode) { return !clip_or_accumulation(blend_mode); }

bool may_discard_shape(uint8_t blend_mode, uint8_t rendering_mode) {
    // Up to aliased the shape alone decides; for higher rendering modes the stricter alpha rule
    // applies. For example, copy may discard outside the shape when aliased, but not in a higher
    // mode, because its zero-alpha pixels would still overwrite the destination.
    return rendering_mode <= RenderingMode::aliased ? may_discard_shape(blend_mode) : may_discard_alpha(blend_mode);
}

bool may_discard_alpha(uint8_t blend_mode) {
    if (clip_or_accumulation(blend_mode)) return false;
    using B = BlendMode;
    // The modes listed change the destination even where the source is fully transparent. With
    // zero source alpha, source_in and dest_in leave nothing behind, so skipping the draw would
    // keep old pixels that should vanish, whereas source_over leaves the destination as it was.
    switch (static_cast<BlendMode>(blend_mode)) {
    case B::copy:
    case B::clear:
    case B::source_in:
    case B::source_out:
    case B::dest_in:
    case B::dest_atop:
    case B::minimum:
    case B::sdf_minimum: return false;
    default: return true;
    }
}

bool may_discard_dest(BlendMode mode) {
    using B = BlendMode;
    switch (mode) {
    case B::source_in:
    case B::source_out:
    case B::source_atop:
    case B::dest_in:
    case B::dest_out:
    case B::minimum:
    case B::clip_intersect:
    case B::clip_intersect_inverse:
    case B::minimum_inverse:
    case B::sdf_minimum:
    case B::sdf_minimum_inverse: return false;
    default: return true;
    }
}

BlendMode blend_into_zero(BlendMode mode) {
    using B = BlendMode;
    const auto index = static_cast<uint8_t>(mode);
    // Must come before the switch, whose default would otherwise quietly answer clear for these
    // modes.
    if (clip_or_accumulation(index)) precondition_failure("no blend into zero for %s", blend_name(mode));
    // The separable and non-separable modes from multiply to plus_darker.
    if (index >= uint8_t(B::multiply) && index <= uint8_t(B::plus_darker)) return B::source_over;
    switch (mode) {
    case B::copy:
    case B::source_over:
    case B::source_out:
    case B::dest_over:
    case B::dest_atop:
    case B::exclusive_or:
    case B::additive:
    case B::screen:
    case B::linear_dodge:
    case B::exclusion:
    case B::maximum:
    case B::subtract_d:
    case B::pass_through:
    case B::lighten_source:
    case B::plus_lighter_ignore_alpha:
    case B::plus_darker_ignore_alpha:
    case B::sdf_maximum: return B::source_over;
    case B::subtract_s:
    case B::subtract_s_ignore_alpha: return mode;
    // Modes whose result is scaled by the destination's alpha end here. Source_in and source_atop
    // multiply the source by that alpha, so over a transparent destination nothing remains.
    default: return B::clear;
    }
}

} // namespace QX
