/*
 * Feeds the elements of a GXPath to a Consumer and implements the consumers that measure area,
 * reverse subpaths and collect bounds. normalized_map walks the path twice: Orientation first
 * finds the sign of the area, then the path is replayed either directly or through a Reverser.
 * Iterator::walk sends no endpath, so its callers send it themselves. The bounds are worked out in
 * floats, and the cubic ones, for BoundingRect as for cubic_bounds_slow, come from
 * cubic_axis_bounds.
 */
#include "path/Iteration.h"

#include <algorithm>
#include <cmath>

namespace QX::Path {

namespace {

double cross(GX::Point a, GX::Point b) { return a.x * b.y - a.y * b.x; }

GX::Point map(const AffineTransform& t, GXPoint p) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

float fmin2(float a, float b) { return BoundingRect::min_of(a, b); }
float fmax2(float a, float b) { return BoundingRect::max_of(a, b); }

} // namespace

void Iterator::walk(const GXPath& path, Consumer& consumer, const AffineTransform* transform) {
    // Skipping an identity keeps coordinates exact; multiplying through it would turn an infinite
    // x into a NaN y, as 0 times infinity is NaN.
    const bool mapped = transform && !transform->is_identity();
    for (const GXPathElement& e : path.elements()) {
        GX::Point p[3];
        for (int i = 0; i < e.pointCount(); ++i) {
            p[i] = mapped ? map(*transform, e.points[i]) : GX::Point{e.points[i].x, e.points[i].y};
        }
        switch (e.type) {
        case GXPathElementType::moveToPoint: consumer.moveto(p[0]); break;
        case GXPathElementType::addLineToPoint: consumer.lineto(p[0]); break;
        case GXPathElementType::addQuadCurveToPoint: consumer.quadto(p[0], p[1]); break;
        case GXPathElementType::addCurveToPoint: consumer.cubeto(p[0], p[1], p[2]); break;
        case GXPathElementType::closeSubpath: consumer.closepath(); break;
        }
    }
}

// The cross products add up to twice the signed area, of which normalized_map uses only the sign.
// The unit square (0, 0), (1, 0), (1, 1), (0, 1) sums to 0 + 1 + 1 + 0 = 2.
void Orientation::closepath() {
    if (!(start == current)) {
        area += cross(current, start);
        current = start;
    }
}

void Orientation::moveto(GX::Point p) {
    // An open subpath is closed for the measure; without the closing edge the sum would depend on
    // where the origin lies.
    if (!(start == current)) area += cross(current, start);
    start = current = p;
}

void Orientation::lineto(GX::Point p) {
    area += cross(current, p);
    current = p;
}

void Orientation::quadto(GX::Point c, GX::Point p) {
    area += cross(current, c) + cross(c, p);
    current = p;
}

void Orientation::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    area += cross(current, c1) + cross(c1, c2) + cross(c2, p);
    current = p;
}

// Gives a first segment that arrives without a moveto the origin as its start, so points_ holds
// one point more than the segments in kinds_ take.
void Reverser::begin() {
    if (kinds_.empty() && points_.empty()) points_.push_back({0, 0});
}

void Reverser::moveto(GX::Point p) {
    // Replays the subpath before this one; a moveto that no segment followed is dropped, because
    // flush sends nothing when kinds_ is empty.
    flush(false);
    points_.push_back(p);
}

void Reverser::lineto(GX::Point p) {
    begin();
    points_.push_back(p);
    kinds_.push_back(kQXPathElementLineTo);
}

void Reverser::quadto(GX::Point c, GX::Point p) {
    begin();
    points_.push_back(c);
    points_.push_back(p);
    kinds_.push_back(kQXPathElementQuadTo);
}

void Reverser::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    begin();
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(p);
    kinds_.push_back(kQXPathElementCubeTo);
}

void Reverser::endpath() {
    // The last open subpath is still held here and must go out before next_ is told that the path
    // ended.
    flush(false);
    next_.endpath();
}

