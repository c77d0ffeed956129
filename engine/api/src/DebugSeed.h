#pragma once

// The digits a display list's debug seed is drawn with.

#include <cstdint>
#include <vector>

namespace QX {

// The seed's hexadecimal digits, most significant first, without leading zeros (0 is one
// digit).
std::vector<uint8_t> debug_seed_digits(uint32_t seed);

} // namespace QX
