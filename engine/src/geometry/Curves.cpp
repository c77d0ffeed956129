/*
 * Evaluates, splits and measures lines, quadratics and cubics, and turns a distance along a curve
 * into its parameter. Length and index walk the curve as equal parameter steps: segment_count
 * picks the number of steps from the tolerance, and the iterator moves from point to point by
 * forward differences, with d1 as the next chord. Quadratics are raised to cubics to share that
 * walk. The nearness test refines a parameter with Newton steps and falls back to a golden-section
 * search.
 */
#include "geometry/Curves.h"

#include <algorithm>
#include <cmath>

namespace GX {

namespace {

// Compared with squared lengths, so points closer than 1e-4 count as coincident.
constexpr double degenerate_squared_length = 1e-8;

Point lerp(Point p, Point q, double t) { return p + (q - p) * t; }

} // namespace

double LineSegment::index(double distance) const {
    if (distance <= 0) return 0;
    const double length = (p1 - p0).length();
    // A segment of zero length takes the second branch and gives 1, so there is no division by
    // zero.
    return length > distance ? distance / length : 1;
}

std::pair<LineSegment, LineSegment> LineSegment::split(double t) const {
    const Point middle = lerp(p0, p1, t);
    return {{p0, middle}, {middle, p1}};
}

// The coefficients give p0 + t * b + t^2 * a, where a is start - 2 * control + end, the form
// evaluate and derivative use.
Quadratic::Quadratic(Point start, Point control, Point end)
    : p0(start), p1(control), p2(end), b(2 * (control - start)), a((start - control) + (end - control)) {}

Point Quadratic::evaluate(double t) const { return p0 + t * (b + t * a); }
Vector Quadratic::derivative(double t) const { return b + 2 * t * a; }

double Quadratic::length(double tolerance) const {
    // The same curve as a cubic: each inner control point lies two thirds of the way from an end
    // to p1. Control values 0, 3, 6 become 0, 2, 4, 6.
    return QX::cubic_length(p0, p1 + (p0 - p1) * (1.0 / 3), p1 + (p2 - p1) * (1.0 / 3), p2, tolerance);
}

double Quadratic::index(double distance, double tolerance) const {
    return QX::cubic_index(p0, p1 + (p0 - p1) * (1.0 / 3), p1 + (p2 - p1) * (1.0 / 3), p2, distance, tolerance);
}

std::pair<Quadratic, Quadratic> Quadratic::split(double t) const {
    // Repeated interpolation puts r on the curve at t; both halves use that same point, so no gap
    // opens between them.
    const Point q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), r = lerp(q0, q1, t);
    return {Quadratic(p0, q0, r), Quadratic(r, q1, p2)};
}

// Tells whether the search finds a point closer than the squared distance r2. dt must be the
// squared distance at t0, because the fallback uses it as a sample without evaluating it again.
bool Cubic::is_near_after_first_step(Point point, double t0, double dt, double r2, NewtonStep first) const {
    auto D = [&](double t) { return (evaluate(t) - point).squared_length(); };
    // Newton's method finds the nearest point in a few steps when the curve is well behaved
    // near t0; a golden-section search is the fallback when it is not.
    if (first.h > 0) {
        // The first step landed at first.next, not near enough.
        if (std::fabs(first.next - t0) < 1e-9) return false; // the nearest point
        double t = first.next;
        Vector e = evaluate(t) - point;
        for (int step = 1; step < 8; ++step) {
            const NewtonStep next = newton_step(t, e);
            // Written so that a NaN also leaves the loop for the fallback. Seven steps without
            // settling end there too.
            if (!(next.h > 0)) break;
            const double moved = std::fabs(next.next - t);
            t = next.next;
            e = evaluate(t) - point;
            if (e.squared_length() < r2) return true;
            if (moved < 1e-9) return false; // the nearest point, and not near enough
        }
    }

    constexpr double g = 0.6180339887498949;
    double x0 = 0, x3 = 1, x1, x2, f1, f2;
    // Keeps t0 as one inner sample and places the other on its longer side: t0 = 0.8 adds x1 =
    // 0.494, and t0 = 0.2 adds x2 = 0.506.
    if (t0 > 0.5) {
        x1 = g * t0;
        x2 = t0;
        f2 = dt;
        f1 = D(x1);
        if (f1 < r2) return true;
    } else {
        x1 = t0;
        x2 = t0 + (1 - g) * (1 - t0);
        f1 = dt;
        f2 = D(x2);
        if (f2 < r2) return true;
    }
    while (x3 - x0 > 3e-8 * (x1 + x2)) {
        // The lower inner sample stays inside the bracket, and the end beyond the higher one is
        // dropped. The surviving sample is reused, so each round evaluates the curve once. The
        // assignments must keep this order, as each reads values the next ones overwrite.
        if (f2 < f1) {
            x0 = x1;
            x1 = x2;
            f1 = f2;
            x2 = x3 - g * (x3 - x2);
            f2 = D(x2);
            if (f2 <= r2) return true;
        } else {
            x3 = x2;
            x2 = x1;
            f2 = f1;
            x1 = x0 + g * (x1 - x0);
            f1 = D(x1);
            if (f1 <= r2) return true;
        }
    }
    return false;
}

