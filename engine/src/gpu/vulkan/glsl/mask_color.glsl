// A colour through the mask. The record: the mask globals, then the colour as four
// halves.
layout(location = QX_COLOR_LOCATION) out vec4 color;
void main() { color = parameter_half4(7u) * mask_weight(); }
