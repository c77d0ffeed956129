// How near the pixel's centre lies to the segment, 1 on it falling to 0 at the distance
// amount, into the coverage target's green channel, where the maximum over the segments
// is kept: the nearness to the path's edge. The interior fan then adds the winding at the
// centre, a whole number, so the paint over the ramps reads the winding as the whole part
// and the nearness as the fraction; the nearness stays below 1 for that.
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
