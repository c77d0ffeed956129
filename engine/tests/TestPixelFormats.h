#pragma once

// Pixel formats the tests ask surfaces, textures and tasks for, by their engine numbers.

#include "color/PixelFormat.h"

namespace qxtest {

constexpr QX::PixelFormat bgra8_format = 80, rgba16f_format = 115;

} // namespace qxtest
