// A primitive's mesh over the rectangle it draws. The parameter block (the primitive
// globals) starts with the rectangle's two axes and its origin in normalised device
// coordinates (y up); word 12 on hold the frame mesh's corner insets in units of the
// rectangle's height (all nothing for the quad), then its aspect and its depth. The quad's
// index k is the corner (k & 1, k >> 1); the frame's indices 0-3 are the corners around the
// rectangle and 4-7 the same corners moved in by their insets. The shape's position goes on
// in units of the rectangle's height from its centre, where the shape is centred.
layout(location = 0) out vec2 shape_position;
void main() {
    const uint k = uint(gl_VertexIndex);
    const uint corner = k & 3u;
    const vec4 insets = vec4(parameter(12u), parameter(13u), parameter(14u), parameter(15u));
    const float aspect = parameter(16u);
    vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    if (any(notEqual(insets, vec4(0.0)))) {
        uv = vec2(corner == 1u || corner == 2u ? 1.0 : 0.0, corner >= 2u ? 1.0 : 0.0);
        if (k >= 4u && aspect > 0.0) {
            const vec2 inset = vec2(insets[corner] / aspect, insets[corner]);
            uv += mix(inset, -inset, uv);
        }
    }
    const vec2 p = parameter2(4u) + parameter2(0u) * uv.x + parameter2(2u) * uv.y;
    shape_position = vec2((uv.x - 0.5) * aspect, uv.y - 0.5);
    gl_Position = vec4(p.x, -p.y, draw_depth(parameter(17u)), 1.0);
}
