// A gradient map: the source's component, scaled and biased as the range says, is the
// gradient's parameter; the colour there replaces the pixel. The values: the scale, the
// bias, then the two colours, the shape and the last stop's index as the gradient fills
// have them (and the stop table in the gradient buffer).
float geometry_term(uint i) { return 0.0; }
uint color_word(uint i) { return fill_globals.words[19u + i]; }

void main() {
    const float v = in_source(source_position) ? texture(textures[0], source_position / vec2(textureSize(textures[0], 0)))[component] : 0.0;
    float t = v * value(0u) + value(1u);
    if (isnan(t)) t = 0.0;
    color = clip_and_write(gradient_color(t));
}
