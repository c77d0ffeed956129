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
layout(set = 0, binding = 14) uniform sampler2D coverage_texture;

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

// What the path programs share. The parameter block is the path's record: its transform
// (a, b, c, d, tx, ty) from the segment buffer's coordinates to pass pixels, the pass's
// pixels-to-normalised scale, the centre of the path's bounds (before the transform), the
// draw depth, the right edge of what the path covers in pass pixels, and the distance
// amount. The segment buffer of lines starts with the number of segments and a word of
// padding, then one point (two floats) per vertex; segment k runs from vertex k to vertex
// k + 1, and a vertex at infinity separates subpaths.
const std::string& path_prelude() {
    static const std::string text = program_prelude() + R"(
// The header's count, but never past the vertices the bound buffer holds.
uint segment_count() {
    const uint words = uint(segments.words.length());
    if (words < 6u) return 0u;
    return min(segments.words[0], (words - 2u) / 2u - 1u);
}
// Vertex v (from 0) in the buffer's coordinates.
vec2 raw_vertex(uint v) {
    return vec2(uintBitsToFloat(segments.words[2u + 2u * v]), uintBitsToFloat(segments.words[3u + 2u * v]));
}
vec2 to_pass(vec2 p) {
    return vec2(parameter(0u) * p.x + parameter(2u) * p.y + parameter(4u),
                parameter(1u) * p.x + parameter(3u) * p.y + parameter(5u));
}
// A vertex of the buffer, present (a finite point of one of its segments) or not.
bool path_vertex(uint v, out vec2 p) {
    if (v > segment_count()) return false;
    const vec2 raw = raw_vertex(v);
    if (any(isinf(raw)) || any(isnan(raw))) return false;
    p = to_pass(raw);
    return true;
}
vec2 path_centre() { return to_pass(parameter2(8u)); }
// Pass pixels (y down) to the clip space of the target.
vec4 pass_position(vec2 p) { return vec4(-1.0 + parameter(6u) * p.x, -1.0 + parameter(7u) * p.y, 0.0, 1.0); }
)";
    return text;
}

// Lines, 32 segments an instance: every vertex of the buffer; one that is no point of a
// segment goes to the centre of the path, so that its lines only mark more pixels as
// lying on an edge, which costs an exact computation there and nothing else.
const std::string& path_edges_vertex() {
    static const std::string text = path_prelude() + R"(
void main() {
    vec2 p;
    if (!path_vertex(uint(gl_InstanceIndex) * 32u + uint(gl_VertexIndex), p)) p = path_centre();
    gl_Position = pass_position(p);
}
)";
    return text;
}

// A fan of triangles from the centre of the path, 21 an instance: every triangle adds one
// turn of winding where it lies, signed by its orientation, so that the sum at a pixel's
// centre is the path's winding number there. A vertex that is no point of a segment goes
// to the centre, which leaves the triangles it is part of without area.
const std::string& path_interior_vertex() {
    static const std::string text = path_prelude() + R"(
void main() {
    vec2 p = path_centre();
    if (gl_VertexIndex != 0) {
        vec2 q;
        if (path_vertex(uint(gl_InstanceIndex) * 21u + uint(gl_VertexIndex) - 1u, q)) p = q;
    }
    gl_Position = pass_position(p);
}
)";
    return text;
}

// Adds the fan triangle's turn into the coverage target's green channel. A triangle of
// clockwise corners on the screen (y down) is front-facing for the pipeline; those add
// minus one.
const std::string& path_interior_fragment() {
    static const std::string text = program_prelude() + R"(
layout(location = 1) out vec4 coverage;
void main() { coverage = vec4(0.0, gl_FrontFacing ? -1.0 : 1.0, 0.0, 0.0); }
)";
    return text;
}