// Falls back to the next control point when the nearer ones coincide with the end, where the
// derivative would vanish. The result is not normalised, and is zero when all four points are
// equal.
Vector Cubic::tangent_at_0() const {
    if ((p1 - p0).squared_length() > degenerate_squared_length) return p1 - p0;
    if ((p2 - p0).squared_length() > degenerate_squared_length) return p2 - p0;
    return p3 - p0;
}

Vector Cubic::tangent_at_1() const {
    if ((p3 - p2).squared_length() > degenerate_squared_length) return p3 - p2;
    if ((p3 - p1).squared_length() > degenerate_squared_length) return p3 - p1;
    return p3 - p0;
}

bool Cubic::is_flat_(double limit) const {
    // How far the control points stray from the thirds of the chord, tripled.
    const Vector u{3 * p1.x - 2 * p0.x - p3.x, 3 * p1.y - 2 * p0.y - p3.y};
    const Vector v{3 * p2.x - 2 * p3.x - p0.x, 3 * p2.y - 2 * p3.y - p0.y};
    const double measure = std::max(u.x * u.x, v.x * v.x) + std::max(u.y * u.y, v.y * v.y);
    // The limit applies to nine times a squared distance: a control point 1 unit off its third of
    // the chord gives a measure of 9.
    return measure < limit;
}

double Cubic::length(double tolerance) const { return QX::cubic_length(p0, p1, p2, p3, tolerance); }
double Cubic::index(double distance, double tolerance) const {
    return QX::cubic_index(p0, p1, p2, p3, distance, tolerance);
}

// Finds where the second derivative of x or of y, 6at + 2b, is zero, one candidate per axis.
// Results come in ascending order with -1 for a missing one, and two closer than 1e-6 count as
// one. For a = 1, b = -1.5 the parameter is 0.5.
std::pair<double, double> Cubic::inflection_points_classic() const {
    double found[2];
    int count = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const double aa = axis == 0 ? a.x : a.y;
        const double bb = axis == 0 ? b.x : b.y;
        if (aa == 0) continue;
        // -b / (3a) strictly inside (0, 1), decided without dividing.
        if ((bb < 0 && 3 * aa > -bb) || (bb > 0 && 3 * aa < -bb)) found[count++] = -bb / (3 * aa);
    }
    if (count == 0) return {-1, -1};
    if (count == 1) return {found[0], -1};
    if (std::fabs(found[0] - found[1]) < 1e-6) return {found[0], -1};
    return {std::min(found[0], found[1]), std::max(found[0], found[1])};
}

} // namespace GX

