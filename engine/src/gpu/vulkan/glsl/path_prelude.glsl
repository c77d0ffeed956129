// What the path programs share. The parameter block is the path's record: its transform
// (a, b, c, d, tx, ty) from the segment buffer's coordinates to pass pixels, the pass's
// pixels-to-normalised scale, the centre of the path's bounds (before the transform), the
// draw depth, the right edge of what the path covers in pass pixels, and the distance
// amount. The segment buffer of lines starts with the number of segments and a word of
// padding, then one point (two floats) per vertex; segment k runs from vertex k to vertex
// k + 1, and a vertex at infinity separates subpaths.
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
