// Where a glass has an edge and where it has none: the picture's own border is no
// edge of the glass.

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

} // namespace
} // namespace lmf
