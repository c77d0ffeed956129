/*
 * Checks path geometry through the public builder and the snapshot it converts to: boxes, point
 * containment, arcs, ready-made shapes and the stored elements. Each test builds a GXMutablePath,
 * usually turns it into a GXPath, then compares the result with numbers worked out by hand or with
 * a second construction of the same shape. Curved results are judged by sampling the stored cubics
 * and mapping them back to the unit circle, so one helper serves circles and ellipses alike. The
 * tests share only the helpers in the unnamed namespace and no state, so they can run in any
 * order.
 */
#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// Compares the four edges rather than origin and size. A null rectangle ends only this helper, not
// the calling test, so the lines after the call still run.
void expectRectNear(const GXRect& actual, const GXRect& expected, double tolerance = 1e-9) {
    ASSERT_FALSE(actual.isNull());
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance) << actual;
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance) << actual;
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance) << actual;
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance) << actual;
}

// Samples every curve of the path and reports the largest deviation of
// |inverse(mapping)(point)| from 1: zero when the path runs on the mapped unit circle.
double unitCircleDeviation(const GXPath& path, const GXAffineTransform& mapping) {
    // Undoing the mapping first makes the error relative to the radius: a point 0.005 off a circle
    // of radius 5 counts as 0.001.
    const GXAffineTransform back = mapping.inverted();
    double worst = 0;
    GXPoint current;
    for (const GXPathElement& e : path.elements()) {
        // Only cubics are sampled. Lines merely move the current point, so a line leading into an
        // arc adds no deviation, and a path without curves gives 0.
        if (e.type == GXPathElementType::addCurveToPoint) {
            for (int i = 0; i <= 16; ++i) {
                const double t = i / 16.0, u = 1 - t;
                // The cubic Bézier in Bernstein form. The stored element holds two control points
                // and the end, so the curve's start has to be carried along from the element
                // before.
                const GXPoint p = current * (u * u * u) + e.points[0] * (3 * u * u * t) +
                                  e.points[1] * (3 * u * t * t) + e.points[2] * (t * t * t);
                const GXPoint q = back.apply(p);
                worst = std::max(worst, std::fabs(std::hypot(q.x, q.y) - 1));
            }
        }
        if (e.type != GXPathElementType::closeSubpath) current = e.endPoint();
    }
    return worst;
}

size_t countOf(const GXPath& path, GXPathElementType type) {
    size_t n = 0;
    for (const auto& e : path.elements()) n += e.type == type;
    return n;
}

} // namespace

