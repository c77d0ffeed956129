// One step of the jump flood: the nearest edge point of the neighbours a step away.
void main() {
    const ivec2 t = source_texel(source_position());
    const int step = int(g(32u));
    const vec4 own = texelFetch(textures[0], t, 0);
    vec2 best = own.xy;
    float best_length = dot(best, best);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const ivec2 o = ivec2(i, j) * step;
            if ((i == 0 && j == 0) || !in_source(t + o)) continue;
            const vec2 v = texelFetch(textures[0], t + o, 0).xy + vec2(o);
            const float l = dot(v, v);
            if (l < best_length) {
                best = v;
                best_length = l;
            }
        }
    }
    color = vec4(best, own.z, 0.0);
}
