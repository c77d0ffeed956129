// The premultiplied pixel maths every library composites bytes with: each byte
// pair against the exact rounded quotient, and pixel words channel by channel
// against the byte formulas, so no channel carries into its neighbour.

#include <gtest/gtest.h>

#include <cstdint>

#include <GXGraphicsInternal/PixelMath.h>

namespace {

using namespace gxpixel;

std::uint32_t word(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}
std::uint32_t channel(std::uint32_t w, int i) { return (w >> (8 * i)) & 0xff; }

// Words with every channel pattern that could carry: zero, full, alternating,
// colours within their alpha and, for scaling, colours above it.
const std::uint32_t sampleWords[] = {
    word(0, 0, 0, 0),       word(255, 255, 255, 255), word(255, 0, 255, 0),     word(0, 255, 0, 255),
    word(1, 2, 3, 4),       word(200, 10, 0, 200),    word(30, 60, 90, 255),    word(127, 128, 129, 130),
    word(254, 1, 254, 255), word(17, 0, 34, 51),      word(128, 128, 128, 128), word(99, 250, 7, 250),
};

TEST(PixelMath, EveryBytePairRoundsExactly) {
    for (std::uint32_t x = 0; x < 256; ++x) {
        for (std::uint32_t y = 0; y < 256; ++y) {
            // x y / 255 rounded to the nearest: never exactly halfway for bytes.
            ASSERT_EQ(multiplyBytes(x, y), (2 * x * y + 255) / 510) << x << " " << y;
            // y x 255 / x rounded, halves up, at most 255; nothing where the alpha is 0.
            const std::uint32_t straight = x == 0 ? 0 : std::min<std::uint32_t>(255, (2 * y * 255 + x) / (2 * x));
            ASSERT_EQ(divideByAlpha(y, x), straight) << y << " / " << x;
            // Scaling a word scales each channel alone, whatever its neighbours hold.
            const std::uint32_t other = 255 - x;
            ASSERT_EQ(scalePixel(word(x, other, x, other), y),
                      word(multiplyBytes(x, y), multiplyBytes(other, y), multiplyBytes(x, y), multiplyBytes(other, y)))
                << x << " " << y;
            ASSERT_EQ(scalePixel(word(other, x, other, x), y),
                      word(multiplyBytes(other, y), multiplyBytes(x, y), multiplyBytes(other, y), multiplyBytes(x, y)))
                << x << " " << y;
        }
    }
}

TEST(PixelMath, SampleWordsScaleComposeAndAddChannelByChannel) {
    for (std::uint32_t s : sampleWords) {
        for (std::uint32_t factor = 0; factor < 256; ++factor) {
            const std::uint32_t scaled = scalePixel(s, factor);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(channel(scaled, i), multiplyBytes(channel(s, i), factor));
        }
        // Composing needs a premultiplied source: each colour within its alpha.
        const bool premultiplied = channel(s, 0) <= channel(s, 3) && channel(s, 1) <= channel(s, 3) &&
                                   channel(s, 2) <= channel(s, 3);
        for (std::uint32_t d : sampleWords) {
            const std::uint32_t added = addSaturated(s, d);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(channel(added, i), std::min(255u, channel(s, i) + channel(d, i)));
            if (!premultiplied) continue;
            const std::uint32_t over = sourceOver(s, d);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(channel(over, i), channel(s, i) + multiplyBytes(channel(d, i), 255 - channel(s, 3)))
                    << std::hex << s << " over " << d;
            }
            // Over a premultiplied destination the result is premultiplied too.
            if (channel(d, 0) <= channel(d, 3) && channel(d, 1) <= channel(d, 3) && channel(d, 2) <= channel(d, 3)) {
                for (int i = 0; i < 3; ++i) EXPECT_LE(channel(over, i), channel(over, 3));
            }
        }
    }
}

} // namespace
