// Contexts that draw into the caller's bytes, and images that take bytes over
// without a copy.

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

TEST(CallerBytes, DrawingLandsInTheCallersBytesAsTheyAre) {
    // Rows wider than the pixels: the padding stays untouched.
    const size_t width = 4, height = 3, bytesPerRow = 24;
    std::vector<uint8_t> bytes(bytesPerRow * height, 0);
    bytes[bytesPerRow - 1] = 0x5a; // padding
    // The top left pixel already holds opaque blue (B, G, R, A in memory).
    bytes[0] = 255, bytes[3] = 255;
    auto context = GXContext::makeBitmap(bytes.data(), width, height, bytesPerRow, GXColorSpace::sRGB());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->data(), bytes.data());
    EXPECT_EQ(context->bytesPerRow(), bytesPerRow);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->fillRect({2, 0, 2, 3});  // the right half, every row
    EXPECT_EQ(bytes[0], 255);         // what was there stays
    EXPECT_EQ(bytes[2 * 4 + 2], 255); // red at (2, 0)
    EXPECT_EQ(bytes[2 * bytesPerRow + 3 * 4 + 3], 255);
    EXPECT_EQ(bytes[1 * 4 + 3], 0); // (1, 0) untouched
    EXPECT_EQ(bytes[bytesPerRow - 1], 0x5a);
}

TEST(CallerBytes, LayoutsItCannotDrawAreRefused) {
    std::vector<uint8_t> bytes(64);
    const struct {
        const char* name;
        uint8_t* data;
        size_t width, height, bytesPerRow;
    } cases[] = {
        {"no bytes", nullptr, 2, 2, 8},
        {"zero width", bytes.data(), 0, 2, 8},
        {"rows too short", bytes.data(), 4, 2, 12},
        {"rows not whole words", bytes.data(), 2, 2, 10},
        {"too tall", bytes.data(), 1, GXContext::maximumSide + 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(GXContext::makeBitmap(c.data, c.width, c.height, c.bytesPerRow, GXColorSpace::sRGB()));
    }
}

TEST(CallerBytes, ImageTakesHandedBytesOverAndReleasesThemOnce) {
    int released = 0;
    auto* raw = static_cast<uint8_t*>(std::calloc(2 * 2, 4));
    raw[3] = 255, raw[2] = 255; // opaque red at (0, 0)
    {
        const GXImage image = GXImage::makeWithBitmap(
            2, 2, 8, 8, GXColorSpace::sRGB(), GXBitmapInfo(),
            std::shared_ptr<const uint8_t>(raw, [&released](uint8_t* p) { ++released, std::free(p); }), 16);
        EXPECT_EQ(image.data().data(), raw); // no copy
        const GXImage copy = image;
        const auto straight = copy.straightRGBA8();
        EXPECT_EQ(straight[0], 255);
        EXPECT_EQ(straight[3], 255);
        EXPECT_EQ(straight[7], 0);
        // Equal to the same pixels held in a vector.
        std::vector<uint8_t> same(16, 0);
        same[3] = 255, same[2] = 255;
        EXPECT_TRUE(image == GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(), GXBitmapInfo(), same));
        EXPECT_FALSE(GXImageEncodePNG(image).empty());
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
}
