// What the stroke programs read: the stroke's globals (the item's linear part scaled to clip
// space in words 0-3, the clip-space origin in words 4-5, the draw depth in word 8) and
// its points in the segment buffer, 16 bytes each: the position, the half width (both in
// the space the linear part maps to pixels), then the alpha as a half and the point's code
// in the upper 16 bits (0 miter, 1 round, 2 bevel joins; -1 a break or a closing
// neighbour; -3 a tangent point before or after a subpath's ends).
// Before it: cap and aliased, and the caps by name.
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
