#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

struct Probe {
    GXPoint point;
    bool inside;
};

// Simple outlines (no part of the stroke overlapping another) must also fill
// correctly under the even-odd rule, as when a stroke is used as a clip.
void expectProbes(const GXPath& outline, std::initializer_list<Probe> probes, bool simple = false) {
    for (const Probe& p : probes) {
        EXPECT_EQ(outline.containsPoint(p.point, GXPathFillRule::winding), p.inside) << "at " << p.point;
        if (simple) {
            EXPECT_EQ(outline.containsPoint(p.point, GXPathFillRule::evenOdd), p.inside) << "even-odd at " << p.point;
        }
    }
}

GXPath polyline(std::vector<GXPoint> points, bool closed = false) {
    GXMutablePath m;
    m.addLines(points);
    if (closed) m.closeSubpath();
    return m;
}

GXStrokeStyle style(GXFloat width, GXLineCap cap = GXLineCap::butt, GXLineJoin join = GXLineJoin::miter) {
    GXStrokeStyle s;
    s.lineWidth = width;
    s.lineCap = cap;
    s.lineJoin = join;
    return s;
}

size_t subpathCount(const GXPath& path) {
    size_t n = 0;
    for (const auto& e : path.elements()) n += e.type == GXPathElementType::moveToPoint;
    return n;
}

} // namespace

TEST(GXStroke, CapsShapeTheLineEnds) {
    const GXPath line = polyline({{0, 0}, {10, 0}});
    struct Case {
        GXLineCap cap;
        bool before, beforeCorner;
        GXRect box;
    };
    const Case cases[] = {
        {GXLineCap::butt, false, false, {0, -1, 10, 2}},
        {GXLineCap::square, true, true, {-1, -1, 12, 2}},
        {GXLineCap::round, true, false, {-1, -1, 12, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cap));
        const GXPath outline = line.strokedCopy(style(2, c.cap));
        expectProbes(outline,
                     {{{5, 0.9}, true},
                      {{5, -0.9}, true},
                      {{5, 1.1}, false},
                      {{0.5, 0}, true},
                      {{-0.9, 0}, c.before},
                      {{-1.1, 0}, false},
                      {{-0.9, 0.9}, c.beforeCorner},
                      {{10.9, 0}, c.before},
                      {{10.9, -0.9}, c.beforeCorner}},
                     true);
        const GXRect box = outline.pathBoundingBox();
        EXPECT_NEAR(box.minX(), c.box.minX(), 1e-9);
        EXPECT_NEAR(box.maxX(), c.box.maxX(), 1e-9);
        EXPECT_NEAR(box.minY(), c.box.minY(), 1e-9);
        EXPECT_NEAR(box.maxY(), c.box.maxY(), 1e-9);
    }
}

TEST(GXStroke, JoinsShapeTheOuterCorner) {
    const GXPath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
    struct Case {
        GXLineJoin join;
        GXFloat miterLimit;
        bool tip, nearTip;
    };
    // The miter tip reaches (11, -1); a round join covers points within 1 of (10, 0).
    const Case cases[] = {
        {GXLineJoin::miter, 10, true, true},
        {GXLineJoin::miter, 1.2, false, false}, // √2 exceeds the limit: bevelled
        {GXLineJoin::bevel, 10, false, false},
        {GXLineJoin::round, 10, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.join) << " limit " << c.miterLimit);
        GXStrokeStyle s = style(2, GXLineCap::butt, c.join);
        s.miterLimit = c.miterLimit;
        const GXPath outline = corner.strokedCopy(s);
        expectProbes(outline,
                     {{{10.9, -0.9}, c.tip},
                      {{10.6, -0.6}, c.nearTip},
                      {{10.45, -0.45}, true},
                      {{9.5, 0.5}, true},
                      {{9.7, 0.3}, true},
                      {{9.3, 0.7}, true},
                      {{8.9, 1.1}, false},
                      {{9.1, 0.9}, true},
                      {{9.5, 1.1}, true},
                      {{8, -0.9}, true},
                      {{10.9, 8}, true},
                      {{8, 2}, false}},
                     true);
    }
}

