// A spill: entering a layer (QX_ENTERING) copies the colour target under the rectangle
// into the layer target; leaving it composites the layer onto the colour target by the
// draw's alpha and blend mode, dithered, and clears what it read of the layer for the next.
// Both read the other target at their pixel. The record: the plane (28 bytes), then the
// alpha as a half.
#if QX_ENTERING
layout(location = 2) out vec4 color;
#else
layout(location = 0) out vec4 color;
layout(location = 2) out vec4 layer;
#endif
void main() {
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(target_copy_texture, pixel, 0) * unpackHalf2x16(parameters.words[7]).x;
    if (dither) {
        const vec3 noise = texelFetch(noise_texture, pixel & 31, 0).rgb;
        c.rgb = clamp(c.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(c.a, 0.0)));
    }
    if (clipped) c *= texelFetch(coverage_texture, pixel, 0).r;
    color = c;
#if !QX_ENTERING
    layer = vec4(0.0);
#endif
}
