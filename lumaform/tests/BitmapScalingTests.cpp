// Enlarging bitmap elements with the renderer's own filter, against a drawing
// context drawing the same bitmap at its best quality.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <GXGraphics/GXColorSpace.h>

#include "draw/BitmapScaling.h"
#include "raster/PixelBuffer.h"

namespace lmf {
namespace {

unsigned channel(std::uint32_t w, int shift) { return (w >> shift) & 0xff; }

// A smooth premultiplied picture: colour and alpha ramps across both axes.
GXImage smoothBitmap(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> bytes(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const double a = 0.6 + 0.4 * double(x) / double(width - 1);
            const double r = double(x) / double(width - 1), g = double(y) / double(height - 1), b = 0.5;
            std::uint8_t* p = bytes.data() + (y * width + x) * 4;
            p[0] = std::uint8_t(std::lround(b * a * 255)), p[1] = std::uint8_t(std::lround(g * a * 255));
            p[2] = std::uint8_t(std::lround(r * a * 255)), p[3] = std::uint8_t(std::lround(a * 255));
        }
    }
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::move(bytes));
}

TEST(BitmapScaling, EnlargedBitmapsMatchAContextsBestFilter) {
    const GXImage bitmap = smoothBitmap(16, 12);
    const struct {
        const char* name;
        GXRect rect;
    } cases[] = {
        {"twice, on whole pixels", GXRect(4, 6, 32, 24)},
        {"two and a half times, between pixels", GXRect(3.25, 2.5, 40, 30)},
        {"stretched unevenly", GXRect(1, 1, 44, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer ours(48, 40), theirs(48, 40);
        ASSERT_TRUE(drawEnlargedBitmap(ours.view(), bitmap, c.rect));
        GXContext& context = theirs.context();
        // The context is y-up: flip so its rectangles read as the picture's rows.
        context.setCTM(GXAffineTransform(1, 0, 0, -1, 0, 40));
        context.translateCTM(c.rect.origin.x, c.rect.origin.y + c.rect.size.height);
        context.scaleCTM(1, -1);
        context.setInterpolationQuality(GXInterpolationQuality::high);
        context.drawImage(GXRect(0, 0, c.rect.size.width, c.rect.size.height), bitmap);
        const PixelView a = ours.view(), b = theirs.view();
        for (std::size_t y = 0; y < 40; ++y) {
            for (std::size_t x = 0; x < 48; ++x) {
                std::uint32_t p, q;
                std::memcpy(&p, a.pixel(x, y), 4);
                std::memcpy(&q, b.pixel(x, y), 4);
                // Inside, more than two bitmap pixels from the edge (where the two filters'
                // reach differs), within a few levels; far outside, nothing from either.
                const double mx = 2 * c.rect.size.width / 16, my = 2 * c.rect.size.height / 12;
                const double cx = double(x) + 0.5, cy = double(y) + 0.5;
                const bool inside = cx > c.rect.origin.x + mx && cx < c.rect.origin.x + c.rect.size.width - mx &&
                                    cy > c.rect.origin.y + my && cy < c.rect.origin.y + c.rect.size.height - my;
                const bool outside = cx + 6 < c.rect.origin.x || cx > c.rect.origin.x + c.rect.size.width + 6 ||
                                     cy + 6 < c.rect.origin.y || cy > c.rect.origin.y + c.rect.size.height + 6;
                if (inside) {
                    for (int shift : {0, 8, 16, 24})
                        ASSERT_NEAR(channel(p, shift), channel(q, shift), 4.0) << x << "," << y;
                }
                if (outside) {
                    ASSERT_EQ(p, 0u) << x << "," << y;
                }
                for (int shift : {0, 8, 16}) ASSERT_LE(channel(p, shift), channel(p, 24));
            }
        }
    }
    // A reduction is left to the context.
    PixelBuffer small(8, 8);
    EXPECT_FALSE(drawEnlargedBitmap(small.view(), bitmap, GXRect(0, 0, 8, 6)));
}

// Three patches in a clear field: two sharing rows far apart, one alone. Enlarged
// twice, the field gives each patch's pixels exactly as the patch enlarged alone
// gives them, and nothing anywhere else: what the filter leaves out for being clear
// must change nothing it draws.
TEST(BitmapScaling, ClearPartsOfABitmapChangeNothingTheFilterDraws) {
    struct Patch {
        std::size_t x, y, width, height;
    };
    const Patch patches[] = {{5, 10, 3, 2}, {50, 12, 4, 4}, {30, 40, 1, 1}};
    const std::size_t fieldWidth = 64, fieldHeight = 48;
    // A patch's own pixels: translucent, different everywhere.
    auto patchPixel = [](const Patch& p, std::size_t x, std::size_t y) {
        const std::uint32_t a = std::uint32_t(120 + 20 * x + 9 * y);
        const std::uint32_t r = a * (x + 1) / (p.width + 1), g = a * (y + 1) / (p.height + 1), b = a / 3;
        return a << 24 | r << 16 | g << 8 | b;
    };
    auto bitmapOf = [](std::size_t width, std::size_t height, const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::displayP3(), GXBitmapInfo(),
                                       std::move(bytes));
    };
    std::vector<std::uint32_t> field(fieldWidth * fieldHeight, 0);
    for (const Patch& p : patches)
        for (std::size_t y = 0; y < p.height; ++y)
            for (std::size_t x = 0; x < p.width; ++x) field[(p.y + y) * fieldWidth + p.x + x] = patchPixel(p, x, y);
    PixelBuffer whole(2 * fieldWidth, 2 * fieldHeight);
    ASSERT_TRUE(drawEnlargedBitmap(whole.view(), bitmapOf(fieldWidth, fieldHeight, field),
                                   GXRect(0, 0, 2.0 * fieldWidth, 2.0 * fieldHeight)));
    // The patches drawn alone, each in its place, into one picture: their reach
    // (two source pixels around each) does not overlap.
    PixelBuffer alone(2 * fieldWidth, 2 * fieldHeight);
    for (const Patch& p : patches) {
        std::vector<std::uint32_t> words;
        for (std::size_t y = 0; y < p.height; ++y)
            for (std::size_t x = 0; x < p.width; ++x) words.push_back(patchPixel(p, x, y));
        ASSERT_TRUE(drawEnlargedBitmap(alone.view(), bitmapOf(p.width, p.height, words),
                                       GXRect(2.0 * p.x, 2.0 * p.y, 2.0 * p.width, 2.0 * p.height)));
    }
    std::size_t shown = 0;
    for (std::size_t y = 0; y < 2 * fieldHeight; ++y) {
        for (std::size_t x = 0; x < 2 * fieldWidth; ++x) {
            std::uint32_t p, q;
            std::memcpy(&p, whole.view().pixel(x, y), 4);
            std::memcpy(&q, alone.view().pixel(x, y), 4);
            ASSERT_EQ(p, q) << x << "," << y;
            shown += p != 0;
        }
    }
    EXPECT_GT(shown, 100u);
}

} // namespace
} // namespace lmf