// One quad per segment, 13 an instance: the pixels of the rows the segment crosses, from
// its left end to the path's right edge, each pixel a margin wider so that every pixel the
// segment touches has its centre inside. A segment with an end missing has no quad.
const std::string& path_exterior_vertex() {
    static const std::string text = path_prelude() + R"(
layout(location = 0) flat out vec4 segment;
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const uint k = uint(gl_InstanceIndex) * 13u + (uint(gl_VertexIndex) >> 2);
    vec2 a, b;
    if (k >= segment_count() || !path_vertex(k, a) || !path_vertex(k + 1u, b) || a.y == b.y) {
        segment = vec4(0.0);
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
        return;
    }
    segment = vec4(a, b);
    const float right = min(max(parameter(11u), max(a.x, b.x)), pass_constants.size.x) + 1.0;
    const vec2 low = vec2(min(a.x, b.x) - 1.0, min(a.y, b.y) - 1.0);
    const vec2 high = vec2(max(right, low.x + 1.0), max(a.y, b.y) + 1.0);
    gl_Position = pass_position(mix(low, high, vec2(float(corner & 1u), float(corner >> 1))));
}
)";
    return text;
}

// The exact share of the pixel that lies right of the segment within the rows it spans,
// signed by its direction (upwards adds, as the fan's turns do): summed over a closed path
// it is the area-weighted winding of the pixel.
const std::string& path_exterior_fragment() {
    static const std::string text = program_prelude() + R"(
layout(location = 0) flat in vec4 segment;
layout(location = 1) out vec4 coverage;
void main() {
    const vec2 pixel = floor(gl_FragCoord.xy);
    vec2 a = segment.xy, b = segment.zw;
    const float direction = a.y > b.y ? 1.0 : -1.0;
    if (a.y > b.y) { const vec2 t = a; a = b; b = t; }
    // The part of the segment within the pixel's row.
    const float y0 = max(a.y, pixel.y), y1 = min(b.y, pixel.y + 1.0);
    float area = 0.0;
    if (y1 > y0) {
        const float dxdy = (b.x - a.x) / (b.y - a.y);
        const vec2 p = vec2(a.x + (y0 - a.y) * dxdy, y0), q = vec2(a.x + (y1 - a.y) * dxdy, y1);
        // The share right of x is linear in x between the pixel's sides: split the part
        // where it crosses them and take each piece's middle.
        float t[4] = float[4](0.0, 0.0, 0.0, 1.0);
        if (q.x != p.x) {
            const float s0 = clamp((pixel.x - p.x) / (q.x - p.x), 0.0, 1.0);
            const float s1 = clamp((pixel.x + 1.0 - p.x) / (q.x - p.x), 0.0, 1.0);
            t[1] = min(s0, s1);
            t[2] = max(s0, s1);
        }
        for (int i = 0; i < 3; ++i) {
            const float x = mix(p.x, q.x, (t[i] + t[i + 1]) * 0.5);
            area += (t[i + 1] - t[i]) * (y1 - y0) * clamp(pixel.x + 1.0 - x, 0.0, 1.0);
        }
    }
    coverage = vec4(0.0, direction * area, 0.0, 0.0);
}
)";
    return text;
}

// The paints through the path's coverage: the winding added up in the coverage target's
// green channel becomes the share of the pixel the path covers, by the non-zero rule or
// (coverage state bit 4) the even-odd one, times the clip mask in red when the state has
// clip coverage.
std::string coverage_paint_prelude(RenderState state) {
    std::string text = program_prelude();
    text += "const bool even_odd = " + std::string(coverage_state(state) & 16 ? "true" : "false") + ";\n";
    text += "const bool clipped = " + std::string(state & fill_flag_bit ? "true" : "false") + ";\n";
    text += R"(
float path_coverage(vec4 target) {
    const float w = abs(target.g);
    if (!even_odd) return min(w, 1.0);
    const float m = mod(w, 2.0);
    return m > 1.0 ? 2.0 - m : m;
}
float painted_coverage() {
    const vec4 target = texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0);
    float c = path_coverage(target);
    if (clipped) c *= target.r;
    return c;
}
)";
    return text;
}

// The alpha effects' quad: their globals (in the fill globals) start with the plane of the
// draw bounds, then the map from normalised device coordinates (y up) to the source
// texture's pixels, the source rectangle's corners, and the effect's values.
const std::string& alpha_effect_vertex() {
    static const std::string text = program_prelude() + R"(
layout(location = 0) out vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = vec2(global(4u), global(5u)) + vec2(global(0u), global(1u)) * uv.x + vec2(global(2u), global(3u)) * uv.y;
    source_position = vec2(global(7u), global(8u)) * p.x + vec2(global(9u), global(10u)) * p.y + vec2(global(11u), global(12u));
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
)";
    return text;
}

