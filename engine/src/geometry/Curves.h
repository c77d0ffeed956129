#pragma once

// Double-precision curve values shared by the path algorithms: measuring, splitting and
// stepping lines, quadratics and cubics.

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GX {

struct Vector {
    double x = 0, y = 0;
    friend Vector operator+(Vector p, Vector q) { return {p.x + q.x, p.y + q.y}; }
    friend Vector operator-(Vector p, Vector q) { return {p.x - q.x, p.y - q.y}; }
    friend Vector operator*(Vector p, double s) { return {p.x * s, p.y * s}; }
    friend Vector operator*(double s, Vector p) { return {p.x * s, p.y * s}; }
    double length() const { return std::sqrt(x * x + y * y); }
    double squared_length() const { return x * x + y * y; }
    friend bool operator==(const Vector&, const Vector&) = default;
};

struct Point {
    double x = 0, y = 0;
    friend Vector operator-(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
    friend Point operator+(Point p, Vector v) { return {p.x + v.x, p.y + v.y}; }
    friend bool operator==(const Point&, const Point&) = default;
};

struct LineSegment {
    Point p0, p1;
    // The parameter at which the length from the start reaches distance.
    double index(double distance) const;
    std::pair<LineSegment, LineSegment> split(double t) const;
};

struct Quadratic {
    Point p0, p1, p2;
    Vector b, a;

    Quadratic(Point start, Point control, Point end);
    Point start_point() const { return p0; }
    Point end_point() const { return p2; }
    Point evaluate(double t) const;
    Vector derivative(double t) const;
    double length(double tolerance) const;
    double index(double distance, double tolerance) const;
    std::pair<Quadratic, Quadratic> split(double t) const;
};

struct Cubic {
    Point p0, p1, p2, p3;
    Vector c, b, a;

    // The small operations are defined here, inline: the curve offsetting of the strokers
    // calls them for every sample it tests.
    Cubic(Point start, Point control1, Point control2, Point end)
        : p0(start), p1(control1), p2(control2), p3(end), c(3 * (control1 - start)),
          b(3 * ((control2 - control1) - (control1 - start))), a((end - start) - 3 * (control2 - control1)) {}
    Point evaluate(double t) const { return p0 + t * (c + t * (b + t * a)); }
    // At t exactly 0 or 1 the fallback tangents (differences of control points).
    Vector derivative(double t) const {
        if (t == 0) return tangent_at_0();
        if (t == 1) return tangent_at_1();
        return c + 2 * t * b + 3 * t * t * a;
    }
    Vector tangent_at_0() const;
    Vector tangent_at_1() const;
    bool is_flat_(double limit) const;
    double length(double tolerance) const;
    double index(double distance, double tolerance) const;
    std::pair<Cubic, Cubic> split(double t) const {
        const auto lerp = [t](Point p, Point q) { return p + (q - p) * t; };
        const Point q0 = lerp(p0, p1), q1 = lerp(p1, p2), q2 = lerp(p2, p3);
        const Point r0 = lerp(q0, q1), r1 = lerp(q1, q2), s = lerp(r0, r1);
        return {Cubic(p0, q0, r0, s), Cubic(s, r1, q2, p3)};
    }
    // Up to two parameters in (0, 1), ascending; -1 for none.
    std::pair<double, double> inflection_points_classic() const;
    // Whether the curve passes within distance of point, searching from parameter t.
    bool is_near(Point point, double t, double distance) const;

    // The first stage of is_near, which settles most answers, and what the rest of the
    // search needs when it does not (the first step means nothing once settled). Callers
    // with many searches to make screen them all first, so that their arithmetic overlaps,
    // and finish only the unsettled ones; the answers are is_near's.
    struct NearnessScreen {
        bool settled, near;
        double t0, dt, r2;
        double next, h; // the first Newton step
    };
    NearnessScreen screen_near(Point point, double t0, double distance) const;
    // screen_near of four points at once, kept as lanes: which it settled and which of those
    // are near as bits (lane i is bit i), and what finishing the others needs.
    struct NearnessScreens4 {
        unsigned settled, near;
        double r2;
        double t0[4], dt[4], next[4], h[4];
        NearnessScreen lane(int i) const {
            return {bool(settled >> i & 1), bool(near >> i & 1), t0[i], dt[i], r2, next[i], h[i]};
        }
    };
    // In vector lanes: the same operations in the same order on each lane, so the same
    // answers to the bit.
    void screen_near4(const Point* points, const double* t0, double distance, NearnessScreens4& screens) const;
    bool finish_near(Point point, const NearnessScreen& screen) const {
        return screen.settled
                   ? screen.near
                   : is_near_after_first_step(point, screen.t0, screen.dt, screen.r2, {screen.next, screen.h});
    }

private:
    // One Newton step on the squared distance to point from parameter t, where the curve
    // is e away from it: the next parameter, and the second derivative the step divided by
    // (the step means nothing unless it is positive).
    struct NewtonStep {
        double next, h;
    };
    NewtonStep newton_step(double t, Vector e) const {
        const Vector d1v = c + 2 * t * b + 3 * t * t * a;
        const Vector d2v = 2 * b + 6 * t * a;
        const double g1 = e.x * d1v.x + e.y * d1v.y;
        const double h = d1v.x * d1v.x + d1v.y * d1v.y + e.x * d2v.x + e.y * d2v.y;
        return {std::clamp(t - g1 / h, 0.0, 1.0), h};
    }
    // The rest of is_near once its first Newton step from t0 (to `first`) did not settle
    // it.
    bool is_near_after_first_step(Point point, double t0, double dt, double r2, NewtonStep first) const;
};

[[gnu::always_inline]] inline Cubic::NearnessScreen Cubic::screen_near(Point point, double t0, double distance) const {
    const double r2 = distance * distance;
    const Vector e = evaluate(t0) - point;
    const double dt = e.squared_length();
    // Near at t0 answers at once, whatever the rest would find.
    if (dt < r2) return {true, true, t0, dt, r2, t0, 0};
    const double d0 = (p0 - point).squared_length(), d1 = (p3 - point).squared_length();
    // The nearest point is searched for by Newton's method from t0, when t0 is nearer than
    // both ends. Most other answers are known after its first step, which is taken before
    // the tests at the ends are looked at, so that they cost no unpredictable branch.
    const NewtonStep first = newton_step(t0, e);
    const double after_first = (evaluate(first.next) - point).squared_length();
    const bool near_at_start = (d0 < r2) | (d1 < r2) | (dt < r2);
    const bool bracketed = (dt < d0) & (dt < d1);
    const bool near = near_at_start | (bracketed & (first.h > 0) & (after_first < r2));
    // Unless t0 is nearer than both ends, the search goes no further than the ends and t0.
    return {bool(near | !bracketed), near, t0, dt, r2, first.next, first.h};
}

namespace lanes {

// Four doubles, and four 64-bit masks, operated on lane by lane (split into halves where
// the target has no 256-bit vectors). No contraction into fused multiply-adds happens on
// the targets built for, so each lane rounds exactly as the scalar code does. No function
// takes or gives them by value, so code built for 256-bit vectors, which passes them
// otherwise, can share these.
using Doubles4 = double __attribute__((vector_size(32)));
using Masks4 = long long __attribute__((vector_size(32)));

// The lanes of a mask as bits, lane i as bit i.
[[gnu::always_inline]] inline unsigned bits(const Masks4& m) {
    return unsigned(m[0] & 1) | unsigned(m[1] & 2) | unsigned(m[2] & 4) | unsigned(m[3] & 8);
}

[[gnu::always_inline]] inline void store(const Doubles4& v, double* out) { __builtin_memcpy(out, &v, sizeof v); }

// The square roots of the lanes, each rounded as std::sqrt rounds it.
[[gnu::always_inline]] inline void sqrt(const Doubles4& v, Doubles4& out) {
#if defined(__SSE2__)
    const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]}), high = _mm_sqrt_pd(__m128d{v[2], v[3]});
    out = Doubles4{low[0], low[1], high[0], high[1]};
#else
    for (int i = 0; i < 4; ++i) out[i] = std::sqrt(v[i]);
#endif
}

} // namespace lanes

