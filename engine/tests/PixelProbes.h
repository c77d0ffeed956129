#pragma once

// Probes of the pixels of a platform bitmap, shared by the tests that draw on one.

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qxtest {

// Premultiplied red, green, blue, alpha of the pixel at (x, y), y up from the bottom row.
inline std::array<int, 4> pixel(::GXContext& context, size_t x, size_t y) {
    const uint8_t* p = context.data() + (context.height() - 1 - y) * context.bytesPerRow() + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

// The largest difference of two pixels in any channel.
inline int difference(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    int most = 0;
    for (int i = 0; i < 4; ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

} // namespace qxtest
