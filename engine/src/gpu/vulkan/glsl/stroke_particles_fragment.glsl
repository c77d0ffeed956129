// The frame's alpha, filtered between its four nearest texels; texels beyond the frame are
// clear, so that the particle fades out over its edge rather than ending hard.
layout(location = 0) in vec2 texel;
layout(location = 1) flat in vec3 frame_texels;
layout(location = 2) flat in float alpha;
layout(location = 1) out vec4 coverage;
float frame_alpha(ivec2 t) {
    if (float(t.x) < frame_texels.x || float(t.x) > frame_texels.y || t.y < 0 || float(t.y) > frame_texels.z)
        return 0.0;
    return texelFetch(textures[0], t, 0).a;
}
void main() {
    const vec2 c = texel - 0.5, base = floor(c), f = c - base;
    const ivec2 b = ivec2(base);
    const float a = mix(mix(frame_alpha(b), frame_alpha(b + ivec2(1, 0)), f.x),
                        mix(frame_alpha(b + ivec2(0, 1)), frame_alpha(b + ivec2(1, 1)), f.x), f.y);
    coverage = vec4(0.0, shown_cover(a) * alpha, 0.0, 0.0);
}
