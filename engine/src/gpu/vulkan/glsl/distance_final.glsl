// The coloured formats: the value (red) and alpha from red, the direction of the smoothed
// values (green) encoded into green and blue.
float smoothed(ivec2 t) { return in_source(t) ? texelFetch(textures[0], t, 0).a : 0.0; }
void main() {
    const ivec2 t = source_texel(source_position());
    const float value = byte_of(texelFetch(textures[0], t, 0).r);
    const float alpha = value != 0.0 ? 1.0 : 0.0;
    if (alpha == 0.0) {
        color = vec4(value / 255.0, 0.0, 0.0, 0.0);
        return;
    }
    vec2 n = vec2(smoothed(t + ivec2(1, 0)) - smoothed(t - ivec2(1, 0)), smoothed(t + ivec2(0, 1)) - smoothed(t - ivec2(0, 1)));
    const float len = length(n);
    if (len > 0.0) n /= len;
    const float scale = g(37u), offset = g(38u);
    color = vec4(value / 255.0, byte_of(offset + scale * n.x) / 255.0, byte_of(offset - scale * n.y) / 255.0, alpha);
}
