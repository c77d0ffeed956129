// The field's value as a byte in every channel.
void main() {
    const float v = byte_of(field_value(texelFetch(textures[0], source_texel(source_position()), 0))) / 255.0;
    color = vec4(v);
}
