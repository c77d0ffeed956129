#include "gpu/vulkan/Programs.h"

#include "gpu/vulkan/ShaderBlending.h"

#include "gpu/DrawFormats.h"

#include "color/ColorSpace.h"
#include "gpu/vulkan/StrokePrograms.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace QX::Vulkan {

const std::string& program_prelude() {
    static const std::string text = "#version 450\n" + glsl_format_defines() + R"(
layout(push_constant) uniform PassConstants {
    vec2 size;
    float tick;
    uint color_space;
} pass_constants;
layout(std430, set = 0, binding = QX_BINDING_PARAMETERS) readonly buffer Parameters { uint words[]; } parameters;
layout(std430, set = 0, binding = QX_BINDING_SEGMENTS) readonly buffer Segments { uint words[]; } segments;
layout(std430, set = 0, binding = QX_BINDING_EXTRA) readonly buffer Extra { uint words[]; } extra;
layout(std430, set = 0, binding = QX_BINDING_FILL_GLOBALS) readonly buffer FillGlobals { uint words[]; } fill_globals;
layout(std430, set = 0, binding = QX_BINDING_GRADIENT) readonly buffer GradientTable { uint words[]; } gradient_table;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_GLOBALS) readonly buffer CustomGlobals { uint words[]; } custom_globals;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_ARGS) readonly buffer CustomArgs { uint words[]; } custom_args;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_ARRAYS) readonly buffer CustomArrays { uint words[]; } custom_arrays;
layout(set = 0, binding = QX_BINDING_TEXTURES) uniform sampler2D textures[QX_BINDING_TEXTURE_SLOTS];
layout(set = 0, binding = QX_BINDING_NOISE) uniform sampler2D noise_texture;
layout(std430, set = 0, binding = QX_BINDING_TABLES) readonly buffer Tables { uint words[]; } srgb_tables;
layout(set = 0, binding = QX_BINDING_DISTANCE) uniform sampler2D distance_texture;
layout(set = 0, binding = QX_BINDING_COVERAGE) uniform sampler2D coverage_texture;
layout(set = 0, binding = QX_BINDING_TARGET_COPY) uniform sampler2D target_copy_texture;

float parameter(uint i) { return uintBitsToFloat(parameters.words[i]); }
vec2 parameter2(uint i) { return vec2(parameter(i), parameter(i + 1u)); }
// A draw's depth as the position's z: the depth its globals give, kept inside the range
// the GPU clips to, so that a pass of more draws than the range holds still draws them
// all.
float draw_depth(float depth) { return clamp(depth, 0.0, 1.0); }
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
    gl_Position = vec4(p.x, -p.y, draw_depth(parameter(6u)), 1.0);
}
)";
    return text;
}

constexpr uint32_t coverage_state(RenderState state) { return uint32_t(state >> 6) & 1023; }

// Linear light into the curves of the transfer functions, keeping the sign: PQ, HLG and a
// power curve given as its exponent, the slope below its threshold and the threshold.
const std::string& curve_encodings() {
    static const std::string text = R"(
float with_sign(float magnitude, float x) { return x < 0.0 ? -magnitude : magnitude; }
float pq_encode(float x) {
    const float y = pow(abs(x) * 0.0203, 0.159302);
    return with_sign(pow((0.835938 + 18.8516 * y) / (1.0 + 18.6875 * y), 78.8438), x);
}
float hlg_channel(float s) {
    const float m = abs(s);
    return with_sign(m <= 0.0833333 ? sqrt(3.0 * m) : 0.17883277 * log(12.0 * m - 0.28466892) + 0.55991073, s);
}
vec3 hlg_encode(vec3 v) {
    const float y = 0.13135 * v.r + 0.339 * v.g + 0.02965 * v.b + 0.5 * max(v.r, max(v.g, v.b));
    const float gain = (y < 0.0 ? -1.0 : 1.0) * pow(max(abs(y), 0.0001), -1.0 / 6.0) * 0.2647972;
    const vec3 s = v * gain;
    return vec3(hlg_channel(s.r), hlg_channel(s.g), hlg_channel(s.b));
}
float power_encode(float x, vec3 p) {
    const float m = abs(x);
    return with_sign(m >= p.z ? pow(m, p.x) : m * p.y, x);
}
)";
    return text;
}

// A premultiplied colour from one colour space into another, by the conversion record in
// the fill globals (ColorConversionRecord): the source's transfer undone, the primaries
// changed through one or two matrices with the tone curve between them, the destination's
// transfer applied, each on the colour divided by its alpha. The curves follow the
// processor's formulas.
const std::string& color_conversion_functions() {
    static const std::string text = curve_encodings() + R"(
float conversion_word(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
float srgb_decode(float x) {
    const float m = abs(x);
    return with_sign(m <= 0.04045 ? m * 0.07739938 : pow(m * 0.94786733 + 0.0521327, 2.4), x);
}
float srgb_encode(float x) {
    const float m = abs(x);
    return with_sign(m <= 0.0031308 ? 12.92 * m : 1.055 * pow(m, 0.41667) - 0.055, x);
}
vec3 power_curve(vec3 v, uint at) {
    const vec3 p = vec3(conversion_word(at), conversion_word(at + 1u), conversion_word(at + 2u));
    return vec3(power_encode(v.r, p), power_encode(v.g, p), power_encode(v.b, p));
}
float pq_decode(float x) {
    const float p = pow(abs(x), 0.0126833);
    const float y = max(p - 0.835938, 0.0) / (18.8516 - 18.6875 * p);
    return with_sign(pow(y, 6.27739) * 49.261086, x);
}
float hlg_scene(float e) {
    const float m = abs(e);
    return with_sign(m <= 0.5 ? 4.0 * m * m : exp((m - 0.55991073) / 0.17883277) + 0.28466892, e);
}
vec3 hlg_decode(vec3 v) {
    const vec3 s = vec3(hlg_scene(v.r), hlg_scene(v.g), hlg_scene(v.b));
    const float y = 0.010945833 * s.r + 0.02825 * s.g + 0.0024708335 * s.b + 0.041666668 * max(s.r, max(s.g, s.b));
    const float gain = (y < 0.0 ? -1.0 : 1.0) * pow(max(abs(y), 0.0001), 0.2) * (1.0 / 12.0) * 4.9261084;
    return s * gain;
}
vec3 conversion_matrix(uint at, vec3 v) {
    const vec3 c0 = vec3(conversion_word(at), conversion_word(at + 1u), conversion_word(at + 2u));
    const vec3 c1 = vec3(conversion_word(at + 3u), conversion_word(at + 4u), conversion_word(at + 5u));
    const vec3 c2 = vec3(conversion_word(at + 6u), conversion_word(at + 7u), conversion_word(at + 8u));
    return c0 * v.r + c1 * v.g + c2 * v.b;
}
const uint srgb_curve = 1u, power_curve_type = 2u, pq_curve = 3u, hlg_curve = 4u;
const uint transfer_mask = 7u, destination_transfer_shift = 3u, first_matrix_flag = 64u, second_matrix_flag = 128u;
const uint tone_map_flag = 256u;
const uint decode_word = 1u, encode_word = 4u, first_matrix_word = 7u, second_matrix_word = 16u, tone_word = 25u;
float tone_term(uint i) { return conversion_word(tone_word + i); }
// The gain the largest channel's curve gives, applied to all three: below 1 a straight
// knee, up to the source's headroom a quadratic Bezier, beyond it a straight tail, bent by
// the exponent towards the destination's headroom.
vec3 tone_map(vec3 v) {
    const float source_headroom = tone_term(0u), destination_headroom = tone_term(1u);
    const float l = max(v.r, max(v.g, max(v.b, 0.001)));
    float y;
    if (l < 1.0) {
        y = tone_term(2u) * l;
    } else if (l > source_headroom) {
        y = tone_term(3u) + tone_term(4u) * l;
    } else {
        const float d = tone_term(6u);
        const float u = sqrt(max(d * l + tone_term(7u), 0.0)) / d + tone_term(8u);
        y = tone_term(9u) + u * tone_term(10u) + u * u * tone_term(11u);
    }
    const float mapped = destination_headroom * pow(y / destination_headroom, tone_term(5u));
    return v * clamp(mapped / l, 0.0, 1.0);
}
vec3 convert_rgb(vec3 v) {
    const uint flags = fill_globals.words[0];
    const uint from = flags & transfer_mask, to = (flags >> destination_transfer_shift) & transfer_mask;
    if (from == srgb_curve) v = vec3(srgb_decode(v.r), srgb_decode(v.g), srgb_decode(v.b));
    else if (from == power_curve_type) v = power_curve(v, decode_word);
    else if (from == pq_curve) v = vec3(pq_decode(v.r), pq_decode(v.g), pq_decode(v.b));
    else if (from == hlg_curve) v = hlg_decode(v);
    if ((flags & first_matrix_flag) != 0u) v = conversion_matrix(first_matrix_word, v);
    if ((flags & tone_map_flag) != 0u) v = tone_map(v);
    if ((flags & second_matrix_flag) != 0u) v = conversion_matrix(second_matrix_word, v);
    if (to == srgb_curve) v = vec3(srgb_encode(v.r), srgb_encode(v.g), srgb_encode(v.b));
    else if (to == power_curve_type) v = power_curve(v, encode_word);
    else if (to == pq_curve) v = vec3(pq_encode(v.r), pq_encode(v.g), pq_encode(v.b));
    else if (to == hlg_curve) v = hlg_encode(v);
    return v;
}
vec4 convert_color(vec4 c) {
    if (c.a <= 0.0) return vec4(0.0);
    return vec4(convert_rgb(c.rgb / c.a) * c.a, c.a);
}
)";
    return text;
}

