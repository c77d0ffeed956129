#pragma once

// How images are sampled: the engine's interpolation modes (each with its mipmapped form)
// and the mipmap levels an image of a size has.

#include <cstdint>

namespace QX {

// Sampling modes 0-9; 3, 6 and 9 are the mipmapped forms of 2, 5 and 8.
using InterpolationMode = uint8_t;

bool interpolation_mode_uses_mipmaps(InterpolationMode mode);
InterpolationMode interpolation_mode_without_mipmaps(InterpolationMode mode);
// 1 plus the number of times both sides can be halved while either exceeds 1.
int max_mipmap_levels(int32_t width, int32_t height);

} // namespace QX
