#pragma once

// Probes of the pixels of a platform bitmap, shared by the tests that draw on one, and the
// measure two pictures of one recording (the GPU's and the CPU renderer's) are held to.

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qxtest {

// A unit value as the nearest 8-bit channel, clamped.
inline uint8_t byte_of(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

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

// How two pictures of one size (premultiplied RGBA rows of width * 4 bytes) differ. A pixel
// is on an edge when the reference covers it partly (its alpha is neither 0 nor 255) or
// when in either picture some pixel of its 3 x 3 neighbourhood differs from it by more than
// two levels. Pictures agree when no pixel off the edges differs by more than two levels and
// at most 0.5 % of all pixels do.
struct Agreement {
    size_t pixels = 0;
    size_t beyond_two = 0;          // anywhere
    size_t beyond_two_off_edge = 0; // away from edges
    int worst = 0;
    bool agrees() const { return beyond_two_off_edge == 0 && double(beyond_two) <= 0.005 * double(pixels); }
};

// levels: how far a pixel may differ before it counts (two unless a caller says otherwise).
inline Agreement compare_pictures(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& drawn,
                                  uint32_t width, uint32_t height, int levels = 2) {
    Agreement a;
    const int w = int(width), h = int(height);
    auto at = [&](const std::vector<uint8_t>& r, int x, int y, int c) { return int(r[(size_t(y) * w + x) * 4 + c]); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ++a.pixels;
            int most = 0;
            for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(at(reference, x, y, c) - at(drawn, x, y, c)));
            a.worst = std::max(a.worst, most);
            if (most <= levels) continue;
            ++a.beyond_two;
            const int alpha = at(reference, x, y, 3);
            bool edge = alpha != 0 && alpha != 255;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
                    for (int c = 0; c < 4; ++c)
                        if (std::abs(at(reference, nx, ny, c) - at(reference, x, y, c)) > 2 ||
                            std::abs(at(drawn, nx, ny, c) - at(drawn, x, y, c)) > 2)
                            edge = true;
                }
            if (!edge) ++a.beyond_two_off_edge;
        }
    }
    return a;
}

} // namespace qxtest
