// A colour paint. The record: the plane (28 bytes), then the colour as four halves,
// premultiplied in the pass's colour space.
void main() {
    color = parameter_half4(7u);
    finish_paint();
}
