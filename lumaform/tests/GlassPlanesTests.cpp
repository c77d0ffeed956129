// The rim light and shadow of a glass are worked out over the glass's own working
// blocks and their reach, not over its whole layer: within that area they must hold
// the very samples the whole layer's planes hold, and what they leave out must be
// nothing the glass would draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "KeptPlanesBudget.h"
#include "glass/Glass.h"
#include "raster/PixelMemory.h"
#include "raster/SpanPlane.h"

namespace lmf {
namespace {

// A soft-edged disc of coverage (every byte from clear to full along its rim) in a box
// of the given size at (left, top) of the layer.
Coverage disc(std::size_t left, std::size_t top, std::size_t width, std::size_t height, float opacity = 1) {
    Coverage c;
    c.left = left, c.top = top, c.width = width, c.height = height, c.factor = opacity;
    c.alpha.resize(width * height);
    const double cx = double(width) / 2, cy = double(height) / 2, radius = double(std::min(width, height)) / 2;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const double d = std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy);
            const double inside = std::clamp((radius - d) / 3, 0.0, 1.0);
            c.alpha[y * width + x] = std::uint8_t(std::lround(inside * 255));
        }
    }
    return c;
}

struct Case {
    const char* name;
    double unit; // sets the working factor: 1 below 1024, then one more per 512
    std::size_t layerWidth, layerHeight;
    std::size_t left, top, width, height;
    GlassSetting::CutSides cut;
    GlassLight light;
    float opacity = 1;
};

const Case cases[] = {
    {"middle", 200, 240, 220, 90, 80, 60, 50, {}, {0, -1, 1}},
    {"touching the cut top left", 200, 240, 220, 0, 0, 70, 60, {true, true, false, false}, {-0.6, -0.8, 1}},
    {"near the cut bottom right", 200, 240, 220, 150, 140, 80, 70, {false, false, true, true}, {0.8, 0.6, 1}},
    {"near uncut edges", 200, 240, 220, 3, 150, 70, 60, {}, {0.6, 0.8, 1}},
    {"factor 2, odd place", 1100, 700, 660, 301, 277, 90, 81, {}, {-0.8, 0.6, 1}, 0.6f},
    {"factor 3, into the last part block", 1600, 1000, 950, 890, 820, 109, 129, {false, false, true, true}, {0, -1, 1}},
    {"factor 4, from the front", 2100, 1300, 1250, 500, 30, 140, 150, {}, {0, 0, 1}},
    {"factor 4, away from every edge", 2100, 1300, 1250, 503, 510, 130, 120, {}, {0.6, -0.8, 1}},
};

GlassSetting settingOf(const Case& c) {
    GlassSetting setting;
    setting.unit = c.unit;
    setting.light = c.light;
    setting.cutSides = c.cut;
    return setting;
}

std::size_t workingSize(std::size_t pixels, double unit) {
    const std::size_t factor = std::size_t(std::max(1.0, std::floor(unit / 512)));
    return (pixels + factor - 1) / factor;
}

