// What the other alpha effects share: the output (the layer target in a layer pass), the
// clip mask, the effect's values from word 17 of the globals, the source's texel under a
// position (transparent outside the source rectangle), and the positions of the pixel's
// partners in its 2 x 2 block across and down. Blocks start at the source rectangle's
// corner, and one at its last odd column or row pairs with itself, as the processor pairs
// the pixels of the layer's bitmap.
layout(location = QX_COLOR_LOCATION) out vec4 color;
layout(location = 0) in vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
float value(uint i) { return global(17u + i); }
vec2 value_halves(uint i) { return unpackHalf2x16(fill_globals.words[17u + i]); }
bool in_source(vec2 position) {
    const vec2 low = vec2(global(13u), global(14u)), high = vec2(global(15u), global(16u));
    return all(greaterThanEqual(position, low)) && all(lessThan(position, high));
}
// The first and last texels of the source rectangle.
ivec2 source_low() { return ivec2(ceil(vec2(global(13u), global(14u)))); }
ivec2 source_high() { return max(ivec2(ceil(vec2(global(15u), global(16u)))) - 1, source_low()); }
// The texel under a position, clamped into the source rectangle.
ivec2 texel_of(vec2 position) { return clamp(ivec2(floor(position)), source_low(), source_high()); }
vec4 source_texel(vec2 position) {
    return in_source(position) ? texelFetch(textures[0], texel_of(position), 0) : vec4(0.0);
}
// One pixel of the pass across and down in the source, towards the block's other pixel.
vec2 across_step() {
    const int x = texel_of(source_position).x;
    const float across = ((x - source_low().x) & 1) == 0 ? (x < source_high().x ? 1.0 : 0.0) : -1.0;
    return across * vec2(global(7u), global(8u)) * (2.0 / pass_constants.size.x);
}
vec2 down_step() {
    const int y = texel_of(source_position).y;
    const float down = ((y - source_low().y) & 1) == 0 ? (y < source_high().y ? 1.0 : 0.0) : -1.0;
    return down * vec2(global(9u), global(10u)) * (-2.0 / pass_constants.size.y);
}
float slope(float v, float across, float down) { return max(abs(v - across) + abs(v - down), 0.0001); }
vec4 clip_and_write(vec4 c) {
    if (clipped) c *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;
    return c;
}