// OKLab (lightness, a, b) into linear light: the cube of the LMS cone responses, then the
// matrix into the linear sRGB primaries, with the processor's coefficients.
const std::string& oklab_to_linear_function() {
    static const std::string text = R"(
vec3 oklab_to_linear(vec3 v) {
    const vec3 k = vec3(v.r + 0.3963377774 * v.g + 0.2158037573 * v.b, v.r - 0.1055613458 * v.g - 0.0638541728 * v.b,
                        v.r - 0.0894841775 * v.g - 1.2914855480 * v.b);
    const vec3 lms = k * k * k;
    return vec3(4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
                -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
                -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
}
)";
    return text;
}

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
vec4 pass_position(vec2 p) {
    return vec4(-1.0 + parameter(6u) * p.x, -1.0 + parameter(7u) * p.y, draw_depth(parameter(10u)), 1.0);
}
// The programs of one quad per segment, 13 an instance: the ends of the segment of the
// quad this vertex is a corner of; false when it has none (an end missing or past the
// count). Such a quad goes outside the target, where it draws nothing.
bool quad_segment(out vec2 a, out vec2 b) {
    const uint k = uint(gl_InstanceIndex) * 13u + (uint(gl_VertexIndex) >> 2);
    return k < segment_count() && path_vertex(k, a) && path_vertex(k + 1u, b);
}
const vec4 no_quad = vec4(-2.0, -2.0, 0.0, 1.0);
// The corner of the quad from low to high that this vertex is.
vec4 quad_corner(vec2 low, vec2 high) {
    const uint corner = uint(gl_VertexIndex) & 3u;
    return pass_position(mix(low, high, vec2(float(corner & 1u), float(corner >> 1))));
}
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
    vec2 a, b;
    if (!quad_segment(a, b) || a.y == b.y) {
        segment = vec4(0.0);
        gl_Position = no_quad;
        return;
    }
    segment = vec4(a, b);
    const float right = min(max(parameter(11u), max(a.x, b.x)), pass_constants.size.x) + 1.0;
    const vec2 low = vec2(min(a.x, b.x) - 1.0, min(a.y, b.y) - 1.0);
    gl_Position = quad_corner(low, vec2(max(right, low.x + 1.0), max(a.y, b.y) + 1.0));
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

// The distance ramps' first draw, one quad per segment, 13 an instance: the pixels within
// the distance amount of the segment (and a pixel's margin). The amount in the record is
// in the buffer's coordinates; the transform's scale takes it to pass pixels.
const std::string& path_distance_vertex() {
    static const std::string text = path_prelude() + R"(
layout(location = 0) flat out vec4 segment;
layout(location = 1) flat out float amount;
void main() {
    amount = parameter(12u) * 0.5 * (length(parameter2(0u)) + length(parameter2(2u)));
    vec2 a, b;
    if (!quad_segment(a, b) || !(amount > 0.0)) {
        segment = vec4(0.0);
        gl_Position = no_quad;
        return;
    }
    segment = vec4(a, b);
    gl_Position = quad_corner(min(a, b) - vec2(amount + 1.0), max(a, b) + vec2(amount + 1.0));
}
)";
    return text;
}

// How near the pixel's centre lies to the segment, 1 on it falling to 0 at the distance
// amount, into the coverage target's green channel, where the maximum over the segments
// is kept: the nearness to the path's edge. The interior fan then adds the winding at the
// centre, a whole number, so the paint over the ramps reads the winding as the whole part
// and the nearness as the fraction; the nearness stays below 1 for that.
const std::string& path_distance_fragment() {
    static const std::string text = program_prelude() + R"(
layout(location = 0) flat in vec4 segment;
layout(location = 1) flat in float amount;
layout(location = 1) out vec4 coverage;
void main() {
    const vec2 p = gl_FragCoord.xy;
    const vec2 a = segment.xy, d = segment.zw - segment.xy;
    const float length2 = dot(d, d);
    const float s = length2 > 0.0 ? clamp(dot(p - a, d) / length2, 0.0, 1.0) : 0.0;
    const float distance = length(p - (a + s * d));
    coverage = vec4(0.0, clamp(1.0 - distance / amount, 0.0, 0.99), 0.0, 0.0);
}
)";
    return text;
}

