/*
 * Sorts out the mipmapped sampling modes and counts mip levels, without keeping state.
 */
#include "base/Sampling.h"

namespace QX {

bool interpolation_mode_uses_mipmaps(InterpolationMode mode) {
    return mode == Interpolation::linear_mipmap || mode == Interpolation::cubic_mipmap ||
           mode == Interpolation::quadratic_mipmap;
}

// Each mipmapped mode follows its level form.
InterpolationMode interpolation_mode_without_mipmaps(InterpolationMode mode) {
    return interpolation_mode_uses_mipmaps(mode) ? static_cast<InterpolationMode>(mode - 1) : mode;
}

int max_mipmap_levels(int32_t width, int32_t height) {
    int levels = 1;
    // A side that reaches 0 stays there: 5 x 2 becomes 2 x 1, then 1 x 0, giving 3 levels.
    while (width > 1 || height > 1) {
        width >>= 1;
        height >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace QX
