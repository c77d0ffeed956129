// The layer's coverage, in red and alpha.
void main() {
    const float a = texelFetch(textures[0], source_texel(source_position()), 0).a;
    color = vec4(a, 0.0, 0.0, a);
}
