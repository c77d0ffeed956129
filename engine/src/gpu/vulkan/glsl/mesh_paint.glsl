// A mesh's colour, premultiplied in the pass's space at the triangle's corners.
layout(location = 0) in vec4 mesh_color;
void main() {
    color = mesh_color;
    finish_paint();
}
