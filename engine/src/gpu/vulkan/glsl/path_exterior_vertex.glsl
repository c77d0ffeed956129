// One quad per segment, 13 an instance: the pixels of the rows the segment crosses, from
// its left end to the path's right edge, each pixel a margin wider so that every pixel the
// segment touches has its centre inside. A segment with an end missing has no quad.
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
