/*
 * Tests the consumers that receive a path as moveto, lineto, quadto, cubeto, closepath and endpath
 * calls: the signed area, the reversal of subpaths and the bounding box. Some tests feed a
 * consumer by hand, others walk a platform path into it, and a Recorder turns the calls that come
 * out into text for comparison. normalized_map is checked as the combination of area and reversal.
 * The curve bounds are compared with dense sampling, and the incremental box with a reference that
 * is built beside it.
 */
#include "PathTestSupport.h"

#include "path/Iteration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace QX::Path;
using QX::Point2f;

namespace {

// Both directions start at (0, 0) and cover the same 2 by 2 square, so only the sign of the area
// differs. Counter-clockwise is meant with y pointing up.
GXPath square(bool counter_clockwise) {
    GXMutablePath p;
    p.moveTo({0, 0});
    if (counter_clockwise) {
        p.lineTo({2, 0});
        p.lineTo({2, 2});
        p.lineTo({0, 2});
    } else {
        p.lineTo({0, 2});
        p.lineTo({2, 2});
        p.lineTo({2, 0});
    }
    p.closeSubpath();
    return p.copy();
}

} // namespace

TEST(PathIteration, OrientationIsTwiceTheSignedArea) {
    // For the counter-clockwise square the cross products of successive corners are 0, 4, 4 and 0.
    // Their sum 8 is twice the area 4.
    struct Case {
        GXPath path;
        double area;
    } cases[] = {{square(true), 8}, {square(false), -8}};
    for (const Case& c : cases) {
        Orientation o;
        Iterator::walk(c.path, o, nullptr);
        o.endpath();
        EXPECT_DOUBLE_EQ(o.area, c.area);
    }
    // Open subpaths close implicitly; curves count by their control polygon.
    Orientation open;
    // The control polygon (0,0), (0,1), (1,1), (1,0) gives the products 0, -1, -1 and, for the
    // implicit closing edge, 0.
    open.moveto({0, 0});
    open.cubeto({0, 1}, {1, 1}, {1, 0});
    open.endpath();
    EXPECT_DOUBLE_EQ(open.area, -2);
}

// A path is reversed when exactly one of two things holds: its area is negative, or the transform
// mirrors. Zero area counts as not negative, so for the flat line the transform alone decides.
// Reversal starts at the last point: the clockwise square ends at (2, 0), hence M2,0.
TEST(PathIteration, NormalizedMapFixesTheOrientation) {
    // Negating one axis makes the determinant -1, which flips the orientation of whatever is
    // mapped.
    const QX::AffineTransform mirror{1, 0, 0, -1, 0, 0};
    const QX::AffineTransform zero_area_mirror{-1, 0, 0, 1, 0, 0};
    GXMutablePath flat;
    flat.moveTo({0, 0});
    flat.lineTo({1, 0});
    const GXPath line = flat.copy();
    struct Case {
        const char* name;
        GXPath path;
        const QX::AffineTransform* transform;
        std::string expected;
    } cases[] = {
        {"clockwise reversed", square(false), nullptr, "M2,0 L2,2 L0,2 L0,0 Z E"},
        {"counter-clockwise kept", square(true), nullptr, "M0,0 L2,0 L2,2 L0,2 Z E"},
        {"counter-clockwise under a mirror reversed", square(true), &mirror, "M0,-2 L2,-2 L2,0 L0,0 Z E"},
        {"clockwise under a mirror kept", square(false), &mirror, "M0,0 L0,-2 L2,-2 L2,0 Z E"},
        {"zero area under a mirror reversed", line, &zero_area_mirror, "M-1,0 L0,0 E"},
        {"zero area kept", line, nullptr, "M0,0 L1,0 E"},
    };
    for (const Case& c : cases) {
        qxtest::Recorder r;
        normalized_map(c.path, r, c.transform);
        EXPECT_EQ(r.text(), c.expected) << c.name;
    }
}

