#include "gpu/vulkan/StrokePrograms.h"

#include "color/EnumConverters.h"
#include "gpu/vulkan/Programs.h"

#include <string>

namespace QX::Vulkan {

namespace {

// The coverage state of the stroke draws: the cap in bits 0-2, the join in bits 3-4, bit 5
// for an aliased stroke and bit 6 when the points' alphas vary.
constexpr uint32_t cap_mask = 7, aliased_bit = 1u << 5;
constexpr uint32_t stroke_state(RenderState state) { return uint32_t(state >> coverage_state_shift) & 127; }

// What both programs read: the stroke's globals (the item's linear part scaled to clip
// space in words 0-3, the clip-space origin in words 4-5, the draw depth in word 8) and
// its points in the segment buffer, 16 bytes each: the position, the half width (both in
// the space the linear part maps to pixels), then the alpha as a half and the point's code
// in the upper 16 bits (0 miter, 1 round, 2 bevel joins; -1 a break or a closing
// neighbour; -3 a tangent point before or after a subpath's ends).
std::string stroke_prelude(uint32_t cap, bool aliased) {
    return program_prelude() + "const uint cap = " + std::to_string(cap) + "u;\n" +
           "const bool aliased = " + (aliased ? "true" : "false") + ";\n" +
           "const uint round_cap = " + std::to_string(unsigned(LineCap::round)) +
           "u, square_cap = " + std::to_string(unsigned(LineCap::square)) +
           "u, outwards_cap = " + std::to_string(unsigned(LineCap::outwards_triangle)) +
           "u, inwards_cap = " + std::to_string(unsigned(LineCap::inwards_triangle)) +
           "u, forwards_cap = " + std::to_string(unsigned(LineCap::forwards_triangle)) +
           "u, backwards_cap = " + std::to_string(unsigned(LineCap::backwards_triangle)) + "u;\n" + R"(
const int tangent_code = -3, miter_code = 0, round_code = 1, bevel_code = 2;
struct StrokePoint {
    vec2 position;
    float half_width;
    float alpha;
    int code;
};
uint point_count() { return uint(segments.words.length()) / 4u; }
StrokePoint stroke_point(uint k) {
    StrokePoint s;
    const uint at = 4u * k;
    s.position = vec2(uintBitsToFloat(segments.words[at]), uintBitsToFloat(segments.words[at + 1u]));
    s.half_width = uintBitsToFloat(segments.words[at + 2u]);
    const uint packed = segments.words[at + 3u];
    s.alpha = unpackHalf2x16(packed).x;
    s.code = int(packed) >> 16;
    return s;
}
// The linear part's columns in pixels (y down): it maps the stroke's space, where the pen
// is a disc, to pixels, where it is that disc stretched, turned and skewed.
vec2 pixel_column(uint i) {
    return vec2(parameter(i) * pass_constants.size.x * 0.5, -parameter(i + 1u) * pass_constants.size.y * 0.5);
}
mat2 pixel_matrix() { return mat2(pixel_column(0u), pixel_column(2u)); }
vec4 pixel_position(vec2 p) { return vec4(p / pass_constants.size * 2.0 - 1.0, draw_depth(parameter(8u)), 1.0); }
vec2 perpendicular(vec2 v) { return vec2(-v.y, v.x); }
const vec4 no_quad = vec4(-2.0, -2.0, 0.0, 1.0);
// The share of a pixel whose centre lies d inside a straight edge of unit normal n: linear
// while the edge crosses two opposite sides of the pixel, less a corner's triangle beyond.
float edge_cover(float d, vec2 n) {
    const float a = max(abs(n.x), abs(n.y)), b = min(abs(n.x), abs(n.y));
    const float inner = 0.5 * (a - b), outer = 0.5 * (a + b), x = abs(d);
    float c = 1.0;
    if (x <= inner) c = 0.5 + x / a;
    else if (x < outer && b > 1e-6) c = 1.0 - (outer - x) * (outer - x) / (2.0 * a * b);
    return d >= 0.0 ? c : 1.0 - c;
}
// The share of a pixel whose centre lies s from the middle of a band of half width w and
// unit normal n: what the two edges leave of the whole pixel.
float band_cover(float s, float w, vec2 n) {
    return clamp(edge_cover(w - s, n) + edge_cover(w + s, n) - 1.0, 0.0, 1.0);
}
// The share of a disc of radius w, by the distance r of the pixel's centre from its middle.
float disc_cover(float r, float w) { return clamp(min(r + 0.5, w) - max(r - 0.5, -w), 0.0, 1.0); }
// An aliased stroke covers the pixels it covers the most of wholly, and no others.
float shown_cover(float c) { return aliased ? (c >= 0.5 ? 1.0 : 0.0) : c; }
// The shapes are laid out in the stroke's space and covered in pixels: to_stroke maps a
// pixel offset into the stroke's space (the linear part's inverse). A straight edge there
// of unit normal n is straight in pixels too, with normal n * to_stroke (scaled by how far
// the pixels step across it), so that its distances divide by that scale.
float pen_edge_cover(float d, vec2 n, mat2 to_stroke) {
    const vec2 g = n * to_stroke;
    const float k = max(length(g), 1e-20);
    return edge_cover(d / k, g / k);
}
float pen_band_cover(float s, float w, vec2 n, mat2 to_stroke) {
    const vec2 g = n * to_stroke;
    const float k = max(length(g), 1e-20);
    return band_cover(s / k, w / k, g / k);
}
// A disc of the pen is an ellipse in pixels: the distance from its rim along the pixel's
// own direction from the middle, in pixels.
float pen_disc_cover(vec2 q, float w, mat2 to_stroke) {
    const float r = length(q);
    const float k = max(length((r > 0.0 ? q / r : vec2(1.0, 0.0)) * to_stroke), 1e-20);
    return disc_cover(r / k, w / k);
}
// How far the quad of a shape reaches out in pixels along the direction of one side of a
// parallelogram so that its far side lies a pixel beyond: one over the sine between the sides.
float pixel_margin(vec2 side, vec2 other) {
    return 1.0 / max(abs(side.x * other.y - side.y * other.x) / max(length(side) * length(other), 1e-20), 1e-3);
}
)";
}

// How a segment ends: cut hard at a join, whose corner the joins program fills beyond the
// cut, or with its cap: round (the disc of the half width), butt, square, pointed (a
// triangle whose tip lies one half width beyond the end) or notched (a square end with
// that triangle cut out of it).
const char* const end_kinds = R"(
const uint hard_end = 0u, round_end = 1u, butt_end = 2u, square_end = 3u, pointed_end = 4u, notched_end = 5u;
)";

