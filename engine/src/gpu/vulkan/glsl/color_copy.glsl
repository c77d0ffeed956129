// The colour-converting copy of texture slot 0 at the pixel; opaque: the source holds no
// alpha, so its texels are drawn opaque whatever their fourth channel holds.
void main() {
    vec4 texel = texelFetch(textures[0], ivec2(gl_FragCoord.xy), 0);
    if (opaque) texel.a = 1.0;
    color = convert_color(texel);
}
