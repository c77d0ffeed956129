#pragma once

// Double-precision curve values shared by the path algorithms: measuring, splitting and
// stepping lines, quadratics and cubics.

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

    Cubic(Point start, Point control1, Point control2, Point end);
    Point evaluate(double t) const;
    // At t exactly 0 or 1 the fallback tangents (differences of control points).
    Vector derivative(double t) const;
    Vector tangent_at_0() const;
    Vector tangent_at_1() const;
    bool is_flat_(double limit) const;
    double length(double tolerance) const;
    double index(double distance, double tolerance) const;
    std::pair<Cubic, Cubic> split(double t) const;
    // Up to two parameters in (0, 1), ascending; -1 for none.
    std::pair<double, double> inflection_points_classic() const;
    bool is_near(Point point, double t, double distance) const;
};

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
