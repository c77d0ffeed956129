// Bending along a recorded path: projecting points onto the path and past its ends, the
// arc-length inversion of cubics, and bending another path's points.

#include "PathTestSupport.h"

#include "path/Projection.h"

#include <gtest/gtest.h>

#include <cmath>

using QX::AffineTransform;
using QX::Float2;
using QX::Path::Projection;
using QX::Path::ProjectPointsTransform;

namespace {

GX::Point apply(const AffineTransform& t, GX::Point p) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

Projection straight() {
    Projection projection({0, 0}, {100, 0}, 0);
    projection.moveto({0, 0});
    projection.lineto({100, 0});
    projection.endpath();
    return projection;
}

} // namespace

TEST(Projection, StraightPathsKeepPointsWhereTheyAre) {
    const Projection projection = straight();
    struct Case {
        GX::Point point, expected;
    } cases[] = {{{30, 5}, {30, 5}}, {{50, -7}, {50, -7}}, {{150, 0}, {150, 0}}, {{-20, 3}, {-20, 3}}};
    for (const auto& c : cases) {
        AffineTransform local;
        ASSERT_TRUE(projection.project(c.point, local));
        const GX::Point got = apply(local, c.point);
        // Within the accuracy of the arc-length inversion (a line is a cubic whose
        // parameter does not run evenly).
        EXPECT_NEAR(got.x, c.expected.x, 0.25) << c.point.x;
        EXPECT_NEAR(got.y, c.expected.y, 0.25) << c.point.x;
        EXPECT_NEAR(local.a, 1, 1e-4);
        EXPECT_NEAR(local.b, 0, 1e-4);
    }
}

TEST(Projection, CurvedPathsRotateTheNeighbourhood) {
    // A quarter circle of radius 100 from (100, 0) to (0, 100), baseline as long as the arc.
    Projection projection({0, 0}, {157.08, 0}, 0);
    projection.moveto({100, 0});
    const double k = 0.5522847498 * 100;
    projection.cubeto({100, k}, {k, 100}, {0, 100});
    projection.endpath();
    EXPECT_NEAR(projection.total_length(), M_PI * 50, 0.2);
    AffineTransform local;
    const GX::Point middle{projection.total_length() / 2.0, 0};
    ASSERT_TRUE(projection.project(middle, local));
    const GX::Point on = apply(local, middle);
    EXPECT_NEAR(on.x, 100 * std::cos(M_PI / 4), 0.3);
    EXPECT_NEAR(on.y, 100 * std::sin(M_PI / 4), 0.3);
    // The tangent there points along (-1, 1) / sqrt 2.
    EXPECT_NEAR(local.a, -std::sqrt(0.5), 0.01);
    EXPECT_NEAR(local.b, std::sqrt(0.5), 0.01);
    // Points off the baseline keep their side: below it (to the right of the direction of
    // travel) lands outside the arc, above it inside.
    ASSERT_TRUE(projection.project({middle.x, -10}, local));
    const GX::Point below = apply(local, {middle.x, -10});
    EXPECT_NEAR(std::hypot(below.x, below.y), 110, 0.3);
    ASSERT_TRUE(projection.project({middle.x, 10}, local));
    const GX::Point above = apply(local, {middle.x, 10});
    EXPECT_NEAR(std::hypot(above.x, above.y), 90, 0.3);
}

TEST(Projection, EmptyProjectionsAndDegenerateLines) {
    Projection only_move({0, 0}, {10, 0}, 0);
    only_move.moveto({5, 5});
    only_move.lineto({5, 5}); // to the current point: nothing recorded
    only_move.endpath();
    AffineTransform untouched{2, 0, 0, 2, 1, 1};
    EXPECT_FALSE(only_move.project({1, 1}, untouched));
    EXPECT_EQ(untouched.a, 2);
    EXPECT_TRUE(only_move.segments().empty());

    // Subdividing flags split curves until flat.
    Projection split({0, 0}, {10, 0}, 4);
    split.moveto({0, 0});
    split.cubeto({0, 100}, {100, 100}, {100, 0});
    EXPECT_GT(split.segments().size(), 1u);

    // A curve of astronomical size splits into a bounded number of pieces, and quickly.
    Projection huge({0, 0}, {10, 0}, 4);
    huge.moveto({-4e9, 0});
    huge.cubeto({-4e9, 4e9}, {4e9, 4e9}, {4e9, 0});
    huge.cubeto({4e9, -4e9}, {-4e9, -4e9}, {-4e9, 0});
    huge.endpath();
    EXPECT_GT(huge.segments().size(), 1u);
    EXPECT_LE(huge.segments().size(), 4096u + 32u);
    EXPECT_TRUE(std::isfinite(huge.total_length()));
}

TEST(Projection, CubicArcLengthInversion) {
    struct Case {
        Float2 p0, p1, p2, p3;
        int expected;
    } counts[] = {
        {{0, 0}, {10, 0}, {20, 0}, {30, 0}, 1},
        {{5, 5}, {5, 5}, {5, 5}, {5, 5}, 0},
        {{0, 0}, {0, 1e9f}, {1e9f, 1e9f}, {1e9f, 0}, 1024},
    };
    for (const auto& c : counts)
        EXPECT_EQ(QX::CubicIterator<Float2>::segment_count(c.p0, c.p1, c.p2, c.p3, 0.5f), c.expected);
    // Along a straight cubic with evenly spaced controls, distance maps linearly.
    EXPECT_NEAR(QX::cubic_index(Float2{0, 0}, Float2{10, 0}, Float2{20, 0}, Float2{30, 0}, 15, 0.5f), 0.5, 1e-5);
    EXPECT_EQ(QX::cubic_index(Float2{0, 0}, Float2{10, 0}, Float2{20, 0}, Float2{30, 0}, -1, 0.5f), 0);
    EXPECT_EQ(QX::cubic_index(Float2{0, 0}, Float2{10, 0}, Float2{20, 0}, Float2{30, 0}, 99, 0.5f), 1);
}

TEST(Projection, PointsTransformBendsLinesIntoQuadratics) {
    const Projection projection = straight();
    struct Case {
        double length;
        size_t quadratics;
    } cases[] = {{20, 16}, {0.5, 1}, {3, 3}};
    for (const auto& c : cases) {
        qxtest::Recorder out;
        ProjectPointsTransform transform(out, projection, 1, AffineTransform{});
        transform.moveto({10, 1});
        transform.lineto({10 + c.length, 1});
        size_t quads = 0;
        for (const auto& op : out.ops) quads += op[0] == 'Q';
        EXPECT_EQ(quads, c.quadratics) << c.length;
    }
    // Without segments, points pass unchanged.
    Projection empty({0, 0}, {1, 0}, 0);
    empty.endpath();
    qxtest::Recorder out;
    ProjectPointsTransform through(out, empty, 1, AffineTransform{});
    through.moveto({3, 4});
    through.cubeto({5, 6}, {7, 8}, {9, 10});
    through.closepath();
    EXPECT_EQ(out.ops.front(), "M3,4");
    EXPECT_EQ(out.ops[1], "C5,6 7,8 9,10");
}