TEST(GXStroke, ClosedOutlinesLeaveTheirInsideOpenAndJoinAtTheStart) {
    const GXPath square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    const GXPath outline = square.strokedCopy(style(2));
    const std::initializer_list<Probe> probes = {{{5, 5}, false},
                                                 {{0, 5}, true},
                                                 {{-0.9, 5}, true},
                                                 {{-1.1, 5}, false},
                                                 {{1.1, 5}, false},
                                                 // The corner at the start point gets its join like every other corner.
                                                 {{-0.9, -0.9}, true},
                                                 {{10.9, 10.9}, true},
                                                 {{-1.1, -0.9}, false},
                                                 {{0.5, 0.5}, true},
                                                 {{0.9, 0.2}, true},
                                                 {{1.1, 1.1}, false},
                                                 {{9.5, 9.8}, true}};
    expectProbes(outline, probes, true);
    // The same square drawn the other way round strokes the same area.
    expectProbes(polyline({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true).strokedCopy(style(2)), probes, true);
}

TEST(GXStroke, OverlappingPartsDoNotCancel) {
    // Two crossing lines and a line crossing a closed ring: under the non-zero rule
    // every crossing stays covered, whichever way the parts run.
    GXMutablePath m;
    m.addLines(std::vector<GXPoint>{{0, 5}, {10, 5}});
    m.addLines(std::vector<GXPoint>{{5, 10}, {5, 0}});
    m.addRect({20, 0, 10, 10});
    m.addLines(std::vector<GXPoint>{{15, 5}, {25, 5}});
    m.addLines(std::vector<GXPoint>{{35, 5}, {25, 5}});
    const GXPath outline = GXPath(m).strokedCopy(style(2));
    expectProbes(outline, {{{5, 5}, true}, {{20, 5}, true}, {{30, 5}, true}, {{25, 5}, true}, {{25, 7}, false}});
    // A hairpin of a wide line: the two arms overlap along their whole length.
    expectProbes(polyline({{0, 0}, {10, 0}, {0, 0.5}}).strokedCopy(style(4)), {{{5, 0.2}, true},
                                                                               {{9, 0.3}, true},
                                                                               {{2, -1.5}, true},
                                                                               {{2, 2.3}, true},
                                                                               {{2, -2.5}, false},
                                                                               {{-5, 1}, false}});
}

TEST(GXStroke, RoundStrokeCoversExactlyThePointsNearTheLine) {
    // With round caps and joins the stroke is every point within half the width of
    // the polyline, whatever its turns: a reference that needs no stroker. Random
    // zigzags and loops with segments shorter than the width exercise hairpins and
    // overlaps.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 10);
    const double halfWidth = 1.5;
    for (int shape = 0; shape < 6; ++shape) {
        std::vector<GXPoint> points;
        for (int i = 0; i < 6; ++i) points.push_back({coordinate(random), coordinate(random) * (shape < 3 ? 0.2 : 1)});
        const bool closed = shape % 2 == 1;
        const GXPath outline =
            polyline(points, closed).strokedCopy(style(2 * halfWidth, GXLineCap::round, GXLineJoin::round));
        if (closed) points.push_back(points.front());
        SCOPED_TRACE(shape);
        for (double x = -2; x <= 12; x += 0.5) {
            for (double y = -2; y <= 12; y += 0.5) {
                double distance = INFINITY;
                for (size_t i = 0; i + 1 < points.size(); ++i) {
                    const GXPoint a = points[i], ab = points[i + 1] - a;
                    const double t =
                        std::clamp(((x - a.x) * ab.x + (y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
                    distance = std::min(distance, std::hypot(x - a.x - t * ab.x, y - a.y - t * ab.y));
                }
                if (std::fabs(distance - halfWidth) < 0.01) continue;
                ASSERT_EQ(outline.containsPoint({x, y}), distance < halfWidth) << "at " << GXPoint(x, y);
            }
        }
    }
}

TEST(GXStroke, CurvesKeepTheirWidth) {
    GXMutablePath m;
    m.addEllipseInRect({-20, -20, 40, 40});
    const GXPath outline = GXPath(m).strokedCopy(style(4, GXLineCap::butt, GXLineJoin::round), 0.01);
    for (int i = 0; i < 24; ++i) {
        const double a = i * std::numbers::pi / 12 + 0.1;
        const GXPoint dir(std::cos(a), std::sin(a));
        SCOPED_TRACE(a);
        const Probe probes[] = {
            {dir * 21.9, true}, {dir * 18.1, true}, {dir * 19, true}, {dir * 22.1, false}, {dir * 17.9, false}};
        for (const Probe& p : probes) {
            // The outline of a plain curve is a clean ring: both fill rules agree.
            EXPECT_EQ(outline.containsPoint(p.point, GXPathFillRule::winding), p.inside) << p.point;
            EXPECT_EQ(outline.containsPoint(p.point, GXPathFillRule::evenOdd), p.inside) << p.point;
        }
    }
}

TEST(GXStroke, DegenerateInputs) {
    GXMutablePath dot;
    dot.moveTo({5, 5});
    dot.lineTo({5, 5});
    EXPECT_TRUE(GXPath(dot).strokedCopy(style(2, GXLineCap::butt)).isEmpty());
    expectProbes(GXPath(dot).strokedCopy(style(2, GXLineCap::round)), {{{5.9, 5}, true}, {{5.8, 5.8}, false}});
    expectProbes(GXPath(dot).strokedCopy(style(2, GXLineCap::square)), {{{5.9, 5.9}, true}, {{6.1, 5}, false}});
    GXMutablePath lonelyMove;
    lonelyMove.moveTo({1, 1});
    EXPECT_TRUE(GXPath(lonelyMove).strokedCopy(style(2, GXLineCap::round)).isEmpty());
    EXPECT_TRUE(polyline({{0, 0}, {10, 0}}).strokedCopy(style(0)).isEmpty());
    // A reversal of direction strokes both halves and caps the turn.
    expectProbes(polyline({{0, 0}, {10, 0}, {5, 0}}).strokedCopy(style(2, GXLineCap::butt, GXLineJoin::round)),
                 {{{10.9, 0}, true}, {{7, 0.9}, true}, {{11.1, 0}, false}});
}

TEST(GXDash, DashesSplitTheLineIntoSeparateSubpaths) {
    const GXPath line = polyline({{0, 0}, {10, 0}});
    struct Case {
        GXFloat phase;
        std::vector<GXFloat> lengths;
        size_t dashes;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {0, {2, 2}, 3, {{{1, 0}, true}, {{3, 0}, false}, {{5, 0}, true}, {{7, 0}, false}, {{9.5, 0}, true}}},
        {1, {2, 2}, 3, {{{0.5, 0}, true}, {{1.5, 0}, false}, {{4, 0}, true}, {{9.5, 0}, false}}},
        {-1, {2, 2}, 3, {{{0.5, 0}, false}, {{1.5, 0}, true}, {{3.5, 0}, false}}},
        // An odd pattern repeats with on and off swapped: 3 on, 1 off, 1 on, 3 off, 1 on.
        {0, {3, 1, 1}, 3, {{{2.5, 0}, true}, {{3.5, 0}, false}, {{4.5, 0}, true}, {{6, 0}, false}, {{8.5, 0}, true}}},
        {0, {}, 1, {{{5, 0}, true}}},
        {0, {0, 0}, 1, {{{5, 0}, true}}},
        {0, {2, -1}, 1, {{{5, 0}, true}}},
        // Far too fine to cut: drawn solid instead of hanging on billions of dashes.
        {0, {1e-9, 1e-9}, 1, {{{5, 0}, true}, {{5 + 1.5e-9, 0}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " pattern size " << c.lengths.size());
        EXPECT_EQ(subpathCount(line.dashedCopy(c.phase, c.lengths)), c.dashes);
        GXStrokeStyle s = style(1);
        s.dashPhase = c.phase;
        s.dashLengths = c.lengths;
        const GXPath outline = line.strokedCopy(s);
        for (const Probe& p : c.probes) EXPECT_EQ(outline.containsPoint(p.point), p.inside) << p.point;
    }
}

TEST(GXDash, ClosedOutlinesJoinAcrossTheirStart) {
    const GXPath square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    // Perimeter 40. With phase 2 the last dash (38 to 40) runs on into the first
    // (0 to 4) round the starting corner, which then gets a miter join, not caps.
    GXStrokeStyle s = style(2);
    s.dashLengths = {6, 4};
    s.dashPhase = 2;
    expectProbes(square.strokedCopy(s),
                 {{{-0.9, -0.9}, true}, {{0, 1}, true}, {{0, 3}, false}, {{5, 0}, false}, {{3, 0}, true}});
    EXPECT_EQ(subpathCount(square.dashedCopy(2, std::vector<GXFloat>{6, 4})), 4u);
    // A dash longer than the perimeter keeps the outline closed, with its hole.
    s.dashLengths = {100, 1};
    s.dashPhase = 0;
    expectProbes(square.strokedCopy(s), {{{-0.9, -0.9}, true}, {{5, 5}, false}, {{0, 5}, true}});
    // A zero-length dash with round caps leaves dots.
    GXStrokeStyle dots = style(2, GXLineCap::round);
    dots.dashLengths = {0, 5};
    expectProbes(polyline({{0, 0}, {10, 0}}).strokedCopy(dots),
                 {{{0, 0.9}, true}, {{-0.9, 0}, true}, {{5.9, 0}, true}, {{2.5, 0}, false}});
}