// The paints through the path's coverage. The coverage code says what the green channel of
// the coverage target holds: for code 1 the winding added up with exact shares at the
// edges, which becomes the share of the pixel the path covers by the non-zero rule or
// (coverage state bit 4) the even-odd one; for the distance codes (2 inner, 6 outer, 10
// both ways) the winding at the pixel's centre plus, in its fraction, how near the pixel
// lies to the path's edge (see path_distance_fragment), which becomes the ramp over the
// distance amount inwards, outwards or both ways. With clip coverage the result is
// multiplied by the clip mask in red.
std::string coverage_paint_prelude(RenderState state) {
    std::string text = program_prelude();
    text += "const bool even_odd = " + std::string(coverage_state(state) & CoverageCode::even_odd ? "true" : "false") +
            ";\n";
    text += "const bool clipped = " + std::string(state & fill_flag_bit ? "true" : "false") + ";\n";
    text += "const uint coverage_code = " + std::to_string(coverage_state(state) & CoverageCode::mask) + "u;\n";
    text += R"(
float path_coverage(vec4 target) {
    if (coverage_code == QX_COVERAGE_FILLED) {
        const float w = abs(target.g);
        if (!even_odd) return min(w, 1.0);
        const float m = mod(w, 2.0);
        return m > 1.0 ? 2.0 - m : m;
    }
    const float winding = floor(target.g);
    const float near = target.g - winding;
    const bool inside = even_odd ? mod(abs(winding), 2.0) == 1.0 : winding != 0.0;
    if (coverage_code == QX_COVERAGE_INNER_DISTANCE) return inside ? 1.0 - near : 0.0;
    if (coverage_code == QX_COVERAGE_OUTER_DISTANCE) return inside ? 1.0 : near;
    return inside ? 1.0 - 0.5 * near : 0.5 * near;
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

// The key of a fill state; none for bits no gradient sets.
std::optional<GradientKey> gradient_key(uint32_t fill) { return GradientKey::decode(fill); }

// GLSL of a gradient: gradient_parameter(canonical) gives the parameter at a point of the
// gradient's canonical space from the geometry terms (geometry_term(0-2): the globals' p0,
// p1, p2), or a negative infinity where the gradient paints nothing; gradient_color(t)
// the premultiplied colour there, from the two colours (color_word(0-3), then the shape
// and last index in color_word(4)) or the stop table in the gradient buffer. The caller
// defines geometry_term and color_word.
std::string gradient_functions(const GradientKey& key) {
    std::string text =
        "const uint gradient_kind = " + std::to_string(int(key.kind)) +
        "u, gradient_edge = " + std::to_string(int(key.edge)) + "u, gradient_form = " + std::to_string(int(key.form)) +
        "u;\nconst bool gradient_smooth = " + (key.smooth ? "true" : "false") +
        ", gradient_midpoint = " + (key.midpoint ? "true" : "false") +
        ";\nconst bool mixed_in_other_encoding = " + (key.other_encoding ? "true" : "false") +
        ", mixed_opaque = " + (key.opaque ? "true" : "false") + ", mixed_in_oklab = " + (key.oklab ? "true" : "false") +
        ", mixed_straight = " + (key.straight ? "true" : "false") + ";\n";
    // The kinds, edge modes and forms by name.
    text += "const uint kind_axial = QX_GRADIENT_AXIAL, kind_radial = QX_GRADIENT_RADIAL, "
            "kind_conic = QX_GRADIENT_CONIC, kind_alpha = QX_GRADIENT_ALPHA;\n"
            "const uint edge_repeat = QX_GRADIENT_REPEAT, edge_mirror = QX_GRADIENT_MIRROR, "
            "edge_unclamped = QX_GRADIENT_UNCLAMPED;\n";
    // The pass's transfer functions by id, with the power curves' encode terms (exponent,
    // slope, threshold).
    text += "const uint pq_transfer_id = 2u, hlg_transfer_id = 3u, first_power_transfer_id = 4u;\n"
            "const vec3 power_encodings[5] = vec3[5](";
    for (uint8_t id = 4; id <= 8; ++id) {
        const ColorSpace::PowerParams p = power_encode_params(id);
        char term[96];
        std::snprintf(term, sizeof term, "%svec3(%.9g, %.9g, %.9g)", id == 4 ? "" : ", ", double(p.exponent),
                      double(p.slope), double(p.threshold));
        text += term;
    }
    text += ");\n";
    text += R"(const float no_parameter = -1.0 / 0.0;
float float_word(uint w) { return uintBitsToFloat(w); }
// The parameter along the gradient at a point of its canonical space.
float gradient_parameter(vec2 p) {
    if (gradient_kind == kind_axial || gradient_kind == kind_alpha) return p.x;
    if (gradient_kind == kind_radial) return length(p) * geometry_term(0u) + geometry_term(1u);
    if (gradient_kind == kind_conic) {
        // The turn from the start angle, measured anticlockwise.
        const float turn = atan(p.y, p.x) / 6.283185307179586 + geometry_term(0u);
        return turn - floor(turn);
    }
    // Two circles: the space puts the focus (where the cone's radius is 0) at the origin
    // and the second centre on the x axis, scaled so that the circle through a point has
    // the parameter fr + s (1 - fr) for a root s of the quadratic, with s >= 0 where the
    // radius is not negative. The later circle (the larger parameter) paints over the
    // earlier; a gradient made with its ends swapped (p2 = 1) is read backwards.
    const float fr = geometry_term(0u), r = geometry_term(1u);
    const bool swapped = geometry_term(2u) != 0.0;
    // Both radii 0: a cone of no width.
    if (r == 0.0) return no_parameter;
    float low, high;
    if (r == 1.0) {
        if (p.x == 0.0) return no_parameter;
        low = high = dot(p, p) / p.x;
    } else {
        const float k = r * r - 1.0;
        const float q = p.x * p.x + sign(k) * p.y * p.y;
        if (q < 0.0) return no_parameter;
        const float root = sqrt(q);
        low = -p.x / r - root;
        high = -p.x / r + root;
    }
    // The roots scaled by |1 - fr|: the parameter moves with them or against them.
    const float direction = 1.0 - fr >= 0.0 ? 1.0 : -1.0;
    const bool take_smaller = (direction < 0.0) != swapped;
    float s = take_smaller ? (low >= 0.0 ? low : high) : (high >= 0.0 ? high : low);
    if (!(s >= 0.0)) return no_parameter;
    const float t = fr + direction * s;
    return swapped ? 1.0 - t : t;
}
float edge_parameter(float t) {
    if (gradient_edge == edge_repeat) return t - floor(t);
    if (gradient_edge == edge_mirror) {
        const float m = t - 2.0 * floor(t * 0.5);
        return m > 1.0 ? 2.0 - m : m;
    }
    if (gradient_edge == edge_unclamped) return t;
    return clamp(t, 0.0, 1.0);
}
const bool unclamped = gradient_edge == edge_unclamped;
// A segment's fraction bent by its exponent within the segment; past the ends of an
// unclamped gradient the end segments run on straight.
float bend(float f, float exponent) { return f >= 0.0 && f <= 1.0 ? pow(f, exponent) : f; }
// Halves of the stop table by byte offset.
float table_half(uint byte) {
    const uint word = gradient_table.words[byte >> 2];
    return unpackHalf2x16((byte & 2u) != 0u ? word >> 16 : word & 0xffffu).x;
}
vec4 table_half4(uint byte) {
    return vec4(table_half(byte), table_half(byte + 2u), table_half(byte + 4u), table_half(byte + 6u));
}
uint table_bytes() { return uint(gradient_table.words.length()) * 4u; }
vec4 smooth_segment(uint byte, float f) {
    if (f < 0.0) return table_half4(byte) + f * table_half4(byte + 8u);
    if (f > 1.0) {
        const vec4 a1 = table_half4(byte + 8u), a2 = table_half4(byte + 16u), a3 = table_half4(byte + 24u);
        return table_half4(byte) + a1 + a2 + a3 + (f - 1.0) * (a1 + 2.0 * a2 + 3.0 * a3);
    }
    return table_half4(byte) + f * (table_half4(byte + 8u) + f * (table_half4(byte + 16u) + f * table_half4(byte + 24u)));
}
vec4 gradient_mix(float t) {
    const vec4 color0 = vec4(unpackHalf2x16(color_word(0u)), unpackHalf2x16(color_word(1u)));
    const vec4 color1 = vec4(unpackHalf2x16(color_word(2u)), unpackHalf2x16(color_word(3u)));
    const float shape = unpackHalf2x16(color_word(4u)).x;
    const uint last = color_word(4u) >> 16;
    t = edge_parameter(t);
    if (gradient_form == QX_GRADIENT_TWO_COLORS) {
        if (shape != 1.0) t = bend(t, shape);
        return mix(color0, color1, t);
    }
    if (gradient_form == QX_GRADIENT_EVEN_STOPS) {
        // Evenly spaced stops: entry i at t = i / (count - 1), one more entry repeating
        // the last.
        const float x = t * shape;
        // Unclamped, the first and last segments run on past the ends.
        const uint i = min(uint(max(floor(x), 0.0)), unclamped ? max(last, 1u) - 1u : last);
        const float f = x - float(i);
        if (gradient_smooth) {
            if ((i + 1u) * 32u > table_bytes()) return vec4(0.0);
            return smooth_segment(i * 32u, f);
        }
        const uint size = gradient_midpoint ? 10u : 8u;
        if ((i + 1u) * size + 8u > table_bytes()) return vec4(0.0);
        const float bent = gradient_midpoint ? bend(f, table_half(i * size + 8u)) : f;
        return mix(table_half4(i * size), table_half4((i + 1u) * size), bent);
    }
    // Explicit locations: entry i maps t to its segment's fraction (scale, offset); the
    // segment of t is the last whose fraction is not negative. Entries of no width (a
    // scale of the largest half) are never the one.
    const uint size = gradient_smooth ? 36u : 16u;
    const uint entries = min(gradient_smooth ? last : last + 1u, table_bytes() / size);
    if (entries == 0u) return vec4(0.0);
    // Unclamped, only the segments between stops: t before them all takes the first of
    // some width, and t past them the last.
    uint found = 0u;
    if (unclamped) {
        const uint segments = gradient_smooth ? entries : min(last, entries - 1u);
        bool wide = false;
        for (uint i = 0u; i < segments; ++i) {
            const float scale = table_half(i * size);
            if (!(scale < 65504.0)) continue;
            if (!wide || t * scale + table_half(i * size + 2u) >= 0.0) found = i;
            wide = true;
        }
    } else {
        for (uint i = 0u; i < entries; ++i) {
            const float scale = table_half(i * size);
            if (scale < 65504.0 && t * scale + table_half(i * size + 2u) >= 0.0) found = i;
        }
    }
    float f = t * table_half(found * size) + table_half(found * size + 2u);
    if (!unclamped) f = clamp(f, 0.0, 1.0);
    if (gradient_smooth) return smooth_segment(found * size + 4u, f);
    const vec4 here = table_half4(found * size + 8u);
    const vec4 next = found + 1u < entries ? table_half4((found + 1u) * size + 8u) : here;
    return mix(here, next, gradient_midpoint ? bend(f, table_half(found * size + 4u)) : f);
}
// A channel through the sRGB curve's table, encoding (to the curve) or decoding, by the
// bits of its half as the tables index them, its sign kept.
const uint half_magnitude_mask = 0x7fffu, half_sign_mask = 0x8000u, half_mask = 0xffffu, table_entries = 4096u;
float transfer(float value, bool encode) {
    const uint bits = packHalf2x16(vec2(value, 0.0)) & half_mask;
    const uint index = ((bits & half_magnitude_mask) >> 3) + (encode ? 0u : table_entries);
    const uint word = srgb_tables.words[index >> 1];
    const uint entry = (index & 1u) != 0u ? word >> 16 : word & half_mask;
    return unpackHalf2x16(entry | (bits & half_sign_mask)).x;
}
)" + curve_encodings() +
            R"(
// Linear light into the pass's encoding, by its transfer function.
vec3 encode_for_pass(vec3 v) {
    const uint transfer_id = pass_constants.color_space >> 4;
    if (transfer_id == pq_transfer_id) return vec3(pq_encode(v.r), pq_encode(v.g), pq_encode(v.b));
    if (transfer_id == hlg_transfer_id) return hlg_encode(v);
    if (transfer_id >= first_power_transfer_id && transfer_id < first_power_transfer_id + 5u) {
        const vec3 p = power_encodings[transfer_id - first_power_transfer_id];
        return vec3(power_encode(v.r, p), power_encode(v.g, p), power_encode(v.b, p));
    }
    return vec3(transfer(v.r, true), transfer(v.g, true), transfer(v.b, true));
}
// The mixed colour, premultiplied in the space it was mixed in, brought into the pass's:
// out of the perceptual space into linear light, then (mixed in the other encoding)
// towards the pass's: decoded through the sRGB curve in a linear pass (the other
// encoding of a space is always that curve), encoded by the pass's own curve in another.
vec4 gradient_color(float t) {
    vec4 c = gradient_mix(t);
    if (mixed_straight) c = vec4(c.rgb * clamp(c.a, 0.0, 1.0), c.a);
    if (unclamped) {
        // Past the ends the colours run on: the alpha stays within 0...1, the colour kept.
        if (!(c.a > 0.0)) return vec4(0.0);
        if (c.a > 1.0) c = vec4(c.rgb / c.a, 1.0);
    }
    if (!mixed_in_oklab && !mixed_in_other_encoding) return c;
    const float a = mixed_opaque ? 1.0 : c.a;
    if (!(a > 0.0)) return vec4(0.0);
    vec3 v = c.rgb / a;
    if (mixed_in_oklab) {
        const vec3 k = vec3(v.r + 0.3963377774 * v.g + 0.2158037573 * v.b, v.r - 0.1055613458 * v.g - 0.0638541728 * v.b,
                            v.r - 0.0894841775 * v.g - 1.2914855480 * v.b);
        const vec3 lms = k * k * k;
        v = vec3(4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
                 -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
                 -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
    }
    if (mixed_in_other_encoding) {
        if (pass_constants.color_space >= 16u)
            v = encode_for_pass(v);
        else
            v = vec3(transfer(v.r, false), transfer(v.g, false), transfer(v.b, false));
    }
    return vec4(v * a, mixed_opaque ? 1.0 : c.a);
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
    gl_Position = vec4(p.x, -p.y, draw_depth(global(6u)), 1.0);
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

// What the other alpha effects share: the output (the layer target in a layer pass), the
// clip mask, the effect's values from word 17 of the globals, the source's texel under a
// position (transparent outside the source rectangle), and the positions of the pixel's
// partners in its 2 x 2 block across and down. Blocks start at the source rectangle's
// corner, and one at its last odd column or row pairs with itself, as the processor pairs
// the pixels of the layer's bitmap.
std::string alpha_effect_common(uint32_t component, bool clipped, bool layer) {
    return program_prelude() + "const int component = " + std::to_string(component) +
           ";\nconst bool clipped = " + (clipped ? "true" : "false") + ";\nlayout(location = " + (layer ? "2" : "0") +
           R"() out vec4 color;
layout(location = 0) in vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
float value(uint i) { return global(17u + i); }
vec2 value_halves(uint i) { return unpackHalf2x16(fill_globals.words[17u + i]); }
bool in_source(vec2 position) {
    const vec2 low = vec2(global(13u), global(14u)), high = vec2(global(15u), global(16u));
    return all(greaterThanEqual(position, low)) && all(lessThan(position, high));
}
// The first and last texels of the source rectangle.
ivec2 source_low() { return ivec2(ceil(vec2(global(13u), global(14u)))); }
ivec2 source_high() { return max(ivec2(ceil(vec2(global(15u), global(16u)))) - 1, source_low()); }
// The texel under a position, clamped into the source rectangle.
ivec2 texel_of(vec2 position) { return clamp(ivec2(floor(position)), source_low(), source_high()); }
vec4 source_texel(vec2 position) {
    return in_source(position) ? texelFetch(textures[0], texel_of(position), 0) : vec4(0.0);
}
// One pixel of the pass across and down in the source, towards the block's other pixel.
vec2 across_step() {
    const int x = texel_of(source_position).x;
    const float across = ((x - source_low().x) & 1) == 0 ? (x < source_high().x ? 1.0 : 0.0) : -1.0;
    return across * vec2(global(7u), global(8u)) * (2.0 / pass_constants.size.x);
}
vec2 down_step() {
    const int y = texel_of(source_position).y;
    const float down = ((y - source_low().y) & 1) == 0 ? (y < source_high().y ? 1.0 : 0.0) : -1.0;
    return down * vec2(global(9u), global(10u)) * (-2.0 / pass_constants.size.y);
}
float slope(float v, float across, float down) { return max(abs(v - across) + abs(v - down), 0.0001); }
vec4 clip_and_write(vec4 c) {
    if (clipped) c *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;
    return c;
}
)";
}

// A gradient map: the source's component, scaled and biased as the range says, is the
// gradient's parameter; the colour there replaces the pixel. The values: the scale, the
// bias, then the two colours, the shape and the last stop's index as the gradient fills
// have them (and the stop table in the gradient buffer).
std::string alpha_gradient_fragment(uint32_t component, bool clipped, bool layer, const GradientKey& key) {
    return alpha_effect_common(component, clipped, layer) + R"(
float geometry_term(uint i) { return 0.0; }
uint color_word(uint i) { return fill_globals.words[19u + i]; }
)" + gradient_functions(key) +
           R"(
void main() {
    const float v = in_source(source_position) ? texture(textures[0], source_position / vec2(textureSize(textures[0], 0)))[component] : 0.0;
    float t = v * value(0u) + value(1u);
    if (isnan(t)) t = 0.0;
    color = clip_and_write(gradient_color(t));
}
)";
}

// The glass effects read a distance into the material from the source: the component
// (or, with a stored direction, red) through the range, d = (offset - min) + (min - max) x
// value; and the direction of the surface at the pixel: from the component's central
// differences after the narrow blur (a Gaussian of sigma 3.5 over 15 taps each way, the
// source's edge texels repeated beyond it; at the edge the pixel itself stands for its
// neighbour beyond), or stored in
// green and blue as bytes (2 x value - 1, negated for the inverse kinds) or as values
// (negated likewise). Variant bits 5-7: stored, as bytes, inverse.
std::string glass_common(uint32_t variant, bool clipped, bool layer) {
    const bool stored = variant & AlphaEffectVariant::stored_distances,
               bytes = variant & AlphaEffectVariant::byte_distances,
               inverse = variant & AlphaEffectVariant::inverse_distances;
    const float k0 = bytes ? (inverse ? -2.0f : 2.0f) : (inverse ? -1.0f : 1.0f);
    const float k1 = bytes ? (inverse ? 1.0f : -1.0f) : 0.0f;
    char decode[160];
    std::snprintf(decode, sizeof decode,
                  "const bool stored_direction = %s;\nconst float direction_scale = %.1f, direction_offset = %.1f;\n",
                  stored ? "true" : "false", k0, k1);
    return alpha_effect_common(variant & 3, clipped, layer) + decode + R"(
float component_at(vec2 position) {
    const vec4 texel = source_texel(position);
    return stored_direction ? texel.r : texel[component];
}
float distance_at(vec2 position) { return value(1u) + value(0u) * component_at(position); }
float blur_weight(int k) {
    if (k < -7 || k > 7) return 0.0;
    float total = 0.0;
    for (int i = -7; i <= 7; ++i) total += exp(-float(i * i) / 24.5);
    return exp(-float(k * k) / 24.5) / total;
}
// The component at the texel after the narrow blur (the weights from blur_weight), the
// source's edge texels repeated beyond it.
float blurred(ivec2 texel, float weights[15]) {
    const ivec2 low = source_low(), high = source_high();
    float total = 0.0;
    for (int j = -7; j <= 7; ++j) {
        float row = 0.0;
        for (int i = -7; i <= 7; ++i)
            row += weights[i + 7] * texelFetch(textures[0], clamp(texel + ivec2(i, j), low, high), 0)[component];
        total += weights[j + 7] * row;
    }
    return total;
}
// The surface's direction at the pixel, x to the right and y up.
vec2 surface_direction() {
    const ivec2 texel = texel_of(source_position);
    if (stored_direction) {
        const vec4 c = texelFetch(textures[0], texel, 0);
        return direction_offset + direction_scale * c.gb;
    }
    float weights[15];
    for (int k = -7; k <= 7; ++k) weights[k + 7] = blur_weight(k);
    // How far the differences reach right, left, up and down: no further than the edge.
    const ivec2 low = source_low(), high = source_high();
    const int right = texel.x < high.x ? 1 : 0, left = texel.x > low.x ? 1 : 0;
    const int up = texel.y > low.y ? 1 : 0, below = texel.y < high.y ? 1 : 0;
    // Each blurred value is summed alone, in one order, so that equal surroundings give
    // equal values and a flat surface no direction at all.
    const vec2 n = vec2(blurred(texel + ivec2(right, 0), weights) - blurred(texel - ivec2(left, 0), weights),
                        blurred(texel - ivec2(0, up), weights) - blurred(texel + ivec2(0, below), weights));
    const float l = length(n);
    return l > 0.0 ? n / l : n;
}
// The distance at the pixel, and its slope over the block.
float block_distance(out float w) {
    const float v = distance_at(source_position);
    w = slope(v, distance_at(source_position + across_step()), distance_at(source_position + down_step()));
    return v;
}
// Whether any pixel of the block shows.
bool block_shows() {
    const vec2 a = across_step(), d = down_step();
    return source_texel(source_position).a != 0.0 || source_texel(source_position + a).a != 0.0 ||
           source_texel(source_position + d).a != 0.0 || source_texel(source_position + a + d).a != 0.0;
}
)";
}

