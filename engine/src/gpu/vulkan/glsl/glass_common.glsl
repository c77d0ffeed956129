// The glass effects read a distance into the material from the source: the component
// (or, with a stored direction, red) through the range, d = (offset - min) + (min - max) x
// value; and the direction of the surface at the pixel: from the component's central
// differences after the narrow blur (a Gaussian of sigma 3.5 over 15 taps each way, the
// source's edge texels repeated beyond it; at the edge the pixel itself stands for its
// neighbour beyond), or stored in green and blue as bytes (2 x value - 1, negated for the
// inverse kinds) or as values (negated likewise).
float component_at(vec2 position) {
    const vec4 texel = source_texel(position);
    return stored_direction ? texel.r : texel[component];
}
float distance_at(vec2 position) { return value(1u) + value(0u) * component_at(position); }
float blur_weight(int k) {
    if (k < -7 || k > 7) return 0.0;
    float total = 0.0;
    for (int i = -7; i <= 7; ++i) total += exp(-float(i * i) / 24.5);
    return exp(-float(k * k) / 24.5) / total;
}
// The component at the texel after the narrow blur (the weights from blur_weight), the
// source's edge texels repeated beyond it.
float blurred(ivec2 texel, float weights[15]) {
    const ivec2 low = source_low(), high = source_high();
    float total = 0.0;
    for (int j = -7; j <= 7; ++j) {
        float row = 0.0;
        for (int i = -7; i <= 7; ++i)
            row += weights[i + 7] * texelFetch(textures[0], clamp(texel + ivec2(i, j), low, high), 0)[component];
        total += weights[j + 7] * row;
    }
    return total;
}
// The surface's direction at the pixel, x to the right and y up.
vec2 surface_direction() {
    const ivec2 texel = texel_of(source_position);
    if (stored_direction) {
        const vec4 c = texelFetch(textures[0], texel, 0);
        return direction_offset + direction_scale * c.gb;
    }
    float weights[15];
    for (int k = -7; k <= 7; ++k) weights[k + 7] = blur_weight(k);
    // How far the differences reach right, left, up and down: no further than the edge.
    const ivec2 low = source_low(), high = source_high();
    const int right = texel.x < high.x ? 1 : 0, left = texel.x > low.x ? 1 : 0;
    const int up = texel.y > low.y ? 1 : 0, below = texel.y < high.y ? 1 : 0;
    // Each blurred value is summed alone, in one order, so that equal surroundings give
    // equal values and a flat surface no direction at all.
    const vec2 n = vec2(blurred(texel + ivec2(right, 0), weights) - blurred(texel - ivec2(left, 0), weights),
                        blurred(texel - ivec2(0, up), weights) - blurred(texel + ivec2(0, below), weights));
    const float l = length(n);
    return l > 0.0 ? n / l : n;
}
// The distance at the pixel, and its slope over the block.
float block_distance(out float w) {
    const float v = distance_at(source_position);
    w = slope(v, distance_at(source_position + across_step()), distance_at(source_position + down_step()));
    return v;
}
// Whether any pixel of the block shows.
bool block_shows() {
    const vec2 a = across_step(), d = down_step();
    return source_texel(source_position).a != 0.0 || source_texel(source_position + a).a != 0.0 ||
           source_texel(source_position + d).a != 0.0 || source_texel(source_position + a + d).a != 0.0;
}
