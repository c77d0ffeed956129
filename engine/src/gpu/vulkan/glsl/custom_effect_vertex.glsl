// The custom effect's quad: the plane of its bounds starts the custom globals.
float custom_global(uint i) { return uintBitsToFloat(custom_globals.words[i]); }
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 uv = vec2(float(corner & 1u), float(corner >> 1));
    const vec2 p = vec2(custom_global(4u), custom_global(5u)) + vec2(custom_global(0u), custom_global(1u)) * uv.x +
                   vec2(custom_global(2u), custom_global(3u)) * uv.y;
    gl_Position = vec4(p.x, -p.y, draw_depth(custom_global(6u)), 1.0);
}
