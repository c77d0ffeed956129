/*
 * Checks path queries (containment, bounds, length) and the calls that make one path from another
 * by stroking, trimming, transforming or interpolating. Input paths come from the shape makers or
 * from element lists given to `stored`, where 0 moves, 1 draws a line, 2 a quad, 3 a cubic and 4
 * closes. Containment and bounds of curved paths are compared with references worked out apart
 * from the engine: cairo's fill test and points sampled by hand. Copies are also compared as text
 * through `elements`, which shows whether a shape kept its parameters or was wrapped in a block.
 */
#include "PathTestSupport.h"

#include "path/Mapper.h"
#include "path/Queries.h"
#include "path/Storage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using qxtest::elements;

using qxtest::Element;
using qxtest::Owned;
using qxtest::stored;

namespace {

// Starts at (lo, lo) and goes round in one fixed direction, so two squares from this helper wind
// the same way and their windings add up where they overlap.
std::vector<Element> square(double lo, double hi) {
    return {{0, {lo, lo}}, {1, {hi, lo}}, {1, {hi, hi}}, {1, {lo, hi}}, {4, {}}};
}

} // namespace

TEST(PathQueries, ContainsPointByRule) {
    Owned unit(QXPathMakeRect(GXRect(0, 0, 1, 1), nullptr));
    auto both = square(0, 4);
    const auto inner = square(1, 3);
    both.insert(both.end(), inner.begin(), inner.end());
    Owned nested(stored(both));
    Owned flat(stored({{0, {0, 0}}, {1, {10, 0.00005}}, {1, {0, 0}}}));
    // Each point has an answer under both rules. In `nested`, (2, 2) is inside both squares, so
    // its winding is 2: not zero, but even. (0.5, 2) is inside the outer square only, and its
    // winding of 1 counts under both rules. The unit square takes in its left edge and leaves out
    // its right one, so squares side by side do not both claim a shared edge.
    struct Case {
        const char* name;
        QXPath path;
        GXPoint point;
        bool non_zero, even_odd;
    } cases[] = {
        {"centre", unit, {0.5, 0.5}, true, true},
        {"outside", unit, {1.5, 0.5}, false, false},
        {"left edge is inside", unit, {0, 0.5}, true, true},
        {"right edge is outside", unit, {1, 0.5}, false, false},
        {"lone point on the far edge", unit, {0.5, 1}, false, false},
        {"winding 2", nested, {2, 2}, true, false},
        {"winding 1", nested, {0.5, 2}, true, true},
        {"segments with tiny dy count nothing", flat, {-1, 0.00001}, false, false},
        {"empty path", QXPathEmpty, {0, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXPathContainsPoint(c.path, c.point, false), c.non_zero) << c.name;
        EXPECT_EQ(QXPathContainsPoint(c.path, c.point, true), c.even_odd) << c.name;
    }
    const GXPoint line[2] = {{0.25, 0.5}, {0.75, 0.5}};
    // Point i answers in bit i of the result, so two points inside give binary 11, which is 3.
    EXPECT_EQ(QXPathContainsPoints(unit, 2, line, false, nullptr), 3u);
    // Points are mapped by the transform first.
    const GXAffineTransform shift = GXAffineTransform::makeTranslation(-10, 0);
    const GXPoint far[1] = {{10.5, 0.5}};
    EXPECT_EQ(QXPathContainsPoints(unit, 1, far, false, &shift), 1u);
    // 65 points: only the first 64 count.
    std::vector<GXPoint> many(65, GXPoint(0.5, 0.5));
    // The 64th point is put outside, so bit 63 must be clear while bits 0 to 62 are set: all ones
    // shifted right by one. The 65th point is inside but has no bit of its own.
    many[63] = {5, 5};
    EXPECT_EQ(QXPathContainsPoints(unit, many.size(), many.data(), false, nullptr), ~uint64_t(0) >> 1);
}

TEST(PathQueries, ContainmentAgreesWithCairoAwayFromEdges) {
    // A curved, self-overlapping path. Containment flattens curves coarsely (about the
    // square root of their bend in segments), so points within a unit of the outline are
    // left out.
    Owned path(stored({{0, {10, 10}},
                       {3, {90, -20, 120, 80, 50, 90}},
                       {2, {-20, 60, 60, 30}},
                       {1, {80, 50}},
                       {4, {}},
                       {7, {30, 30, 40, 20}},
                       {12, {50, 50, 15, 0, 4}}}));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    struct Sink final : QX::Path::Consumer {
        cairo_t* cr;
        GX::Point current;
        void endpath() override {}
        void closepath() override { cairo_close_path(cr); }
        void moveto(GX::Point p) override { cairo_move_to(cr, p.x, p.y), current = p; }
        void lineto(GX::Point p) override { cairo_line_to(cr, p.x, p.y), current = p; }
        void quadto(GX::Point c, GX::Point p) override {
            // Raises the quad to the cubic that traces the same curve, since cairo takes only
            // cubics: each control point lies two thirds of the way from an end to the quad's
            // control. From (50, 90) through (-20, 60) to (60, 30), the first is (3.33, 70) and
            // the second (6.67, 50).
            cairo_curve_to(cr, current.x + 2.0 / 3 * (c.x - current.x), current.y + 2.0 / 3 * (c.y - current.y),
                           p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            current = p;
        }
        void cubeto(GX::Point a, GX::Point b, GX::Point p) override {
            cairo_curve_to(cr, a.x, a.y, b.x, b.y, p.x, p.y), current = p;
        }
    } sink;
    sink.cr = cr;
    QX::Path::map(path, sink, nullptr);
    cairo_set_tolerance(cr, 0.001);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(-10, 130);
    int compared = 0;
    for (bool even_odd : {false, true}) {
        cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        for (int i = 0; i < 1500; ++i) {
            const GXPoint p(coordinate(random), coordinate(random));
            // Away from edges: the answer is the same a little way off in every direction.
            bool stable = true;
            const bool here = cairo_in_fill(cr, p.x, p.y);
            // The four diagonal neighbours, one unit off in both x and y, must agree with the
            // sample. Otherwise the outline passes close by, where the two flattenings may differ.
            for (double dx : {-1.0, 1.0}) {
                for (double dy : {-1.0, 1.0}) stable = stable && cairo_in_fill(cr, p.x + dx, p.y + dy) == here;
            }
            if (!stable) continue;
            ++compared;
            EXPECT_EQ(QXPathContainsPoint(path, p, even_odd), here) << p.x << ", " << p.y << " even-odd " << even_odd;
        }
    }
    // Guards against passing because nearly everything was skipped: of 2 * 1500 = 3000 samples,
    // more than 2000 must have been compared.
    EXPECT_GT(compared, 2000);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(PathQueries, BoundsMatchDenseSampling) {
    const GXAffineTransform rotate = GXAffineTransform::makeRotation(0.4);
    Owned path(stored({{0, {0, 0}}, {3, {40, -30, 80, 90, 100, 10}}, {2, {50, 80, 0, 40}}, {4, {}}}));
    // Dense sampling done by hand so the reference shares no code with the engine.
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    const auto visit = [&](double x, double y) {
        lo_x = std::min(lo_x, x), lo_y = std::min(lo_y, y), hi_x = std::max(hi_x, x), hi_y = std::max(hi_y, y);
    };
    for (int i = 0; i <= 20000; ++i) {
        const double t = i / 20000.0, u = 1 - t;
        // The cubic starts at (0, 0), so its u * u * u term vanishes and is left out. Its control
        // points reach y = -30 and y = 90 but the curve does not, so a box drawn round the control
        // points would fail here.
        visit(3 * u * u * t * 40 + 3 * u * t * t * 80 + t * t * t * 100,
              3 * u * u * t * -30 + 3 * u * t * t * 90 + t * t * t * 10);
        // The quad runs from the cubic's end, (100, 10), to (0, 40), so its last x term is zero
        // and left out. The closing line needs no samples, because both its ends have been
        // visited.
        visit(u * u * 100 + 2 * u * t * 50, u * u * 10 + 2 * u * t * 80 + t * t * 40);
    }
    const GXRect bounds = QXPathGetBoundingRect(path);
    EXPECT_NEAR(bounds.origin.x, lo_x, 1e-3);
    EXPECT_NEAR(bounds.origin.y, lo_y, 1e-3);
    EXPECT_NEAR(bounds.origin.x + bounds.size.width, hi_x, 1e-3);
    EXPECT_NEAR(bounds.origin.y + bounds.size.height, hi_y, 1e-3);

    EXPECT_TRUE(QXPathGetBoundingRect(QXPathEmpty).isNull());
    // Shapes answer from their parameters, under the transform.
    Owned rect(QXPathMakeRect(GXRect(0, 0, 10, 20), &rotate));
    const GXRect rotated = QXPathGetBoundingRect(rect);
    EXPECT_EQ(rotated, rotate.apply(GXRect(0, 0, 10, 20)));
}

TEST(PathQueries, Length) {
    Owned rect(QXPathMakeRect(GXRect(0, 0, 3, 4), nullptr));
    Owned open(stored({{0, {0, 0}}, {1, {3, 4}}}));
    Owned circle(QXPathMakeEllipse(GXRect(0, 0, 20, 20), nullptr));
    const GXAffineTransform twice = GXAffineTransform::makeScale(2, 2);
    EXPECT_DOUBLE_EQ(QXPathGetLength(rect, nullptr, 0.1), 14);
    EXPECT_DOUBLE_EQ(QXPathGetLength(open, nullptr, 0.1), 5);
    EXPECT_DOUBLE_EQ(QXPathGetLength(open, &twice, 0.1), 10);
    EXPECT_NEAR(QXPathGetLength(circle, nullptr, 0.001), 20 * M_PI, 0.01);
    EXPECT_EQ(QXPathGetLength(QXPathEmpty, nullptr, 0.1), 0);
}

TEST(PathQueries, WrappedCopies) {
    Owned rect(QXPathMakeRect(GXRect(0, 0, 1, 1), nullptr));
    const GXAffineTransform t = GXAffineTransform::makeTranslation(1, 2);
    EXPECT_EQ(QXPathCopyTransformedPath(QXPathNull, &t).info, QXPathNull.info);
    EXPECT_EQ(QXPathCopyStrokedPath(QXPathEmpty, 0, 0, nullptr, 0, 1, 10, 0).info, nullptr);
    const double dashes[2] = {1, 2};
    Owned stroked(QXPathCopyStrokedPath(rect, 1, 2, dashes, 2, 3, 4, 0.5));
    Owned same(QXPathCopyStrokedPath(rect, 1, 2, dashes, 2, 3, 4, 0.5));
    Owned other(QXPathCopyStrokedPath(rect, 1, 2, dashes, 1, 3, 4, 0.5));
    EXPECT_EQ(elements(stroked), "19:3,4,0.5+x 5:0,0,1,1 16:");
    EXPECT_TRUE(QXPathEqualToPath(stroked, same));
    EXPECT_FALSE(QXPathEqualToPath(stroked, other));
    EXPECT_TRUE(QXPathIsSingleElement(stroked));
    Owned trimmed(QXPathCopyTrimmedPath(rect, 0.25, 0.5));
    EXPECT_EQ(elements(trimmed), "18:0.25,0.5 5:0,0,1,1 16:");
    Owned moved(QXPathCopyTransformedPath(rect, &t));
    EXPECT_EQ(QXPathGetBoundingRect(moved), GXRect(1, 2, 1, 1));
    // A stroked copy is measured by its outline.
    Owned solid(QXPathCopyStrokedPath(rect, 0, 0, nullptr, 0, 3, 10, 0));
    const GXRect outline = QXPathGetBoundingRect(solid);
    // A stroke of width 3 reaches 1.5 beyond each side, so the left edge moves from 0 to -1.5 and
    // the width grows from 1 to 1 + 3 = 4.
    EXPECT_NEAR(outline.origin.x, -1.5, 1e-6);
    EXPECT_NEAR(outline.size.width, 4, 1e-6);
}

TEST(PathQueries, CanMixAndMix) {
    Owned rect(QXPathMakeRect(GXRect(0, 0, 100, 50), nullptr));
    Owned rounded(QXPathMakeRoundedRect(GXRect(0, 0, 100, 50), 10, 10, 0, nullptr));
    Owned continuous(QXPathMakeRoundedRect(GXRect(0, 0, 100, 50), 10, 10, 1, nullptr));
    Owned line(stored({{0, {0, 0}}, {1, {10, 0}}}));
    Owned line2(stored({{0, {0, 10}}, {1, {20, 0}}}));
    Owned curve(stored({{0, {0, 0}}, {3, {1, 1, 2, 2, 3, 3}}}));
    EXPECT_EQ(QXPathCanMix(rect, rect), 4);
    EXPECT_EQ(QXPathCanMix(rect, rounded), 1);
    EXPECT_EQ(QXPathCanMix(rounded, continuous), 0);
    EXPECT_EQ(QXPathCanMix(line, line2), 1);
    EXPECT_EQ(QXPathCanMix(line, curve), 0);
    EXPECT_TRUE(QXPathCanInterpolate(rect, rounded));

    Owned half(QXPathCopyInterpolatedPath(rect, rounded, 0.5f));
    EXPECT_EQ(elements(half), "8:0,0,100,50,5,5");
    Owned mid(QXPathCopyInterpolatedPath(line, line2, 0.25f));
    EXPECT_EQ(elements(mid), "0:0,2.5 1:12.5,0");
    const QXPath start = QXPathCopyInterpolatedPath(line, curve, 0);
    EXPECT_EQ(start.info, line.path.info) << "t = 0 keeps the first path even when the two cannot mix";
    // Held as a plain QXPath and not in `Owned`, so the reference that the copy returned is given
    // back by hand.
    QXPathRelease(start);
    const QXPath mismatch = QXPathCopyInterpolatedPath(line, curve, 0.5f);
    EXPECT_EQ(mismatch.info, QXPathNull.info);

    // Positions follow the coordinate scales of the two spaces.
    const GXAffineTransform twice = GXAffineTransform::makeScale(2, 2);
    // The first line counts at twice its size, as (0, 0) to (20, 0). Halfway from there to the
    // second line, (0, 10) to (20, 0), is (0, 5) to (20, 0); without the scale the end would be at
    // x = 15.
    Owned scaled(QXPathMix(line, line2, 0.5f, &twice, nullptr, nullptr));
    EXPECT_EQ(elements(scaled), "0:0,5 1:20,0");
}
