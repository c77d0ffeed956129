// The paints through the path's coverage. The coverage code says what the green channel of
// the coverage target holds: for code 1 the winding added up with exact shares at the
// edges, which becomes the share of the pixel the path covers by the non-zero rule or
// (even_odd) the even-odd one; for the distance codes (2 inner, 6 outer, 10 both ways) the
// winding at the pixel's centre plus, in its fraction, how near the pixel lies to the
// path's edge (see path_distance_fragment), which becomes the ramp over the distance amount
// inwards, outwards or both ways. With clip coverage (clipped) the result is multiplied by
// the clip mask in red. Before it: even_odd, clipped and coverage_code.
float path_coverage(vec4 target) {
    if (coverage_code == QX_COVERAGE_FILLED) {
        const float w = abs(target.g);
        if (!even_odd) return min(w, 1.0);
        const float m = mod(w, 2.0);
        return m > 1.0 ? 2.0 - m : m;
    }
    const float winding = floor(target.g);
    const float near = target.g - winding;
    const bool inside = even_odd ? mod(abs(winding), 2.0) == 1.0 : winding != 0.0;
    if (coverage_code == QX_COVERAGE_INNER_DISTANCE) return inside ? 1.0 - near : 0.0;
    if (coverage_code == QX_COVERAGE_OUTER_DISTANCE) return inside ? 1.0 : near;
    return inside ? 1.0 - 0.5 * near : 0.5 * near;
}
float painted_coverage() {
    const vec4 target = texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0);
    float c = path_coverage(target);
    if (clipped) c *= target.r;
    return c;
}