// A threshold: the effect's colour where the source's component, scaled and biased into
// the range, lies within [0, 1] (or above 0 for one-sided ones), its edges antialiased
// over about one pixel by how fast the value changes there: to the other pixel of its
// 2 x 2 block across and down (a block at the pass's last odd row or column pairs with
// itself). The partners are sampled here rather than taken from derivatives, which a GPU
// may compute across the quad's two triangles differently. Transparent elsewhere; the
// source reads transparent outside its rectangle.
// With clip coverage the colour is multiplied by the clip mask in the coverage target's
// red; a draw of a layer pass goes into the layer target.
std::string alpha_threshold_fragment(uint32_t component, bool one_sided, bool clipped, bool layer) {
    return program_prelude() + "const int component = " + std::to_string(component) +
           ";\nconst bool one_sided = " + (one_sided ? "true" : "false") +
           ";\nconst bool clipped = " + (clipped ? "true" : "false") + ";\nlayout(location = " + (layer ? "2" : "0") +
           R"() out vec4 color;
layout(location = 0) in vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
float value_at(vec2 position) {
    const vec2 low = vec2(global(13u), global(14u)), high = vec2(global(15u), global(16u));
    if (any(lessThan(position, low)) || any(greaterThan(position, high))) return global(18u);
    const vec4 texel = texture(textures[0], position / vec2(textureSize(textures[0], 0)));
    return texel[component] * global(17u) + global(18u);
}
void main() {
    const vec4 paint = vec4(unpackHalf2x16(fill_globals.words[19]), unpackHalf2x16(fill_globals.words[20]));
    // A two-sided range with nothing inside it keeps nothing.
    const float scale = global(17u);
    if (!one_sided && (isinf(scale) || isnan(scale))) {
        color = vec4(0.0);
        return;
    }
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    const ivec2 size = ivec2(pass_constants.size);
    const float across = (pixel.x & 1) == 0 ? (pixel.x + 1 < size.x ? 1.0 : 0.0) : -1.0;
    const float down = (pixel.y & 1) == 0 ? (pixel.y + 1 < size.y ? 1.0 : 0.0) : -1.0;
    // One pixel of the pass across and down, in the source: the map's columns over the
    // normalised device coordinates of a pixel (y up there).
    const vec2 step_x = vec2(global(7u), global(8u)) * (2.0 / pass_constants.size.x);
    const vec2 step_y = vec2(global(9u), global(10u)) * (-2.0 / pass_constants.size.y);
    const float v = value_at(source_position);
    const float w = max(abs(v - value_at(source_position + across * step_x)) +
                            abs(v - value_at(source_position + down * step_y)),
                        0.0001);
    float c = clamp(0.5 + v / w, 0.0, 1.0);
    if (!one_sided) c *= 1.0 - clamp(0.5 + (v - 1.0) / w, 0.0, 1.0);
    if (clipped) c *= texelFetch(coverage_texture, pixel, 0).r;
    color = paint * c;
}
)";
}

// Painting over filled coverage (code 1) in a pass with a coverage target, not into its
// layer target: other codes (distances) have no program here yet.
bool paints_filled_coverage(RenderState state, uint32_t targets) {
    constexpr uint32_t filled = 1, code_mask = 15;
    return (targets & PassTarget::coverage) && (coverage_state(state) & code_mask) == filled &&
           (coverage_state(state) & ~uint32_t(16 | code_mask)) == 0 && !(state & second_pass_kind_bit);
}

} // namespace

