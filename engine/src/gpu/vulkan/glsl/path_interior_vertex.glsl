// A fan of triangles from the centre of the path, 21 an instance: every triangle adds one
// turn of winding where it lies, signed by its orientation, so that the sum at a pixel's
// centre is the path's winding number there. A vertex that is no point of a segment goes
// to the centre, which leaves the triangles it is part of without area.
void main() {
    vec2 p = path_centre();
    if (gl_VertexIndex != 0) {
        vec2 q;
        if (path_vertex(uint(gl_InstanceIndex) * 21u + uint(gl_VertexIndex) - 1u, q)) p = q;
    }
    gl_Position = pass_position(p);
}