[[gnu::always_inline]] inline void Cubic::screen_near4(const Point* points, const double* t0, double distance,
                                                       NearnessScreens4& screens) const {
    using lanes::Doubles4, lanes::Masks4;
    const double r2 = distance * distance;
    const Doubles4 Px = {points[0].x, points[1].x, points[2].x, points[3].x};
    const Doubles4 Py = {points[0].y, points[1].y, points[2].y, points[3].y};
    const Doubles4 t = {t0[0], t0[1], t0[2], t0[3]};
    const Doubles4 x0 = p0.x - Px, y0 = p0.y - Py, x1 = p3.x - Px, y1 = p3.y - Py;
    const Doubles4 d0 = x0 * x0 + y0 * y0, d1 = x1 * x1 + y1 * y1;
    // As evaluate, derivative-wise as newton_step: the same products and sums in order.
    const Doubles4 ex = (p0.x + t * (c.x + t * (b.x + t * a.x))) - Px;
    const Doubles4 ey = (p0.y + t * (c.y + t * (b.y + t * a.y))) - Py;
    const Doubles4 dt = ex * ex + ey * ey;
    const Doubles4 two_t = 2 * t, three_t_t = 3 * t * t, six_t = 6 * t;
    const Doubles4 d1x = c.x + two_t * b.x + three_t_t * a.x, d1y = c.y + two_t * b.y + three_t_t * a.y;
    const Doubles4 d2x = b.x * 2 + six_t * a.x, d2y = b.y * 2 + six_t * a.y;
    const Doubles4 g1 = ex * d1x + ey * d1y;
    const Doubles4 h = d1x * d1x + d1y * d1y + ex * d2x + ey * d2y;
    // std::clamp to [0, 1]: a NaN stays NaN.
    const Doubles4 step = t - g1 / h;
    const Doubles4 zero = {}, one = zero + 1;
    const Masks4 below = step < zero, above = one < step;
    const Doubles4 next =
        (Doubles4)((below & (Masks4)zero) | (~below & ((above & (Masks4)one) | (~above & (Masks4)step))));
    const Doubles4 nx = (p0.x + next * (c.x + next * (b.x + next * a.x))) - Px;
    const Doubles4 ny = (p0.y + next * (c.y + next * (b.y + next * a.y))) - Py;
    const Doubles4 after_first = nx * nx + ny * ny;
    const Masks4 near_at_start = (d0 < r2) | (d1 < r2) | (dt < r2);
    const Masks4 bracketed = (dt < d0) & (dt < d1);
    const Masks4 near = near_at_start | (bracketed & (h > zero) & (after_first < r2));
    const Masks4 settled = near | ~bracketed;
    screens.settled = lanes::bits(settled);
    screens.near = lanes::bits(near);
    screens.r2 = r2;
    lanes::store(t, screens.t0);
    lanes::store(dt, screens.dt);
    lanes::store(next, screens.next);
    lanes::store(h, screens.h);
}

