// The field's first pass: edges found by the coverage's gradient, each edge pixel given
// its distance to a straight edge through it; with normalise_edges, edges are first made
// one-pixel ramps.
// Edges are made one-pixel ramps, in 2 x 2 blocks counted from the region's corner.
float normalised_byte(ivec2 t) {
    if (!in_source(t)) return 0.0;
    if (!normalise_edges) return coverage_byte(t);
    const ivec2 block = low_texel() + ((t - low_texel()) & ~1);
    float v[4];
    bool solid = true;
    for (int i = 0; i < 4; ++i) {
        v[i] = coverage_byte(block + ivec2(i & 1, i >> 1));
        solid = solid && (v[i] == 0.0 || v[i] == 255.0);
    }
    const int i = ((t.x - block.x) & 1) | (((t.y - block.y) & 1) << 1);
    if (solid) return v[i];
    const float s = v[i] / 255.0 - 0.5;
    const float horizontal = v[i ^ 1] / 255.0 - 0.5, vertical = v[i ^ 2] / 255.0 - 0.5;
    const float w = max(abs(s - horizontal) + abs(s - vertical), 0.0001);
    return trunc(clamp(0.5 + s / w, 0.0, 1.0) * 255.0 + 0.5);
}
float cov(ivec2 t) { return normalised_byte(t) / 255.0; }
float table(int row, int column) { return texelFetch(distance_texture, ivec2(column, row), 0).r; }
// The signed distance from a pixel's centre to a straight edge through it, by coverage and
// the ratio of the gradient's smaller component to its larger.
float edge_distance(float coverage, float gx, float gy) {
    const float ax = abs(gx), ay = abs(gy);
    const float big = max(ax, ay);
    const float u = 16.0 * coverage - 0.5;
    const float v = 16.0 * (big > 0.0 ? min(ax, ay) / big : 0.0) - 0.5;
    const int c0 = clamp(int(trunc(u)), 0, 15), c1 = clamp(int(trunc(u) + 1.0), 0, 15);
    const int r0 = clamp(int(trunc(v)), 0, 15), r1 = clamp(int(trunc(v) + 1.0), 0, 15);
    const float fu = max(min(u - trunc(u), 0.99999994), 0.0), fv = max(min(v - trunc(v), 0.99999994), 0.0);
    const float top = table(r0, c0) + (table(r0, c1) - table(r0, c0)) * fu;
    const float bottom = table(r1, c0) + (table(r1, c1) - table(r1, c0)) * fu;
    return top + (bottom - top) * fv;
}
void main() {
    const ivec2 t = source_texel(source_position());
    const float gx = (cov(t + ivec2(1, -1)) + 2.0 * cov(t + ivec2(1, 0)) + cov(t + ivec2(1, 1))) -
                     (cov(t + ivec2(-1, -1)) + 2.0 * cov(t + ivec2(-1, 0)) + cov(t + ivec2(-1, 1)));
    const float gy = (cov(t + ivec2(-1, 1)) + 2.0 * cov(t + ivec2(0, 1)) + cov(t + ivec2(1, 1))) -
                     (cov(t + ivec2(-1, -1)) + 2.0 * cov(t + ivec2(0, -1)) + cov(t + ivec2(1, -1)));
    const float c = cov(t);
    const float g2 = gx * gx + gy * gy;
    const bool edge = g2 > 15.0 || (g2 > 0.5 && c > 1.0 / 384.0 && c < 383.0 / 384.0);
    const float inside = c >= 128.0 / 255.0 ? 1.0 : 0.0;
    if (!edge) {
        color = vec4(far_away, far_away, inside, 0.0);
        return;
    }
    const float len = sqrt(g2);
    const vec2 n = vec2(gx, gy) / len;
    color = vec4(edge_distance(c, n.x, n.y) * n, inside, 0.0);
}
