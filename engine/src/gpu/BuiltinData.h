#pragma once

// The contents of the textures every device keeps for its draws: the dithering noise and
// the distance lookup the distance programs read.

#include "base/Half.h"

#include <cstdint>
#include <span>

namespace QX {

// 32 x 32 pixels of four bytes (blue, green, red, alpha): alpha 255, the colour bytes
// independent noise values with a bell-shaped spread around 127, from 3 to 254.
std::span<const uint8_t, 4096> noise_data();
// 16 rows of 16 half floats, row-major: the distance lookup (columns 8-15 mirror columns
// 7-0 negated).
std::span<const half, 256> distance_values();

} // namespace QX
