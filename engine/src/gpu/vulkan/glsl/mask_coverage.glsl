// The mask's coverage as the accumulated coverage's paint. The record: the mask globals
// (28 bytes), then the alpha.
void main() { write_coverage(mask_value() * parameter(7u)); }
