// OKLab (lightness, a, b) into linear light: the cube of the LMS cone responses, then the
// matrix into the linear sRGB primaries, with the processor's coefficients.
vec3 oklab_to_linear(vec3 v) {
    const vec3 k = vec3(v.r + 0.3963377774 * v.g + 0.2158037573 * v.b, v.r - 0.1055613458 * v.g - 0.0638541728 * v.b,
                        v.r - 0.0894841775 * v.g - 1.2914855480 * v.b);
    const vec3 lms = k * k * k;
    return vec3(4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
                -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
                -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
}