TEST(GlassPlanes, OverTheirOwnAreaTheyHoldTheWholeLayersSamples) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlassSetting setting = settingOf(c);
        const Coverage coverage = disc(c.left, c.top, c.width, c.height, c.opacity);
        const std::size_t width = workingSize(c.layerWidth, c.unit), height = workingSize(c.layerHeight, c.unit);
        const GlassPlaneAreas areas = glassPlanesAreas(coverage, c.layerWidth, c.layerHeight, setting);
        // The rim light reaches no further than the softened coverage, nor that further than
        // the shadow.
        const auto holds = [](const PlaneArea& outer, const PlaneArea& inner) {
            return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                   inner.bottom <= outer.bottom;
        };
        EXPECT_TRUE(holds(areas.softened, areas.light));
        EXPECT_TRUE(holds(areas.shadow, areas.softened));
        const PlaneArea layer{0, 0, width, height};
        const GlassPlanes whole =
            glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, true, setting, {layer, layer, layer});
        const GlassPlanes own = glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, true, setting, areas);
        ASSERT_TRUE(whole.light && whole.shadow && own.light && own.shadow);
        ASSERT_EQ(own.light->width, areas.light.width());
        ASSERT_EQ(own.light->height, areas.light.height());
        ASSERT_EQ(own.shadow->width, areas.shadow.width());
        ASSERT_EQ(own.shadow->height, areas.shadow.height());
        for (const auto& [name, w, o, area] : {std::tuple{"light", &*whole.light, &*own.light, areas.light},
                                               std::tuple{"shadow", &*whole.shadow, &*own.shadow, areas.shadow}}) {
            SCOPED_TRACE(name);
            const bool light = w == &*whole.light;
            for (std::size_t y = 0; y < height; ++y) {
                for (std::size_t x = 0; x < width; ++x) {
                    const float sample = w->at(x, y);
                    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(o->at(x - area.left, y - area.top)),
                                  std::bit_cast<std::uint32_t>(sample))
                            << x << ", " << y;
                    } else if (x < area.left || y < area.top || light) {
                        // Before the glass the running sums have taken in nothing, and
                        // no rim is lit where the coverage does not change.
                        ASSERT_EQ(sample, 0.f) << x << ", " << y;
                    } else {
                        // After it the whole layer's rows and columns carry on what the
                        // sums' rounding left: far too little to move a byte of the
                        // uncovered pixels it falls on.
                        ASSERT_LT(std::abs(sample), 1e-6f) << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A drawing that reads the rim light only from some row on has it made only from there:
// those rows as made whole, bit for bit, the rows above zero, the shadow unchanged; made
// with the shadow (sharing its softening or not) and alone.
TEST(GlassPlanes, ARimLightReadFromARowOnIsMadeFromThereAsWhole) {
    std::size_t litCases = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlassSetting setting = settingOf(c);
        const Coverage coverage = disc(c.left, c.top, c.width, c.height, c.opacity);
        const GlassPlaneAreas areas = glassPlanesAreas(coverage, c.layerWidth, c.layerHeight, setting);
        GlassPlaneAreas fromMiddle = areas;
        const std::size_t leftOut = areas.light.height() / 2;
        fromMiddle.lightReadFrom = areas.light.top + leftOut;
        for (const bool shadow : {true, false}) {
            SCOPED_TRACE(shadow ? "with the shadow" : "alone");
            const GlassPlanes whole =
                glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, shadow, setting, areas);
            const GlassPlanes part =
                glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, shadow, setting, fromMiddle);
            ASSERT_TRUE(whole.light && part.light);
            ASSERT_EQ(part.light->samples.size(), whole.light->samples.size());
            for (std::size_t y = 0; y < whole.light->height; ++y) {
                for (std::size_t x = 0; x < whole.light->width; ++x) {
                    const float expected = y < leftOut ? 0.f : whole.light->at(x, y);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(part.light->at(x, y)),
                              std::bit_cast<std::uint32_t>(expected))
                        << x << ", " << y;
                }
            }
            // Where the rim is lit at all (a light from the front lights none), something
            // left out and something made.
            const auto lit = [&](std::size_t from, std::size_t to) {
                return std::any_of(whole.light->samples.begin() + long(from * whole.light->width),
                                   whole.light->samples.begin() + long(to * whole.light->width),
                                   [](float sample) { return sample > 0; });
            };
            if (lit(0, whole.light->height)) {
                EXPECT_TRUE(lit(0, leftOut));
                EXPECT_TRUE(lit(leftOut, whole.light->height));
                ++litCases;
            }
            ASSERT_EQ(bool(part.shadow), shadow);
            if (shadow) EXPECT_TRUE(part.shadow->samples == whole.shadow->samples);
        }
    }
    EXPECT_GT(litCases, 4u);
}