// The last point is known only when a subpath ends, so output starts at closepath or endpath.
// Segments then come out backwards with the control points of cubics swapped: cubeto (2,2) (1,3)
// (0,3) from (2,1) becomes M0,3 C1,3 2,2 2,1.
TEST(PathIteration, Reverser) {
    struct Case {
        const char* name;
        void (*feed)(Consumer&);
        std::string expected;
    } cases[] = {
        {"closed with curves",
         [](Consumer& c) {
             c.moveto({0, 0});
             c.lineto({1, 0});
             c.quadto({2, 0}, {2, 1});
             c.cubeto({2, 2}, {1, 3}, {0, 3});
             c.closepath();
             c.endpath();
         },
         "M0,3 C1,3 2,2 2,1 Q2,0 1,0 L0,0 Z E"},
        {"open without closepath",
         [](Consumer& c) {
             c.moveto({0, 0});
             c.lineto({1, 0});
             c.lineto({1, 1});
             c.endpath();
         },
         "M1,1 L1,0 L0,0 E"},
        {"no moveto starts at the origin",
         [](Consumer& c) {
             c.lineto({5, 0});
             c.endpath();
         },
         "M5,0 L0,0 E"},
        {"a lone moveto is dropped",
         [](Consumer& c) {
             c.moveto({3, 3});
             c.endpath();
         },
         "E"},
    };
    for (const Case& c : cases) {
        qxtest::Recorder r;
        Reverser reverser(r);
        c.feed(reverser);
        EXPECT_EQ(r.text(), c.expected) << c.name;
    }
    // Long subpaths leave the inline room.
    qxtest::Recorder r;
    Reverser reverser(r);
    reverser.moveto({0, 0});
    for (int i = 1; i <= 400; ++i) reverser.lineto({double(i), 0});
    reverser.endpath();
    // One moveto, 400 lines and the endpath make 402 calls, so index 400 is the last line, back at
    // the start point.
    ASSERT_EQ(r.ops.size(), 402u);
    EXPECT_EQ(r.ops[0], "M400,0");
    EXPECT_EQ(r.ops[400], "L0,0");
}

// The quadratic's y is 4t(1 - t), which peaks at 1 for t = 0.5 although its control point is at 2.
// The bulge's y is 12t(1 - t), with its peak at 3 below the control points at 4.
TEST(PathIteration, BoundingRectExcludesControlPoints) {
    struct Case {
        const char* name;
        void (*feed)(Consumer&);
        QX::Point2f min, max;
    } cases[] = {
        {"quadratic peak",
         [](Consumer& c) {
             c.moveto({0, 0});
             c.quadto({1, 2}, {2, 0});
         },
         {0, 0},
         {2, 1}},
        {"cubic inside its end box",
         [](Consumer& c) {
             c.moveto({0, 0});
             c.cubeto({1, 1}, {2, 2}, {3, 3});
         },
         {0, 0},
         {3, 3}},
        {"cubic bulge",
         [](Consumer& c) {
             c.moveto({0, 0});
             c.cubeto({0, 4}, {4, 4}, {4, 0});
         },
         {0, 0},
         {4, 3}},
    };
    for (const Case& c : cases) {
        BoundingRect b;
        c.feed(b);
        EXPECT_FLOAT_EQ(b.min.x, c.min.x) << c.name;
        EXPECT_FLOAT_EQ(b.min.y, c.min.y) << c.name;
        EXPECT_FLOAT_EQ(b.max.x, c.max.x) << c.name;
        EXPECT_FLOAT_EQ(b.max.y, c.max.y) << c.name;
    }
    // closepath and endpath contribute no point, so the box keeps its infinite start values and a
    // caller can tell that nothing was drawn.
    BoundingRect none;
    none.closepath();
    none.endpath();
    EXPECT_FALSE(std::isfinite(none.min.x));
}

TEST(PathIteration, SlowBoundsMatchDenseSampling) {
    // The fixed seed makes every run test the same 200 curves.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    for (int n = 0; n < 200; ++n) {
        const QX::Point2f p[4] = {{coordinate(random), coordinate(random)},
                                  {coordinate(random), coordinate(random)},
                                  {coordinate(random), coordinate(random)},
                                  {coordinate(random), coordinate(random)}};
        const auto [lo, hi] = cubic_bounds_slow(p[0], p[1], p[2], p[3]);
        float sx0 = INFINITY, sy0 = INFINITY, sx1 = -INFINITY, sy1 = -INFINITY;
        // Both bounds are inclusive, so t = 0 and t = 1 are sampled and the end points enter the
        // box exactly.
        for (int i = 0; i <= 4000; ++i) {
            const double t = i / 4000.0, u = 1 - t;
            const double x = u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x;
            const double y = u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y;
            sx0 = std::min<float>(sx0, x), sy0 = std::min<float>(sy0, y);
            sx1 = std::max<float>(sx1, x), sy1 = std::max<float>(sy1, y);
        }
        // The sampled box lies inside the computed one and they differ by sampling error only.
        EXPECT_NEAR(lo.x, sx0, 0.01f);
        EXPECT_NEAR(lo.y, sy0, 0.01f);
        EXPECT_NEAR(hi.x, sx1, 0.01f);
        EXPECT_NEAR(hi.y, sy1, 0.01f);
        // The slack covers float rounding in the solved bounds, which may fall slightly inside the
        // sampled ones.
        EXPECT_LE(lo.x, sx0 + 1e-3f);
        EXPECT_GE(hi.y, sy1 - 1e-3f);
    }
}

