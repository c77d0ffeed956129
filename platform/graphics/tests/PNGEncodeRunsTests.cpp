// The 8-bit PNG path over a context's pixels takes runs of opaque and of clear pixels
// (and, eight at a time, of any pixels) several at a time: whatever mix of pixels a run
// holds and wherever it starts, every pixel must read back as the 16-bit path writes it.

#include "PNGRounding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A context's word (B, G, R, A in memory) with red, green and blue all different.
void putPixel(uint8_t* pixel, uint8_t alpha, uint32_t seed) {
    const uint8_t red = uint8_t(seed * 37 % (alpha + 1u)), green = uint8_t(seed * 11 % (alpha + 1u));
    const uint8_t blue = uint8_t((seed * 53 + 7) % (alpha + 1u));
    pixel[0] = blue, pixel[1] = green, pixel[2] = red, pixel[3] = alpha;
}

} // namespace

TEST(PNGEncoding, RunsOfOpaqueAndClearPixelsReadBackAsOneByOne) {
    // Each row a run of kinds: opaque, clear, half-transparent, in stretches of
    // lengths that fall across every group of four, shifted by the row.
    const uint8_t kinds[] = {255, 0, 128, 255, 1, 0, 255, 200};
    const size_t lengths[] = {1, 3, 4, 5, 7, 8, 2, 9};
    const size_t width = 37, height = 8;
    Bytes data(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        size_t x = 0, run = y;
        while (x < width) {
            const uint8_t alpha = kinds[run % 8];
            for (size_t i = 0; i < lengths[run % 8] && x < width; ++i, ++x) {
                putPixel(&data[(y * width + x) * 4], alpha, uint32_t(y * width + x));
            }
            ++run;
        }
    }
    const GXImage context =
        GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, data);
    for (const EightBitPNG& png : eightBitPNGsAtEachWidth(context)) {
        SCOPED_TRACE(png.lanes);
        EXPECT_FALSE(png.firstRoundingMismatch)
            << "pixel " << *png.firstRoundingMismatch / 4 << " channel " << *png.firstRoundingMismatch % 4;
        // Opaque pixels keep their colours as they are, red first.
        ASSERT_GE(png.samples.size(), 4u);
        EXPECT_EQ(png.samples[0], data[2]);
        EXPECT_EQ(png.samples[2], data[0]);
    }
}