// Walks the segments from last to first with k on the current point. For a line P0 to P1 and a
// quadratic C, P2, points_ is P0, P1, C, P2: it sends moveto P2, quadto (C, P1) with k going from
// 3 to 1, then lineto P0.
void Reverser::flush(bool closed) {
    if (!kinds_.empty()) {
        uint32_t k = points_.size() - 1;
        next_.moveto(points_[k]);
        for (uint32_t i = kinds_.size(); i-- > 0;) {
            switch (kinds_[i]) {
            case kQXPathElementCubeTo: next_.cubeto(points_[k - 1], points_[k - 2], points_[k - 3]); break;
            case kQXPathElementQuadTo: next_.quadto(points_[k - 1], points_[k - 2]); break;
            default: next_.lineto(points_[k - 1]); break;
            }
            // A line, quadratic or cubic's kind is also the number of points it took.
            k -= kinds_[i];
        }
        // The reversed figure begins at the old last point, so this closing edge runs from the old
        // start to the old end.
        if (closed) next_.closepath();
    }
    kinds_.clear();
    points_.clear();
}

namespace {

float coordinate(Point2f p, int axis) { return axis == 0 ? p.x : p.y; }
void set_coordinate(Point2f& p, int axis, float v) { (axis == 0 ? p.x : p.y) = v; }

// Extrema this close to a curve's ends are the ends themselves, already counted.
constexpr float t_low = 1e-6f;
constexpr float t_high = 0.999999f;

// Widens [lo, hi] on one axis by the interior extrema of the cubic with these coordinates.
void cubic_axis_bounds(const float (&v)[4], float& lo, float& hi) {
    const float a0 = v[0], a1 = v[1], a2 = v[2], a3 = v[3];
    // A, B and C are the coefficients of the derivative divided by 3, A t² + B t + C, whose roots
    // are the extrema. For 0, 1, 1, 0 they are 0, -2 and 1, giving the single root 0.5 and the
    // value 0.75.
    const float A = -a0 + 3 * a1 - 3 * a2 + a3;
    const float B = 2 * (a0 - 2 * a1 + a2);
    const float C = a1 - a0;
    const float disc = B * B - 4 * A * C;
    if (disc < 0) return;
    // B and the root are added with the same sign, so they cannot cancel and lose digits; the
    // second solution then comes from C / q. copysign also gives a zero B a sign, where a plain
    // sign function would yield 0.
    const float q = -0.5f * (B + std::copysign(1.0f, B) * std::sqrt(disc));
    // -1 stands for a missing root and fails the range tests below. A is 0 when the derivative is
    // only linear.
    const float t1 = A != 0 ? q / A : -1.0f;
    const float t2 = q != 0 ? C / q : -1.0f;
    const float tmin = std::min(t1, t2), tmax = std::max(t1, t2);
    const auto merge_at = [&](float t) {
        const float u = 1 - t;
        const float value = u * u * u * a0 + 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t * a3;
        lo = fmin2(lo, value);
        hi = fmax2(hi, value);
    };
    // Takes the smaller root if it is in range, else the larger. The last line merges the larger
    // one only when the smaller was eligible, so no root is evaluated twice.
    const float first = tmin >= t_low ? tmin : tmax;
    if (first > t_low && first < t_high) merge_at(first);
    if (tmin >= t_low && 1 - tmax > t_low) merge_at(tmax);
}

} // namespace

GXRect BoundingRect::rect() const {
    // An untouched box still has its infinite min.x. The subtraction below is done in double
    // because the width of two far-apart floats can overflow a float.
    if (!std::isfinite(min.x)) return GXRect::null();
    return GXRect(min.x, min.y, double(max.x) - double(min.x), double(max.y) - double(min.y));
}

void BoundingRect::quadto(GX::Point c, GX::Point p) {
    const Point2f cf = to_float(c), pf = to_float(p);
    Point2f lo{fmin2(current.x, pf.x), fmin2(current.y, pf.y)};
    Point2f hi{fmax2(current.x, pf.x), fmax2(current.y, pf.y)};
    // A control point within the box of the ends keeps the whole curve in it. Written as a
    // negation, the test also sends a NaN control point to the slow path, where its parameter
    // fails the range check.
    if (!(cf.x >= lo.x && cf.x <= hi.x && cf.y >= lo.y && cf.y <= hi.y)) {
        std::tie(lo, hi) = quadratic_bounds_slow(current, cf, pf);
    }
    merge(lo, hi);
    current = pf;
}