// What lets a live drawing keep the planes of a glass whose layer grew or moved: away
// from the layer's edges, a coverage moved by whole working blocks has the same planes,
// moved with it.
TEST(GlassPlanes, ACoverageMovedByWholeWorkingBlocksKeepsItsPlanes) {
    struct Move {
        std::size_t caseIndex;
        long blocksRight, blocksDown;
    };
    const Move moves[] = {{0, 1, 0}, {0, -2, 3}, {4, 3, -1}, {7, -5, 4}, {7, 1, 1}};
    for (const Move& m : moves) {
        const Case& c = cases[m.caseIndex];
        SCOPED_TRACE(std::string(c.name) + " moved " + std::to_string(m.blocksRight) + ", " +
                     std::to_string(m.blocksDown));
        const GlassSetting setting = settingOf(c);
        const std::size_t factor = std::size_t(std::max(1.0, std::floor(c.unit / 512)));
        const Coverage here = disc(c.left, c.top, c.width, c.height, c.opacity);
        const Coverage there = disc(std::size_t(long(c.left) + m.blocksRight * long(factor)),
                                    std::size_t(long(c.top) + m.blocksDown * long(factor)), c.width, c.height,
                                    c.opacity);
        const GlassPlaneAreas hereAreas = glassPlanesAreas(here, c.layerWidth, c.layerHeight, setting);
        const GlassPlaneAreas thereAreas = glassPlanesAreas(there, c.layerWidth, c.layerHeight, setting);
        for (const auto& [hereArea, thereArea] :
             {std::pair{hereAreas.light, thereAreas.light}, std::pair{hereAreas.softened, thereAreas.softened},
              std::pair{hereAreas.shadow, thereAreas.shadow}}) {
            EXPECT_EQ(long(thereArea.left), long(hereArea.left) + m.blocksRight);
            EXPECT_EQ(long(thereArea.bottom), long(hereArea.bottom) + m.blocksDown);
        }
        const GlassPlanes a = glassPlanesOver(here, c.layerWidth, c.layerHeight, true, true, setting, hereAreas);
        const GlassPlanes b = glassPlanesOver(there, c.layerWidth, c.layerHeight, true, true, setting, thereAreas);
        ASSERT_TRUE(a.light && a.shadow && b.light && b.shadow);
        EXPECT_TRUE(a.light->samples == b.light->samples);
        EXPECT_TRUE(a.shadow->samples == b.shadow->samples);
    }
}

// At sizes where the rim light's blur and the shadow's edge softening take the same
// boxes, the two planes made together share one blur of the coverage: each must come
// out as it does made alone, at those sizes and at sizes where the boxes differ.
TEST(GlassPlanes, TheRimLightAndTheShadowMadeTogetherAreTheOnesMadeAlone) {
    const Case sizes[] = {
        {"boxes of 1 each", 100, 120, 110, 30, 25, 50, 45, {}, {-0.6, -0.8, 1}},
        {"boxes of 2 each, cut bottom right",
         256,
         240,
         220,
         150,
         140,
         80,
         70,
         {false, false, true, true},
         {0.8, 0.6, 1}},
        {"boxes of 3 each", 448, 300, 280, 100, 90, 90, 80, {}, {0, -1, 1}},
        {"boxes of 1 and 2", 200, 240, 220, 90, 80, 60, 50, {}, {0.6, 0.8, 1}},
        {"factor 2, boxes of 3 and 4", 1100, 700, 660, 301, 277, 90, 81, {}, {-0.8, 0.6, 1}, 0.6f},
    };
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.name);
        const GlassSetting setting = settingOf(c);
        const Coverage coverage = disc(c.left, c.top, c.width, c.height, c.opacity);
        const GlassPlaneAreas areas = glassPlanesAreas(coverage, c.layerWidth, c.layerHeight, setting);
        const GlassPlanes both = glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, true, setting, areas);
        const GlassPlanes light = glassPlanesOver(coverage, c.layerWidth, c.layerHeight, true, false, setting, areas);
        const GlassPlanes shadow = glassPlanesOver(coverage, c.layerWidth, c.layerHeight, false, true, setting, areas);
        ASSERT_TRUE(both.light && both.shadow && light.light && shadow.shadow);
        EXPECT_FALSE(light.shadow || shadow.light);
        // Compared bit for bit: what the glass draws from them must not move a byte.
        const auto bits = [](const Plane& plane) {
            std::vector<std::uint32_t> words;
            for (float sample : plane.samples) words.push_back(std::bit_cast<std::uint32_t>(sample));
            return words;
        };
        EXPECT_EQ(bits(*both.light), bits(*light.light));
        EXPECT_EQ(bits(*both.shadow), bits(*shadow.shadow));
        // Something to compare: the rim is lit somewhere, and the shadow falls somewhere.
        EXPECT_GT(*std::max_element(both.light->samples.begin(), both.light->samples.end()), 0.1f);
        EXPECT_GT(*std::max_element(both.shadow->samples.begin(), both.shadow->samples.end()), 0.1f);
    }
}