// The glass highlight: the painted colour over the rim of the material, where the distance
// lies between 0 and the height, fading inwards by the curvature, lit where the surface
// faces the light within the spread, bent by the bias. The values: the two distance
// terms, the colour as halves, then halves: the height, the light's direction (-sin, cos
// of its angle), the curvature, the cosine of the spread and 1 / bias - 2.
std::string glass_highlight_fragment(uint32_t variant, bool clipped, bool layer) {
    return glass_common(variant, clipped, layer) + R"(
void main() {
    if (!block_shows()) {
        color = vec4(0.0);
        return;
    }
    const vec4 paint = vec4(value_halves(2u), value_halves(3u));
    const float height = value_halves(4u).x;
    const vec2 light = vec2(value_halves(4u).y, value_halves(5u).x);
    const float curvature = value_halves(5u).y, spread = value_halves(6u).x, bias_term = value_halves(6u).y;
    float w;
    const float v = block_distance(w);
    const float t = clamp(v / height, 0.0, 1.0);
    const float fade = t < 1.0 ? 1.0 - curvature * t : 0.0;
    const float inner = clamp(0.5 + v / w, 0.0, 1.0) * fade;
    const float outer = clamp(0.5 + (height - v) / w, 0.0, 1.0);
    const float lit = clamp((dot(surface_direction(), light) - spread) / max(1.0 - spread, 0.001), 0.0, 1.0);
    float h = inner * outer * lit;
    if (v < -5.0) h = 0.0;
    const float bent = h < 1.0 ? (1.0 - h) * bias_term : 0.0;
    color = clip_and_write(paint * clamp(h / max(1.0 + bent, 0.001), 0.0, 1.0));
}
)";
}

