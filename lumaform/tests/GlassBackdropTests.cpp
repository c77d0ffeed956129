// What a glass sees through itself: the backdrop under the layer, read back a row at
// a time in straight colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "glass/Glass.h"
#include "raster/Pixels.h"

namespace lmf {
namespace {

// A picture of premultiplied pixels with every alpha from clear to opaque.
std::vector<std::uint32_t> backdropPixels(std::size_t width, std::size_t height) {
    std::vector<std::uint32_t> pixels(width * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t alpha = std::uint32_t(i * 53 % 256);
        const auto channel = [&](std::uint32_t seed) { return alpha == 0 ? 0 : (seed * std::uint32_t(i) + 7) % alpha; };
        pixels[i] = alpha << 24 | channel(31) << 16 | channel(17) << 8 | channel(5);
    }
    return pixels;
}

// A backdrop neither blurred nor reduced is read straight from the picture: it must give
// what its planes would have held, in straight colours, sample for sample.
TEST(GlassBackdrop, AnUnblurredBackdropReadsThePictureAsItsPlanesWould) {
    const std::size_t width = 40, height = 30;
    std::vector<std::uint32_t> pixels = backdropPixels(width, height);
    const PixelView picture(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
    Coverage coverage;
    coverage.left = 5, coverage.top = 4, coverage.width = 20, coverage.height = 15;
    coverage.alpha.assign(coverage.width * coverage.height, 255);
    Icon::GlassMaterial material;
    material.translucency = 0.8;
    material.blurStrength = 0;
    GlassSetting setting;
    setting.material = material;
    setting.unit = 100;

    const auto backdrop = glassBackdrop(picture, {coverage}, setting);
    ASSERT_TRUE(backdrop);
    ASSERT_EQ(backdrop->factor, 1u);
    const ColorPlanes planes =
        colorPlanes(picture.area(backdrop->left, backdrop->top, backdrop->width, backdrop->height));
    std::vector<Components> row(backdrop->width);
    for (std::size_t y = 0; y < backdrop->height; ++y) {
        backdrop->straightRow(y, row.data(), nullptr);
        for (std::size_t x = 0; x < backdrop->width; ++x) {
            const float a = planes.a.at(x, y), k = a > 1e-4f ? 1 / a : 0;
            ASSERT_EQ(row[x][0], planes.b.at(x, y) * k) << x << ", " << y;
            ASSERT_EQ(row[x][1], planes.g.at(x, y) * k) << x << ", " << y;
            ASSERT_EQ(row[x][2], planes.r.at(x, y) * k) << x << ", " << y;
            ASSERT_EQ(row[x][3], a) << x << ", " << y;
        }
    }
}

} // namespace
} // namespace lmf