// Inlined wherever it is called: its callers test many samples in a row, whose searches
// overlap only when they are not calls.
[[gnu::always_inline]] inline bool Cubic::is_near(Point point, double t0, double distance) const {
    return finish_near(point, screen_near(point, t0, distance));
}

} // namespace GX

namespace QX {

// A curve is flattened into at most this many lines: finer cannot be seen at any size worth
// drawing, and a curve's cost stays bounded however fine the tolerance.
inline constexpr int max_curve_lines = 1024;

// Walks a cubic in n equal parameter steps by forward differences.
template <typename Coordinate>
struct CubicIterator;

template <>
struct CubicIterator<GX::Vector> {
    GX::Vector point, d1, d2, d3;

    static int segment_count(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double tolerance);
    CubicIterator(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, int n);
    void step() {
        point = point + d1;
        d1 = d1 + d2;
        d2 = d2 + d3;
    }
};

struct Float2 {
    float x = 0, y = 0;
};

template <>
struct CubicIterator<Float2> {
    Float2 point, d1, d2, d3;

    static int segment_count(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float tolerance);
    CubicIterator(Float2 p0, Float2 p1, Float2 p2, Float2 p3, int n);
    void step();
};

double cubic_length(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double tolerance);
double cubic_index(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double distance, double tolerance);
float cubic_index(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float distance, float tolerance);

} // namespace QX
