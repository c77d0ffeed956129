// The canvas's layout rules without widgets: snapping moved layers onto the lines
// of others, the guides shown where lines coincide, the gradient knobs' own
// snapping, and the zoomable host's steps, clamps, centring and canvas transform.

#include <gtest/gtest.h>

#include <FacetryKit/GradientPlacementKnob.h>
#include <FacetryKit/LayoutGuide.h>
#include <FacetryKit/ZoomableView.h>

#include <DKFoundation/Locale.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace facetry {
namespace {

TEST(LayoutGuide, SnapOffsetPullsTheNearestLinePairOfEachAxisWithinTheTolerance) {
    struct Case {
        const char* name;
        std::vector<GXRect> moving;
        std::vector<GXRect> targets;
        GXPoint expected;
    };
    const Case cases[] = {
        {"no moving frames, no correction", {}, {{0, 0, 10, 10}}, {0, 0}},
        // Target centre line at x = 50; the moving left edge is 8.0 away (y far from any line).
        {"exactly the tolerance snaps", {{42, 500, 0, 4}}, {{50, 0, 0, 20}}, {8, 0}},
        {"just beyond it does not", {{41.99, 500, 0, 4}}, {{50, 0, 0, 20}}, {0, 0}},
        // Left edge at 100: 3 from the left edge of one target, 2 from the right edge of another.
        {"the nearer line wins", {{100, 500, 0, 4}}, {{103, 0, 50, 1000}, {48, 0, 50, 1000}}, {-2, 0}},
        // Left edge at 100, 2 from the first target's line at 102 and from the second's at 98.
        {"a tie goes to the target found first", {{100, 500, 0, 4}}, {{102, 0, 0, 2}, {98, 0, 0, 2}}, {2, 0}},
        // The moving left edge (fraction 0) and right edge (fraction 1) are both 3 from a line.
        {"a tie goes to the lower moving fraction", {{10, 500, 10, 4}}, {{7, 0, 0, 1}, {23, 0, 0, 1}}, {-3, 0}},
        {"each axis snaps on its own target", {{10, 10, 10, 10}}, {{23, 500, 0, 0}, {500, 6, 0, 0}}, {3, -4}},
        // Two layers side by side: their union spans 0...40, centre 20, pulled onto 25.
        {"the union's centre line is matched, not a layer's",
         {{0, 500, 10, 4}, {30, 500, 10, 4}},
         {{25, 0, 0, 0}},
         {5, 0}},
    };
    for (const Case& c : cases) {
        const GXPoint offset = LayoutGuide::snapOffset(c.moving, c.targets);
        EXPECT_DOUBLE_EQ(offset.x, c.expected.x) << c.name;
        EXPECT_DOUBLE_EQ(offset.y, c.expected.y) << c.name;
    }
}

TEST(LayoutGuide, GuidesMarkCoincidingLinesAndMergeThoseAtOneLocation) {
    using Axis = Axis2D;
    const auto sorted = [](std::vector<LayoutGuide> guides) {
        std::sort(guides.begin(), guides.end(), [](const LayoutGuide& a, const LayoutGuide& b) {
            if (a.snapLocation.axis != b.snapLocation.axis) return a.snapLocation.axis < b.snapLocation.axis;
            return a.snapLocation.location < b.snapLocation.location;
        });
        return guides;
    };
    struct Case {
        const char* name;
        std::vector<GXRect> moving;
        std::vector<GXRect> targets;
        std::vector<LayoutGuide> expected;
    };
    const Case cases[] = {
        {"no moving frames, no guides", {}, {{0, 0, 10, 10}}, {}},
        {"three targets sharing a left edge give one guide spanning them all",
         {{100, 300, 7, 7}},
         {{100, 0, 30, 3}, {100, 100, 40, 5}, {100, 900, 50, 9}},
         {{{100, Axis::x}, 0, 909}}},
        {"a line 1/2048 apart still coincides",
         {{100 + 1.0 / 2048, 300, 7, 7}},
         {{100, 0, 30, 3}},
         {{{100 + 1.0 / 2048, Axis::x}, 0, 307}}},
        {"a line 1/1024 apart does not", {{100 + 1.0 / 1024, 300, 7, 7}}, {{100, 0, 30, 3}}, {}},
        // The canvas bounds as a target: centred layer, overhanging at the top.
        {"a centred layer meets the canvas's centre lines",
         {{40, -10, 20, 60}},
         {{0, 0, 100, 100}},
         {{{50, Axis::x}, -10, 100}, {{50, Axis::y}, 0, 100}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted(LayoutGuide::guides(c.moving, c.targets)), sorted(c.expected)) << c.name;
    }

    // Merging treats 0 and -0 as one location and keeps the axes apart.
    const auto merged = sorted(LayoutGuide::merged(
        {{{0.0, Axis::x}, 5, 10}, {{-0.0, Axis::x}, -3, 7}, {{0.0, Axis::y}, 1, 2}, {{4, Axis::x}, 0, 1}}));
    EXPECT_EQ(merged, (std::vector<LayoutGuide>{{{0, Axis::x}, -3, 10}, {{4, Axis::x}, 0, 1}, {{0, Axis::y}, 1, 2}}));
}

TEST(LayoutGuide, MappingKeepsAxisAlignedGuidesAndDropsTurnedOnes) {
    const LayoutGuide guide{{100, Axis2D::x}, 10, 50};
    const auto flipped = LayoutGuide::applying(guide, GXAffineTransform::makeScale(-2, -2).translatedBy(5, 0));
    ASSERT_TRUE(flipped);
    EXPECT_EQ(*flipped, (LayoutGuide{{-210, Axis2D::x}, -100, -20}));
    EXPECT_FALSE(LayoutGuide::applying(guide, GXAffineTransform::makeRotation(std::numbers::pi / 2)));

    // Drawn as a white line 2 points wide under a 1-point one, both overrunning the ends.
    EXPECT_EQ(guide.drawnRect(1), (GXRect{99, 9, 2, 42}));
    EXPECT_EQ(guide.drawnRect(0.5), (GXRect{99.5, 9.5, 1, 41}));

    dk::Locale::Scoped english("en_US");
    EXPECT_EQ((LayoutGuide{{12.25, Axis2D::y}, -3, 40.5}).description(),
              "<LayoutGuide at=\"y=12.2\" range=\"-3...40.5\">");
}

TEST(ZoomSteps, ZoomInAndOutFollowTheTableAndPowersOfTwoBeyondIt) {
    struct Case {
        double from, in, out;
    };
    const Case cases[] = {
        {1, 2, 0.5},      {8, 16, 4},           {48, 64, 32}, {64, 64, 32}, {0.25, 0.5, 0.125},
        {0.3, 0.5, 0.25}, {0.1, 0.125, 0.0625}, {16, 32, 8},  {10, 16, 8},  {2.5, 4, 2},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ZoomSteps::zoomingIn(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(ZoomSteps::zoomingOut(c.from, 0.01), c.out) << c.from;
    }
    // Zoom Out never goes below the floor it is given.
    EXPECT_DOUBLE_EQ(ZoomSteps::zoomingOut(0.25, 0.2), 0.2);
    EXPECT_DOUBLE_EQ(ZoomSteps::zoomingOut(1, 0.5), 0.5);
}

TEST(ZoomableView, ClipBoundsAreCentredThenAnchoredOrClamped) {
    const GXRect document{0, 0, 400, 300};
    // Until the first pinch every proposal is centred on the document.
    EXPECT_EQ(constrainedClipBounds({-500, 900, 200, 100}, document, true), (GXRect{100, 100, 200, 100}));
    struct Case {
        const char* name;
        GXRect proposed, expected;
    };
    const Case cases[] = {
        // Larger than the document both ways: centre half way across, the 0.333 line on the 0.333 line.
        {"a small document is anchored", {0, 0, 800, 600}, {-200, -0.333 * 300, 800, 600}},
        {"a large document is clamped at its far edge", {300, 250, 200, 100}, {200, 200, 200, 100}},
        {"and at its near edge", {-50, -20, 200, 100}, {0, 0, 200, 100}},
        {"inside it the proposal stands", {30, 40, 200, 100}, {30, 40, 200, 100}},
    };
    for (const Case& c : cases) {
        const GXRect result = constrainedClipBounds(c.proposed, document, false);
        EXPECT_NEAR(result.minX(), c.expected.minX(), 1e-9) << c.name;
        EXPECT_NEAR(result.minY(), c.expected.minY(), 1e-9) << c.name;
        EXPECT_EQ(result.size, c.expected.size) << c.name;
    }
}

TEST(ZoomableView, TheCanvasTransformMapsCanvasPointsThroughTheMagnifiedDocument) {
    // A 1000-point icon canvas shown as a 500-point chiclet centred in a 1500-point document.
    const GXAffineTransform t = zoomableViewTransform(1000, {500, 500}, {1500, 1500}, {400, 450}, 2);
    // Canvas (0, 0) is the chiclet's corner at document (500, 500): 2 x (500 - 400, 500 - 450).
    EXPECT_EQ(t.apply(GXPoint(0, 0)), GXPoint(200, 100));
    EXPECT_EQ(t.apply(GXPoint(1000, 1000)), GXPoint(1200, 1100));
    EXPECT_TRUE(zoomableViewTransform(1000, {0, 0}, {1500, 1500}, {0, 0}, 2).isIdentity());
}

// A scroll view the coordinator drives, recording where it was asked to go.
struct FakeScroll : ZoomableScrollPort {
    double magnificationValue = 1;
    GXRect clip{0, 0, 400, 300};
    GXRect document{0, 0, 2000, 2000};
    EdgeInsets insets;
    std::vector<GXPoint> moves;

    double magnification() const override { return magnificationValue; }
    GXRect clipBounds() const override { return clip; }
    GXRect documentBounds() const override { return document; }
    EdgeInsets safeAreaInsets() const override { return insets; }
    GXRect safeAreaRect() const override { return {0, 0, 400, 300}; }
    GXRect frame() const override { return {0, 0, 400, 300}; }
    void animateClipOrigin(GXPoint origin) override {
        moves.push_back(origin);
        clip.origin = origin;
    }
};

TEST(ZoomCoordinator, OnlyALivePinchWritesTheZoomLevelAndALostIconIsBroughtBack) {
    FakeScroll scroll;
    double zoomLevel = 1;
    bool isZooming = false;
    ZoomCoordinator coordinator(scroll, {[&] { return zoomLevel; }, [&](double v) { zoomLevel = v; }},
                                {[&] { return isZooming; }, [&](bool v) { isZooming = v; }});
    coordinator.setChicletSize({1000, 1000});
    EXPECT_TRUE(coordinator.shouldUnconditionallyCenterIcon());

    // A change from the binding is not echoed back.
    scroll.magnificationValue = 3;
    coordinator.magnificationChanged();
    EXPECT_EQ(zoomLevel, 1);

    coordinator.willStartLiveMagnify();
    EXPECT_TRUE(isZooming);
    EXPECT_FALSE(coordinator.shouldUnconditionallyCenterIcon());
    scroll.magnificationValue = 0.5;
    coordinator.magnificationChanged();
    EXPECT_EQ(zoomLevel, 0.5);

    // The pinch left the icon (500...1500 both ways) wholly off to the left and above:
    // its right and bottom edges come 40 % of the visible extent inside.
    scroll.clip = {1600, 1700, 400, 300};
    coordinator.didEndLiveMagnify();
    EXPECT_FALSE(isZooming);
    ASSERT_FALSE(scroll.moves.empty());
    EXPECT_EQ(scroll.moves.front(), GXPoint(1500 - 0.4 * 400, 1500 - 0.4 * 300));
    EXPECT_FALSE(coordinator.shouldUnconditionallyCenterIcon());

    // An icon that fills less than 80 % of the visible width is recentred.
    scroll.moves.clear();
    scroll.clip = {0, 0, 1600, 1600};
    coordinator.didEndLiveScroll();
    EXPECT_TRUE(scroll.moves.empty()) << "the icon was in view";
    coordinator.centerIfChicletIsSmall();
    ASSERT_EQ(scroll.moves.size(), 1u);
    EXPECT_EQ(scroll.moves[0], GXPoint(200, 200));
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

TEST(GradientPlacementKnob, KnobsSnapToTheFirstLineInReachAndShowTheLinesTheyRestOn) {
    const GXRect subject{100, 200, 200, 100}; // lines x 100, 200, 300; y 200, 250, 300
    struct Case {
        const char* name;
        GXRect frame;
        GXPoint point, snapped;
        size_t guideCount;
    };
    const Case cases[] = {
        {"8 points from the left edge snaps onto it", subject, {108, 260}, {100, 260}, 1},
        {"8.01 points away stays", subject, {108.01, 260}, {108.01, 260}, 0},
        {"both axes at once", subject, {195, 305}, {200, 300}, 2},
        // A subject 10 wide: 104 is in reach of 100 and of 105; the lower line wins.
        {"the first line wins, not the nearest", {100, 200, 10, 100}, {104, 400}, {100, 400}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GradientPlacementKnob::snappedLocation(c.point, c.frame), c.snapped) << c.name;
        EXPECT_EQ(GradientPlacementKnob::guides(c.snapped, c.frame).size(), c.guideCount) << c.name;
    }
    EXPECT_EQ(GradientPlacementKnob::guides({200, 300}, subject),
              (std::vector<LayoutGuide>{{{200, Axis2D::x}, 200, 300}, {{300, Axis2D::y}, 100, 300}}));

    GXPoint location{0, 0};
    bool dragging = false;
    GradientPlacementKnob knob(subject, {[&] { return location; }, [&](GXPoint p) { location = p; }},
                               {[&] { return dragging; }, [&](bool d) { dragging = d; }});
    knob.dragChanged({100, 200}, {196, 247});
    EXPECT_EQ(location, GXPoint(0.5, 0.5)) << "snapped onto the centre";
    EXPECT_TRUE(dragging);
    EXPECT_EQ(knob.currentGuides().size(), 2u);

    // Command turns snapping off; Shift keeps the other coordinate at the press.
    knob.modifierKeysChanged({true, true});
    knob.dragChanged({100, 200}, {196, 247});
    EXPECT_EQ(location, GXPoint((196.0 - 100) / 200, 0));
    EXPECT_EQ(knob.centre(), GXPoint(196, 200));
    knob.dragChanged({100, 200}, {NAN, 247});
    EXPECT_EQ(location, GXPoint((196.0 - 100) / 200, 0)) << "no location that is not a number";
    knob.dragEnded();
    EXPECT_FALSE(dragging);
    EXPECT_TRUE(knob.currentGuides().empty());
}

} // namespace
} // namespace facetry
