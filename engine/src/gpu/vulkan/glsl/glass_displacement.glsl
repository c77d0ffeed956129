// The glass displacement: how far, and which way, a later pass moves what it samples under
// the material. Over the rim (the distance between 0 and the height) the move points
// along the surface's direction turned by the angle, strongest at the edge and fading
// inwards, bent by the curvature; it covers where the distance reaches the mask offset.
// Written premultiplied by that cover: the move's x and y (-1 to 1) as 0.5 + move / 2 in
// red and green, the cover in alpha, which is how the displacement map reads a map. The
// values: the two distance terms, the height and the mask offset, then halves: the turn
// (-cos, -sin of the angle) and the curvature.
void main() {
    if (!block_shows()) {
        color = vec4(0.0);
        return;
    }
    const float height = value(2u), mask_offset = value(3u);
    const vec2 turn = value_halves(4u);
    const float curvature = value_halves(5u).x;
    float w;
    const float v = block_distance(w);
    const float t = height > 0.0 ? clamp(v / height, 0.0, 1.0) : 1.0;
    const float strength = clamp((1.0 - t) * (1.0 - curvature * t), 0.0, 1.0);
    const vec2 n = surface_direction();
    // Screen rows go down: the move's y is flipped to the target's.
    const vec2 move = strength * vec2(n.x * turn.x - n.y * turn.y, -(n.x * turn.y + n.y * turn.x));
    const float cover = clamp(0.5 + (v - mask_offset) / w, 0.0, 1.0);
    color = clip_and_write(vec4(clamp(0.5 + 0.5 * move, 0.0, 1.0) * cover, 0.0, cover));
}
