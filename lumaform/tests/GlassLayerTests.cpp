// A layer lit by element takes the glass of many coverages at once, row by row. Every
// step of a glass changes only its own pixel, from what the glasses before it left there:
// all of them at once must leave each pixel as the same glasses applied one after
// another do, bit for bit, wherever their boxes, rims and shadows overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "glass/Glass.h"

namespace lmf {
namespace {

// A soft-edged ellipse of coverage filling a box of the given size at (left, top).
Coverage ellipse(std::size_t left, std::size_t top, std::size_t width, std::size_t height, float opacity) {
    Coverage c;
    c.left = left, c.top = top, c.width = width, c.height = height, c.factor = opacity;
    c.alpha.resize(width * height);
    const double rx = double(width) / 2, ry = double(height) / 2;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const double dx = (double(x) + 0.5 - rx) / rx, dy = (double(y) + 0.5 - ry) / ry;
            const double inside = std::clamp((1 - std::hypot(dx, dy)) * std::min(rx, ry) / 3, 0.0, 1.0);
            c.alpha[y * width + x] = std::uint8_t(std::lround(inside * 255));
        }
    }
    return c;
}

struct Layout {
    const char* name;
    double unit; // 1100 works the planes at half the resolution
    std::size_t width, height;
    std::vector<Coverage> coverages;
    GlassSetting::CutSides cut;
    GlassLight light;
};

// Pixels that vary from clear to opaque, with colour only as far as their alpha.
std::vector<std::uint32_t> patterned(std::size_t count, std::uint32_t seed, bool opaque) {
    std::vector<std::uint32_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = std::uint32_t(i + seed) * 2654435761u;
        const std::uint32_t a = opaque ? 255 : (bits >> 24) % 3 == 0 ? 0 : (bits >> 24);
        pixels[i] = a << 24 | ((bits >> 16 & 0xff) * a / 255) << 16 | ((bits >> 8 & 0xff) * a / 255) << 8 |
                    (bits & 0xff) * a / 255;
    }
    return pixels;
}

TEST(GlassLayer, ManyCoveragesAtOnceLeaveWhatTheyLeaveOneAfterAnother) {
    const Layout layouts[] = {
        {"overlapping in a row",
         200,
         240,
         220,
         {ellipse(30, 60, 70, 60, 1), ellipse(80, 70, 60, 80, 0.7f), ellipse(120, 50, 90, 50, 1)},
         {},
         {0, -1, 1}},
        {"one inside another, lit from the front",
         200,
         240,
         220,
         {ellipse(40, 40, 160, 140, 0.8f), ellipse(90, 80, 50, 40, 1), ellipse(100, 90, 20, 20, 1)},
         {},
         {0, 0, 1}},
        {"cut off at the top left, shadows across each other",
         200,
         240,
         220,
         {ellipse(0, 0, 90, 70, 1), ellipse(60, 40, 80, 80, 1), ellipse(10, 100, 60, 60, 0.5f),
          ellipse(150, 150, 80, 60, 1)},
         {true, true, false, false},
         {-0.6, -0.8, 1}},
        {"each across the one before from its left",
         200,
         240,
         220,
         {ellipse(120, 50, 90, 80, 1), ellipse(60, 60, 100, 70, 0.7f), ellipse(20, 70, 90, 60, 1)},
         {},
         {0.6, -0.8, 1}},
        {"half resolution planes, at odd places",
         1100,
         700,
         660,
         {ellipse(301, 277, 91, 81, 1), ellipse(350, 300, 120, 130, 0.6f), ellipse(101, 403, 70, 60, 1)},
         {},
         {0.8, 0.6, 1}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::size_t width = layout.width, height = layout.height;
        GlassSetting setting;
        // A sharp backdrop is read where it lies, the same for every coverage.
        setting.material = Icon::GlassMaterial{true, Icon::GlassMaterial::ShadowStyle::vibrant, 0.6, 0.5, 0};
        setting.unit = layout.unit;
        setting.light = layout.light;
        setting.cutSides = layout.cut;
        const std::array<float, 3> color = {0.3f, 0.6f, 0.9f};
        std::vector<std::uint32_t> under = patterned(width * height, 7, true);
        const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
        const std::vector<std::uint32_t> drawn = patterned(width * height, 3, false);
        const LayerBox whole{0, 0, width, height};

        std::vector<std::uint32_t> atOnce = drawn;
        const PixelView atOnceLayer(reinterpret_cast<std::uint8_t*>(atOnce.data()), width, height, width * 4);
        GlassPlanesOfCoverages planes;
        const LayerBox reached =
            applyGlassWithin(atOnceLayer, color, layout.coverages, backdrop, setting, whole, planes);

        std::vector<std::uint32_t> inTurn = drawn;
        const PixelView inTurnLayer(reinterpret_cast<std::uint8_t*>(inTurn.data()), width, height, width * 4);
        LayerBox reachedInTurn{width, height, 0, 0};
        for (const Coverage& coverage : layout.coverages) {
            GlassPlanesOfCoverages one;
            const LayerBox box = applyGlassWithin(inTurnLayer, color, {coverage}, backdrop, setting, whole, one);
            reachedInTurn = {std::min(reachedInTurn.left, box.left), std::min(reachedInTurn.top, box.top),
                             std::max(reachedInTurn.right, box.right), std::max(reachedInTurn.bottom, box.bottom)};
        }

        EXPECT_TRUE(atOnce == inTurn);
        EXPECT_EQ(std::tie(reached.left, reached.top, reached.right, reached.bottom),
                  std::tie(reachedInTurn.left, reachedInTurn.top, reachedInTurn.right, reachedInTurn.bottom));
        // Something to compare: each glass changed its own box.
        for (const Coverage& c : layout.coverages) {
            std::size_t changed = 0;
            for (std::size_t y = c.top; y < c.top + c.height; ++y) {
                for (std::size_t x = c.left; x < c.left + c.width; ++x)
                    changed += atOnce[y * width + x] != drawn[y * width + x];
            }
            EXPECT_GT(changed, c.width * c.height / 4);
        }
    }
}

} // namespace
} // namespace lmf
