// The plane every fill paints: the parameter block starts with its two axes, its origin in
// normalised device coordinates (y up) and its depth; index k is the corner (k & 1, k >> 1).
layout(location = 0) out vec2 plane_position;
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = parameter2(4u) + parameter2(0u) * uv.x + parameter2(2u) * uv.y;
    plane_position = uv;
    gl_Position = vec4(p.x, -p.y, draw_depth(parameter(6u)), 1.0);
}
