// The variable blur's composite: the mask's coverage at the pixel times the blur's sigma
// picks the two pyramid levels whose sigmas bracket it; each is upsampled with a cubic
// B-spline (four bilinear samples, clamped to the level) and the two are mixed so that the
// mixture's variance is the sigma's squared. Sigmas below the first level's are blurred
// directly from the pass's pixels, whose sharp edges a mixture would keep. Its main
// function is left open for the blur's ending, which writes c.
vec4 sample_clamped(vec2 q, vec2 low, vec2 high) {
    return textureLod(textures[0], clamp(q, low, high) / vec2(textureSize(textures[0], 0)), 0.0);
}
vec2 level_size(uint level) {
    vec2 size = g2(31u);
    for (uint k = 0u; k < level; ++k) size = ceil(size * 0.5);
    return size;
}
// The sigma of a level as sampled here, in pass pixels (as the renderer computes it).
float level_sigma(uint level) {
    const float s = exp2(float(level));
    return sqrt(0.25 * (s * s - 1.0) + s * s / 3.0);
}
vec4 level_sample(uint level) {
    const vec2 origin = g2(13u + 2u * (level - 1u));
    const vec2 x = origin + (gl_FragCoord.xy - g2(29u)) / exp2(float(level));
    const vec2 t = x - 0.5;
    const vec2 i = floor(t), f = t - i;
    const vec2 f2 = f * f, f3 = f2 * f;
    const vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0, w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
    const vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0, w3 = f3 / 6.0;
    const vec2 g0 = w0 + w1, g1 = w2 + w3;
    const vec2 c0 = i - 0.5 + w1 / g0, c1 = i + 1.5 + w3 / g1;
    const vec2 low = origin + 0.5, high = origin + level_size(level) - 0.5;
    return g0.x * g0.y * sample_clamped(vec2(c0.x, c0.y), low, high) +
           g1.x * g0.y * sample_clamped(vec2(c1.x, c0.y), low, high) +
           g0.x * g1.y * sample_clamped(vec2(c0.x, c1.y), low, high) +
           g1.x * g1.y * sample_clamped(vec2(c1.x, c1.y), low, high);
}
// Below the first level's sigma: the pass's own pixels blurred by the sigma itself, up to
// four pixels either way.
vec4 direct_blur(float sigma) {
    const vec2 p = floor(source_position()) + 0.5;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = -4; j <= 4; ++j) {
        for (int i = -4; i <= 4; ++i) {
            const float w = exp(-float(i * i + j * j) / (2.0 * sigma * sigma));
            sum += w * sample_source(p + vec2(i, j));
            total += w;
        }
    }
    return sum / total;
}
void main() {
    const vec4 m = texelFetch(textures[1], ivec2(floor(gl_FragCoord.xy + g2(8u))), 0);
    const float sigma = clamp(g(10u) > 0.5 ? m.r : m.a, 0.0, 1.0) * g(11u);
    const uint levels = uint(g(12u));
    vec4 c = sample_source(source_position());
    float below = level_sigma(1u);
    if (sigma > 0.0 && sigma < below) {
        c = direct_blur(sigma);
    } else if (sigma > 0.0) {
        c = level_sample(1u);
        for (uint level = 2u; level <= levels && sigma > below; ++level) {
            const float above = level_sigma(level);
            const vec4 blurred = level_sample(level);
            // Mixed so that the mixture's variance is the sigma's.
            const float f = min((sigma * sigma - below * below) / (above * above - below * below), 1.0);
            c = sigma >= above && level < levels ? blurred : mix(c, blurred, f);
            below = above;
        }
    }