// The glass displacement: how far, and which way, a later pass moves what it samples under
// the material. Over the rim (the distance between 0 and the height) the move points
// along the surface's direction turned by the angle, strongest at the edge and fading
// inwards, bent by the curvature; it covers where the distance reaches the mask offset.
// Written premultiplied by that cover: the move's x and y (-1 to 1) as 0.5 + move / 2 in
// red and green, the cover in alpha, which is how the displacement map reads a map. The
// values: the two distance terms, the height and the mask offset, then halves: the turn
// (-cos, -sin of the angle) and the curvature.
std::string glass_displacement_fragment(uint32_t variant, bool clipped, bool layer) {
    return glass_common(variant, clipped, layer) + R"(
void main() {
    if (!block_shows()) {
        color = vec4(0.0);
        return;
    }
    const float height = value(2u), mask_offset = value(3u);
    const vec2 turn = value_halves(4u);
    const float curvature = value_halves(5u).x;
    float w;
    const float v = block_distance(w);
    const float t = height > 0.0 ? clamp(v / height, 0.0, 1.0) : 1.0;
    const float strength = clamp((1.0 - t) * (1.0 - curvature * t), 0.0, 1.0);
    const vec2 n = surface_direction();
    // Screen rows go down: the move's y is flipped to the target's.
    const vec2 move = strength * vec2(n.x * turn.x - n.y * turn.y, -(n.x * turn.y + n.y * turn.x));
    const float cover = clamp(0.5 + (v - mask_offset) / w, 0.0, 1.0);
    color = clip_and_write(vec4(clamp(0.5 + 0.5 * move, 0.0, 1.0) * cover, 0.0, cover));
}
)";
}

// The custom effect's quad: the plane of its bounds starts the custom globals.
const std::string& custom_effect_vertex() {
    static const std::string text = program_prelude() + R"(
float custom_global(uint i) { return uintBitsToFloat(custom_globals.words[i]); }
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = vec2(custom_global(4u), custom_global(5u)) + vec2(custom_global(0u), custom_global(1u)) * uv.x +
                   vec2(custom_global(2u), custom_global(3u)) * uv.y;
    gl_Position = vec4(p.x, -p.y, draw_depth(custom_global(6u)), 1.0);
}
)";
    return text;
}

// A mesh's triangles: the vertices (position as two floats, colour as four halves) in the
// segment buffer, mapped by the parameters' three columns into normalised device
// coordinates (y up), at the depth after them. Instance k is the triangle of vertices 3k to
// 3k + 2, or of a strip k to k + 2.
std::string mesh_triangles_vertex(bool strip) {
    return program_prelude() + "const bool strip = " + (strip ? "true" : "false") + R"(;
layout(location = 0) out vec4 mesh_color;
void main() {
    const uint corner = uint(gl_VertexIndex) % 3u, k = uint(gl_InstanceIndex);
    const uint w = (strip ? k + corner : 3u * k + corner) * 4u;
    const vec2 p = vec2(uintBitsToFloat(segments.words[w]), uintBitsToFloat(segments.words[w + 1u]));
    mesh_color = vec4(unpackHalf2x16(segments.words[w + 2u]), unpackHalf2x16(segments.words[w + 3u]));
    const vec2 q = parameter2(4u) + parameter2(0u) * p.x + parameter2(2u) * p.y;
    gl_Position = vec4(q.x, -q.y, draw_depth(parameter(6u)), 1.0);
}
)";
}

// A draw of a layer pass (the layer bit) paints into the pass's layer target, which the
// pass must have.
bool layer_target_missing(RenderState state, uint32_t targets) {
    return (state & second_pass_kind_bit) && !(targets & PassTarget::layer);
}

// Painting over filled coverage (code 1) or a distance ramp (codes 2, 6 and 10) in a pass
// with a coverage target.
bool paints_filled_coverage(RenderState state, uint32_t targets) {
    const uint32_t code = coverage_state(state) & CoverageCode::mask;
    return (targets & PassTarget::coverage) && CoverageCode::known(code) &&
           (coverage_state(state) & ~uint32_t(CoverageCode::even_odd | CoverageCode::mask)) == 0 &&
           !layer_target_missing(state, targets);
}

// Where a paint writes. Its colour goes into the colour target, or into the layer target
// for a draw of a layer pass (whose pipeline writes the layer from the third output and
// keeps the colour target). In a pass with a coverage target every paint also writes the
// coverage's green, the path coverage added up, which it leaves at nothing for the next
// path (the clip mask in red is kept by the pipeline's write mask). A paint weighted by the
// painted coverage reads it through coverage_paint_prelude; a plane paint with clip
// coverage is multiplied by the clip mask alone.
struct PaintTargets {
    bool layer = false, coverage = false, weighted = false, clipped = false;
};
PaintTargets paint_targets(RenderState state, uint32_t targets, bool weighted) {
    return {bool(state & second_pass_kind_bit), (targets & PassTarget::coverage) != 0, weighted,
            bool(state & fill_flag_bit)};
}
std::string paint_outputs(const PaintTargets& t) {
    return std::string("layout(location = ") + (t.layer ? "2" : "0") + ") out vec4 color;" +
           (t.coverage ? "\nlayout(location = 1) out vec4 coverage;" : "");
}
// The lines that end a paint's main function once its colour is set.
std::string paint_ending(const PaintTargets& t) {
    std::string text;
    if (t.weighted) text += "    color *= painted_coverage();\n";
    else if (t.clipped) text += "    color *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;\n";
    if (t.coverage) text += "    coverage = vec4(0.0);\n";
    return text;
}

// Every kind of gradient with its stops over the whole plane, or weighted by the painted
// coverage.
ProgramSource gradient_paint(const GradientKey& key, const std::string& prelude, const PaintTargets& targets) {
    // The globals: the map from clip space to the gradient's canonical space, three
    // shape terms, then both colours as halves, the shape and the last stop's index.
    return ProgramSource{plane_vertex(), prelude + R"(

)" + paint_outputs(targets) + R"(
float geometry_term(uint i) { return uintBitsToFloat(fill_globals.words[6u + i]); }
uint color_word(uint i) { return fill_globals.words[9u + i]; }
)" + gradient_functions(key) + R"(
float term(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    const vec2 canonical = vec2(clip.x * term(0u) + clip.y * term(2u) + term(4u),
                                clip.x * term(1u) + clip.y * term(3u) + term(5u));
    const float t = gradient_parameter(canonical);
    color = isinf(t) ? vec4(0.0) : gradient_color(t);
)" + paint_ending(targets) + "}\n"};
}

// The image kinds the programs sample: the affine kinds without clamping or with it, and
// the projected kind, optionally tinted; colour conversions, matrices, tone curves,
// filtering in the shader, alpha splatting and dithering have no program here yet.
bool projected_image(uint32_t flags) { return (flags & ImageFlag::kind_mask) == ImageFlag::projected; }
bool image_paints(uint32_t flags) {
    const uint32_t kind = flags & ImageFlag::kind_mask;
    return (kind <= ImageFlag::clamped || kind == ImageFlag::projected) &&
           (flags & ~uint32_t(ImageFlag::kind_mask | ImageFlag::tinted | ImageFlag::opaque)) == 0;
}

