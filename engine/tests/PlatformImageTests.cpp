#include "color/PlatformImages.h"
#include "color/SharedColorSpaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace QX;

namespace {

GXImage solid_image(size_t width, size_t height, uint8_t alpha, const GXColorSpace& space = GXColorSpace::sRGB()) {
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < width * height; ++i) {
        pixels[i * 4 + 0] = alpha; // blue, premultiplied
        pixels[i * 4 + 1] = 0;
        pixels[i * 4 + 2] = 0;
        pixels[i * 4 + 3] = alpha;
    }
    return GXImage::makeWithBitmap(width, height, 8, width * 4, space, GXBitmapInfo{}, std::move(pixels));
}

// The BGRA bytes of a pixel of an RGBA context, counted from the top row.
const uint8_t* pixel_bytes(::GXContext& context, size_t x, size_t y_from_top) {
    return context.data() + context.bytesPerRow() * y_from_top + x * 4;
}

} // namespace

TEST(PlatformImages, AlphaAndRequiredDepth) {
    EXPECT_TRUE(gx_image_has_alpha(solid_image(2, 2, 128)));
    std::vector<uint8_t> rgb(2 * 2 * 4, 200);
    const GXImage opaque = GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                                   {GXImageAlphaInfo::noneSkipFirst, GXImageByteOrder::little32}, rgb);
    EXPECT_FALSE(gx_image_has_alpha(opaque));
    EXPECT_EQ(gx_image_required_depth(opaque), 0);
    EXPECT_EQ(gx_image_required_depth(solid_image(2, 2, 255, GXColorSpace::displayP3())), 2);
    EXPECT_EQ(gx_image_required_depth(solid_image(2, 2, 255, GXColorSpace::extendedSRGB())), 5);
    EXPECT_EQ(gx_image_required_depth(solid_image(2, 2, 255, bt2100_pq_colorspace())), 4);
    std::vector<uint8_t> deep(2 * 2 * 8, 0);
    const GXImage sixteen =
        GXImage::makeWithBitmap(2, 2, 16, 16, GXColorSpace::sRGB(),
                                {GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder}, deep);
    EXPECT_EQ(gx_image_required_depth(sixteen), 1);
}

TEST(PlatformImages, AlphaMasks) {
    const auto mask = gx_image_alpha_mask(solid_image(3, 2, 100));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->alphaInfo(), GXImageAlphaInfo::alphaOnly);
    EXPECT_EQ(mask->width(), 3u);
    EXPECT_NEAR(mask->data()[0], 100, 1);
    const auto again = gx_image_alpha_mask(*mask);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *mask); // a mask is its own
}

TEST(PlatformImages, PlaceholdersAreCheckerboards) {
    const auto image = gx_image_create_placeholder(42, 100, 40, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytesPerRow() % 64, 0u);
    EXPECT_EQ(image->bytesPerRow(), 448u);
    EXPECT_FALSE(gx_image_has_alpha(*image));
    // The larger side halved is 50: tiles of 32.
    const uint8_t* data = image->data().data();
    auto at = [&](size_t x, size_t y) { return data + image->bytesPerRow() * y + x * 4; };
    EXPECT_EQ(std::memcmp(at(0, 0), at(31, 31), 4), 0);
    EXPECT_NE(std::memcmp(at(0, 0), at(32, 0), 4), 0);
    EXPECT_EQ(std::memcmp(at(32, 0), at(0, 32), 4), 0);
    EXPECT_EQ(std::memcmp(at(0, 0), at(64, 0), 4), 0);
    EXPECT_EQ(at(0, 0)[3], 255);
    // The colours follow the seed's generator, drawn afresh each time.
    unsigned short state[3] = {42, 42 * 33, 42 * 1089};
    const auto first = static_cast<uint8_t>(std::lround(255 * erand48(state)));
    EXPECT_EQ(at(0, 0)[0], first);
    const auto same = gx_image_create_placeholder(42 + 65536, 100, 40, false); // only the low 16 bits count
    EXPECT_EQ(std::memcmp(same->data().data(), data, 4), 0);

    const auto small = gx_image_create_placeholder(7, 10, 6, true);
    ASSERT_TRUE(small);
    EXPECT_TRUE(gx_image_has_alpha(*small));
    const uint8_t* corner = small->data().data() + 4 * 4; // (4, 0): the second tile, edge 4
    EXPECT_EQ(corner[3], 127);
    EXPECT_LE(corner[0], 127); // premultiplied colour never exceeds its alpha
    EXPECT_LE(corner[1], 127);
    EXPECT_LE(corner[2], 127);
    EXPECT_FALSE(gx_image_create_placeholder(1, 0, 5, false));
}

