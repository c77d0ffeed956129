#include "geometry/Curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

using GX::Cubic;
using GX::LineSegment;
using GX::Quadratic;
using GX::Vector;

namespace {

// Arc length by composite five-point Gauss-Legendre quadrature of |B'(t)|, the reference
// the forward-difference walk is held against.
double gauss_legendre_length(const Cubic& cubic, double from, double to, int pieces = 64) {
    static const double nodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                    0.9061798459386640};
    static const double weights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                                      0.2369268850561891};
    double total = 0;
    const double width = (to - from) / pieces;
    for (int p = 0; p < pieces; ++p) {
        const double middle = from + (p + 0.5) * width;
        for (int k = 0; k < 5; ++k) {
            const double t = middle + nodes[k] * width / 2;
            const Vector d = cubic.c + 2 * t * cubic.b + 3 * t * t * cubic.a;
            total += weights[k] * d.length() * width / 2;
        }
    }
    return total;
}

double reference_index(const Cubic& cubic, double distance) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double middle = (lo + hi) / 2;
        (gauss_legendre_length(cubic, 0, middle) < distance ? lo : hi) = middle;
    }
    return (lo + hi) / 2;
}

Cubic random_cubic(std::mt19937& random) {
    std::uniform_real_distribution<double> coordinate(-100, 100);
    auto point = [&] { return GX::Point{coordinate(random), coordinate(random)}; };
    return Cubic(point(), point(), point(), point());
}

} // namespace

TEST(Curves, ArcLengthAgreesWithGaussLegendre) {
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const Cubic cubic = random_cubic(random);
        const double reference = gauss_legendre_length(cubic, 0, 1);
        // A fine tolerance: the chord polygon comes within a small fraction of the curve.
        EXPECT_NEAR(cubic.length(0.01), reference, reference * 2e-4 + 1e-9) << i;
        // A coarse one still stays below the true length and close to it.
        const double coarse = cubic.length(1.0);
        EXPECT_LE(coarse, reference + 1e-9);
        EXPECT_GT(coarse, reference * 0.97);
    }
}

TEST(Curves, IndexAgreesWithGaussLegendre) {
    std::mt19937 random(9);
    for (int i = 0; i < 50; ++i) {
        const Cubic cubic = random_cubic(random);
        const double total = gauss_legendre_length(cubic, 0, 1);
        for (double fraction : {0.1, 0.37, 0.5, 0.9}) {
            const double t = cubic.index(fraction * total, 0.001);
            const double expected = reference_index(cubic, fraction * total);
            EXPECT_NEAR(gauss_legendre_length(cubic, 0, t), fraction * total, total * 1e-3) << i << " " << fraction;
            EXPECT_NEAR(t, expected, 5e-3) << i << " " << fraction;
        }
        EXPECT_EQ(cubic.index(0, 0.01), 0);
        EXPECT_EQ(cubic.index(-3, 0.01), 0);
        EXPECT_EQ(cubic.index(total * 1.01, 0.01), 1);
    }
    // The single-precision walk follows the same rule.
    const QX::Float2 f0{0, 0}, f1{30, 60}, f2{70, 60}, f3{100, 0};
    const Cubic cubic(GX::Point{0, 0}, GX::Point{30, 60}, GX::Point{70, 60}, GX::Point{100, 0});
    const double half = gauss_legendre_length(cubic, 0, 1) / 2;
    EXPECT_NEAR(QX::cubic_index(f0, f1, f2, f3, static_cast<float>(half), 0.01f), 0.5, 2e-3);
}

