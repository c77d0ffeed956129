// Which highlight each member gets from the selection and the pointer, the ring's
// clearance and thickness at a zoom, and where the rubber band's outline falls.

#include "SelectionTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKit/CanvasHighlights.h>

#include <string>

namespace facetry {
namespace {

using namespace facetry::testing;

// Pins the canvas's highlight rules with tables of inputs and expected results. Style comes first,
// chosen for a member from the selection and the hovered member; a style with a zoom and a ratio
// then gives the ring's measurements. The rubber band's rectangle is separate and depends on
// neither. The tests share no state, so each table can grow on its own.
TEST(CanvasHighlights, TheFirstRuleThatAppliesGivesTheStyle) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    const auto m = [&](const std::string& name) { return memberNamed(composition, name); };
    using H = HighlightStyle;
    struct Case {
        std::string member;
        std::initializer_list<std::string> selection;
        std::optional<std::string> hovered;
        std::optional<H::Case> style;
    };
    const Case cases[] = {
        {"a", {"a"}, std::nullopt, H::selected},
        {"icon", {"icon"}, std::nullopt, H::selected},
        // A selected group shows through its layers, even while hovered.
        {"G", {"G"}, "G", std::nullopt},
        {"a", {"G"}, std::nullopt, H::layerInSelectedGroup},
        {"c", {"G"}, std::nullopt, std::nullopt},
        {"b", {}, "b", H::hovered},
        {"b", {}, "G", H::hovered},
        {"G", {}, "G", H::hovered},
        {"c", {}, "a", std::nullopt},
        // Selected wins over hovered.
        {"a", {"a"}, "a", H::selected},
    };
    for (const auto& c : cases) {
        CanvasMemberSet selection;
        for (const auto& name : c.selection) selection.insert(m(name));
        const auto hovered = c.hovered ? std::optional(m(*c.hovered)) : std::nullopt;
        const auto style = canvasHighlightStyle(m(c.member), selection, hovered);
        EXPECT_EQ(style ? std::optional<H::Case>(*style) : std::nullopt, c.style) << c.member;
    }
}

TEST(CanvasHighlights, RingsKeepTheirWidthFromFullSizeUpAndThinZoomingOut) {
    using H = HighlightStyle;
    struct Case {
        H::Case style;
        double zoom, ratio, clearance, thickness;
    };
    // The rows fit a clearance of 4 x zoom x ratio, at least 1: zoom 4 at ratio 0.5 gives 8, while
    // zoom 1 at ratio 0.125 would give 0.5 and is held at 1. Thickness ignores the ratio. At zoom
    // 0.25 it shrinks to about 0.371 of full size, 9 to 3.3431, but a hovered ring's 3 would
    // become 1.11 and stops at 2.
    const Case cases[] = {
        {H::selected, 1, 1, 4, 9},         {H::layerInSelectedGroup, 1, 1, 4, 6},
        {H::hovered, 1, 1, 4, 3},          {H::selected, 4, 0.5, 8, 9},
        {H::selected, 0.25, 1, 1, 3.3431}, {H::layerInSelectedGroup, 0.25, 1, 1, 2.2287},
        {H::hovered, 0.25, 1, 1, 2},       {H::selected, 1, 0.125, 1, 9},
    };
    for (const auto& c : cases) {
        const HighlightRing ring = highlightRing(c.style, c.zoom, c.ratio);
        EXPECT_NEAR(ring.clearance, c.clearance, 1e-3) << c.zoom;
        EXPECT_NEAR(ring.thickness, c.thickness, 1e-3) << c.zoom;
    }
}

TEST(CanvasHighlights, TheRubberBandsOutlineFallsOnPixelCentresOfTheWholePointsAroundIt) {
    // The band spans x 10.3 to 50.2 and y 20.7 to 60.1. Rounded outwards that is 10 to 51 and 20
    // to 61, and half a point more on each side gives 9.5 to 51.5 and 19.5 to 61.5.
    const GXRect band = rubberBandDrawnRect(GXRect(GXPoint(10.3, 20.7), GXSize(39.9, 39.4)));
    EXPECT_DOUBLE_EQ(band.minX(), 9.5);
    EXPECT_DOUBLE_EQ(band.minY(), 19.5);
    EXPECT_DOUBLE_EQ(band.maxX(), 51.5);
    EXPECT_DOUBLE_EQ(band.maxY(), 61.5);
}

} // namespace
} // namespace facetry