void BoundingRect::widen_by_cubic(const float (&xs)[4], const float (&ys)[4], bool x_inside, bool y_inside) {
    const Point2f a{xs[1], ys[1]}, b{xs[2], ys[2]}, pf{xs[3], ys[3]};
    Point2f lo{fmin2(current.x, pf.x), fmin2(current.y, pf.y)};
    Point2f hi{fmax2(current.x, pf.x), fmax2(current.y, pf.y)};
    const auto inside = [&](Point2f q) { return q.x >= lo.x && q.x <= hi.x && q.y >= lo.y && q.y <= hi.y; };
    if (!(inside(a) && inside(b))) {
        const float ends[2][2] = {{lo.x, hi.x}, {lo.y, hi.y}};
        for (int axis = 0; axis < 2; ++axis) {
            float extent[2] = {ends[axis][0], ends[axis][1]};
            // An axis found well inside the box skips the solving and contributes its ends alone.
            if (!(axis == 0 ? x_inside : y_inside)) cubic_axis_bounds(axis == 0 ? xs : ys, extent[0], extent[1]);
            set_coordinate(lo, axis, extent[0]);
            set_coordinate(hi, axis, extent[1]);
        }
    }
    merge(lo, hi);
    current = pf;
}

std::pair<Point2f, Point2f> quadratic_bounds_slow(Point2f p0, Point2f p1, Point2f p2) {
    Point2f lo{fmin2(p0.x, p2.x), fmin2(p0.y, p2.y)};
    Point2f hi{fmax2(p0.x, p2.x), fmax2(p0.y, p2.y)};
    for (int axis = 0; axis < 2; ++axis) {
        const float a = coordinate(p0, axis), b = coordinate(p1, axis), c = coordinate(p2, axis);
        const float d = a - 2 * b + c;
        // The coordinate is linear in t on this axis, so it has no interior extremum and the
        // division must be avoided.
        if (d == 0) continue;
        // The derivative vanishes here: for 0, 10, 0, d is -20, t is 0.5 and the extreme value 5.
        const float t = (a - b) / d;
        if (!(t > t_low && t < t_high)) continue;
        const float v = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c;
        set_coordinate(lo, axis, fmin2(coordinate(lo, axis), v));
        set_coordinate(hi, axis, fmax2(coordinate(hi, axis), v));
    }
    return {lo, hi};
}

std::pair<Point2f, Point2f> cubic_bounds_slow(Point2f p0, Point2f p1, Point2f p2, Point2f p3) {
    Point2f lo{fmin2(p0.x, p3.x), fmin2(p0.y, p3.y)};
    Point2f hi{fmax2(p0.x, p3.x), fmax2(p0.y, p3.y)};
    for (int axis = 0; axis < 2; ++axis) {
        const float v[4] = {coordinate(p0, axis), coordinate(p1, axis), coordinate(p2, axis), coordinate(p3, axis)};
        float extent[2] = {coordinate(lo, axis), coordinate(hi, axis)};
        cubic_axis_bounds(v, extent[0], extent[1]);
        set_coordinate(lo, axis, extent[0]);
        set_coordinate(hi, axis, extent[1]);
    }
    return {lo, hi};
}

void reverse_map(const GXPath& path, Consumer& consumer, const AffineTransform* transform) {
    Reverser reverser(consumer);
    Iterator::walk(path, reverser, transform);
    // Reverser holds the last open subpath until endpath, so without this call it would be lost.
    reverser.endpath();
}

void normalized_map(const GXPath& path, Consumer& consumer, const AffineTransform* transform) {
    Orientation orientation;
    Iterator::walk(path, orientation, nullptr);
    orientation.endpath();
    const double A = orientation.area;
    bool reverse = A < 0;
    if (transform) {
        const double det = transform->determinant();
        // The area was measured before the transform, and a mirroring transform flips its sign.
        // With A = 2 and a negative determinant the output area is negative, so the path is
        // reversed; with A = -2 it is already positive and is not.
        if (det < 0) reverse = !(A < 0);
    }
    if (reverse) {
        reverse_map(path, consumer, transform);
    } else {
        Iterator::walk(path, consumer, transform);
        consumer.endpath();
    }
}

} // namespace QX::Path
