/*
 * Picks the GLSL that blends a mode in the fragment program, and tells which modes and draws need
 * it. Two tables map a mode to a formula text or to null; blends_with_backdrop accepts a mode
 * found in either, and the two plus modes, which have modules of their own. reads_backdrop_texture
 * applies that test to a draw's state, and backdrop_blend_functions writes the formula as a macro
 * ahead of the shared module.
 */
#include "gpu/vulkan/ShaderBlending.h"

#include "gpu/vulkan/glsl/Modules.h"

#include "base/BlendMode.h"

namespace QX::Vulkan {

namespace {

// The formula of B(source, backdrop) on straight colours for a separable mode; none for the
// others.
const char* separable_formula(BlendMode mode) {
    switch (mode) {
    case BlendMode::multiply: return "cs * cb";
    case BlendMode::overlay: return "hard_light(cb, cs)";
    case BlendMode::darken: return "min(cs, cb)";
    case BlendMode::lighten: return "max(cs, cb)";
    // The backdrop is tested first, so 0 stays 0 even under a full source; the second test keeps
    // the divisor above 0. With cs 0.5 and cb 0.25 the result is 0.25 / 0.5 = 0.5.
    case BlendMode::color_dodge: return "cb <= 0.0 ? 0.0 : (cs >= 1.0 ? 1.0 : min(1.0, cb / (1.0 - cs)))";
    case BlendMode::color_burn: return "cb >= 1.0 ? 1.0 : (cs <= 0.0 ? 0.0 : 1.0 - min(1.0, (1.0 - cb) / cs))";
    case BlendMode::hard_light: return "hard_light(cs, cb)";
    case BlendMode::soft_light: return "soft_light(cs, cb)";
    case BlendMode::difference: return "abs(cs - cb)";
    default: return nullptr;
    }
}

// The formula of the colour of a non-separable mode from straight colours s and b.
const char* hsl_formula(BlendMode mode) {
    switch (mode) {
    case BlendMode::hue: return "set_lum(set_sat(s, sat(b)), lum(b))";
    case BlendMode::saturation: return "set_lum(set_sat(b, sat(s)), lum(b))";
    case BlendMode::color: return "set_lum(s, lum(b))";
    case BlendMode::luminosity: return "set_lum(b, lum(s))";
    default: return nullptr;
    }
}

} // namespace

bool blends_with_backdrop(uint8_t blend_mode) {
    const auto mode = BlendMode(blend_mode);
    if (blend_mode < uint8_t(BlendMode::multiply)) return false;
    return separable_formula(mode) || hsl_formula(mode) || mode == BlendMode::plus_lighter ||
           mode == BlendMode::plus_darker;
}

bool reads_backdrop_texture(RenderState state) {
    // The coverage state's ten bits: none for a plane.
    constexpr RenderState coverage_state_mask = 1023;
    const auto blend = uint8_t((state >> blend_mode_shift) & blend_mode_mask);
    return state_program(state) == Program::accumulator_image &&
           ((state >> coverage_state_shift) & coverage_state_mask) == 0 && blends_with_backdrop(blend);
}

std::string backdrop_blend_functions(uint8_t blend_mode) {
    const auto mode = BlendMode(blend_mode);
    if (mode == BlendMode::plus_lighter) return std::string(Glsl::blend_plus_lighter);
    if (mode == BlendMode::plus_darker) return std::string(Glsl::blend_plus_darker);
    const char* separable = separable_formula(mode);
    // The mode must be one blends_with_backdrop accepts: for any other both tables give null,
    // which cannot be appended to a string.
    return std::string("#define QX_SEPARABLE_BLEND ") + (separable ? "1" : "0") + "\n#define QX_BLEND_FORMULA " +
           (separable ? separable : hsl_formula(mode)) + "\n" + std::string(Glsl::blend_modes);
}

} // namespace QX::Vulkan
