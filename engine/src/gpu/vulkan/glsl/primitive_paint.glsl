// A primitive's paints: its coverage alone by the alpha (a half at byte 84), written where
// coverage_output puts it, or its colour (four halves at byte 84, premultiplied in the
// pass's colour space) by its coverage, ended as paint_outputs ends a paint.
#if QX_PRIMITIVE_COLOR
void main() {
    color = parameter_half4(21u) * primitive_coverage();
    finish_paint();
}
#else
void main() { write_coverage(primitive_coverage() * unpackHalf2x16(parameters.words[21]).x); }
#endif
