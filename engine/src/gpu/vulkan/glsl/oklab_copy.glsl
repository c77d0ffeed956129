// The copy of OKLab colours: each brought into linear light, then through the record.
void main() {
    const vec4 texel = texelFetch(textures[0], ivec2(gl_FragCoord.xy), 0);
    if (texel.a <= 0.0) {
        color = vec4(0.0);
        return;
    }
    // A mix in OKLab may leave the gamut: the colour is held within it, so that no channel
    // exceeds the alpha, as the processor's picture of the mix holds it.
    const float a = min(texel.a, 1.0);
    color = vec4(clamp(convert_rgb(oklab_to_linear(texel.rgb / texel.a)), 0.0, 1.0) * a, a);
}
