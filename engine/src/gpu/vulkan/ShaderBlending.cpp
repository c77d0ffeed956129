#include "gpu/vulkan/ShaderBlending.h"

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
    if (mode == BlendMode::plus_lighter)
        return "vec4 blend_with_backdrop(vec4 s, vec4 d) { return min(s + d, vec4(1.0)); }\n";
    if (mode == BlendMode::plus_darker)
        // The darknesses (alpha less colour) of both add up under the summed alpha.
        return R"(vec4 blend_with_backdrop(vec4 s, vec4 d) {
    const float a = min(1.0, s.a + d.a);
    return vec4(clamp(vec3(a) - ((vec3(s.a) - s.rgb) + (vec3(d.a) - d.rgb)), vec3(0.0), vec3(a)), a);
}
)";
    std::string text = R"(float hard_light(float cs, float cb) {
    return cs <= 0.5 ? cb * 2.0 * cs : cb + (2.0 * cs - 1.0) - cb * (2.0 * cs - 1.0);
}
float soft_light(float cs, float cb) {
    if (cs <= 0.5) return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
    const float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(cb);
    return cb + (2.0 * cs - 1.0) * (d - cb);
}
float lum(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }
vec3 clip_color(vec3 c) {
    const float l = lum(c), n = min(c.r, min(c.g, c.b)), x = max(c.r, max(c.g, c.b));
    if (n < 0.0) c = l + (c - l) * l / (l - n);
    if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
float sat(vec3 c) { return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)); }
vec3 set_sat(vec3 c, float s) {
    const float n = min(c.r, min(c.g, c.b)), x = max(c.r, max(c.g, c.b));
    return x > n ? (c - n) * s / (x - n) : vec3(0.0);
}
)";
    if (const char* formula = separable_formula(mode))
        text += std::string("float blend_channel(float cs, float cb) { return ") + formula +
                "; }\nvec3 blended(vec3 s, vec3 b) {\n    return vec3(blend_channel(s.r, b.r), blend_channel(s.g, "
                "b.g), blend_channel(s.b, b.b));\n}\n";
    else text += std::string("vec3 blended(vec3 s, vec3 b) { return ") + hsl_formula(mode) + "; }\n";
    // The result over straight colours, weighted by both alphas; where either side is
    // transparent the other stays as it is.
    text += R"(vec4 blend_with_backdrop(vec4 s, vec4 d) {
    const vec3 cs = s.a > 0.0 ? clamp(s.rgb / s.a, 0.0, 1.0) : vec3(0.0);
    const vec3 cb = d.a > 0.0 ? clamp(d.rgb / d.a, 0.0, 1.0) : vec3(0.0);
    const vec3 c = (1.0 - d.a) * s.rgb + (1.0 - s.a) * d.rgb + s.a * d.a * clamp(blended(cs, cb), 0.0, 1.0);
    return vec4(c, s.a + d.a - s.a * d.a);
}
)";
    return text;
}

} // namespace QX::Vulkan