// One quad per segment, an instance each: points i to i + 3 are the point before the
// segment, its two ends and the point after it. A segment from a break, a closing
// neighbour or a tangent point has no quad; neither has a butt-capped dot.
std::string lines_vertex(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + end_kinds + R"(
layout(location = 0) flat out vec4 segment; // the start in pixels, the direction in the stroke's space
layout(location = 1) flat out vec4 widths;  // the length, the half widths at both ends (the stroke's space)
layout(location = 2) flat out vec4 ends;    // the alphas at both ends, how each end ends
// The forwards triangle points at the subpath's end and is notched at its start; the
// backwards triangle the other way round.
uint cap_end(bool at_end) {
    if (cap == round_cap) return round_end;
    if (cap == square_cap) return square_end;
    if (cap == outwards_cap) return pointed_end;
    if (cap == inwards_cap) return notched_end;
    if (cap == forwards_cap) return at_end ? pointed_end : notched_end;
    if (cap == backwards_cap) return at_end ? notched_end : pointed_end;
    return butt_end;
}
uint end_kind(StrokePoint beyond, bool at_end) { return beyond.code == tangent_code ? cap_end(at_end) : hard_end; }
void main() {
    const uint i = uint(gl_InstanceIndex);
    gl_Position = no_quad;
    if (i + 3u >= point_count()) return;
    const StrokePoint before = stroke_point(i), a = stroke_point(i + 1u), b = stroke_point(i + 2u),
                      after = stroke_point(i + 3u);
    if (a.code < 0 || b.code < 0 || max(a.half_width, b.half_width) <= 0.0) return;
    const mat2 m = pixel_matrix();
    const vec2 step = b.position - a.position;
    float len = length(step);
    // A subpath of one segment too short to have a direction of its own (as the processor's
    // stroker measures it, in the stroke's space) is a dot, as is any segment of no length
    // in pixels.
    const bool lone = before.code == tangent_code && after.code == tangent_code;
    vec2 direction;
    if (length(m * step) > 1e-6 && !(lone && dot(step, step) <= 1e-8)) {
        direction = step / len;
    } else {
        // A dot faces along the tangent its subpath starts with.
        len = 0.0;
        const vec2 tangent = a.position - before.position;
        direction = length(tangent) > 0.0 ? normalize(tangent) : vec2(1.0, 0.0);
    }
    uint start = end_kind(before, false), end = end_kind(after, true);
    if (len == 0.0) {
        // Dots: round and square caps draw their disc and square, the inwards triangle a
        // triangle standing on the point and facing along its tangent; other caps none.
        if (cap == inwards_cap && lone) {
            start = butt_end;
            end = pointed_end;
        } else if (cap != round_cap && cap != square_cap) {
            return;
        }
    }
    // The quad: the segment's box in the stroke's space (caps included), a parallelogram in
    // pixels, its sides moved a pixel out.
    const float w = max(a.half_width, b.half_width);
    const vec2 along_pixels = m * direction, across_pixels = m * perpendicular(direction);
    const float margin = pixel_margin(along_pixels, across_pixels);
    const uint corner = uint(gl_VertexIndex) & 3u;
    const float out_along = (corner & 1u) != 0u ? 1.0 : -1.0, out_across = (corner >> 1) != 0u ? 1.0 : -1.0;
    const vec2 pa = m * a.position;
    const vec2 at = pa + along_pixels * ((corner & 1u) != 0u ? len + w : -w) + across_pixels * (out_across * w) +
                    normalize(along_pixels) * (out_along * margin) + normalize(across_pixels) * (out_across * margin);
    segment = vec4(pa, direction);
    widths = vec4(len, a.half_width, b.half_width, 0.0);
    ends = vec4(a.alpha, b.alpha, float(start), float(end));
    gl_Position = pixel_position(at);
}
)";
}