TEST(PlatformImages, NineSliceKeepsCornersAndStretchesTheMiddle) {
    // A 4 x 4 image: a one-pixel red frame around a blue middle.
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t y = 0; y < 4; ++y) {
        for (size_t x = 0; x < 4; ++x) {
            uint8_t* p = pixels.data() + (y * 4 + x) * 4;
            const bool frame = x == 0 || y == 0 || x == 3 || y == 3;
            p[0] = frame ? 0 : 255;
            p[2] = frame ? 255 : 0;
            p[3] = 255;
        }
    }
    const GXImage image = GXImage::makeWithBitmap(4, 4, 8, 16, GXColorSpace::sRGB(), GXBitmapInfo{}, pixels);
    for (const bool tile : {false, true}) {
        SCOPED_TRACE(tile);
        auto context = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        // One unit is the image's size, 16 device pixels: the destination is 2.5 images wide.
        context->scaleCTM(16, 16);
        gx_draw_9_slice_image(*context, image, {0.25f, 0.25f, 0.25f, 0.25f}, GXRect(0, 0, 2.5, 2.5), tile, false);
        // The frame stays one image pixel (4 device pixels) wide; the middle is blue.
        EXPECT_EQ(pixel_bytes(*context, 1, 1)[2], 255);
        EXPECT_EQ(pixel_bytes(*context, 20, 1)[2], 255);
        EXPECT_EQ(pixel_bytes(*context, 38, 20)[2], 255);
        EXPECT_EQ(pixel_bytes(*context, 5, 5)[0], 255);
        EXPECT_EQ(pixel_bytes(*context, 20, 20)[0], 255);
        EXPECT_EQ(pixel_bytes(*context, 34, 34)[0], 255);
    }
}

TEST(PlatformImages, MaskTransferMapsEveryByte) {
    auto context = ::GXContext::makeAlphaBitmap(4, 2);
    ASSERT_TRUE(context);
    context->fillRect(GXRect(0, 0, 2, 2)); // left half covered
    const std::function<double(double)> invert = [](double v) { return 1 - v; };
    gx_mask_apply_transfer(*context, &invert);
    const uint8_t* data = context->data();
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[3], 255);
    const std::function<double(double)> half = [](double v) { return v / 2; };
    gx_mask_apply_transfer(*context, &half);
    EXPECT_EQ(context->data()[3], 128); // 127.5 rounds up
    gx_mask_apply_transfer(*context, nullptr);
    EXPECT_EQ(context->data()[3], 128);
}

TEST(PlatformImages, NineSliceTilesEdgesAtTheirNaturalSize) {
    // The image's first row: red, green, white, red. The first source band lands on the
    // destination's first band, at the rect's origin (the bottom of this y-up context).
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    const uint8_t first_row[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}};
    for (size_t y = 0; y < 4; ++y) {
        for (size_t x = 0; x < 4; ++x) {
            uint8_t* p = pixels.data() + (y * 4 + x) * 4;
            const uint8_t red[4] = {0, 0, 255, 255};
            std::copy(y == 0 ? first_row[x] : red, (y == 0 ? first_row[x] : red) + 4, p);
        }
    }
    const GXImage image = GXImage::makeWithBitmap(4, 4, 8, 16, GXColorSpace::sRGB(), GXBitmapInfo{}, pixels);
    struct Case {
        bool tile;
        uint8_t green_at_9, white_at_9;
    };
    for (const Case c : {Case{false, 255, 0}, Case{true, 255, 255}}) {
        SCOPED_TRACE(c.tile);
        auto context = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        context->scaleCTM(16, 16);
        gx_draw_9_slice_image(*context, image, {0.25f, 0.25f, 0.25f, 0.25f}, GXRect(0, 0, 2.5, 2.5), c.tile, false);
        // The bottom edge's middle spans device x 4 to 36: stretched, green then white halves;
        // tiled, green and white every 4 pixels.
        const uint8_t* at_9 = pixel_bytes(*context, 9, 38);
        EXPECT_EQ(at_9[1], c.green_at_9);
        EXPECT_EQ(at_9[0], c.white_at_9);
        const uint8_t* at_13 = pixel_bytes(*context, 13, 38);
        EXPECT_EQ(at_13[1], 255);
        EXPECT_EQ(at_13[2], 0);
    }
}
