// Accumulation: the mask's coverage in green and as alpha, for blending over the coverage
// before it.
layout(location = 1) out vec4 coverage;
void main() {
    const float c = mask_value();
    coverage = vec4(0.0, c, 0.0, c);
}
