#include "gpu/vulkan/Programs.h"

namespace QX::Vulkan {

const std::string& program_prelude() {
    static const std::string text = R"(#version 450
layout(push_constant) uniform PassConstants {
    vec2 size;
    float tick;
    uint color_space;
} pass_constants;
layout(std430, set = 0, binding = 0) readonly buffer Parameters { uint words[]; } parameters;
layout(std430, set = 0, binding = 1) readonly buffer Segments { uint words[]; } segments;
layout(std430, set = 0, binding = 2) readonly buffer Extra { uint words[]; } extra;
layout(std430, set = 0, binding = 3) readonly buffer FillGlobals { uint words[]; } fill_globals;
layout(std430, set = 0, binding = 4) readonly buffer GradientTable { uint words[]; } gradient_table;
layout(std430, set = 0, binding = 5) readonly buffer CustomGlobals { uint words[]; } custom_globals;
layout(std430, set = 0, binding = 6) readonly buffer CustomArgs { uint words[]; } custom_args;
layout(std430, set = 0, binding = 7) readonly buffer CustomArrays { uint words[]; } custom_arrays;
layout(set = 0, binding = 8) uniform sampler2D textures[3];
layout(set = 0, binding = 11) uniform sampler2D noise_texture;
layout(std430, set = 0, binding = 12) readonly buffer Tables { uint words[]; } srgb_tables;
layout(set = 0, binding = 13) uniform sampler2D distance_texture;

float parameter(uint i) { return uintBitsToFloat(parameters.words[i]); }
vec2 parameter2(uint i) { return vec2(parameter(i), parameter(i + 1u)); }
// Four halves from two words.
vec4 parameter_half4(uint i) {
    return vec4(unpackHalf2x16(parameters.words[i]), unpackHalf2x16(parameters.words[i + 1u]));
}
)";
    return text;
}

namespace {

// The plane every fill paints: the parameter block starts with its two axes, its origin in
// normalised device coordinates (y up) and its depth; index k is the corner (k & 1, k >> 1).
const std::string& plane_vertex() {
    static const std::string text = program_prelude() + R"(
layout(location = 0) out vec2 plane_position;
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = parameter2(4u) + parameter2(0u) * uv.x + parameter2(2u) * uv.y;
    plane_position = uv;
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
)";
    return text;
}

constexpr uint32_t coverage_state(RenderState state) { return uint32_t(state >> 6) & 1023; }
constexpr uint32_t fill_bits(RenderState state) { return uint32_t(state >> fill_state_shift) & 0x3fff; }

} // namespace

std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device) {
    const uint8_t program = state & 63;
    // Paints whose coverage is read from an attachment or the stencil need the coverage
    // programs, which this device does not have yet: only whole-plane paints draw.
    if (coverage_state(state) != 0) return std::nullopt;
    switch (program) {
    case Program::accumulator_color:
        if (fill_bits(state) != 0) return std::nullopt;
        // The record: the plane (28 bytes), then the colour as four halves, premultiplied in
        // the pass's colour space.
        return ProgramSource{plane_vertex(), program_prelude() + R"(
layout(location = 0) out vec4 color;
void main() { color = parameter_half4(7u); }
)"};
    case Program::accumulator_gradient: {
        // Axial gradients of two colours, clamped at their ends and mixed in the pass's
        // encoding, with or without a midpoint's curve; stop tables, the other kinds and
        // edge modes, and mixing in another encoding have no program here yet.
        constexpr uint32_t key_midpoint = 1u << 10;
        if ((fill_bits(state) & ~key_midpoint) != 0) return std::nullopt;
        // The globals: the map from clip space to the gradient's canonical space (x along
        // it), three shape terms, then both colours as halves and the midpoint's exponent.
        return ProgramSource{plane_vertex(), program_prelude() + R"(
layout(location = 0) out vec4 color;
float term(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
vec4 half4_at(uint i) { return vec4(unpackHalf2x16(fill_globals.words[i]), unpackHalf2x16(fill_globals.words[i + 1u])); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    float t = clamp(clip.x * term(0u) + clip.y * term(2u) + term(4u), 0.0, 1.0);
    const float shape = unpackHalf2x16(fill_globals.words[13]).x;
    if (shape != 1.0) t = pow(t, shape);
    color = mix(half4_at(9u), half4_at(11u), t);
}
)"};
    }
    case Program::accumulator_image: {
        // The fill bits are the image's flags word: the affine kinds without clamping or
        // with it, optionally tinted, sampled as the texture slot's sampler says; colour
        // conversions, matrices, tone curves, filtering in the shader, alpha splatting and
        // dithering have no program here yet.
        const uint32_t flags = fill_bits(state);
        constexpr uint32_t kind_mask = 7, tinted = 1u << 10, opaque = 1u << 12;
        if ((flags & kind_mask) > 1 || (flags & ~(kind_mask | tinted | opaque)) != 0) return std::nullopt;
        // The image's globals: the flags word, the tint as four halves, then the map from
        // clip space to unit image coordinates (rows x, y and the offset) and the clamp
        // bounds.
        return ProgramSource{plane_vertex(), program_prelude() + R"(
layout(location = 0) out vec4 color;
const uint kind_mask = 7u, clamped_kind = 1u, tinted_flag = 1024u;
float term(uint i) { return uintBitsToFloat(fill_globals.words[3u + i]); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    const vec2 uv = clip.x * vec2(term(0u), term(1u)) + clip.y * vec2(term(2u), term(3u)) + vec2(term(4u), term(5u));
    const uint flags = fill_globals.words[0];
    vec4 c = texture(textures[0], uv);
    if ((flags & kind_mask) == clamped_kind) {
        const vec4 bounds = vec4(term(6u), term(7u), term(8u), term(9u));
        if (any(lessThan(uv, bounds.xy)) || any(greaterThan(uv, bounds.zw))) c = vec4(0.0);
    }
    if ((flags & tinted_flag) != 0u)
        c *= vec4(unpackHalf2x16(fill_globals.words[1]), unpackHalf2x16(fill_globals.words[2]));
    color = c;
}
)"};
    }
    case Program::accumulator_custom: {
        // The fill bits: how many texture slots the function reads; dithering and linear
        // colour have no program here yet.
        constexpr uint32_t texture_count_mask = 3;
        if ((fill_bits(state) & ~texture_count_mask) != 0) return std::nullopt;
        if (!function || !device.function_source().fragment) return std::nullopt;
        std::optional<std::string> fragment = device.function_source().fragment(*function);
        if (!fragment) return std::nullopt;
        return ProgramSource{plane_vertex(), std::move(*fragment)};
    }
    default: return std::nullopt;
    }
}

} // namespace QX::Vulkan
