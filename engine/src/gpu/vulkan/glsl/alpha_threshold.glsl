// A threshold: the effect's colour where the source's component, scaled and biased into
// the range, lies within [0, 1] (or above 0 for one-sided ones), its edges antialiased
// over about one pixel by how fast the value changes there: to the other pixel of its
// 2 x 2 block across and down (a block at the pass's last odd row or column pairs with
// itself). The partners are sampled here rather than taken from derivatives, which a GPU
// may compute across the quad's two triangles differently. Transparent elsewhere; the
// source reads transparent outside its rectangle. With clip coverage the colour is
// multiplied by the clip mask in the coverage target's red; a draw of a layer pass goes
// into the layer target.
layout(location = QX_COLOR_LOCATION) out vec4 color;
layout(location = 0) in vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
float value_at(vec2 position) {
    const vec2 low = vec2(global(13u), global(14u)), high = vec2(global(15u), global(16u));
    if (any(lessThan(position, low)) || any(greaterThan(position, high))) return global(18u);
    const vec4 texel = texture(textures[0], position / vec2(textureSize(textures[0], 0)));
    return texel[component] * global(17u) + global(18u);
}
void main() {
    const vec4 paint = vec4(unpackHalf2x16(fill_globals.words[19]), unpackHalf2x16(fill_globals.words[20]));
    // A two-sided range with nothing inside it keeps nothing.
    const float scale = global(17u);
    if (!one_sided && (isinf(scale) || isnan(scale))) {
        color = vec4(0.0);
        return;
    }
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    const ivec2 size = ivec2(pass_constants.size);
    const float across = (pixel.x & 1) == 0 ? (pixel.x + 1 < size.x ? 1.0 : 0.0) : -1.0;
    const float down = (pixel.y & 1) == 0 ? (pixel.y + 1 < size.y ? 1.0 : 0.0) : -1.0;
    // One pixel of the pass across and down, in the source: the map's columns over the
    // normalised device coordinates of a pixel (y up there).
    const vec2 step_x = vec2(global(7u), global(8u)) * (2.0 / pass_constants.size.x);
    const vec2 step_y = vec2(global(9u), global(10u)) * (-2.0 / pass_constants.size.y);
    const float v = value_at(source_position);
    const float w = max(abs(v - value_at(source_position + across * step_x)) +
                            abs(v - value_at(source_position + down * step_y)),
                        0.0001);
    float c = clamp(0.5 + v / w, 0.0, 1.0);
    if (!one_sided) c *= 1.0 - clamp(0.5 + (v - 1.0) / w, 0.0, 1.0);
    if (clipped) c *= texelFetch(coverage_texture, pixel, 0).r;
    color = paint * c;
}
