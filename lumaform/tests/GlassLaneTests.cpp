// The glass works eight pixels at a time where the processor can, else four: both
// must give the very same bytes, over every step of the glass and the ragged ends
// of rows that do not fill a whole eight.

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "glass/Glass.h"

namespace lmf {
namespace {

using namespace testing;

struct GlassCase {
    const char* name;
    Icon::GlassMaterial material;
    IconStyle::SystemAppearance appearance;
    bool lightingByElement;
};

Icon glassIcon(const GlassCase& c) {
    Icon::Element ring = element(shape("circle", "#3080ff"), GXRect(17, 19, 61, 59));
    Icon::Element square = element(shape("rect", "#ffcc00"), GXRect(9, 55, 33, 31));
    square.fill = Icon::Fill::gradient(p3(1, 0, 0, 0.7), p3(0, 1, 0), std::nullopt);
    Icon::Layer glassy = layer({square, ring}, c.material);
    glassy.performsLightingByElement = c.lightingByElement;
    Icon::Element backdrop = element(shape("rect", "#20c060"), GXRect(0, 40, 97, 57));
    return Icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.3, 0.7), std::nullopt),
                {layer({backdrop}), glassy}, GXSize(97, 97), Appearance(0));
}

TEST(GlassLanes, EightAtATimeGivesTheBytesOfFourAtATime) {
    using Shadow = Icon::GlassMaterial::ShadowStyle;
    using Appearance = IconStyle::SystemAppearance;
    const GlassCase cases[] = {
        {"translucent, blurred, vibrant shadow", {true, Shadow::vibrant, 0.8, 0.7, 0.6}, Appearance::light, false},
        {"sharp backdrop, neutral shadow, dark", {true, Shadow::neutral, 0.5, 0.4, 0}, Appearance::dark, false},
        {"by element, no specular", {false, Shadow::neutral, 0.6, 0.5, 0.3}, Appearance::light, true},
        {"opaque, no shadow", {true, Shadow::none, 0, 0, 0}, Appearance::dark, true},
    };
    for (const GlassCase& c : cases) {
        RenderRequest request;
        request.points = GXSize(97, 97);
        request.scale = 3; // 291 pixels a row: rows end off a whole eight
        request.style.appearance = c.appearance;
        const Icon icon = glassIcon(c);
        allowEightLaneGlass(false);
        const auto four = render(icon, request);
        allowEightLaneGlass(true);
        const auto eight = render(icon, request);
        ASSERT_TRUE(four && eight) << c.name;
        EXPECT_TRUE(*four == *eight) << c.name;
    }
}

} // namespace
} // namespace lmf
