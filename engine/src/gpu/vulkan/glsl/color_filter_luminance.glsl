// The luminance curve: the curve of the pixel's luminance (of its bytes) mixed with the
// tint's colour by the tint's alpha.
void main() {
    const vec4 p = layer_pixel();
    const vec3 bytes = floor(p.rgb * 255.0 + 0.5);
    const float luminance = floor(dot(bytes, vec3(13926.0, 46885.0, 4725.0)) / 65536.0);
    const vec4 k = vec4(g(8u), g(9u), g(10u), g(11u));
    const vec4 tint = vec4(g(12u), g(13u), g(14u), g(15u));
    const float a = clamp(tint.a, 0.0, 1.0);
    const float v = byte_of(curve(k, luminance / 255.0)) / 255.0 * p.a;
    color = vec4(min(p.rgb * (1.0 - a) + tint.rgb * a * v, vec3(p.a)), p.a);
}
