#version 450
// The filter passes' one quad over the viewport.
void main() {
    const uint corner = uint(gl_VertexIndex) & 3u;
    gl_Position = vec4(float(corner & 1u) * 2.0 - 1.0, float(corner >> 1) * 2.0 - 1.0, 0.0, 1.0);
}
