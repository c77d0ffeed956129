// Figures measured by arc length: bridging gaps by cap style, copying stretches with their
// distance maps, finding points at a distance and replaying.

#include "PathTestSupport.h"

#include "path/Subpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using QX::LineCap;
using QX::Path::Subpath;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A figure that runs right along the x axis to (0, 0), then has a piece starting at (10, 0).
std::string bridged(LineCap style) {
    Subpath figure(0.01, style);
    figure.add(GX::LineSegment{{-10, 0}, {0, 0}}, inf);
    figure.add(GX::LineSegment{{10, 0}, {20, 0}}, inf);
    qxtest::Recorder out;
    figure.replay(out, true, nullptr);
    return out.text();
}

} // namespace

TEST(Subpath, GapsAreBridgedByTheirCapStyle) {
    struct Case {
        LineCap style;
        const char* expected;
    } cases[] = {
        {LineCap::butt, "M-10,0 L0,0 L10,0 L20,0 Z"},
        {LineCap::square, "M-10,0 L0,0 L5,0 L5,0 L10,0 L20,0 Z"},
        {LineCap::round, "M-10,0 L0,0 C6.625,0 3.375,0 10,0 L20,0 Z"},
        {LineCap::outwards_triangle, "M-10,0 L0,0 C6.625,0 3.375,0 10,0 L20,0 Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(bridged(c.style), c.expected) << int(c.style);
}

TEST(Subpath, DegenerateSegmentsAndClosedFiguresAddNothing) {
    Subpath figure(0.01, LineCap::butt);
    EXPECT_TRUE(std::isinf(figure.add(GX::LineSegment{{1, 1}, {1, 1.00001}}, inf)));
    EXPECT_TRUE(figure.empty());
    EXPECT_TRUE(std::isinf(figure.add(GX::Cubic({0, 0}, {0, 0}, {0, 0}, {0, 0}), inf)));

    figure.add(GX::LineSegment{{0, 0}, {10, 0}}, inf);
    figure.add(GX::LineSegment{{10, 0}, {0, 0}}, inf);
    const double before = figure.total_length();
    figure.close();
    EXPECT_EQ(figure.total_length(), before);
    // The first whole segment starts the figure and begins at distance 0; the next at 10.
    Subpath other(0.01, LineCap::butt);
    EXPECT_EQ(other.add(GX::LineSegment{{0, 0}, {3, 4}}, inf), 0);
    EXPECT_EQ(other.add(GX::LineSegment{{3, 4}, {3, 10}}, inf), 5);
}

TEST(Subpath, ClosingBridgesBackToTheStart) {
    Subpath figure(0.01, LineCap::butt);
    figure.reset({0, 0});
    figure.add_lineto({10, 0}, inf);
    figure.add_lineto({10, 10}, inf);
    figure.close();
    EXPECT_DOUBLE_EQ(figure.total_length(), 20 + std::sqrt(200.0));
    // NaN points count as equal, so a NaN figure closes onto itself without bridging.
    Subpath nan_figure(0.01, LineCap::butt);
    nan_figure.reset({NAN, NAN});
    nan_figure.add_lineto({NAN, NAN}, 0);
    nan_figure.close();
    qxtest::Recorder out;
    nan_figure.replay(out, false, nullptr);
    EXPECT_EQ(out.ops.size(), 2u);
}

namespace {

// A closed square of side 2.5 (length 10) made of four lines.
void square(Subpath& figure) {
    figure.reset({0, 0});
    figure.add_lineto({2.5, 0}, inf);
    figure.add_lineto({2.5, 2.5}, inf);
    figure.add_lineto({0, 2.5}, inf);
    figure.add_lineto({0, 0}, inf);
}

} // namespace

TEST(Subpath, WholeRangeCopiesRecordsAndMergesTheMap) {
    Subpath source(0.01, LineCap::butt), copy(0.01, LineCap::butt);
    source.reset({0, 0});
    source.add_lineto({5, 0}, inf);
    source.add_cubeto({8, 0}, {10, 2}, {10, 5}, inf);
    source.add_quadto({10, 10}, {5, 10}, inf);
    Subpath::DistanceMap map;
    copy.append_range(source, 0, source.total_length(), &map);
    EXPECT_DOUBLE_EQ(copy.total_length(), source.total_length());
    qxtest::Recorder a, b;
    source.replay(a, true, nullptr);
    copy.replay(b, true, nullptr);
    EXPECT_EQ(a.text(), b.text());
    ASSERT_EQ(map.elements().size(), 1u);
    EXPECT_DOUBLE_EQ(map.elements()[0].length, source.total_length());
}

TEST(Subpath, LogicalRangeWrapsOverTheEnd) {
    Subpath source(0.01, LineCap::butt), copy(0.01, LineCap::butt);
    square(source);
    Subpath::DistanceMap map;
    copy.append_logical_range(source, 8, 2, &map);
    EXPECT_NEAR(copy.total_length(), 4, 1e-9);
    struct Lookup {
        double source, expected;
    } lookups[] = {
        {9, 1},     // inside the first stretch [8, 10]
        {1, 3},     // inside the second stretch [0, 2]
        {2.5, 4.5}, // within 1.0 past a stretch's end: extrapolated
        {5, inf},   // in the gap, well before the next stretch
        {7.9, 9.9}, // just before a stretch: 0.1 is beyond the 0.0001 slack
    };
    for (const auto& l : lookups) {
        const double got = map(l.source);
        if (std::isinf(l.expected) || l.source == 7.9) {
            EXPECT_TRUE(std::isinf(got)) << l.source;
        } else {
            EXPECT_NEAR(got, l.expected, 1e-9) << l.source;
        }
    }
    EXPECT_NEAR(map.front(), 2, 1e-9); // the stretch with the smallest source distance landed at 2

    // A stretch that ends exactly at the figure's start copies only its part before the end,
    // not the whole figure again.
    Subpath tail(0.01, LineCap::butt);
    tail.append_logical_range(source, 8, 0, nullptr);
    EXPECT_NEAR(tail.total_length(), 2, 1e-9);
}

TEST(Subpath, PointsAtFractionsOfTheLength) {
    Subpath figure(0.001, LineCap::butt);
    EXPECT_EQ(figure.point_at(0.5f), (GX::Point{0, 0}));
    square(figure);
    EXPECT_EQ(figure.point_at(0), (GX::Point{0, 0}));
    const GX::Point half = figure.point_at(0.5f);
    EXPECT_NEAR(half.x, 2.5, 1e-6);
    EXPECT_NEAR(half.y, 2.5, 1e-6);
    const GX::Point past = figure.point_at(2);
    EXPECT_EQ(past, (GX::Point{0, 0}));
}

TEST(Subpath, OpenReplayStartsWithALineAndTransforms) {
    Subpath figure(0.01, LineCap::butt);
    square(figure);
    qxtest::Recorder out;
    const GXAffineTransform t(2, 0, 0, 2, 1, 1);
    figure.replay(out, false, &t);
    EXPECT_EQ(out.text(), "L1,1 L6,1 L6,6 L1,6 L1,1");
}
