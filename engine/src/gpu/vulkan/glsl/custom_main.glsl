// The main function of a program that calls a custom function (custom_fn): the function at
// the position the custom globals map the pixel to (six words from QX_map, from clip space
// into the function's, then the alpha as a half), scaled by that alpha; with QX_LINEAR its
// linear colour brought back to the sRGB curve the target holds, with QX_DITHER dithered
// by the noise texture (a step of an 8-bit target either way, kept within the alpha), with
// QX_CLIPPED times the clip mask, and with QX_CLEARS_COVERAGE the coverage's green left at
// nothing. Only what the program reads is declared, so that it binds nothing more.
layout(std430, set = 0, binding = QX_CUSTOM_GLOBALS_BINDING) readonly buffer QX_CustomGlobals { uint words[]; } QX_custom_globals;
#if QX_DITHER
layout(set = 0, binding = QX_NOISE_BINDING) uniform sampler2D QX_noise;
#endif
#if QX_CLIPPED
layout(set = 0, binding = QX_COVERAGE_BINDING) uniform sampler2D QX_coverage;
#endif
layout(location = QX_COLOR_LOCATION) out vec4 QX_color;
#if QX_CLEARS_COVERAGE
layout(location = 1) out vec4 QX_coverage_out;
#endif
layout(push_constant) uniform QX_PassConstants {
    vec2 size;
    float tick;
    uint color_space;
} QX_pass;
float QX_global(uint i) { return uintBitsToFloat(QX_custom_globals.words[QX_map + i]); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / QX_pass.size.x * 2.0 - 1.0, 1.0 - gl_FragCoord.y / QX_pass.size.y * 2.0);
    const vec2 position = clip.x * vec2(QX_global(0u), QX_global(1u)) + clip.y * vec2(QX_global(2u), QX_global(3u)) +
                          vec2(QX_global(4u), QX_global(5u));
    const float alpha = unpackHalf2x16(QX_custom_globals.words[QX_map + 6u]).x;
    vec4 c = custom_fn(position, vec4(0.0)) * alpha;
#if QX_LINEAR
    if (c.a > 0.0) {
        const vec3 v = clamp(c.rgb / c.a, 0.0, 1.0);
        c.rgb = mix(v * 12.92, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, greaterThan(v, vec3(0.0031308))) * c.a;
    }
#endif
#if QX_DITHER
    const vec3 noise = texelFetch(QX_noise, ivec2(gl_FragCoord.xy) & 31, 0).rgb;
    c.rgb = clamp(c.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(c.a, 0.0)));
#endif
#if QX_CLIPPED
    c *= texelFetch(QX_coverage, ivec2(gl_FragCoord.xy), 0).r;
#endif
#if QX_CLEARS_COVERAGE
    QX_coverage_out = vec4(0.0);
#endif
    QX_color = c;
}
