// The coverage alone, by the draw's alpha (the record: the plane, then the alpha as a
// half), written where coverage_output puts it.
void main() { write_coverage(painted_coverage() * unpackHalf2x16(parameters.words[7]).x); }
