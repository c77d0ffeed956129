// A curve per channel, on the bytes of the pixel (unpremultiplied with unpremultiply).
void main() {
    vec4 p = layer_pixel();
    if (unpremultiply && p.a > 0.0) p.rgb = min(p.rgb / p.a, vec3(1.0));
    vec4 o;
    for (uint c = 0u; c < 4u; ++c) {
        const vec4 k = vec4(g(8u + c), g(12u + c), g(16u + c), g(20u + c));
        o[c] = byte_of(curve(k, byte_of(p[c]) / 255.0)) / 255.0;
    }
    o.rgb = unpremultiply ? o.rgb * o.a : min(o.rgb, vec3(o.a));
    color = o;
}
