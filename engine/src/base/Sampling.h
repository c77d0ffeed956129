#pragma once

// How images are sampled: the engine's interpolation modes (each with its mipmapped form)
// and the mipmap levels an image of a size has.

#include <cstdint>

namespace QX {

// Sampling modes 0-9; each filter has a plain form, a form that may sample a reduced level
// and a mipmapped form. The mode is kept as a byte (four bits of the image fill's word).
using InterpolationMode = uint8_t;
namespace Interpolation {
inline constexpr InterpolationMode none = 0;
inline constexpr InterpolationMode linear = 1;
inline constexpr InterpolationMode linear_level = 2;
inline constexpr InterpolationMode linear_mipmap = 3;
inline constexpr InterpolationMode cubic = 4;
inline constexpr InterpolationMode cubic_level = 5;
inline constexpr InterpolationMode cubic_mipmap = 6;
inline constexpr InterpolationMode quadratic = 7;
inline constexpr InterpolationMode quadratic_level = 8;
inline constexpr InterpolationMode quadratic_mipmap = 9;
inline constexpr unsigned count = 10;
} // namespace Interpolation

bool interpolation_mode_uses_mipmaps(InterpolationMode mode);
InterpolationMode interpolation_mode_without_mipmaps(InterpolationMode mode);
// 1 plus the number of times both sides can be halved while either exceeds 1.
int max_mipmap_levels(int32_t width, int32_t height);

} // namespace QX