// The segment's coverage at the pixel: a band across, cut at both ends by their kind (a
// round end is the disc of the end's half width), times the alpha along it.
std::string lines_fragment(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + end_kinds + R"(
layout(location = 0) flat in vec4 segment;
layout(location = 1) flat in vec4 widths;
layout(location = 2) flat in vec4 ends;
layout(location = 1) out vec4 coverage;
// The end's share of the pixel a distance beyond it (along facing, the direction the end
// faces) and s across the segment (along across), both in the stroke's space; the
// triangles' slanted edges lie at 45 degrees to the segment there.
float end_cover(float beyond, float s, uint kind, float w, vec2 facing, vec2 across, mat2 to_stroke) {
    // Beyond a round end the disc covers instead.
    if (kind == round_end) return 1.0;
    if (kind == hard_end) return beyond <= 0.0 ? 1.0 : 0.0;
    const float diagonal = 0.70710678;
    if (kind == pointed_end)
        return min(pen_edge_cover((w - beyond - s) * diagonal, (facing + across) * diagonal, to_stroke),
                   pen_edge_cover((w - beyond + s) * diagonal, (facing - across) * diagonal, to_stroke));
    if (kind == notched_end)
        return pen_edge_cover(w - beyond, facing, to_stroke) *
               pen_edge_cover((abs(s) - beyond) * diagonal, ((s >= 0.0 ? 1.0 : -1.0) * across - facing) * diagonal,
                              to_stroke);
    if (kind == square_end) beyond -= w;
    return pen_edge_cover(-beyond, facing, to_stroke);
}
void main() {
    const mat2 to_stroke = inverse(pixel_matrix());
    const vec2 q = to_stroke * (gl_FragCoord.xy - segment.xy);
    const vec2 direction = segment.zw, across = perpendicular(direction);
    const float t = dot(q, direction), s = dot(q, across);
    const float len = widths.x, wa = widths.y, wb = widths.z;
    const uint start = uint(ends.z), end = uint(ends.w);
    const float f = len > 0.0 ? clamp(t / len, 0.0, 1.0) : 0.0;
    float c;
    if (t < 0.0 && start == round_end) c = pen_disc_cover(q, wa, to_stroke);
    else if (t > len && end == round_end) c = pen_disc_cover(q - direction * len, wb, to_stroke);
    else
        c = pen_band_cover(s, mix(wa, wb, f), across, to_stroke) *
            end_cover(-t, s, start, wa, -direction, across, to_stroke) *
            end_cover(t - len, s, end, wb, direction, across, to_stroke);
    coverage = vec4(0.0, shown_cover(c) * mix(ends.x, ends.y, f), 0.0, 0.0);
}
)";
}