// The projected kind's texel under the pixel: the map (three rows of three, clip space
// to homogeneous unit image coordinates) looks back through the projection, and the
// four texels around the point are mixed bilinearly, those whose centres lie outside the
// clamp bounds (unit coordinates from term 9) counting as transparent, so that the image
// fades out over its edge pixels as a bitmap resampled with nothing beyond its border
// does. Points behind the projection's horizon take nothing.
const char* const projected_image_texel = R"(
vec4 projected_texel(vec2 clip) {
    const vec3 h = clip.x * vec3(term(0u), term(1u), term(2u)) + clip.y * vec3(term(3u), term(4u), term(5u)) +
                   vec3(term(6u), term(7u), term(8u));
    if (!(h.z > 0.0)) return vec4(0.0);
    const vec2 size = vec2(textureSize(textures[0], 0));
    const vec2 p = h.xy / h.z * size - 0.5;
    if (any(isnan(p)) || any(isinf(p)) || any(greaterThan(abs(p), vec2(16777216.0)))) return vec4(0.0);
    const vec4 bounds = vec4(term(9u), term(10u), term(11u), term(12u)) * size.xyxy;
    const vec2 base = floor(p), t = p - base;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const vec2 texel = base + vec2(float(i), float(j)), centre = texel + 0.5;
            if (any(lessThan(centre, bounds.xy)) || any(greaterThan(centre, bounds.zw))) continue;
            const float w = (i == 0 ? 1.0 - t.x : t.x) * (j == 0 ? 1.0 - t.y : t.y);
            sum += w * texelFetch(textures[0], ivec2(texel), 0);
        }
    return sum;
}
)";

// An image fill's texels over the whole plane, or weighted by the painted coverage.
// A plane blended in the shader (blend_with_backdrop given) mixes its colour with the
// backdrop texture's at the pixel.
ProgramSource image_paint(const std::string& prelude, const PaintTargets& targets,
                          const std::string& blend_with_backdrop = {}, bool projected = false) {
    // The image's globals: the flags word, the tint as four halves, then the map from
    // clip space to unit image coordinates (rows x, y and the offset; three rows of three
    // for the projected kind) and the clamp bounds.
    const std::string sampled = projected ? R"(
    vec4 c = projected_texel(clip);
)"
                                          : R"(
    const vec2 uv = clip.x * vec2(term(0u), term(1u)) + clip.y * vec2(term(2u), term(3u)) + vec2(term(4u), term(5u));
    vec4 c = texture(textures[0], uv);
    if ((flags & kind_mask) == clamped_kind) {
        const vec4 bounds = vec4(term(6u), term(7u), term(8u), term(9u));
        if (any(lessThan(uv, bounds.xy)) || any(greaterThan(uv, bounds.zw))) c = vec4(0.0);
    }
)";
    return ProgramSource{plane_vertex(),
                         prelude + "\n" + paint_outputs(targets) + "\n" + blend_with_backdrop + R"(
const uint kind_mask = QX_IMAGE_KIND_MASK, clamped_kind = QX_IMAGE_CLAMPED, tinted_flag = QX_IMAGE_TINTED;
float term(uint i) { return uintBitsToFloat(fill_globals.words[3u + i]); }
)" + (projected ? projected_image_texel : "") +
                             R"(
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    const uint flags = fill_globals.words[0];)" +
                             sampled + R"(    if ((flags & tinted_flag) != 0u)
        c *= vec4(unpackHalf2x16(fill_globals.words[1]), unpackHalf2x16(fill_globals.words[2]));
    color = c;
)" + paint_ending(targets) +
                             (blend_with_backdrop.empty()
                                  ? std::string()
                                  : "    color = blend_with_backdrop(color, texelFetch(textures[" +
                                        std::to_string(backdrop_texture_slot) + "], ivec2(gl_FragCoord.xy), 0));\n") +
                             "}\n"};
}

// ---- masks ----

// One quad per mask over its pixel rectangle: instance k reads the k-th record of the
// segment buffer (x and y, width and height as 16-bit pairs, then the byte offset and
// length of its coverage in the extra buffer). A record past the buffer draws nothing.
const std::string& mask_vertex() {
    static const std::string text = program_prelude() + R"(
layout(location = 0) flat out ivec2 mask_origin;
layout(location = 1) flat out uvec3 mask_bytes;
void main() {
    const uint base = uint(gl_InstanceIndex) * 4u;
    if (base + 3u >= uint(segments.words.length())) {
        mask_origin = ivec2(0);
        mask_bytes = uvec3(0u);
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
        return;
    }
    const uint xy = segments.words[base], wh = segments.words[base + 1u];
    const ivec2 origin = ivec2(int(xy << 16) >> 16, int(xy) >> 16);
    const ivec2 size = max(ivec2(int(wh << 16) >> 16, int(wh) >> 16), ivec2(0));
    mask_origin = origin;
    mask_bytes = uvec3(uint(size.x), segments.words[base + 2u], segments.words[base + 3u]);
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 p = vec2(origin) + vec2(size) * vec2(float(corner & 1u), float(corner >> 1));
    const vec2 q = parameter2(4u) + parameter2(0u) * p.x + parameter2(2u) * p.y;
    gl_Position = vec4(q.x, -q.y, draw_depth(parameter(6u)), 1.0);
}
)";
    return text;
}

// The mask's coverage at the pixel: its byte (rows of width bytes from the offset), 0
// outside the mask's length or the buffer; times the clip mask in the coverage target's
// red when clipped.
std::string mask_fragment_prelude(bool clipped) {
    return program_prelude() + "const bool mask_clipped = " + (clipped ? "true" : "false") + R"(;
layout(location = 0) flat in ivec2 mask_origin;
layout(location = 1) flat in uvec3 mask_bytes;
float mask_value() {
    const ivec2 p = ivec2(gl_FragCoord.xy) - mask_origin;
    if (p.x < 0 || p.y < 0 || uint(p.x) >= mask_bytes.x) return 0.0;
    const uint i = uint(p.y) * mask_bytes.x + uint(p.x);
    if (i >= mask_bytes.z) return 0.0;
    const uint byte = mask_bytes.y + i;
    if ((byte >> 2) >= uint(extra.words.length())) return 0.0;
    return float((extra.words[byte >> 2] >> ((byte & 3u) * 8u)) & 255u) / 255.0;
}
float mask_weight() {
    float c = mask_value();
    if (mask_clipped) c *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;
    return c;
}
)";
}

// Where a coverage paint writes its coverage, by the draw's blend mode: the clip modes put
// it (or what it leaves uncovered) into the clip mask in red; the others keep it in green
// for the pass's later draws.
std::string coverage_by_blend_mode(RenderState state) {
    const uint8_t blend = uint8_t((state >> blend_mode_shift) & blend_mode_mask);
    const bool clip = blend >= 19 && blend <= 22, inverse = blend == 21 || blend == 22;
    return std::string("const bool clip_mode = ") + (clip ? "true" : "false") +
           ", inverse = " + (inverse ? "true" : "false") + R"(;
layout(location = 1) out vec4 coverage;
void write_coverage(float c) {
    coverage = clip_mode ? vec4(inverse ? 1.0 - c : c, 0.0, 0.0, 0.0) : vec4(0.0, c, 0.0, 0.0);
}
)";
}

// A fill's program over the whole plane made a mask program: the mask quads, and the
// fill's colour weighted by the mask before its main function ends.
std::optional<ProgramSource> through_masks(ProgramSource plane_fill) {
    const size_t end = plane_fill.fragment.rfind('}');
    if (end == std::string::npos) return std::nullopt;
    plane_fill.fragment.insert(end, "    color *= mask_weight();\n");
    plane_fill.vertex = mask_vertex();
    return plane_fill;
}

