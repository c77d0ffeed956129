// The glass highlight: the painted colour over the rim of the material, where the distance
// lies between 0 and the height, fading inwards by the curvature, lit where the surface
// faces the light within the spread, bent by the bias. The values: the two distance
// terms, the colour as halves, then halves: the height, the light's direction (-sin, cos
// of its angle), the curvature, the cosine of the spread and 1 / bias - 2.
void main() {
    if (!block_shows()) {
        color = vec4(0.0);
        return;
    }
    const vec4 paint = vec4(value_halves(2u), value_halves(3u));
    const float height = value_halves(4u).x;
    const vec2 light = vec2(value_halves(4u).y, value_halves(5u).x);
    const float curvature = value_halves(5u).y, spread = value_halves(6u).x, bias_term = value_halves(6u).y;
    float w;
    const float v = block_distance(w);
    const float t = clamp(v / height, 0.0, 1.0);
    const float fade = t < 1.0 ? 1.0 - curvature * t : 0.0;
    const float inner = clamp(0.5 + v / w, 0.0, 1.0) * fade;
    const float outer = clamp(0.5 + (height - v) / w, 0.0, 1.0);
    const float lit = clamp((dot(surface_direction(), light) - spread) / max(1.0 - spread, 0.001), 0.0, 1.0);
    float h = inner * outer * lit;
    if (v < -5.0) h = 0.0;
    const float bent = h < 1.0 ? (1.0 - h) * bias_term : 0.0;
    color = clip_and_write(paint * clamp(h / max(1.0 + bent, 0.001), 0.0, 1.0));
}
