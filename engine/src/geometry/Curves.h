#pragma once

// Double-precision curve values shared by the path algorithms: measuring, splitting and
// stepping lines, quadratics and cubics.

#include <algorithm>
#include <cmath>
#include <utility>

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

// Inlined wherever it is called: its callers test many samples in a row, whose searches
// overlap only when they are not calls.
[[gnu::always_inline]] inline bool Cubic::is_near(Point point, double t0, double distance) const {
    const double r2 = distance * distance;
    const double d0 = (p0 - point).squared_length(), d1 = (p3 - point).squared_length();
    const Vector e = evaluate(t0) - point;
    const double dt = e.squared_length();
    // The nearest point is searched for by Newton's method from t0, when t0 is nearer than
    // both ends. Most answers are known after its first step, which is taken before the
    // tests at t0 and at the ends are looked at, so that the common cases cost no
    // unpredictable branch.
    const NewtonStep first = newton_step(t0, e);
    const double after_first = (evaluate(first.next) - point).squared_length();
    const bool near_at_start = (d0 < r2) | (d1 < r2) | (dt < r2);
    const bool bracketed = (dt < d0) & (dt < d1);
    if (near_at_start | (bracketed & (first.h > 0) & (after_first < r2))) return true;
    if (!bracketed) return false;
    return is_near_after_first_step(point, t0, dt, r2, first);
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
