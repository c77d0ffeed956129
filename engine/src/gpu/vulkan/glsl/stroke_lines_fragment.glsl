// The segment's coverage at the pixel: a band across, cut at both ends by their kind (a
// round end is the disc of the end's half width), times the alpha along it.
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