TEST(Curves, StepCountRules) {
    using Iterator = QX::CubicIterator<Vector>;
    const GX::Point o{0, 0};
    // Evenly spaced collinear points: no second difference, one step, the chord's length.
    const Cubic straight(GX::Point{0, 0}, GX::Point{1, 1}, GX::Point{2, 2}, GX::Point{3, 3});
    EXPECT_EQ(Iterator::segment_count(straight.p0, straight.p1, straight.p2, straight.p3, 0.1), 1);
    EXPECT_DOUBLE_EQ(straight.length(0.1), std::sqrt(18.0));
    // All four points equal: no step, no length.
    EXPECT_EQ(Iterator::segment_count(o, o, o, o, 0.1), 0);
    EXPECT_EQ(Cubic(o, o, o, o).length(0.1), 0);
    // A tolerance of 0 (or below): no step; length 0 and index 1.
    const Cubic bent(GX::Point{0, 0}, GX::Point{0, 10}, GX::Point{10, 10}, GX::Point{10, 0});
    EXPECT_EQ(bent.length(0), 0);
    EXPECT_EQ(bent.index(1, 0), 1);
    EXPECT_EQ(Iterator::segment_count(bent.p0, bent.p1, bent.p2, bent.p3, -1), 0);
    // Never more than 1024 steps.
    EXPECT_EQ(Iterator::segment_count(bent.p0, bent.p1, bent.p2, bent.p3, 1e-12), 1024);
    // ceil(sqrt(0.75 * 14.142... / 0.5)) = 5.
    EXPECT_EQ(Iterator::segment_count(bent.p0, bent.p1, bent.p2, bent.p3, 0.5), 5);
    // The walk ends on the curve's end point.
    Iterator walk(bent.p0, bent.p1, bent.p2, bent.p3, 7);
    for (int i = 0; i < 7; ++i) walk.step();
    EXPECT_NEAR(walk.point.x, 10, 1e-5);
    EXPECT_NEAR(walk.point.y, 0, 1e-5);
}

TEST(Curves, DerivativesUseFallbackTangentsAtTheEnds) {
    const Cubic cusp(GX::Point{0, 0}, GX::Point{0, 0}, GX::Point{5, 2}, GX::Point{9, 9});
    EXPECT_EQ(cusp.derivative(0), (Vector{5, 2}));
    const Cubic dot(GX::Point{1, 1}, GX::Point{1, 1}, GX::Point{1, 1}, GX::Point{1, 1});
    EXPECT_EQ(dot.derivative(0), (Vector{0, 0}));
    EXPECT_EQ(dot.derivative(1), (Vector{0, 0}));
    const Cubic curve(GX::Point{0, 0}, GX::Point{1, 2}, GX::Point{4, 4}, GX::Point{6, 3});
    EXPECT_EQ(curve.derivative(0.0), (Vector{1, 2}));
    EXPECT_EQ(curve.derivative(1.0), (Vector{2, -1}));
    const Vector near_start = curve.derivative(1e-12);
    EXPECT_NEAR(near_start.x, 3, 1e-9);
    EXPECT_NEAR(near_start.y, 6, 1e-9);
    const Cubic end_cusp(GX::Point{0, 0}, GX::Point{2, 0}, GX::Point{3, 3}, GX::Point{3, 3});
    EXPECT_EQ(end_cusp.derivative(1), (Vector{1, 3}));

    const Quadratic q(GX::Point{0, 0}, GX::Point{1, 2}, GX::Point{2, 0});
    EXPECT_EQ(q.derivative(0), (Vector{2, 4}));
    EXPECT_EQ(q.evaluate(0.5), (GX::Point{1, 1}));
    EXPECT_EQ(q.end_point(), (GX::Point{2, 0}));
    // A quadratic measures as its cubic twin.
    const Cubic twin(GX::Point{0, 0}, GX::Point{2.0 / 3, 4.0 / 3}, GX::Point{4.0 / 3, 4.0 / 3}, GX::Point{2, 0});
    EXPECT_NEAR(q.length(0.001), gauss_legendre_length(twin, 0, 1), 1e-3);
    EXPECT_NEAR(q.index(0.0001, 0.001), 0, 1e-3);
}

TEST(Curves, SplittingKeepsTheCurve) {
    std::mt19937 random(21);
    for (int i = 0; i < 50; ++i) {
        const Cubic cubic = random_cubic(random);
        const auto [first, second] = cubic.split(0.3);
        for (double u : {0.0, 0.25, 0.5, 1.0}) {
            const GX::Point a = first.evaluate(u), b = cubic.evaluate(0.3 * u);
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            const GX::Point c = second.evaluate(u), d = cubic.evaluate(0.3 + 0.7 * u);
            EXPECT_NEAR(c.x, d.x, 1e-9);
            EXPECT_NEAR(c.y, d.y, 1e-9);
        }
    }
    const Quadratic q(GX::Point{0, 0}, GX::Point{2, 4}, GX::Point{4, 0});
    const auto [left, right] = q.split(0.5);
    EXPECT_EQ(left.end_point(), (GX::Point{2, 2}));
    EXPECT_EQ(right.evaluate(0.5), q.evaluate(0.75));

    const LineSegment zero{GX::Point{1, 1}, GX::Point{1, 1}};
    EXPECT_EQ(zero.index(0.5), 1);
    EXPECT_EQ(zero.index(0), 0);
    const auto [l0, l1] = zero.split(0.5);
    EXPECT_EQ(l0.p1, l1.p0);
    const LineSegment line{GX::Point{0, 0}, GX::Point{4, 0}};
    EXPECT_EQ(line.index(1), 0.25);
    EXPECT_EQ(line.index(4), 1);
}

