// The points a line stroke hands the GPU's stroke programs: every segment is one instance
// over four points (the one before, its ends, the one after), so the records around each
// subpath decide where caps and joins are drawn. Dots, closed subpaths, breaks, the joins
// flag, the alpha flag and the bounds.

#include "coverage/StrokeRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using QX::StrokeLinePoint;
using QX::StrokeLines;
using Point = QX::Stroke::Point;
using QX::Point2f;

std::vector<int> codes(const StrokeLines& lines) {
    std::vector<int> out;
    for (const StrokeLinePoint& p : lines.points()) out.push_back(p.code);
    return out;
}

Point2f at(const StrokeLinePoint& p) { return {p.x, p.y}; }

constexpr int tangent = StrokeLinePoint::tangent, round = StrokeLinePoint::round, miter = StrokeLinePoint::miter,
              no_join = StrokeLinePoint::no_join;

TEST(StrokeLinePoints, DotsAndOpenSubpathsEndBetweenTangentPoints) {
    StrokeLines lines(QX::AffineTransform::identity(), 10);
    const Point width{2, 1};
    // A dot: one segment of no length, between the tangent points its caps face along.
    lines.moveto({5, 5}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({5, 5}, width, QX::LineJoin::round);
    // An open polyline with a round corner.
    lines.moveto({10, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({20, 0}, width, QX::LineJoin::round);
    lines.lineto({20, 10}, width, QX::LineJoin::round);
    lines.tangent({0, 1}, QX::Stroke::Tangent::end);
    lines.finish();
    EXPECT_EQ(codes(lines), (std::vector<int>{tangent, round, round, tangent, tangent, round, round, round, tangent}));
    EXPECT_EQ(at(lines.points()[0]), (Point2f{4, 5}));
    EXPECT_EQ(at(lines.points()[2]), (Point2f{5, 5}));
    EXPECT_EQ(at(lines.points()[8]), (Point2f{20, 11}));
    EXPECT_TRUE(lines.has_joins());
    EXPECT_FALSE(lines.varying_alpha());
    // Half width 2 reaches 2 * sqrt(2) around every point, tangent points aside.
    const QX::Rect bounds = lines.bounds();
    EXPECT_NEAR(bounds.origin.x, 5 - 2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.y, -2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.x + bounds.size.x, 20 + 2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.y + bounds.size.y, 10 + 2.828f, 1e-3);
}

TEST(StrokeLinePoints, AClosedSubpathJoinsItsStartAndHasNoCaps) {
    StrokeLines lines(QX::AffineTransform{2, 0, 0, 2, 0, 0}, 4);
    const Point width{1, 0.5f};
    lines.moveto({0, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({10, 0}, width, QX::LineJoin::miter);
    lines.lineto({10, 10}, width, QX::LineJoin::miter);
    lines.lineto({0, 10}, width, QX::LineJoin::miter);
    lines.lineto({0, 0}, width, QX::LineJoin::miter);
    lines.closepath(QX::LineJoin::miter);
    // The point before the start is the last corner, the start takes the closing join and
    // the second point follows the end: four segments, each between two neighbours.
    EXPECT_EQ(codes(lines), (std::vector<int>{no_join, miter, miter, miter, miter, miter, no_join}));
    EXPECT_EQ(at(lines.points().front()), (Point2f{0, 10}));
    EXPECT_EQ(at(lines.points().back()), (Point2f{10, 0}));
    EXPECT_TRUE(lines.has_joins());
    EXPECT_TRUE(lines.varying_alpha());
    // A miter reaches the limit times further, in pixels of the scale.
    EXPECT_NEAR(lines.bounds().origin.x, -2 * 4 * 1.41421f, 1e-3);
}

TEST(StrokeLinePoints, ASkipBreaksTheLinesAndRepeatsNoPoint) {
    StrokeLines lines(QX::AffineTransform::identity(), 10);
    const Point width{1, 1};
    lines.moveto({0, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({10, 0}, width, QX::LineJoin::round);
    lines.lineto({10, 0}, width, QX::LineJoin::round);
    lines.skipto({50, 0}, width);
    lines.lineto({60, 0}, width, QX::LineJoin::round);
    lines.finish();
    // The break has no width; the lines start again at the skip's end. No line turns.
    EXPECT_EQ(codes(lines), (std::vector<int>{tangent, round, round, no_join, round, round, tangent}));
    EXPECT_FALSE(lines.has_joins());
    EXPECT_EQ(lines.points()[3].half_width, 0);
    EXPECT_EQ(at(lines.points()[4]), (Point2f{50, 0}));
}

} // namespace