// The glass most tests draw: specular, a neutral shadow, at 200 pixels, kept by `memo`
// when one is given.
GlassSetting usualGlass(GlassMemo* memo) {
    GlassSetting setting;
    setting.material = Icon::GlassMaterial{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    setting.unit = 200;
    setting.memo = memo;
    return setting;
}

// The glass of a coverage on a layer holding it in one colour, over a patterned
// backdrop; through `memo` when one is given.
std::vector<std::uint32_t> glassDrawn(const Coverage& coverage, std::size_t width, std::size_t height,
                                      GlassMemo* memo) {
    std::vector<std::uint32_t> pixels(width * height), under(width * height);
    for (std::size_t i = 0; i < under.size(); ++i) under[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);
    for (std::size_t y = coverage.top; y < coverage.top + coverage.height; ++y) {
        for (std::size_t x = coverage.left; x < coverage.left + coverage.width; ++x) {
            const std::uint32_t a = coverage.row(y, nullptr)[x];
            pixels[y * width + x] = a << 24 | (a * 40 / 255) << 16 | (a * 160 / 255) << 8 | (a * 230 / 255);
        }
    }
    const PixelView layer(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
    const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
    const GlassSetting setting = usualGlass(memo);
    if (memo) memo->startLayer(0);
    applyGlass(layer, {0, 0, width, height}, WrittenColumns(layer.data, width, height, layer.bytesPerRow), {coverage},
               backdrop, setting);
    if (memo) memo->endDrawing();
    return pixels;
}

// A live drawing keeps a glass's planes from the last drawing only where they hold the
// same samples: moved with its layer, yes; moved nearer to or further from an edge of
// the layer that its planes reach, no.
TEST(GlassPlanes, ALiveDrawingKeepsPlanesOnlyWhereTheyHoldTheSameSamples) {
    struct Step {
        const char* name;
        std::size_t layerWidth, layerHeight, left, top;
    };
    const Step steps[] = {
        {"near the layer's left edge", 240, 220, 3, 60},       {"moved from it", 240, 220, 5, 60},
        {"the layer grown on that side", 242, 220, 7, 60},     {"in the middle", 240, 220, 100, 60},
        {"moved with its layer", 250, 230, 110, 70},           {"near the layer's bottom edge", 250, 230, 110, 166},
        {"the layer grown at the bottom", 250, 232, 110, 166},
    };
    GlassMemo memo;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Coverage coverage = disc(step.left, step.top, 60, 50);
        const auto live = glassDrawn(coverage, step.layerWidth, step.layerHeight, &memo);
        const auto fresh = glassDrawn(coverage, step.layerWidth, step.layerHeight, nullptr);
        EXPECT_TRUE(live == fresh);
    }
}

// Live drawings made one after another of alike glasses (the same icon in each style)
// hold one copy of their planes: a second drawing of the same coverage takes the planes
// the first holds, and draws the same pixels; a glass lit from elsewhere, or at another
// size, makes its own; and they go with the last drawing that holds them.
TEST(GlassPlanes, LiveDrawingsOfAlikeGlassesShareTheirPlanes) {
    const std::size_t width = 240, height = 220;
    const Coverage coverage = disc(90, 80, 60, 50);
    std::vector<std::uint32_t> under(width * height);
    for (std::size_t i = 0; i < under.size(); ++i) under[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);
    const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
    struct Drawn {
        std::vector<std::uint32_t> pixels;
        std::shared_ptr<const KeptGlassPlanes> planes;
    };
    const auto draw = [&](GlassMemo& memo, double unit, GlassLight light) {
        std::vector<std::uint32_t> pixels(width * height);
        for (std::size_t y = coverage.top; y < coverage.top + coverage.height; ++y) {
            for (std::size_t x = coverage.left; x < coverage.left + coverage.width; ++x)
                pixels[y * width + x] = std::uint32_t(coverage.row(y, nullptr)[x]) << 24;
        }
        const PixelView layer(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
        GlassSetting setting = usualGlass(&memo);
        setting.unit = unit;
        setting.light = light;
        memo.startLayer(0);
        GlassPlanesOfCoverages planes;
        applyGlassWithin(layer, {0.5f, 0.5f, 0.5f}, {coverage}, backdrop, setting, {0, 0, width, height}, planes);
        memo.endDrawing();
        return Drawn{std::move(pixels), planes.at(0)};
    };
    std::weak_ptr<const KeptGlassPlanes> shared;
    std::vector<std::uint32_t> pixels;
    {
        GlassMemo first, second, elsewhere, larger;
        const Drawn a = draw(first, 200, {0, -1, 1});
        const Drawn b = draw(second, 200, {0, -1, 1});
        EXPECT_EQ(a.planes.get(), b.planes.get());
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_NE(draw(elsewhere, 200, {0.6, 0.8, 1}).planes.get(), a.planes.get());
        EXPECT_NE(draw(larger, 256, {0, -1, 1}).planes.get(), a.planes.get());
        shared = a.planes;
        pixels = a.pixels;
    }
    // Nothing but the drawings holds them.
    EXPECT_TRUE(shared.expired());
    GlassMemo fresh;
    EXPECT_TRUE(draw(fresh, 200, {0, -1, 1}).pixels == pixels);
}

// A drawing keeps the planes of the layers it leaves as they were, and only those: found
// by layer among what the last drawing used, also after a drawing was cut short and the
// next one went over its first layers again.
TEST(GlassPlanes, ALiveDrawingKeepsThePlanesOfTheLayersItLeavesAsTheyWere) {
    const std::size_t width = 240, height = 220;
    std::vector<std::uint32_t> under(width * height, 0xff336699u);
    const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
    GlassMemo memo;
    const GlassSetting setting = usualGlass(&memo);
    const KeptPlanesBudget budget(std::size_t(64) << 20);
    // Draws a glass of the coverage as layer `layer`; the planes only as long as something holds them.
    const auto draw = [&](std::size_t layer, const Coverage& coverage) {
        std::vector<std::uint32_t> pixels(width * height);
        const PixelView view(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
        memo.startLayer(layer);
        GlassPlanesOfCoverages planes;
        applyGlassWithin(view, {0.5f, 0.5f, 0.5f}, {coverage}, backdrop, setting, {0, 0, width, height}, planes);
        return std::weak_ptr<const KeptGlassPlanes>(planes.at(0));
    };
    const Coverage a = disc(20, 30, 50, 40), b = disc(90, 60, 60, 50), c = disc(40, 120, 70, 60);
    // A drawing cut short after its second layer, then one that drew its first layer again.
    const auto cutA = draw(0, a), cutB = draw(1, b);
    const auto first = draw(0, c);
    memo.endDrawing();
    ASSERT_FALSE(cutA.expired());
    ASSERT_FALSE(cutB.expired());
    ASSERT_FALSE(first.expired());
    // Only the first layer is left as it was.
    memo.keepLayer(0);
    memo.endDrawing();
    EXPECT_FALSE(cutA.expired());
    EXPECT_FALSE(first.expired());
    EXPECT_TRUE(cutB.expired());
    // Then nothing is.
    memo.endDrawing();
    EXPECT_TRUE(cutA.expired());
    EXPECT_TRUE(first.expired());
}

// Planes a live drawing keeps are let go when the store needs room, and made again from
// their coverage when asked for: bit for bit the planes first made.
TEST(GlassPlanes, PlanesLetGoAreMadeAgainBitForBit) {
    const std::size_t width = 240, height = 220;
    const Coverage coverage = disc(70, 60, 90, 70);
    std::vector<std::uint32_t> pixels(width * height), under(width * height, 0xff336699u);
    const PixelView layer(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
    const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
    GlassMemo memo;
    GlassSetting setting = usualGlass(&memo);
    const KeptPlanesBudget budget(std::size_t(64) << 20);
    memo.startLayer(0);
    GlassPlanesOfCoverages planes;
    applyGlassWithin(layer, {0.5f, 0.5f, 0.5f}, {coverage}, backdrop, setting, {0, 0, width, height}, planes);
    memo.endDrawing();
    ASSERT_EQ(planes.size(), 1u);
    const auto first = glassPlanesOf(*planes[0]);
    EXPECT_EQ(glassPlanesOf(*planes[0]).get(), first.get());
    EXPECT_GT(keptGlassPlanesStore().heldBytes(), 0u);
    const std::size_t madeAgain = keptGlassPlanesStore().madeAgain();
    keptGlassPlanesStore().setBudget(0);
    EXPECT_EQ(keptGlassPlanesStore().heldBytes(), 0u);
    const auto again = glassPlanesOf(*planes[0]);
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(keptGlassPlanesStore().madeAgain(), madeAgain + 1);
    EXPECT_TRUE(sameSamples(*again, *first));
    // Something to compare: the planes differ from those of another coverage.
    GlassMemo other;
    setting.memo = &other;
    other.startLayer(0);
    GlassPlanesOfCoverages otherPlanes;
    applyGlassWithin(layer, {0.5f, 0.5f, 0.5f}, {disc(70, 60, 80, 70)}, backdrop, setting, {0, 0, width, height},
                     otherPlanes);
    EXPECT_FALSE(sameSamples(*glassPlanesOf(*otherPlanes[0]), *first));
}

// A partial redraw finds a glass's planes let go and reads only what reaches its pixels: a
// glass whose coverage lies outside them and whose shadow there is too faint to change a
// byte is left out, and what it draws is what a whole drawing leaves there, bit for bit.
TEST(GlassPlanes, APartialRedrawLeavesOutAGlassWhoseShadowIsTooFaintThereAndEqualsAWholeOne) {
    const std::size_t width = 240, height = 220;
    const std::vector<Coverage> coverages = {disc(10, 60, 60, 60), disc(150, 70, 60, 60)};
    std::vector<std::uint32_t> under(width * height, 0xff336699u);
    const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
    GlassSetting setting;
    // The strongest shadow, over a clear layer: where it adds anything it shows.
    setting.material = Icon::GlassMaterial{true, Icon::GlassMaterial::ShadowStyle::neutral, 1, 0.5, 0};
    setting.unit = 200;
    setting.light = {0.6, -0.8, 1};
    GlassMemo memo;
    setting.memo = &memo;
    const KeptPlanesBudget budget(std::size_t(64) << 20);
    const std::array<float, 3> color = {0.4f, 0.5f, 0.6f};
    std::vector<std::uint32_t> whole(width * height);
    const PixelView wholeLayer(reinterpret_cast<std::uint8_t*>(whole.data()), width, height, width * 4);
    memo.startLayer(0);
    GlassPlanesOfCoverages planes;
    applyGlassWithin(wholeLayer, color, coverages, backdrop, setting, {0, 0, width, height}, planes);
    ASSERT_EQ(planes.size(), 2u);
    // The first glass's shadow reaches as far right as its area (and a column more, read
    // back); its last columns hold next to nothing.
    const std::size_t reach = glassPlanesAreas(coverages[0], width, height, setting).shadow.right;
    ASSERT_LT(reach, coverages[1].left);
    std::size_t leftOut = 0;
    for (std::size_t left = coverages[0].left + coverages[0].width; left <= reach; ++left) {
        SCOPED_TRACE(left);
        // Every plane let go: each the redraw reads is made again, whole, as it reaches the
        // layer's right and bottom edges.
        keptGlassPlanesStore().setBudget(0);
        keptGlassPlanesStore().setBudget(std::size_t(64) << 20);
        const std::size_t madeAgain = keptGlassPlanesStore().madeAgain();
        std::vector<std::uint32_t> part(width * height);
        const PixelView partLayer(reinterpret_cast<std::uint8_t*>(part.data()), width, height, width * 4);
        GlassPlanesOfCoverages given = planes;
        applyGlassWithin(partLayer, color, coverages, backdrop, setting, {left, 0, width, height}, given);
        std::size_t differing = 0;
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = left; x < width; ++x) differing += part[y * width + x] != whole[y * width + x];
        }
        EXPECT_EQ(differing, 0u);
        const std::size_t made = keptGlassPlanesStore().madeAgain() - madeAgain;
        EXPECT_GE(made, 1u);
        EXPECT_LE(made, 2u);
        leftOut += made == 1;
    }
    // Something to compare: from some column on, the first glass's faint tail is all it
    // would add, and it is left out, while up to there its shadow is felt.
    EXPECT_GT(leftOut, 0u);
    EXPECT_LT(leftOut, reach + 1 - coverages[0].left - coverages[0].width);
    memo.endDrawing();
}

// Beside its coverage a glass only shades: over a clear layer each pixel there takes the
// alpha of its shadow sample, rounded, however faint the sample, and the faintest samples
// of the tail leave it clear. A live drawing keeps the shadow only where it can change a
// pixel: the faint tail, most of a wide shadow, is left out.
TEST(GlassPlanes, BesideItsCoverageAGlassShadesAClearLayerByItsShadowSampleRounded) {
    struct Shade {
        double unit;
        std::size_t size;
        Coverage coverage;
        std::size_t keptPercent; // at most, of the planes kept as their rows' spans
    };
    const Shade shades[] = {{200, 240, disc(70, 50, 90, 80), 100}, {800, 400, disc(150, 140, 60, 60), 75}};
    for (const Shade& shade : shades) {
        SCOPED_TRACE(shade.unit);
        const std::size_t width = shade.size, height = shade.size;
        const Coverage& coverage = shade.coverage;
        std::vector<std::uint32_t> under(width * height, 0xff336699u);
        const PixelView backdrop(reinterpret_cast<std::uint8_t*>(under.data()), width, height, width * 4);
        GlassSetting setting;
        setting.material = Icon::GlassMaterial{true, Icon::GlassMaterial::ShadowStyle::neutral, 1, 0, 0};
        setting.unit = shade.unit;
        setting.light = {0.6, -0.8, 1};
        const GlassPlaneAreas areas = glassPlanesAreas(coverage, width, height, setting);
        const GlassPlanes planes = glassPlanesOver(coverage, width, height, true, true, setting, areas);
        ASSERT_TRUE(planes.shadow && planes.light);
        ASSERT_EQ(planes.shadow->width, areas.shadow.width());
        ASSERT_EQ(planes.shadow->height, areas.shadow.height());
        std::vector<std::uint32_t> pixels(width * height);
        const PixelView layer(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
        GlassPlanesOfCoverages used;
        applyGlassWithin(layer, {0.5f, 0.5f, 0.5f}, {coverage}, backdrop, setting, {0, 0, width, height}, used);
        std::size_t wrong = 0, faint = 0, shaded = 0;
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                if (x >= coverage.left && x < coverage.left + coverage.width && y >= coverage.top &&
                    y < coverage.top + coverage.height)
                    continue;
                const bool inArea = x >= areas.shadow.left && x < areas.shadow.right && y >= areas.shadow.top &&
                                    y < areas.shadow.bottom;
                const float sample = inArea ? planes.shadow->at(x - areas.shadow.left, y - areas.shadow.top) : 0.f;
                const float alpha = std::min(sample, 1.f) * 1.f * 255.f;
                const std::uint32_t expected = std::uint32_t(std::min(alpha, 255.f) + 0.5f) << 24;
                wrong += pixels[y * width + x] != expected;
                faint += sample > 0 && expected == 0;
                shaded += expected != 0;
            }
        }
        EXPECT_EQ(wrong, 0u);
        // Something to compare: the shadow shows, and its tail goes on fainter than a byte.
        EXPECT_GT(shaded, 1000u);
        EXPECT_GT(faint, 100u);

        const std::size_t whole =
            (SpanPlane(*planes.shadow).samples.size() + SpanPlane(*planes.light).samples.size()) * sizeof(float);
        const KeptPlanesBudget budget(std::size_t(64) << 20);
        const std::size_t heldBefore = keptGlassPlanesStore().heldBytes();
        GlassMemo memo;
        setting.memo = &memo;
        memo.startLayer(0);
        std::vector<std::uint32_t> kept(width * height);
        const PixelView keptLayer(reinterpret_cast<std::uint8_t*>(kept.data()), width, height, width * 4);
        GlassPlanesOfCoverages keptPlanes;
        applyGlassWithin(keptLayer, {0.5f, 0.5f, 0.5f}, {coverage}, backdrop, setting, {0, 0, width, height},
                         keptPlanes);
        EXPECT_TRUE(kept == pixels);
        const std::size_t held = keptGlassPlanesStore().heldBytes() - heldBefore;
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, whole * shade.keptPercent / 100);
        memo.endDrawing();
    }
}

} // namespace
} // namespace lmf