TEST(PathIteration, ExtremaAtTheEndOfTheIntervalAreIgnored) {
    // x'(t) = 0 at t = 0.9999995: outside the open interval, the end point bounds it.
    const double t = 0.9999995;
    // Quadratic with (p0 - p1) / (p0 - 2 p1 + p2) = t: p0 = 0, p2 = 1, p1 = -t / (1 - 2t).
    const float p1 = static_cast<float>(-t / (1 - 2 * t));
    const auto [lo, hi] = quadratic_bounds_slow({0, 0}, {p1, 0}, {1, 0});
    // p1 is about 1.0000005, just past the end point. Exact equality therefore fails if the
    // control point, or a solved value that rounds above 1, gets into the box.
    EXPECT_EQ(hi.x, 1.0f);
    EXPECT_EQ(lo.x, 0.0f);
}

TEST(PathIteration, BoundingRectIsTheBoxOfEveryCubicsSolvedExtrema) {
    // The box may skip solving the extrema of a cubic only where they cannot change it: it
    // must stay, to the bit, the box that merges every cubic's solved bounds. The curves
    // touch, graze and barely cross the box so far, at scales from tiny to huge, and some
    // points are not finite.
    const auto merged = [](Point2f& lo, Point2f& hi, Point2f a, Point2f b) {
        // fmin and fmax return the other operand when one is NaN, so a NaN bound leaves that side
        // of the reference box unchanged.
        lo = {std::fmin(lo.x, a.x), std::fmin(lo.y, a.y)};
        hi = {std::fmax(hi.x, b.x), std::fmax(hi.y, b.y)};
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int n = 0; n < 400; ++n) {
        // Scales run from 1e-6 to 1e6.
        const float scale = std::pow(10.0f, unit(random) * 12 - 6);
        const auto near_edge = [&](float value) {
            // Exactly on, a few float steps from, or well inside the value.
            switch (random() % 4) {
            case 0: return value;
            case 1: return std::nextafter(value, INFINITY);
            case 2: return std::nextafter(value, -INFINITY);
            default: return value * unit(random);
            }
        };
        BoundingRect box;
        Point2f lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
        Point2f current{scale * unit(random), scale * unit(random)};
        box.moveto({current.x, current.y});
        // The reference box starts from the same point as the box under test, so both agree before
        // the first cubic.
        merged(lo, hi, current, current);
        for (int i = 0; i < 30; ++i) {
            Point2f p[3];
            for (Point2f& q : p) {
                // Each coordinate is taken near an edge of the box so far, the place where a wrong
                // decision to skip a cubic would show.
                q = {near_edge(unit(random) < 0.5 ? hi.x : lo.x), near_edge(unit(random) < 0.5 ? hi.y : lo.y)};
                // About a third of the points are drawn freely instead. Their x reaches from -0.1
                // to 2.1 times the scale, so the box keeps growing.
                if (random() % 3 == 0) q = {scale * (unit(random) * 2.2f - 0.1f), scale * unit(random)};
            }
            // These two lines put a NaN or an infinity into a control point of the 21st cubic, in
            // 8 of the 400 paths each. The cubics after it check that the box still follows the
            // reference.
            if (n % 50 == 49 && i == 20) p[1].y = NAN;
            if (n % 50 == 48 && i == 20) p[0].x = INFINITY;
            box.cubeto({p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y});
            Point2f a{std::fmin(current.x, p[2].x), std::fmin(current.y, p[2].y)};
            Point2f b{std::fmax(current.x, p[2].x), std::fmax(current.y, p[2].y)};
            const auto inside = [&](Point2f q) { return q.x >= a.x && q.x <= b.x && q.y >= a.y && q.y <= b.y; };
            // A Bezier curve stays in the convex hull of its points, so with both control points
            // inside the box of the end points that box is already exact. Comparisons with NaN are
            // false, which sends such cubics to the solver.
            if (!(inside(p[0]) && inside(p[1]))) std::tie(a, b) = cubic_bounds_slow(current, p[0], p[1], p[2]);
            merged(lo, hi, a, b);
            current = p[2];
            const float got[4] = {box.min.x, box.min.y, box.max.x, box.max.y}, want[4] = {lo.x, lo.y, hi.x, hi.y};
            // Comparing bytes is stricter than ==: it tells -0 from 0 and lets identical NaNs
            // match. Checking after every cubic names the first one that goes wrong.
            ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "path " << n << ", cubic " << i;
        }
    }
}
