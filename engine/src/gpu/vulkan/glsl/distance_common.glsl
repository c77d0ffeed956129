// The distance programs. The field holds, per pixel, the vector to the nearest point on
// the coverage's edge (xy; far away where none is known yet) and whether the pixel itself
// is inside (z).
const float far_away = 10000.0;
ivec2 source_texel(vec2 p) { return ivec2(floor(p)); }
ivec2 low_texel() { return ivec2(floor(clamp_low())); }
ivec2 high_texel() { return ivec2(floor(clamp_high())); }
bool in_source(ivec2 t) { return all(greaterThanEqual(t, low_texel())) && all(lessThanEqual(t, high_texel())); }
// The layer's coverage at a texel as a byte, 0 outside the region.
float coverage_byte(ivec2 t) {
    if (!in_source(t)) return 0.0;
    return floor(texelFetch(textures[0], t, 0).a * 255.0 + 0.5);
}
float byte_of(float v) { return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5); }