// The mask programs. Accumulation (its coverage in green and as alpha, for blending over
// the coverage before it) and coverage write the coverage target; the fills write
// the colour target (the layer target for a colour in a layer pass), clipped by the clip
// mask when the fill bit is set.
std::optional<ProgramSource> mask_program(RenderState state, uint32_t targets) {
    const uint8_t program = state_program(state);
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool has_coverage = targets & PassTarget::coverage;
    if (coverage_state(state) != 0 || (clipped && !has_coverage) || (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    switch (program) {
    case Program::mask_accumulate:
        if (state_fill(state) != 0 || clipped || !has_coverage) return std::nullopt;
        return ProgramSource{mask_vertex(), mask_fragment_prelude(false) + R"(
layout(location = 1) out vec4 coverage;
void main() {
    const float c = mask_value();
    coverage = vec4(0.0, c, 0.0, c);
}
)"};
    case Program::mask_coverage: {
        if (state_fill(state) != 0 || clipped || !has_coverage) return std::nullopt;
        // As the accumulated coverage's paint. The record: the mask globals (28 bytes), then
        // the alpha.
        return ProgramSource{mask_vertex(), mask_fragment_prelude(false) + coverage_by_blend_mode(state) + R"(
void main() { write_coverage(mask_value() * parameter(7u)); }
)"};
    }
    case Program::mask_color:
        // The record: the mask globals, then the colour as four halves.
        if (state_fill(state) != 0) return std::nullopt;
        return ProgramSource{mask_vertex(), mask_fragment_prelude(clipped) +
                                                "layout(location = " + (layer ? "2" : "0") + R"() out vec4 color;
void main() { color = parameter_half4(7u) * mask_weight(); }
)"};
    case Program::mask_gradient: {
        const std::optional<GradientKey> key = gradient_key(state_fill(state));
        if (layer || !key || key->kind == GradientKey::alpha) return std::nullopt;
        return through_masks(gradient_paint(*key, mask_fragment_prelude(clipped), PaintTargets{}));
    }
    case Program::mask_image:
        if (layer || !image_paints(state_fill(state))) return std::nullopt;
        return through_masks(
            image_paint(mask_fragment_prelude(clipped), PaintTargets{}, {}, projected_image(state_fill(state))));
    default: return std::nullopt;
    }
}

} // namespace

ColorConversionRecord color_conversion_record(ColorSpace from, float from_headroom, ColorSpace to, float to_headroom) {
    const ColorSpace::Conversion conversion(from, from_headroom, to, to_headroom);
    ColorConversionRecord record;
    record.flags = conversion.source_transfer() |
                   uint32_t(conversion.destination_transfer()) << ColorConversionRecord::destination_transfer_shift |
                   (conversion.has_first_matrix() ? ColorConversionRecord::first_matrix : 0u) |
                   (conversion.has_second_matrix() ? ColorConversionRecord::second_matrix : 0u) |
                   (conversion.tone_maps() ? ColorConversionRecord::tone_map : 0u);
    if (conversion.tone_maps()) {
        const ColorSpace::ToneMapParams& t = conversion.tone_map_params();
        // In the order of ColorConversionRecord::ToneTerm.
        const std::array terms{
            t.source_headroom, t.destination_headroom, t.knee,          t.tail_intercept, t.tail_slope, t.exponent,
            t.denominator,     t.bezier_constant,      t.bezier_offset, t.start_value,    t.bezier_b,   t.bezier_a};
        static_assert(terms.size() == ColorConversionRecord::tone_term_count);
        std::copy(terms.begin(), terms.end(), record.tone);
    }
    const ColorSpace::PowerParams &decode = conversion.decode_params(), &encode = conversion.encode_params();
    std::copy_n(std::array{decode.exponent, decode.slope, decode.threshold}.begin(), 3, record.decode);
    std::copy_n(std::array{encode.exponent, encode.slope, encode.threshold}.begin(), 3, record.encode);
    auto columns = [](const ColorSpace::Matrix& matrix, float* out) {
        for (const float3v& column : matrix.columns) {
            *out++ = column.r;
            *out++ = column.g;
            *out++ = column.b;
        }
    };
    columns(conversion.first_matrix(), record.first);
    columns(conversion.second_matrix(), record.second);
    return record;
}

std::string custom_function_main(const char* label, uint32_t map_word, bool dither, bool clipped, bool layer,
                                 bool clears_coverage, bool linear) {
    // Only what the program reads is declared, so that it binds nothing more.
    std::string text = std::string("\n#line 1 \"") + label + "\"\nconst uint QX_map = " + std::to_string(map_word) +
                       "u;\nlayout(std430, set = 0, binding = " + std::to_string(DescriptorBinding::custom_globals) +
                       ") readonly buffer QX_CustomGlobals { uint words[]; } QX_custom_globals;\n";
    if (dither)
        text +=
            "layout(set = 0, binding = " + std::to_string(DescriptorBinding::noise) + ") uniform sampler2D QX_noise;\n";
    if (clipped)
        text += "layout(set = 0, binding = " + std::to_string(DescriptorBinding::coverage) +
                ") uniform sampler2D QX_coverage;\n";
    text += std::string("layout(location = ") + (layer ? "2" : "0") + ") out vec4 QX_color;\n";
    if (clears_coverage) text += "layout(location = 1) out vec4 QX_coverage_out;\n";
    text += R"(layout(push_constant) uniform QX_PassConstants {
    vec2 size;
    float tick;
    uint color_space;
} QX_pass;
float QX_global(uint i) { return uintBitsToFloat(QX_custom_globals.words[QX_map + i]); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / QX_pass.size.x * 2.0 - 1.0, 1.0 - gl_FragCoord.y / QX_pass.size.y * 2.0);
    const vec2 position = clip.x * vec2(QX_global(0u), QX_global(1u)) + clip.y * vec2(QX_global(2u), QX_global(3u)) +
                          vec2(QX_global(4u), QX_global(5u));
    const float alpha = unpackHalf2x16(QX_custom_globals.words[QX_map + 6u]).x;
    vec4 c = custom_fn(position, vec4(0.0)) * alpha;
)";
    // A function working on linear colour returns it in linear light: its straight colour
    // is brought back to the sRGB curve the target holds before it is dithered.
    if (linear)
        text += R"(    if (c.a > 0.0) {
        const vec3 v = clamp(c.rgb / c.a, 0.0, 1.0);
        c.rgb = mix(v * 12.92, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, greaterThan(v, vec3(0.0031308))) * c.a;
    }
)";
    if (dither)
        text += R"(    const vec3 noise = texelFetch(QX_noise, ivec2(gl_FragCoord.xy) & 31, 0).rgb;
    c.rgb = clamp(c.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(c.a, 0.0)));
)";
    if (clipped) text += "    c *= texelFetch(QX_coverage, ivec2(gl_FragCoord.xy), 0).r;\n";
    if (clears_coverage) text += "    QX_coverage_out = vec4(0.0);\n";
    return text + "    QX_color = c;\n}\n";
}

