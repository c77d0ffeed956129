// The field's value in red and alpha, whether inside in blue.
void main() {
    const vec4 field = texelFetch(textures[0], source_texel(source_position()), 0);
    const float v = field_value(field);
    color = vec4(v, 0.0, field.z, v);
}