TEST(GXPathBoxes, ControlPointsCountOnlyInTheLooseBox) {
    struct Case {
        const char* name;
        GXPath path;
        GXRect loose;
        GXRect tight;
    };
    GXMutablePath cubic;
    cubic.moveTo({0, 0});
    cubic.curveTo({0, 10}, {10, 10}, {10, 0});
    GXMutablePath quad;
    quad.moveTo({0, 0});
    quad.quadTo({5, 10}, {10, 0});
    GXMutablePath sShape; // extrema inside the curve on both sides
    sShape.moveTo({0, 0});
    sShape.curveTo({10, 12}, {-10, -12}, {0, 0});
    GXMutablePath lines;
    lines.addLines(std::vector<GXPoint>{{1, 1}, {4, -2}, {3, 5}});
    // Rectangles are origin and size. At t = 1/2 the cubic reaches y = 3 · 1/8 · 10 + 3 · 1/8 · 10
    // = 7.5 and the quad 2 · 1/4 · 10 = 5, while both loose boxes go up to the control points at
    // 10. The lines span x 1 to 4 and y -2 to 5, and with no control points both boxes agree.
    const Case cases[] = {
        {"cubic", cubic, {0, 0, 10, 10}, {0, 0, 10, 7.5}},
        {"quad", quad, {0, 0, 10, 10}, {0, 0, 10, 5}},
        {"lines", lines, {1, -2, 3, 7}, {1, -2, 3, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(c.path.boundingBox(), c.loose);
        expectRectNear(c.path.pathBoundingBox(), c.tight);
    }
    // The tight box of the S curve is its sampled extent, well inside the control points.
    expectRectNear(GXPath(sShape).boundingBox(), {-10, -12, 20, 24});
    const GXRect tight = GXPath(sShape).pathBoundingBox();
    double maxX = 0, maxY = 0;
    // Both ends lie at the origin, so only the two control point terms remain. The steepest bend
    // near the peak costs a sample spacing of 1/1000 at most about 2e-5, which is why the
    // tolerance is 1e-4 and not the 1e-9 used elsewhere.
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0, u = 1 - t;
        maxX = std::max(maxX, 3 * u * u * t * 10 + 3 * u * t * t * -10);
        maxY = std::max(maxY, 3 * u * u * t * 12 + 3 * u * t * t * -12);
    }
    EXPECT_NEAR(tight.maxX(), maxX, 1e-4);
    EXPECT_NEAR(tight.maxY(), maxY, 1e-4);
    // Swapping t and u negates this curve, so its least x is the negative of its greatest, about
    // 2.89.
    EXPECT_NEAR(tight.minX(), -maxX, 1e-4);
    EXPECT_TRUE(GXPath().boundingBox().isNull());
    EXPECT_TRUE(GXPath().pathBoundingBox().isNull());
}

TEST(GXPathContainment, RingFollowsTheFillRule) {
    // Outer square and inner square; the inner one either winds the same way as
    // the outer (a hole only under even-odd) or the other way (a hole under both).
    GXMutablePath sameWay;
    sameWay.addRect({0, 0, 10, 10});
    sameWay.addRect({3, 3, 4, 4});
    GXMutablePath reversed;
    reversed.addRect({0, 0, 10, 10});
    // Goes up the left side first, against the direction addRect() takes; listing these corners
    // the other way round would make both paths the same.
    reversed.addLines(std::vector<GXPoint>{{3, 3}, {3, 7}, {7, 7}, {7, 3}});
    reversed.closeSubpath();
    const GXPath same = sameWay, opposite = reversed;

    struct Case {
        GXPoint p;
        bool sameWinding, sameEvenOdd, oppositeWinding, oppositeEvenOdd;
    };
    // At the centre the same-way squares wind to 2, inside by winding but outside by even-odd; the
    // opposite ones cancel to 0, outside by both. Between the squares only the outer one counts,
    // so all four answers agree.
    const Case cases[] = {
        {{5, 5}, true, false, false, false},   {{1, 5}, true, true, true, true}, {{8.5, 1}, true, true, true, true},
        {{11, 5}, false, false, false, false}, {{0, 5}, true, true, true, true}, // on the outline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p);
        EXPECT_EQ(same.containsPoint(c.p, GXPathFillRule::winding), c.sameWinding);
        EXPECT_EQ(same.containsPoint(c.p, GXPathFillRule::evenOdd), c.sameEvenOdd);
        EXPECT_EQ(opposite.containsPoint(c.p, GXPathFillRule::winding), c.oppositeWinding);
        EXPECT_EQ(opposite.containsPoint(c.p, GXPathFillRule::evenOdd), c.oppositeEvenOdd);
    }
    // The transform moves the path, not the point asked about: {101, 5} corresponds to {1, 5} in
    // the ring, {105, 5} to the hole, and {1, 5} to {-99, 5}, far outside.
    const auto shift = GXAffineTransform::makeTranslation(100, 0);
    EXPECT_TRUE(same.containsPoint({101, 5}, GXPathFillRule::evenOdd, shift));
    EXPECT_FALSE(same.containsPoint({105, 5}, GXPathFillRule::evenOdd, shift));
    EXPECT_FALSE(same.containsPoint({1, 5}, GXPathFillRule::evenOdd, shift));
}

TEST(GXPathContainment, CurvesAndOpenSubpaths) {
    GXMutablePath circle;
    circle.addEllipseInRect({-10, -10, 20, 20});
    const GXPath c = circle;
    // With radius 10, {7.2, 7.2} has a squared distance of 103.68 against 100, and {7, 7} has 98,
    // so the two probes enclose the curve closely on the diagonal.
    EXPECT_TRUE(c.containsPoint({9.9, 0}));
    EXPECT_FALSE(c.containsPoint({7.2, 7.2})); // inside the box, outside the circle
    EXPECT_TRUE(c.containsPoint({7.0, 7.0}));
    GXMutablePath triangle; // never closed: filled as if it were
    triangle.addLines(std::vector<GXPoint>{{0, 0}, {10, 0}, {0, 10}});
    EXPECT_TRUE(GXPath(triangle).containsPoint({2, 2}));
    // The implied closing side is x + y = 10: {2, 2} sums to 4 and {6, 6} to 12.
    EXPECT_FALSE(GXPath(triangle).containsPoint({6, 6}));
    EXPECT_FALSE(GXPath().containsPoint({0, 0}));
}

TEST(GXPathArcs, ArcsRunOnTheCircleInTheRightDirection) {
    struct Case {
        bool clockwise;
        double start, end;
        GXRect tight;
    };
    // Not clockwise means growing angles. From 0 to pi / 2 that is one quarter, from {15, 10} to
    // {10, 15}; clockwise between the same angles takes the other three quarters and so fills the
    // whole box. An end below the start is reached by going on round, as from pi / 2 to 0.
    const Case cases[] = {
        {false, 0, pi / 2, {10, 10, 5, 5}}, {true, 0, pi / 2, {5, 5, 10, 10}},  {false, pi / 2, 0, {5, 5, 10, 10}},
        {true, 0, -pi / 2, {10, 5, 5, 5}},  {false, 0, 3 * pi, {5, 5, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clockwise << " " << c.start << " " << c.end);
        GXMutablePath arc;
        arc.addArc({10, 10}, 5, c.start, c.end, c.clockwise);
        const GXPath path = arc;
        EXPECT_EQ(path.elements().front().type, GXPathElementType::moveToPoint);
        expectRectNear(path.pathBoundingBox(), c.tight, 1e-9);
        // The scale applies before the translation, giving the circle of radius 5 about {10, 10}.
        // A cubic for a quarter turn strays from the true circle by roughly 2.7e-4 of the radius,
        // so 1e-3 admits that but not a wrong centre or radius.
        EXPECT_LT(unitCircleDeviation(path, GXAffineTransform::makeScale(5, 5).concat(
                                                GXAffineTransform::makeTranslation(10, 10))),
                  1e-3);
    }
    GXMutablePath none;
    none.addArc({0, 0}, 5, 1, 1, false);
    EXPECT_EQ(GXPath(none).elements().size(), 1u); // the move to the arc's start only
    GXMutablePath endless;                         // turns beyond the first are not drawn again
    endless.addRelativeArc({0, 0}, 5, 0, 1e15);
    // The move and four quarter turns, however large the angle.
    EXPECT_EQ(GXPath(endless).elements().size(), 5u);
}

TEST(GXPathArcs, RelativeArcThroughTransformTracesTheEllipse) {
    // An elliptical arc as a unit-circle arc mapped by translate · rotate · scale.
    const GXAffineTransform mapping = GXAffineTransform::makeTranslation(50, 20).rotatedBy(pi / 6).scaledBy(30, 10);
    GXMutablePath path;
    path.moveTo({0, 0});
    path.addRelativeArc({0, 0}, 1, pi / 4, -1.5 * pi, mapping);
    const GXPath p = path;
    // A line leads from the current point to the arc's start.
    ASSERT_GE(p.elements().size(), 3u);
    EXPECT_EQ(p.elements()[1].type, GXPathElementType::addLineToPoint);
    const GXPoint start = mapping.apply(GXPoint(std::cos(pi / 4), std::sin(pi / 4)));
    EXPECT_NEAR(p.elements()[1].points[0].x, start.x, 1e-9);
    EXPECT_NEAR(p.elements()[1].points[0].y, start.y, 1e-9);
    // A sweep of 1.5 pi takes three curves of a quarter turn each.
    EXPECT_EQ(countOf(p, GXPathElementType::addCurveToPoint), 3u);
    EXPECT_LT(unitCircleDeviation(p, mapping), 1e-3);
    // The end angle is pi / 4 - 1.5 pi = -1.25 pi.
    const GXPoint end = mapping.apply(GXPoint(std::cos(-1.25 * pi), std::sin(-1.25 * pi)));
    EXPECT_NEAR(p.currentPoint()->x, end.x, 1e-9);
    EXPECT_NEAR(p.currentPoint()->y, end.y, 1e-9);
}

TEST(GXPathArcs, TangentArcMeetsBothLines) {
    GXMutablePath path;
    path.moveTo({0, 0});
    path.addArcToPoint({10, 0}, {10, 10}, 2);
    const GXPath p = path;
    ASSERT_EQ(p.elements()[1].type, GXPathElementType::addLineToPoint);
    // At a right angle the arc touches each line one radius from the corner {10, 0}, at {8, 0} and
    // {10, 2}, which puts its centre at {8, 2}.
    EXPECT_NEAR(p.elements()[1].points[0].x, 8, 1e-9);
    EXPECT_NEAR(p.elements()[1].points[0].y, 0, 1e-9);
    EXPECT_NEAR(p.currentPoint()->x, 10, 1e-9);
    EXPECT_NEAR(p.currentPoint()->y, 2, 1e-9);
    EXPECT_LT(unitCircleDeviation(p,
                                  GXAffineTransform::makeScale(2, 2).concat(GXAffineTransform::makeTranslation(8, 2))),
              1e-3);
    // Collinear points give only the line.
    GXMutablePath straight;
    straight.moveTo({0, 0});
    straight.addArcToPoint({5, 0}, {10, 0}, 2);
    EXPECT_EQ(GXPath(straight).elements().size(), 2u);
}

TEST(GXPathShapes, RectsEllipsesAndRoundedRectsFillTheirBox) {
    struct Case {
        const char* name;
        GXPath path;
        GXPoint cornerProbe;
        bool cornerInside;
    };
    GXMutablePath rect, ellipse, rounded, clamped;
    // Negative sizes extend back from the origin, so this rectangle and the ellipse below cover
    // the same 0 to 10 by 0 to 5 as the others.
    rect.addRect({10, 5, -10, -5});
    ellipse.addEllipseInRect({0, 5, 10, -5});
    rounded.addRoundedRect({0, 0, 10, 5}, 2, 1);
    clamped.addRoundedRect({0, 0, 10, 5}, 50, 50); // radii clamp to a full ellipse
    // The clamped probe {1, 0.5} lies outside the full ellipse (0.64 + 0.64 = 1.28) but would lie
    // inside corners of radii 2 and 1, so it tells the two shapes apart.
    const Case cases[] = {
        {"rect", rect, {0.1, 4.9}, true},
        {"ellipse", ellipse, {0.2, 0.2}, false},
        {"rounded", rounded, {0.2, 0.1}, false},
        {"clamped", clamped, {1, 0.5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(c.path.pathBoundingBox(), {0, 0, 10, 5}, 1e-9);
        EXPECT_TRUE(c.path.containsPoint({5, 2.5}));
        EXPECT_EQ(c.path.containsPoint(c.cornerProbe), c.cornerInside);
        EXPECT_EQ(c.path.elements().back().type, GXPathElementType::closeSubpath);
    }
    EXPECT_TRUE(GXPath(rounded).containsPoint({1.5, 0.5}));
}

// An ellipse is the unit circle's full turn mapped onto its box, point for point the
// arc addRelativeArc() makes, whether it starts the path or follows other shapes.
TEST(GXPathShapes, EllipseIsTheMappedUnitCircleExactly) {
    const struct {
        GXRect rect;
        GXAffineTransform mapping;
    } cases[] = {
        {{0, 0, 10, 5}, {}},
        {{3.7, -2.1, -6.3, 0.3}, GXAffineTransform::makeRotation(0.7).concat(GXAffineTransform::makeScale(1.3, 0.4))},
        {{1e6, 1e-3, 2.5e-4, 7e5}, GXAffineTransform::makeTranslation(-12.5, 99)},
    };
    for (const bool afterOtherShapes : {false, true}) {
        for (const auto& c : cases) {
            GXMutablePath ellipse, arc;
            if (afterOtherShapes) {
                ellipse.addRect({1, 2, 3, 4});
                arc.addRect({1, 2, 3, 4});
            }
            ellipse.addEllipseInRect(c.rect, c.mapping);
            // A width of -6.3 would otherwise give a negative scale, starting the turn on the
            // opposite side.
            const GXRect r = c.rect.standardized();
            const GXAffineTransform unit = GXAffineTransform::makeScale(r.size.width / 2, r.size.height / 2)
                                               .concat(GXAffineTransform::makeTranslation(r.midX(), r.midY()))
                                               .concat(c.mapping);
            // After other shapes, the arc would otherwise begin with a line from the current point
            // to its start.
            arc.moveTo({1, 0}, unit);
            arc.addRelativeArc({0, 0}, 1, 0, 2 * pi, unit);
            arc.closeSubpath();
            const auto made = ellipse.elements(), expected = arc.elements();
            ASSERT_EQ(made.size(), expected.size());
            for (std::size_t i = 0; i < made.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(made[i].type, expected[i].type);
                for (std::size_t k = 0; k < 3; ++k) {
                    // Compared without tolerance, so the ellipse has to reach its points by
                    // arithmetic that rounds just as this mapping does; merely equivalent formulas
                    // could differ in the last bit.
                    EXPECT_EQ(made[i].points[k].x, expected[i].points[k].x);
                    EXPECT_EQ(made[i].points[k].y, expected[i].points[k].y);
                }
            }
        }
    }
}

TEST(GXPathBuilding, CurrentPointImplicitStartsAndSharing) {
    GXMutablePath m;
    EXPECT_FALSE(m.currentPoint());
    m.lineTo({5, 5}); // no subpath yet: starts at the origin
    ASSERT_EQ(m.elements().size(), 2u);
    EXPECT_EQ(m.elements()[0].points[0], GXPoint(0, 0));
    m.moveTo({1, 1});
    m.lineTo({2, 1});
    m.closeSubpath();
    EXPECT_EQ(m.currentPoint(), GXPoint(1, 1));
    m.closeSubpath(); // nothing open: ignored
    m.lineTo({3, 3}); // a new subpath from the closed one's start
    const GXPath snapshot = m;
    // Move and line from the origin, then move, line and close, then the implied move and the last
    // line: 7, with the second close adding nothing.
    EXPECT_EQ(snapshot.elements().size(), 7u);
    EXPECT_EQ(snapshot.elements()[5].type, GXPathElementType::moveToPoint);
    EXPECT_EQ(snapshot.elements()[5].points[0], GXPoint(1, 1));
    m.lineTo({9, 9});
    EXPECT_EQ(snapshot.elements().size(), 7u); // snapshots do not follow the builder
    const GXPath copy = snapshot;
    EXPECT_EQ(copy, snapshot);
    // The same address shows that copying a path shares its elements instead of duplicating them.
    EXPECT_EQ(copy.elements().data(), snapshot.elements().data());
    EXPECT_EQ(snapshot.mutableCopy().copy(), snapshot);
    EXPECT_NE(GXPath(m), snapshot);
}

TEST(GXPathBuilding, TransformsApplyToStoredPoints) {
    GXMutablePath m;
    const auto t = GXAffineTransform::makeScale(2, 3).concat(GXAffineTransform::makeTranslation(1, 1));
    m.moveTo({1, 1}, t);
    m.quadTo({2, 2}, {3, 3}, t);
    // Scaled first, then shifted: {1, 1} becomes {2 + 1, 3 + 1}, and the quad's end {3, 3} becomes
    // {7, 10}. Such small whole numbers are exact in a double, so equality holds.
    EXPECT_EQ(m.elements()[0].points[0], GXPoint(3, 4));
    EXPECT_EQ(m.elements()[1].points[1], GXPoint(7, 10));
    const GXPath p = m;
    expectRectNear(p.transformed(t.inverted()).boundingBox(), {1, 1, 2, 2});
    GXMutablePath combined;
    combined.addPath(p, GXAffineTransform::makeTranslation(-3, -4));
    EXPECT_EQ(GXPath(combined).elements()[0].points[0], GXPoint(0, 0));
    std::vector<GXPathElementType> seen;
    p.apply([&](const GXPathElement& e) { seen.push_back(e.type); });
    EXPECT_EQ(seen, (std::vector{GXPathElementType::moveToPoint, GXPathElementType::addQuadCurveToPoint}));
}