// One quad per point that can hold a join, an instance each: points i to i + 2 are the
// point before the corner, the corner and the point after. Only corners between two
// segments have one.
std::string joins_vertex(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + R"(
layout(location = 0) flat out vec4 corner;  // the corner in pixels, the half width, the join's code
// In the stroke's space, as the half width:
layout(location = 1) flat out vec4 sides;   // the directions into and out of the corner
layout(location = 2) flat out vec4 normals; // the outer normals of both segments
layout(location = 3) flat out float alpha;
void main() {
    const uint i = uint(gl_InstanceIndex);
    gl_Position = no_quad;
    if (i + 2u >= point_count()) return;
    const StrokePoint a = stroke_point(i), q = stroke_point(i + 1u), b = stroke_point(i + 2u);
    if ((q.code != miter_code && q.code != round_code && q.code != bevel_code) || a.code == tangent_code ||
        b.code == tangent_code ||
        a.half_width <= 0.0 || b.half_width <= 0.0 || q.half_width <= 0.0)
        return;
    const mat2 m = pixel_matrix();
    const vec2 pa = a.position, pq = q.position, pb = b.position;
    if (length(m * (pq - pa)) <= 1e-6 || length(m * (pb - pq)) <= 1e-6) return;
    const vec2 d0 = normalize(pq - pa), d1 = normalize(pb - pq);
    const float turn = d0.x * d1.y - d0.y * d1.x;
    // Straight on, or straight back: no corner to fill.
    if (abs(turn) < 1e-5) return;
    const float outside = turn > 0.0 ? -1.0 : 1.0;
    const vec2 n0 = outside * perpendicular(d0), n1 = outside * perpendicular(d1);
    const float w = q.half_width;
    const bool miter = q.code == miter_code;
    const float reach = miter ? w / sqrt(max(0.5 * (1.0 + dot(d0, d1)), 1e-6)) : w;
    // The pixels a disc of that radius in the stroke's space covers, and one more.
    const vec2 extent = reach * vec2(length(vec2(m[0].x, m[1].x)), length(vec2(m[0].y, m[1].y))) + 1.0;
    const uint k = uint(gl_VertexIndex) & 3u;
    const vec2 centre = m * pq;
    const vec2 at = centre + vec2((k & 1u) != 0u ? 1.0 : -1.0, (k >> 1) != 0u ? 1.0 : -1.0) * extent;
    corner = vec4(centre, w, float(q.code));
    sides = vec4(d0, d1);
    normals = vec4(n0, n1);
    alpha = q.alpha;
    gl_Position = pixel_position(at);
}
)";
}

// The corner beyond both segments' cut ends (cut hard there, as the segments are), bounded
// by the miter's two outer edges, the round join's arc or the bevel's line.
std::string joins_fragment(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + R"(
layout(location = 0) flat in vec4 corner;
layout(location = 1) flat in vec4 sides;
layout(location = 2) flat in vec4 normals;
layout(location = 3) flat in float alpha;
layout(location = 1) out vec4 coverage;
void main() {
    const mat2 to_stroke = inverse(pixel_matrix());
    const vec2 x = to_stroke * (gl_FragCoord.xy - corner.xy);
    const float w = corner.z;
    float c = 0.0;
    if (dot(x, sides.xy) >= 0.0 && dot(x, sides.zw) <= 0.0) {
        const int code = int(corner.w);
        if (code == miter_code) {
            c = min(pen_edge_cover(w - dot(x, normals.xy), normals.xy, to_stroke),
                    pen_edge_cover(w - dot(x, normals.zw), normals.zw, to_stroke));
        } else if (code == round_code) {
            c = pen_disc_cover(x, w, to_stroke);
        } else {
            const vec2 m = normalize(normals.xy + normals.zw);
            c = pen_edge_cover(w * dot(normals.xy, m) - dot(x, m), m, to_stroke);
        }
    }
    coverage = vec4(0.0, shown_cover(c) * alpha, 0.0, 0.0);
}
)";
}

