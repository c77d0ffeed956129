// Plus-darker over the backdrop: the darknesses (alpha less colour) of both add up under
// the summed alpha.
vec4 blend_with_backdrop(vec4 s, vec4 d) {
    const float a = min(1.0, s.a + d.a);
    return vec4(clamp(vec3(a) - ((vec3(s.a) - s.rgb) + (vec3(d.a) - d.rgb)), vec3(0.0), vec3(a)), a);
}
