// A mesh's triangles: the vertices (position as two floats, colour as four halves) in the
// segment buffer, mapped by the parameters' three columns into normalised device
// coordinates (y up), at the depth after them. Instance k is the triangle of vertices 3k to
// 3k + 2, or of a strip (strip) k to k + 2.
layout(location = 0) out vec4 mesh_color;
void main() {
    const uint corner = uint(gl_VertexIndex) % 3u, k = uint(gl_InstanceIndex);
    const uint w = (strip ? k + corner : 3u * k + corner) * 4u;
    const vec2 p = vec2(uintBitsToFloat(segments.words[w]), uintBitsToFloat(segments.words[w + 1u]));
    mesh_color = vec4(unpackHalf2x16(segments.words[w + 2u]), unpackHalf2x16(segments.words[w + 3u]));
    const vec2 q = parameter2(4u) + parameter2(0u) * p.x + parameter2(2u) * p.y;
    gl_Position = vec4(q.x, -q.y, draw_depth(parameter(6u)), 1.0);
}
