// The main function of a custom filter's program: the layer pixel under the target's pixel
// (the globals' words 2-3 give the layer's offset) goes through custom_fn at the position
// the 2 x 3 map in words 8-13 gives; with QX_LINEAR in linear light (decoded from the sRGB
// curve and encoded again), with QX_DITHER dithered by the noise texture.
layout(std430, set = 0, binding = QX_FILTER_GLOBALS_BINDING) readonly buffer QX_FilterGlobals { float words[]; } QX_filter;
layout(set = 0, binding = QX_LAYER_BINDING) uniform sampler2D QX_layer;
#if QX_DITHER
layout(set = 0, binding = QX_NOISE_BINDING) uniform sampler2D QX_noise;
#endif
layout(location = 0) out vec4 QX_color;
float QX_g(uint i) { return QX_filter.words[i]; }
vec3 QX_decode(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045))); }
vec3 QX_encode(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}
void main() {
    const vec2 p = gl_FragCoord.xy;
    vec4 c = texelFetch(QX_layer, ivec2(floor(p + vec2(QX_g(2u), QX_g(3u)))), 0);
    const vec2 position = vec2(QX_g(8u), QX_g(9u)) * p.x + vec2(QX_g(10u), QX_g(11u)) * p.y + vec2(QX_g(12u), QX_g(13u));
#if QX_LINEAR
    if (c.a > 0.0) c.rgb = QX_decode(clamp(c.rgb / c.a, 0.0, 1.0)) * c.a;
#endif
    vec4 o = custom_fn(position, c);
#if QX_LINEAR
    if (o.a > 0.0) o.rgb = QX_encode(clamp(o.rgb / o.a, 0.0, 1.0)) * o.a;
#endif
#if QX_DITHER
    const vec3 noise = texelFetch(QX_noise, ivec2(gl_FragCoord.xy) & 31, 0).rgb;
    o.rgb = clamp(o.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(o.a, 0.0)));
#endif
    QX_color = o;
}