TEST(Curves, InflectionCandidatesAndFlatness) {
    // Cubics built from their a and b coefficients: candidate -b / (3a) per axis.
    auto with = [](double ax, double bx, double ay, double by) {
        // p0 = 0, c = 0: b = 3 (p2 - 2 p1), a = p3 - 3 p2 + 3 p1.
        const GX::Point p0{0, 0}, p1{0, 0};
        const GX::Point p2{bx / 3, by / 3};
        const GX::Point p3{ax + 3 * p2.x, ay + 3 * p2.y};
        return Cubic(p0, p1, p2, p3);
    };
    struct Case {
        double ax, bx, ay, by;
        double first, second;
    };
    const Case cases[] = {
        {1, -0.75, 1, -0.7500015, 0.25, -1}, // 0.25 and 0.2500005 merge
        {1, -2.1, 1, -0.6, 0.2, 0.7},
        {0, 1, 0, 1, -1, -1},  // no cubic term
        {1, 0, 1, -3, -1, -1}, // 0 refused, 1 outside
        {1, -1.5, 0, 0, 0.5, -1},
    };
    for (const auto& c : cases) {
        const auto [t0, t1] = with(c.ax, c.bx, c.ay, c.by).inflection_points_classic();
        EXPECT_NEAR(t0, c.first, 1e-9);
        EXPECT_NEAR(t1, c.second, 1e-9);
    }
    const Cubic flat(GX::Point{0, 0}, GX::Point{1, 0}, GX::Point{2, 0}, GX::Point{3, 0});
    EXPECT_TRUE(flat.is_flat_(1e-9));
    const Cubic bulging(GX::Point{0, 0}, GX::Point{1, 1}, GX::Point{2, 1}, GX::Point{3, 0});
    // u = (0, 3), v = (0, 3): measure 0 + 9.
    EXPECT_FALSE(bulging.is_flat_(9));
    EXPECT_TRUE(bulging.is_flat_(9.0001));
}

TEST(Curves, NearnessSearchesFromTheGivenParameter) {
    const Cubic arch(GX::Point{0, 0}, GX::Point{0, 10}, GX::Point{10, 10}, GX::Point{10, 0});
    const GX::Point top = arch.evaluate(0.5);
    EXPECT_TRUE(arch.is_near(GX::Point{top.x, top.y + 0.5}, 0.5, 0.6));
    EXPECT_FALSE(arch.is_near(GX::Point{top.x, top.y + 0.5}, 0.5, 0.4));
    // Found by the search from a nearby parameter.
    EXPECT_TRUE(arch.is_near(GX::Point{top.x, top.y + 0.5}, 0.45, 0.51));
    // Ends within reach count at once.
    EXPECT_TRUE(arch.is_near(GX::Point{0, -0.1}, 0.9, 0.2));
    // A start that does not bracket a minimum gives false without searching.
    const GX::Point far_side = arch.evaluate(0.2);
    EXPECT_FALSE(arch.is_near(GX::Point{far_side.x - 0.05, far_side.y}, 0.999, 0.06));
}

