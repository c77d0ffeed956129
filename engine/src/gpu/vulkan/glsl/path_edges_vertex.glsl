// Lines, 32 segments an instance: every vertex of the buffer; one that is no point of a
// segment goes to the centre of the path, so that its lines only mark more pixels as
// lying on an edge, which costs an exact computation there and nothing else.
void main() {
    vec2 p;
    if (!path_vertex(uint(gl_InstanceIndex) * 32u + uint(gl_VertexIndex), p)) p = path_centre();
    gl_Position = pass_position(p);
}