namespace {

std::optional<ProgramSource> alpha_effect_program(RenderState state, uint32_t targets) {
    // The variant: the component, then the kind of effect, then for glass where its
    // direction comes from. Clip coverage needs the pass's coverage target, a layer
    // pass's draw its layer target; only a gradient map has a fill state (its
    // gradient's key).
    using namespace AlphaEffectVariant;
    const uint32_t variant = coverage_state(state), kind = kind_of(variant);
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool glass = kind == glass_highlight || kind == glass_displacement;
    if (kind > glass_displacement || (!glass && (variant & ~(component_mask | kind_mask)) != 0) ||
        (kind != gradient && state_fill(state) != 0) || (clipped && !(targets & PassTarget::coverage)) ||
        (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    if (kind == gradient) {
        const std::optional<GradientKey> key = gradient_key(state_fill(state));
        if (!key || key->kind != GradientKey::alpha) return std::nullopt;
        return ProgramSource{alpha_effect_vertex(),
                             alpha_gradient_fragment(variant & component_mask, clipped, layer, *key)};
    }
    if (kind == glass_highlight)
        return ProgramSource{alpha_effect_vertex(), glass_highlight_fragment(variant, clipped, layer)};
    if (kind == glass_displacement)
        return ProgramSource{alpha_effect_vertex(), glass_displacement_fragment(variant, clipped, layer)};
    return ProgramSource{alpha_effect_vertex(), alpha_threshold_fragment(variant & component_mask,
                                                                         kind == one_sided_threshold, clipped, layer)};
}

std::optional<ProgramSource> custom_effect_program(RenderState state, const Function* function, Device& device,
                                                   uint32_t targets) {
    // The variant: the texture slots the function reads (C0-C1), dithering (C2) and the
    // kind of a system function (C3-C5), which the function itself tells here.
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    if (state_fill(state) != 0 || !function || !device.function_source().text ||
        (clipped && !(targets & PassTarget::coverage)) || (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    std::optional<std::string> text = device.function_source().text(*function);
    if (!text) return std::nullopt;
    // The custom effect's globals: the plane (7 words), then the map and the alpha.
    constexpr uint32_t map_word = 7;
    return ProgramSource{custom_effect_vertex(),
                         std::move(*text) + custom_function_main("custom effect", map_word,
                                                                 coverage_state(state) & CustomEffectVariant::dithered,
                                                                 clipped, layer)};
}

std::optional<ProgramSource> spill_program(RenderState state, uint32_t targets) {
    // Entering a layer copies the colour target under the rectangle into the layer
    // target (fill bit 0); leaving it composites the layer onto the colour target by
    // the draw's alpha and blend mode, dithered with fill bit 1, and clears what it
    // read of the layer for the next. Both read the other target at their pixel.
    using SpillFill::entering, SpillFill::dithered;
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool enters = state_fill(state) & entering;
    if ((state_fill(state) & ~(entering | dithered)) != 0 || coverage_state(state) != 0 || layer != enters ||
        (enters && (state_fill(state) & dithered)) || !(targets & PassTarget::layer) ||
        (clipped && !(targets & PassTarget::coverage)))
        return std::nullopt;
    // The record: the plane (28 bytes), then the alpha as a half.
    std::string fragment = program_prelude() + "const bool clipped = " + (clipped ? "true" : "false") +
                           ", dither = " + (state_fill(state) & dithered ? "true" : "false") + ";\n";
    fragment += enters ? "layout(location = 2) out vec4 color;\n"
                       : "layout(location = 0) out vec4 color;\nlayout(location = 2) out vec4 layer;\n";
    fragment += R"(void main() {
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(target_copy_texture, pixel, 0) * unpackHalf2x16(parameters.words[7]).x;
    if (dither) {
        const vec3 noise = texelFetch(noise_texture, pixel & 31, 0).rgb;
        c.rgb = clamp(c.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(c.a, 0.0)));
    }
    if (clipped) c *= texelFetch(coverage_texture, pixel, 0).r;
    color = c;
)";
    fragment += enters ? "}\n" : "    layer = vec4(0.0);\n}\n";
    return ProgramSource{plane_vertex(), std::move(fragment)};
}

// The paints that draw whole planes: colours, gradients, images, meshes' triangles, the
// colour-converting copy and custom fills.
std::optional<ProgramSource> plane_program(RenderState state, const Function* function, Device& device,
                                           uint32_t targets) {
    const uint8_t program = state_program(state);
    // The other paints draw whole planes. With clip coverage they are multiplied by the
    // clip mask, which only a pass with a coverage target holds; a draw of a layer pass
    // needs the layer target it paints into. A mesh's triangles may say they cover their
    // pixels whole (coverage 2), which lets them replace the target's pixels.
    const bool mesh_whole = program == Program::accumulator_mesh_gradient &&
                            coverage_state(state) == mesh_whole_coverage;
    if ((coverage_state(state) != 0 && !mesh_whole) || layer_target_missing(state, targets) ||
        ((state & fill_flag_bit) && !(targets & PassTarget::coverage)))
        return std::nullopt;
    const PaintTargets outputs = paint_targets(state, targets, false);
    switch (program) {
    case Program::accumulator_color:
        if (state_fill(state) != 0) return std::nullopt;
        // The record: the plane (28 bytes), then the colour as four halves, premultiplied in
        // the pass's colour space.
        return ProgramSource{plane_vertex(), program_prelude() + paint_outputs(outputs) + R"(
void main() {
    color = parameter_half4(7u);
)" + paint_ending(outputs) + "}\n"};
    case Program::accumulator_gradient: {
        // Every kind of gradient with its stops, mixed in the pass's encoding, the other
        // one or the perceptual space.
        const std::optional<GradientKey> key = gradient_key(state_fill(state));
        if (!key || key->kind == GradientKey::alpha) return std::nullopt;
        return gradient_paint(*key, program_prelude(), outputs);
    }
    case Program::accumulator_image: {
        // The fill bits are the image's flags word, sampled as the texture slot's sampler says.
        if (!image_paints(state_fill(state))) return std::nullopt;
        if (reads_backdrop_texture(state))
            return image_paint(program_prelude(), outputs,
                               backdrop_blend_functions(uint8_t((state >> blend_mode_shift) & blend_mode_mask)),
                               projected_image(state_fill(state)));
        return image_paint(program_prelude(), outputs, {}, projected_image(state_fill(state)));
    }
    case Program::accumulator_mesh_gradient: {
        // Triangles of a mesh, one instance each: separate ones (variant 2) or a strip's
        // (variant 3), their corners' colours premultiplied in the pass's space.
        const uint32_t fill = state_fill(state);
        if (fill != mesh_variant_key(mesh_triangles) && fill != mesh_variant_key(mesh_triangle_grid))
            return std::nullopt;
        return ProgramSource{mesh_triangles_vertex(mesh_variant(fill) == mesh_triangle_grid),
                             program_prelude() + "layout(location = 0) in vec4 mesh_color;\n" + paint_outputs(outputs) +
                                 R"(
void main() {
    color = mesh_color;
)" + paint_ending(outputs) + "}\n"};
    }
    case Program::resolve_sample: {
        const uint32_t fill = state_fill(state);
        // The forced-copy bit comes only with the no-alpha one, the OKLab one alone. A copy
        // reads no clip mask.
        if ((fill & ~uint32_t(CopyFill::no_source_alpha | CopyFill::forced | CopyFill::from_oklab)) != 0 ||
            ((fill & CopyFill::forced) && !(fill & CopyFill::no_source_alpha)) ||
            ((fill & CopyFill::from_oklab) && fill != CopyFill::from_oklab) || outputs.clipped)
            return std::nullopt;
        // A copy is no accumulator: it leaves the coverage target alone.
        const PaintTargets copy_outputs{outputs.layer};
        const bool opaque = fill == CopyFill::no_source_alpha;
        if (fill == CopyFill::from_oklab)
            return ProgramSource{plane_vertex(), program_prelude() + color_conversion_functions() +
                                                     oklab_to_linear_function() + paint_outputs(copy_outputs) + R"(
void main() {
    const vec4 texel = texelFetch(textures[0], ivec2(gl_FragCoord.xy), 0);
    if (texel.a <= 0.0) {
        color = vec4(0.0);
        return;
    }
    // A mix in OKLab may leave the gamut: the colour is held within it, so that no channel
    // exceeds the alpha, as the processor's picture of the mix holds it.
    const float a = min(texel.a, 1.0);
    color = vec4(clamp(convert_rgb(oklab_to_linear(texel.rgb / texel.a)), 0.0, 1.0) * a, a);
}
)"};
        return ProgramSource{plane_vertex(), program_prelude() + color_conversion_functions() + "const bool opaque = " +
                                                 (opaque ? "true" : "false") + ";\n" + paint_outputs(copy_outputs) + R"(
void main() {
    vec4 texel = texelFetch(textures[0], ivec2(gl_FragCoord.xy), 0);
    if (opaque) texel.a = 1.0;
    color = convert_color(texel);
}
)"};
    }
    case Program::accumulator_custom: {
        // The fill bits: how many texture slots the function reads, dithering, and linear
        // colour brought back to the target's sRGB curve.
        using namespace CustomFillKey;
        if ((state_fill(state) & ~uint32_t(bits)) != 0 || !function) return std::nullopt;
        const bool dither = state_fill(state) & dithered, encode = state_fill(state) & linear;
        // Into the layer or the coverage target, clipped, dithered or in linear light, the
        // program is made here around the function's text; a function given as a module
        // has only the program its library made, which paints into the colour target alone.
        if (outputs.layer || outputs.coverage || outputs.clipped || dither || encode) {
            std::optional<std::string> text = device.function_source().text ? device.function_source().text(*function)
                                                                            : std::nullopt;
            if (!text) return std::nullopt;
            // The custom globals of a paint: the map, then the alpha.
            return ProgramSource{plane_vertex(),
                                 std::move(*text) + custom_function_main("custom paint", 0, dither, outputs.clipped,
                                                                         outputs.layer, outputs.coverage, encode)};
        }
        if (!device.function_source().fragment) return std::nullopt;
        if (auto spirv = device.function_source().spirv ? device.function_source().spirv(*function) : std::nullopt)
            return ProgramSource{plane_vertex(), {}, std::move(spirv)};
        std::optional<std::string> fragment = device.function_source().fragment(*function);
        if (!fragment) return std::nullopt;
        return ProgramSource{plane_vertex(), std::move(*fragment)};
    }
    default: return std::nullopt;
    }
}

} // namespace

std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device,
                                            uint32_t targets) {
    const uint8_t program = state_program(state);
    if (program == Program::stroke_lines || program == Program::stroke_joins || program == Program::stroke_particles)
        return stroke_program_source(state, targets);
    const bool lines_only = state_coverage(state) == PathVariant::line_buffer;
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
    case Program::path_distance:
        if (!lines_only || !(targets & PassTarget::coverage)) return std::nullopt;
        return ProgramSource{path_distance_vertex(), path_distance_fragment()};
    case Program::accumulator_coverage: {
        if (!paints_filled_coverage(state, targets)) return std::nullopt;
        // The winding added up in green is used. The record: the plane (28 bytes), then the
        // alpha as a half.
        return ProgramSource{plane_vertex(), coverage_paint_prelude(state) + coverage_by_blend_mode(state) + R"(
void main() { write_coverage(painted_coverage() * unpackHalf2x16(parameters.words[7]).x); }
)"};
    }
    case Program::accumulator_color:
        if (state_fill(state) != 0) return std::nullopt;
        if (coverage_state(state) != 0) {
            if (!paints_filled_coverage(state, targets)) return std::nullopt;
            // The colour times the coverage; the green channel starts again from nothing
            // for the next path.
            const PaintTargets outputs = paint_targets(state, targets, true);
            return ProgramSource{plane_vertex(), coverage_paint_prelude(state) + paint_outputs(outputs) + R"(
void main() {
    color = parameter_half4(7u);
)" + paint_ending(outputs) + "}\n"};
        }
        break;
    case Program::accumulator_gradient:
        if (coverage_state(state) != 0) {
            const std::optional<GradientKey> key = gradient_key(state_fill(state));
            if (!key || key->kind == GradientKey::alpha || !paints_filled_coverage(state, targets)) return std::nullopt;
            return gradient_paint(*key, coverage_paint_prelude(state), paint_targets(state, targets, true));
        }
        break;
    case Program::accumulator_image:
        if (coverage_state(state) != 0) {
            if (!image_paints(state_fill(state)) || !paints_filled_coverage(state, targets)) return std::nullopt;
            return image_paint(coverage_paint_prelude(state), paint_targets(state, targets, true), {},
                               projected_image(state_fill(state)));
        }
        break;
    case Program::mask_accumulate:
    case Program::mask_coverage:
    case Program::mask_color:
    case Program::mask_gradient:
    case Program::mask_image: return mask_program(state, targets);
    case Program::alpha_effect: return alpha_effect_program(state, targets);
    case Program::custom_effect: return custom_effect_program(state, function, device, targets);
    case Program::spill: return spill_program(state, targets);
    default: break;
    }
    return plane_program(state, function, device, targets);
}

} // namespace QX::Vulkan
