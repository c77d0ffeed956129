// One quad per point that can hold a join, an instance each: points i to i + 2 are the
// point before the corner, the corner and the point after. Only corners between two
// segments have one.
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
