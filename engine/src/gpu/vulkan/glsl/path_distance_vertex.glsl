// The distance ramps' first draw, one quad per segment, 13 an instance: the pixels within
// the distance amount of the segment (and a pixel's margin). The amount in the record is
// in the buffer's coordinates; the transform's scale takes it to pass pixels.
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
