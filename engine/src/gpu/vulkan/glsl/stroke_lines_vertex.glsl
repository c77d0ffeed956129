// One quad per segment, an instance each: points i to i + 3 are the point before the
// segment, its two ends and the point after it. A segment from a break, a closing
// neighbour or a tangent point has no quad; neither has a butt-capped dot.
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