// The nearness search settles most questions after its first step and searches on only
// when that step did not: either way its answer is the brute-force one wherever the start
// brackets the nearest point (points off arches and S-curves, at distances just inside and
// just outside the limit, searched from near and from farther-off parameters).
TEST(Curves, NearnessAgreesWithTheNearestPoint) {
    const Cubic curves[] = {
        Cubic(GX::Point{0, 0}, GX::Point{0, 10}, GX::Point{10, 10}, GX::Point{10, 0}),
        Cubic(GX::Point{0, 0}, GX::Point{40, 0}, GX::Point{-10, 30}, GX::Point{30, 30}),
        Cubic(GX::Point{0, 0}, GX::Point{1, 1}, GX::Point{2, -1}, GX::Point{3, 0}),
        Cubic(GX::Point{0, 0}, GX::Point{100, 0}, GX::Point{100, 1}, GX::Point{200, 1}),
    };
    const auto nearest = [](const Cubic& c, GX::Point p) {
        double best = INFINITY;
        for (int i = 0; i <= 20000; ++i) best = std::min(best, (c.evaluate(i / 20000.0) - p).squared_length());
        return std::sqrt(best);
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    int searched = 0;
    for (const Cubic& c : curves) {
        for (int n = 0; n < 200; ++n) {
            const double u = 0.05 + 0.9 * unit(random);
            const Vector d = c.derivative(u);
            const Vector normal = Vector{-d.y, d.x} * ((unit(random) < 0.5 ? 1 : -1) / d.length());
            const double distance = 0.05 + unit(random) * 0.5;
            const GX::Point p = c.evaluate(u) + normal * (distance * (0.9 + 0.2 * unit(random)));
            const double t0 = std::clamp(u + (unit(random) - 0.5) * 0.2, 0.0, 1.0);
            const double d0 = (c.p0 - p).length(), d1 = (c.p3 - p).length(), dt = (c.evaluate(t0) - p).length();
            const double truth = nearest(c, p);
            // Too close to the limit for the brute force to tell.
            if (std::fabs(truth - distance) < 1e-6) continue;
            if (!(dt < distance || d0 < distance || d1 < distance)) ++searched;
            if (d0 < distance || d1 < distance || dt < distance) {
                EXPECT_TRUE(c.is_near(p, t0, distance));
            } else if (!(dt < d0 && dt < d1)) {
                EXPECT_FALSE(c.is_near(p, t0, distance));
            } else {
                EXPECT_EQ(c.is_near(p, t0, distance), truth < distance)
                    << "curve " << (&c - curves) << " u " << u << " t0 " << t0 << " distance " << distance;
            }
        }
    }
    // Most questions needed the search, not only the tests at the ends and at the start.
    EXPECT_GT(searched, 400);
}

// The four-lane screen must take the scalar screen's decisions and carry its numbers to the
// bit, lane by lane, whatever the points: near and far ones, steps that leave [0, 1],
// curves with no second derivative and points that are not finite.
TEST(Curves, FourLaneNearnessScreenMatchesTheScalarOne) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto bits = [](double v) { return std::isnan(v) ? uint64_t(1) : std::bit_cast<uint64_t>(v); };
    const double odd_values[] = {NAN, INFINITY, -INFINITY, 1e300, 0};
    const double t0[4] = {0.3, 0.7, 0.1, 0.9};
    int settled = 0, open = 0, near = 0;
    for (int n = 0; n < 4000; ++n) {
        const auto point = [&](double scale) { return GX::Point{unit(random) * scale, unit(random) * scale}; };
        const double scale = std::pow(10, unit(random) * 4 - 2);
        const GX::Point p0 = point(scale);
        // Every tenth curve is a straight line with evenly spaced controls: no second
        // derivative, so the step divides by the squared speed alone.
        const Cubic c = n % 10 == 0
                            ? Cubic(p0, p0 + Vector{scale, 0}, p0 + Vector{2 * scale, 0}, p0 + Vector{3 * scale, 0})
                            : Cubic(p0, point(scale), point(scale), point(scale));
        GX::Point points[4];
        for (GX::Point& p : points) {
            p = c.evaluate(unit(random)) + Vector{unit(random) - 0.5, unit(random) - 0.5} * (scale * 0.05);
            if (n % 50 == 0) p.x = odd_values[(n / 50) % std::size(odd_values)];
        }
        const double distance = scale * 0.01 * (0.5 + unit(random));
        Cubic::NearnessScreens4 screens;
        c.screen_near4(points, t0, distance, screens);
        for (int i = 0; i < 4; ++i) {
            const Cubic::NearnessScreen lane = screens.lane(i);
            const Cubic::NearnessScreen one = c.screen_near(points[i], t0[i], distance);
            ASSERT_EQ(lane.settled, one.settled) << n << " lane " << i;
            ASSERT_EQ(lane.near, one.near) << n << " lane " << i;
            ASSERT_EQ(bits(lane.dt), bits(one.dt)) << n << " lane " << i;
            // The first step is what finishing an open search starts from.
            if (!one.settled) {
                ASSERT_EQ(bits(lane.next), bits(one.next)) << n << " lane " << i;
                ASSERT_EQ(bits(lane.h), bits(one.h)) << n << " lane " << i;
            }
            EXPECT_EQ(c.finish_near(points[i], lane), c.is_near(points[i], t0[i], distance));
            (one.settled ? settled : open) += 1;
            near += one.near;
        }
    }
    // The points fell on every side of the screen.
    EXPECT_GT(settled, 1000);
    EXPECT_GT(open, 1000);
    EXPECT_GT(near, 1000);
}