namespace QX {

namespace {

int steps_for(double n, bool ends_coincide) {
    // A zero count tells callers there is nothing to walk. Non-finite input gives it, and so does
    // a curve with no bend whose ends coincide; a bendless curve with separate ends needs one
    // line.
    if (!std::isfinite(n)) return 0;
    if (n < 1) return ends_coincide ? 0 : 1;
    return static_cast<int>(std::min(n, double(max_curve_lines)));
}

} // namespace

int CubicIterator<GX::Vector>::segment_count(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double tolerance) {
    const double dd1x = std::fabs(p0.x - 2 * p1.x + p2.x), dd1y = std::fabs(p0.y - 2 * p1.y + p2.y);
    const double dd2x = std::fabs(p1.x - 2 * p2.x + p3.x), dd2y = std::fabs(p1.y - 2 * p2.y + p3.y);
    const double L = std::hypot(std::max(dd1x, dd2x), std::max(dd1y, dd2y));
    // A chord over a step of 1/n strays at most 0.75 * L / n^2 from the curve, where L bounds the
    // second differences. L = 12 with tolerance 0.25 gives sqrt(36) = 6 steps.
    const double n = std::ceil(std::sqrt(0.75 * L / tolerance));
    return steps_for(n, p0 == p3);
}

// Needs n of at least 1. For t^3 with n = 2 the differences start at 0.125, 0.75 and 0.75, and two
// steps reach 0.125 and then 1.
CubicIterator<GX::Vector>::CubicIterator(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, int n) {
    const GX::Cubic cubic(p0, p1, p2, p3);
    // The step and its powers in single precision, as the float walk forms them.
    const float h = 1.0f / static_cast<float>(n);
    const float h2 = h * h, h3 = h2 * h;
    const double H = h, H2 = h2, H3 = h3;
    point = {p0.x, p0.y};
    d1 = cubic.a * H3 + cubic.b * H2 + cubic.c * H;
    d2 = cubic.a * (6 * H3) + cubic.b * (2 * H2);
    d3 = cubic.a * (6 * H3);
}

int CubicIterator<Float2>::segment_count(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float tolerance) {
    const float dd1x = std::fabs(p0.x - 2 * p1.x + p2.x), dd1y = std::fabs(p0.y - 2 * p1.y + p2.y);
    const float dd2x = std::fabs(p1.x - 2 * p2.x + p3.x), dd2y = std::fabs(p1.y - 2 * p2.y + p3.y);
    const float L = std::hypot(std::max(dd1x, dd2x), std::max(dd1y, dd2y));
    const float n = std::ceil(std::sqrt(0.75f / tolerance * L));
    return steps_for(n, p0.x == p3.x && p0.y == p3.y);
}

CubicIterator<Float2>::CubicIterator(Float2 p0, Float2 p1, Float2 p2, Float2 p3, int n) {
    const float cx = 3 * (p1.x - p0.x), cy = 3 * (p1.y - p0.y);
    const float bx = 3 * (p2.x - 2 * p1.x + p0.x), by = 3 * (p2.y - 2 * p1.y + p0.y);
    const float ax = p3.x - 3 * p2.x + 3 * p1.x - p0.x, ay = p3.y - 3 * p2.y + 3 * p1.y - p0.y;
    const float h = 1.0f / static_cast<float>(n), h2 = h * h, h3 = h2 * h;
    point = p0;
    d1 = {ax * h3 + bx * h2 + cx * h, ay * h3 + by * h2 + cy * h};
    d2 = {6 * ax * h3 + 2 * bx * h2, 6 * ay * h3 + 2 * by * h2};
    d3 = {6 * ax * h3, 6 * ay * h3};
}

void CubicIterator<Float2>::step() {
    // Each line must read the next difference before that one advances, so the order matters.
    point = {point.x + d1.x, point.y + d1.y};
    d1 = {d1.x + d2.x, d1.y + d2.y};
    d2 = {d2.x + d3.x, d2.y + d3.y};
}

// Sums the chords, so the tolerance limits how far they stray from the curve, not the error in the
// length.
double cubic_length(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double tolerance) {
    const int n = CubicIterator<GX::Vector>::segment_count(p0, p1, p2, p3, tolerance);
    if (n < 1) return 0;
    CubicIterator<GX::Vector> walk(p0, p1, p2, p3, n);
    double length = 0;
    for (int i = 0; i < n; ++i) {
        length += walk.d1.length();
        walk.step();
    }
    return length;
}

double cubic_index(GX::Point p0, GX::Point p1, GX::Point p2, GX::Point p3, double distance, double tolerance) {
    if (distance <= 0) return 0;
    const int n = CubicIterator<GX::Vector>::segment_count(p0, p1, p2, p3, tolerance);
    if (n < 1) return 1;
    CubicIterator<GX::Vector> walk(p0, p1, p2, p3, n);
    double accumulated = 0;
    for (int i = 0; i < n; ++i) {
        const double segment = walk.d1.length();
        // Interpolates within the chord that crosses the distance: four chords of length 2 and
        // distance 5 give (2 + 0.5) / 4 = 0.625. The strict comparison means the segment is longer
        // than 0 when it divides.
        if (accumulated + segment > distance) return (i + (distance - accumulated) / segment) / n;
        accumulated += segment;
        walk.step();
    }
    // Distances at or past the end of the walk give the end parameter.
    return 1;
}

// Follows the same steps as the double version but counts, walks and sums in single precision, so
// results near a step boundary can differ slightly.
float cubic_index(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float distance, float tolerance) {
    if (distance <= 0) return 0;
    const int n = CubicIterator<Float2>::segment_count(p0, p1, p2, p3, tolerance);
    if (n < 1) return 1;
    CubicIterator<Float2> walk(p0, p1, p2, p3, n);
    float accumulated = 0;
    for (int i = 0; i < n; ++i) {
        const float segment = std::hypot(walk.d1.x, walk.d1.y);
        if (accumulated + segment > distance) return (i + (distance - accumulated) / segment) / n;
        accumulated += segment;
        walk.step();
    }
    return 1;
}

} // namespace QX
