// A colour matrix: its diagonal, or (full_matrix) the whole matrix and the offsets. A
// transparent pixel of an unpremultiplied filter stays as it is, unless (offset_alpha) the
// alpha's offset makes it show.
void main() {
    const vec4 p = layer_pixel();
    vec4 c = p;
    if (unpremultiply) {
        if (c.a == 0.0) {
            if (!offset_alpha || g(27u) == 0.0) {
                color = p;
                return;
            }
        } else {
            c.rgb /= c.a;
        }
    }
    const vec4 o = full_matrix ? mat4(g(8u), g(9u), g(10u), g(11u), g(12u), g(13u), g(14u), g(15u), g(16u), g(17u),
                                      g(18u), g(19u), g(20u), g(21u), g(22u), g(23u)) * c +
                                     vec4(g(24u), g(25u), g(26u), g(27u))
                               : vec4(g(8u), g(9u), g(10u), g(11u)) * c;
    const float a = clamp(o.a, 0.0, 1.0);
    color = vec4(unpremultiply ? clamp(o.rgb, 0.0, 1.0) * a : min(o.rgb, vec3(a)), a);
}
