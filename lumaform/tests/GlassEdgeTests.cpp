// Where a glass has an edge and where it has none: the picture's own border is no
// edge of the glass, the glass's shadow lies under it and not in it, and the rim
// light along a real edge brightens it without running flat into white.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderTestSupport.h"

namespace lmf {
namespace {

using namespace lmf::testing;

constexpr double tolerance = 3.0 / 255;

using Shadow = Icon::GlassMaterial::ShadowStyle;

Icon::GlassMaterial litGlass() { return {true, Shadow::neutral, 0.6, 0, 0}; }

TEST(GlassEdges, GlassRunningOffThePictureHasNoRimAlongThePicturesBorder) {
    struct Case {
        const char* side;
        GXRect bounds;       // runs 40 points past one side of the 100-point canvas
        double lightAzimuth; // the light comes from that side
        int edgeX, edgeY;    // steps from the middle of that side into the picture
        int stepX, stepY;
    };
    const Case cases[] = {
        {"top", GXRect(-20, -40, 140, 100), std::numbers::pi / 2, 100, 0, 0, 1},
        {"bottom", GXRect(-20, 40, 140, 100), -std::numbers::pi / 2, 100, 199, 0, -1},
        {"left", GXRect(-40, -20, 100, 140), std::numbers::pi, 0, 100, 1, 0},
        {"right", GXRect(40, -20, 100, 140), 0, 199, 100, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const Icon icon(std::nullopt, Icon::Fill::solid(p3(1, 1, 1)),
                        {layer({element(shape("rect", "rgb(60,95,246)"), c.bounds)}, litGlass())}, {100, 100},
                        Appearance(0));
        RenderRequest request;
        request.scale = 2;
        request.global.lightDirection = UnitCartesianCoordinates(UnitSphericalCoordinates{0, c.lightAzimuth});
        const auto image = render(icon, request);
        ASSERT_TRUE(image);
        keep(*image, std::string("cut-") + c.side);
        // Twenty pixels in, the glass is its own colour; so it is right up to the border.
        const Probe inside = probe(*image, std::size_t(c.edgeX + 20 * c.stepX), std::size_t(c.edgeY + 20 * c.stepY));
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const Probe p = probe(*image, std::size_t(c.edgeX + i * c.stepX), std::size_t(c.edgeY + i * c.stepY));
            EXPECT_NEAR(p.r, inside.r, tolerance);
            EXPECT_NEAR(p.g, inside.g, tolerance);
            EXPECT_NEAR(p.b, inside.b, tolerance);
        }
    }
}

TEST(GlassEdges, AShadowDoesNotShowThroughItsOwnGlass) {
    // A translucent glass over all of a uniform plate: in the rounded corners its
    // blurred backdrop takes in the transparency outside the plate.
    auto material = litGlass();
    material.hasSpecular = false;
    material.translucency = 0.6;
    material.blurStrength = 0.5;
    auto uniform = [&](double shadowOpacity) {
        material.shadowOpacity = shadowOpacity;
        return render(Icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.95)),
                           {layer({element(shape("rect", "rgb(60,95,246)"), GXRect(0, 0, 200, 200))}, material)},
                           {200, 200}, Appearance(0)),
                      [] {
                          RenderRequest r;
                          r.points = {200, 200};
                          return r;
                      }());
    };
    const auto shaded = uniform(0.6), unshaded = uniform(0);
    ASSERT_TRUE(shaded && unshaded);
    for (std::size_t i = 8; i < 40; ++i) {
        SCOPED_TRACE(i);
        const Probe with = probe(*shaded, i, i), without = probe(*unshaded, i, i);
        EXPECT_NEAR(with.r, without.r, tolerance);
        EXPECT_NEAR(with.b, without.b, tolerance);
        EXPECT_NEAR(with.a, without.a, tolerance);
    }

    // The layers alone in the clear mode: a translucent glass over nothing stays
    // light and clear in the middle, and its shadow still falls below it.
    const Icon disc(std::nullopt, Icon::Fill::solid(p3(0.5, 0.5, 0.5)),
                    {layer({element(shape("circle", "rgb(230,230,230)"), GXRect(100, 100, 200, 200))},
                           Icon::GlassMaterial{false, Shadow::neutral, 0.6, 0.7, 0.6})},
                    {400, 400}, Appearance(0));
    RenderRequest clear;
    clear.points = {400, 400};
    clear.style.appearance = IconStyle::SystemAppearance::dark;
    clear.style.renderingMode = IconStyle::RenderingMode::clear();
    const auto image = render(disc, clear);
    ASSERT_TRUE(image);
    keep(*image, "clear-glass-over-nothing");
    const Probe centre = probe(*image, 200, 200);
    EXPECT_GT(centre.r, 0.9);
    EXPECT_LT(centre.a, 0.5);
    EXPECT_GT(probe(*image, 200, 305).a, 0.1);
}

TEST(GlassEdges, RimLightStaysBelowWhiteAndTheDarkStylesSofterRimShows) {
    const Icon disc(std::nullopt, Icon::Fill::solid(p3(0.85, 0.85, 0.85)),
                    {layer({element(shape("circle", "rgb(60,95,246)"), GXRect(256, 256, 512, 512))},
                           Icon::GlassMaterial{true, Shadow::none, 0, 0, 0})},
                    {1024, 1024}, Appearance(0));
    // Down the middle of the disc's upper edge, which faces the light.
    auto brightestAndWhite = [&](IconStyle::SystemAppearance appearance) {
        RenderRequest request;
        request.points = {1024, 1024};
        request.style.appearance = appearance;
        const auto image = render(disc, request);
        EXPECT_TRUE(image);
        double brightest = 0;
        int white = 0;
        for (std::size_t y = 257; y < 300; ++y) {
            const Probe p = probe(*image, 512, y);
            brightest = std::max(brightest, p.r + p.g + p.b);
            white += p.r == 1 && p.g == 1 && p.b == 1;
        }
        return std::pair{brightest, white};
    };
    const auto [light, lightWhite] = brightestAndWhite(IconStyle::SystemAppearance::light);
    const auto [dark, darkWhite] = brightestAndWhite(IconStyle::SystemAppearance::dark);
    EXPECT_EQ(lightWhite, 0);
    EXPECT_EQ(darkWhite, 0);
    // A clear rim on the blue glass, brighter in the light style than in the dark.
    EXPECT_GT(light, 2.2);
    EXPECT_LT(dark, light - 0.1);
}

} // namespace
} // namespace lmf