// One quad per particle, an instance each, over its frame of the image and a texel of
// margin on every side. The particle's up axis points at the frame's top row; its first
// column lies on the left of that axis (the way x lies from y), the frame's width stretched
// by the particle's stretch. The stroke's globals give a frame's size in the stroke's
// space in words 6-7 and one over the number of frames in word 9. Frame k spans the image's
// width times k / count texels to width times (k + 1) / count: where frames are a texel
// wide or more (a count, found from its reciprocal, no larger than the width) the ends of
// that span are worked out in whole numbers, so that each frame finds its own columns
// whatever its index; narrower frames take theirs from the products as they come.
std::string particles_vertex(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + R"(
layout(location = 0) out vec2 texel;             // in the image's texels
layout(location = 1) flat out vec3 frame_texels; // the frame's first and last column, its last row
layout(location = 2) flat out float alpha;
void main() {
    const uint i = uint(gl_InstanceIndex);
    gl_Position = no_quad;
    if (i >= uint(segments.words.length()) / 5u) return;
    const uint at = 5u * i;
    const vec2 position = vec2(uintBitsToFloat(segments.words[at]), uintBitsToFloat(segments.words[at + 1u]));
    const vec2 up = unpackHalf2x16(segments.words[at + 2u]);
    const vec2 stretch_alpha = unpackHalf2x16(segments.words[at + 3u]);
    const uint frame = segments.words[at + 4u];
    const vec2 image = vec2(textureSize(textures[0], 0));
    const vec2 frame_size = vec2(image.x * parameter(9u), image.y);
    const uint width = uint(image.x), count = max(uint(round(1.0 / parameter(9u))), 1u);
    float start, first, last;
    if (count <= width) {
        const uint from = frame * width, to = from + width;
        first = float(from / count);
        last = float(to / count) - 1.0;
        start = first + float(from % count) / float(count);
    } else {
        start = float(frame) * frame_size.x;
        first = floor(start);
        last = floor(float(frame + 1u) * frame_size.x) - 1.0;
    }
    if (last < first || frame_size.y < 1.0) return;
    const uint corner = uint(gl_VertexIndex) & 3u;
    // Where in the frame the corner lies, from 0 to 1 inside it.
    const vec2 uv = vec2((corner & 1u) != 0u ? 1.0 + 1.0 / frame_size.x : -1.0 / frame_size.x,
                         (corner >> 1) != 0u ? 1.0 + 1.0 / frame_size.y : -1.0 / frame_size.y);
    const vec2 across = vec2(up.y, -up.x) * stretch_alpha.x;
    const vec2 size = parameter2(6u);
    const vec2 p = position + across * ((uv.x - 0.5) * size.x) + up * ((0.5 - uv.y) * size.y);
    texel = vec2(start + uv.x * frame_size.x, uv.y * frame_size.y);
    frame_texels = vec3(first, last, frame_size.y - 1.0);
    alpha = stretch_alpha.y;
    gl_Position = pixel_position(pixel_matrix() * p);
}
)";
}

// The frame's alpha, filtered between its four nearest texels; texels beyond the frame are
// clear, so that the particle fades out over its edge rather than ending hard.
std::string particles_fragment(uint32_t cap, bool aliased) {
    return stroke_prelude(cap, aliased) + R"(
layout(location = 0) in vec2 texel;
layout(location = 1) flat in vec3 frame_texels;
layout(location = 2) flat in float alpha;
layout(location = 1) out vec4 coverage;
float frame_alpha(ivec2 t) {
    if (float(t.x) < frame_texels.x || float(t.x) > frame_texels.y || t.y < 0 || float(t.y) > frame_texels.z)
        return 0.0;
    return texelFetch(textures[0], t, 0).a;
}
void main() {
    const vec2 c = texel - 0.5, base = floor(c), f = c - base;
    const ivec2 b = ivec2(base);
    const float a = mix(mix(frame_alpha(b), frame_alpha(b + ivec2(1, 0)), f.x),
                        mix(frame_alpha(b + ivec2(0, 1)), frame_alpha(b + ivec2(1, 1)), f.x), f.y);
    coverage = vec4(0.0, shown_cover(a) * alpha, 0.0, 0.0);
}
)";
}

} // namespace

std::optional<ProgramSource> stroke_program_source(RenderState state, uint32_t targets) {
    const uint8_t program = state_program(state);
    if (program != Program::stroke_lines && program != Program::stroke_joins && program != Program::stroke_particles)
        return std::nullopt;
    const uint32_t cap = stroke_state(state) & cap_mask;
    const bool aliased = (stroke_state(state) & aliased_bit) != 0;
    if (!(targets & PassTarget::coverage) || cap > uint32_t(LineCap::backwards_triangle)) return std::nullopt;
    if (program == Program::stroke_lines)
        return ProgramSource{lines_vertex(cap, aliased), lines_fragment(cap, aliased)};
    if (program == Program::stroke_particles)
        return ProgramSource{particles_vertex(cap, aliased), particles_fragment(cap, aliased)};
    return ProgramSource{joins_vertex(cap, aliased), joins_fragment(cap, aliased)};
}

} // namespace QX::Vulkan
