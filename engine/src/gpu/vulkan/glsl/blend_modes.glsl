// A blend mode's result over the backdrop, from QX_BLEND_FORMULA: with QX_SEPARABLE_BLEND
// the formula of B(cs, cb) on a straight channel, otherwise of the colour of a
// non-separable mode from straight colours s and b, through the helpers below.
float hard_light(float cs, float cb) {
    return cs <= 0.5 ? cb * 2.0 * cs : cb + (2.0 * cs - 1.0) - cb * (2.0 * cs - 1.0);
}
float soft_light(float cs, float cb) {
    if (cs <= 0.5) return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
    const float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(cb);
    return cb + (2.0 * cs - 1.0) * (d - cb);
}
float lum(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }
vec3 clip_color(vec3 c) {
    const float l = lum(c), n = min(c.r, min(c.g, c.b)), x = max(c.r, max(c.g, c.b));
    if (n < 0.0) c = l + (c - l) * l / (l - n);
    if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
float sat(vec3 c) { return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)); }
vec3 set_sat(vec3 c, float s) {
    const float n = min(c.r, min(c.g, c.b)), x = max(c.r, max(c.g, c.b));
    return x > n ? (c - n) * s / (x - n) : vec3(0.0);
}
#if QX_SEPARABLE_BLEND
float blend_channel(float cs, float cb) { return QX_BLEND_FORMULA; }
vec3 blended(vec3 s, vec3 b) {
    return vec3(blend_channel(s.r, b.r), blend_channel(s.g, b.g), blend_channel(s.b, b.b));
}
#else
vec3 blended(vec3 s, vec3 b) { return QX_BLEND_FORMULA; }
#endif
// The result over straight colours, weighted by both alphas; where either side is
// transparent the other stays as it is.
vec4 blend_with_backdrop(vec4 s, vec4 d) {
    const vec3 cs = s.a > 0.0 ? clamp(s.rgb / s.a, 0.0, 1.0) : vec3(0.0);
    const vec3 cb = d.a > 0.0 ? clamp(d.rgb / d.a, 0.0, 1.0) : vec3(0.0);
    const vec3 c = (1.0 - d.a) * s.rgb + (1.0 - s.a) * d.rgb + s.a * d.a * clamp(blended(cs, cb), 0.0, 1.0);
    return vec4(c, s.a + d.a - s.a * d.a);
}
