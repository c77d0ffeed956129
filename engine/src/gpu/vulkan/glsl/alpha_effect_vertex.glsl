// The alpha effects' quad: their globals (in the fill globals) start with the plane of the
// draw bounds, then the map from normalised device coordinates (y up) to the source
// texture's pixels, the source rectangle's corners, and the effect's values.
layout(location = 0) out vec2 source_position;
float global(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = vec2(global(4u), global(5u)) + vec2(global(0u), global(1u)) * uv.x + vec2(global(2u), global(3u)) * uv.y;
    source_position = vec2(global(7u), global(8u)) * p.x + vec2(global(9u), global(10u)) * p.y + vec2(global(11u), global(12u));
    gl_Position = vec4(p.x, -p.y, draw_depth(global(6u)), 1.0);
}