std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device,
                                            uint32_t targets) {
    const uint8_t program = state_program(state);
    // The path programs' variant: 1 for a buffer of lines.
    constexpr uint32_t line_buffer = 1;
    const bool lines_only = state_coverage(state) == line_buffer;
    // The path programs add into the coverage target, over buffers of lines; buffers of
    // curves have no programs here yet.
    switch (program) {
    case Program::path_edges:
        if (!lines_only || !(targets & PassTarget::coverage)) return std::nullopt;
        return ProgramSource{path_edges_vertex(), {}};
    case Program::path_interior:
        if (!lines_only || !(targets & PassTarget::coverage)) return std::nullopt;
        return ProgramSource{path_interior_vertex(), path_interior_fragment()};
    case Program::path_exterior:
        if (!lines_only || !(targets & PassTarget::coverage)) return std::nullopt;
        return ProgramSource{path_exterior_vertex(), path_exterior_fragment()};
    case Program::accumulator_coverage: {
        if (!paints_filled_coverage(state, targets)) return std::nullopt;
        // The clip modes put the coverage (or what it leaves uncovered) into the clip mask
        // in red; the others keep it in green for the pass's later draws. Either way the
        // winding added up in green is used.
        const uint8_t blend = uint8_t((state >> blend_mode_shift) & blend_mode_mask);
        const bool clip = blend >= 19 && blend <= 22, inverse = blend == 21 || blend == 22;
        // The record: the plane (28 bytes), then the alpha as a half.
        return ProgramSource{plane_vertex(), coverage_paint_prelude(state) +
                                                 "const bool clip_mode = " + (clip ? "true" : "false") +
                                                 ", inverse = " + (inverse ? "true" : "false") + R"(;
layout(location = 1) out vec4 coverage;
void main() {
    const float c = painted_coverage() * unpackHalf2x16(parameters.words[7]).x;
    coverage = clip_mode ? vec4(inverse ? 1.0 - c : c, 0.0, 0.0, 0.0) : vec4(0.0, c, 0.0, 0.0);
}
)"};
    }
    case Program::accumulator_color:
        if (state_fill(state) != 0) return std::nullopt;
        if (coverage_state(state) != 0) {
            if (!paints_filled_coverage(state, targets)) return std::nullopt;
            // The colour times the coverage; the green channel starts again from nothing
            // for the next path.
            return ProgramSource{plane_vertex(), coverage_paint_prelude(state) + R"(
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 coverage;
void main() {
    color = parameter_half4(7u) * painted_coverage();
    coverage = vec4(0.0);
}
)"};
        }
        break;
    case Program::alpha_effect: {
        // The variant: the component, then the kind of effect. Thresholds; the gradients
        // and glass effects have no program here yet. Clip coverage needs the pass's
        // coverage target, a layer pass's draw its layer target.
        const uint32_t variant = coverage_state(state), kind = (variant >> 2) & 7;
        constexpr uint32_t threshold = 0, one_sided_threshold = 1;
        const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
        if ((kind != threshold && kind != one_sided_threshold) || (variant >> 5) != 0 || state_fill(state) != 0 ||
            (clipped && !(targets & PassTarget::coverage)) || (layer && !(targets & PassTarget::layer)))
            return std::nullopt;
        return ProgramSource{alpha_effect_vertex(),
                             alpha_threshold_fragment(variant & 3, kind == one_sided_threshold, clipped, layer)};
    }
    default: break;
    }
    // The other paints draw whole planes only, into passes without a coverage target
    // (whose green channel they would leave undefined).
    if (coverage_state(state) != 0 || (targets & PassTarget::coverage)) return std::nullopt;
    switch (program) {
    case Program::accumulator_color:
        if (state_fill(state) != 0) return std::nullopt;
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
        if ((state_fill(state) & ~key_midpoint) != 0) return std::nullopt;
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
        const uint32_t flags = state_fill(state);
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
        if ((state_fill(state) & ~texture_count_mask) != 0) return std::nullopt;
        if (!function || !device.function_source().fragment) return std::nullopt;
        if (auto spirv = device.function_source().spirv ? device.function_source().spirv(*function) : std::nullopt)
            return ProgramSource{plane_vertex(), {}, std::move(spirv)};
        std::optional<std::string> fragment = device.function_source().fragment(*function);
        if (!fragment) return std::nullopt;
        return ProgramSource{plane_vertex(), std::move(*fragment)};
    }
    default: return std::nullopt;
    }
}

} // namespace QX::Vulkan
