/*
 * Builds, combines and maps float rectangles held as an origin and a size. Union, intersect, mix
 * and round_outwards_by_scale work on low and high corners and go back to a rect through
 * from_bounds or from_bounds_inner, which settle the rounding and turn NaN or crossed edges into a
 * zero rect. Sizes may be negative, so max() normalizes first. The mutating methods change the
 * rect in place, and move also updates the caller's transform.
 */
#include "geometry/Geometry.h"

#include "geometry/TextForm.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace {

Point2f mapped(const AffineTransform& m, double x, double y) {
    return {static_cast<float>(m.a * x + m.c * y + m.tx), static_cast<float>(m.b * x + m.d * y + m.ty)};
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate drops out of a
// running bound instead of spreading.
Point2f min_of(Point2f p, Point2f q) { return {std::fmin(p.x, q.x), std::fmin(p.y, q.y)}; }
Point2f max_of(Point2f p, Point2f q) { return {std::fmax(p.x, q.x), std::fmax(p.y, q.y)}; }

} // namespace

Rect Rect::from_bounds(Point2f min, Point2f max) {
    // Written as a negated test so that a NaN in either corner fails it too, as crossed edges do.
    if (!(max.x >= min.x && max.y >= min.y)) return Rect(0, 0, 0, 0);
    float width = max.x - min.x;
    float height = max.y - min.y;
    // Round the size up until the far edge reaches max.
    if (min.x + width < max.x) width = std::nextafter(width, INFINITY);
    if (min.y + height < max.y) height = std::nextafter(height, INFINITY);
    if (!std::isfinite(width) || !std::isfinite(height)) return infinite();
    return Rect(min.x, min.y, width, height);
}

Rect Rect::from_bounds_inner(Point2f min, Point2f max) {
    if (!(max.x >= min.x && max.y >= min.y)) return Rect(0, 0, 0, 0);
    float width = max.x - min.x;
    float height = max.y - min.y;
    // This check has to come before the rounding: nextafter from infinity towards -INFINITY gives
    // FLT_MAX, which would then pass as finite.
    if (!std::isfinite(width) || !std::isfinite(height)) return infinite();
    if (min.x + width > max.x) width = std::nextafter(width, -INFINITY);
    if (min.y + height > max.y) height = std::nextafter(height, -INFINITY);
    return Rect(min.x, min.y, width, height);
}

bool Rect::representable_cgrect(double x, double y, double width, double height) {
    const double largest = std::max({std::fabs(x), std::fabs(y), std::fabs(width), std::fabs(height)});
    // NaN counts as representable, and so does an infinity; only finite magnitudes above 32767 are
    // refused, so 32767 passes and 32768 does not.
    if (std::isnan(x) || std::isnan(y) || std::isnan(width) || std::isnan(height)) return true;
    return largest <= 32767.0 || largest == INFINITY;
}

Rect Rect::normalized() const {
    Rect r = *this;
    if (r.size.x < 0) {
        // The origin moves before the sign flips: x 10 with width -4 becomes x 6 with width 4.
        r.origin.x += r.size.x;
        r.size.x = -r.size.x;
    }
    if (r.size.y < 0) {
        r.origin.y += r.size.y;
        r.size.y = -r.size.y;
    }
    return r;
}

Point2f Rect::max() const {
    const Rect r = normalized();
    return {r.origin.x + r.size.x, r.origin.y + r.size.y};
}

bool Rect::is_integral(float epsilon) const {
    const float values[] = {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    return std::all_of(std::begin(values), std::end(values),
                       [epsilon](float v) { return v - std::floor(v) <= epsilon; });
}

bool Rect::contains(Point2f point) const {
    const Point2f lo = min(), hi = max();
    // Low edges are inside and high edges outside, so two rects sharing an edge do not both hold a
    // point on it.
    return lo.x <= point.x && point.x < hi.x && lo.y <= point.y && point.y < hi.y;
}

bool Rect::contains(const Rect& other) const {
    if (is_empty()) return false;
    const Point2f lo = min(), hi = max(), other_lo = other.min(), other_hi = other.max();
    return lo.x <= other_lo.x && lo.y <= other_lo.y && other_hi.x <= hi.x && other_hi.y <= hi.y;
}

bool Rect::intersects(const Rect& other) const {
    if (is_empty() || other.is_empty()) return false;
    const Point2f lo = max_of(min(), other.min()), hi = min_of(max(), other.max());
    return lo.x < hi.x && lo.y < hi.y;
}

bool Rect::contains(const AffineTransform& m, const Rect& other) const {
    // Under pure scaling, or a quarter turn where a and d are zero, the sides stay parallel to the
    // axes, so the mapped bounds are the exact shape.
    if ((m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0)) return (*this * m).contains(other);
    // Map the corners and test the other rect's corners against every edge.
    const Point2f corners[4] = {mapped(m, origin.x, origin.y), mapped(m, double(origin.x) + size.x, origin.y),
                                mapped(m, double(origin.x) + size.x, double(origin.y) + size.y),
                                mapped(m, origin.x, double(origin.y) + size.y)};
    Point2f edges[4];
    // A mirroring matrix or one negative size reverses the corners' winding; negating the edges
    // lets the same sign test serve both windings.
    const bool reversed = m.determinant() * size.x * size.y < 0;
    for (int j = 0; j < 4; ++j) {
        const Point2f& next = corners[(j + 1) % 4];
        edges[j] = {next.x - corners[j].x, next.y - corners[j].y};
        if (reversed) edges[j] = {-edges[j].x, -edges[j].y};
    }
    const Point2f points[4] = {{other.origin.x, other.origin.y},
                               {other.origin.x + other.size.x, other.origin.y},
                               {other.origin.x + other.size.x, other.origin.y + other.size.y},
                               {other.origin.x, other.origin.y + other.size.y}};
    for (const Point2f& p : points) {
        for (int j = 0; j < 4; ++j) {
            const float dx = p.x - corners[j].x, dy = p.y - corners[j].y;
            // Positive means outside this edge, and zero, on the edge, still passes. With unit
            // square corners, edge 2 runs (-1, 0) from (1, 1), so point (0.5, 2) gives 1 and is
            // rejected.
            if (dx * edges[j].y - dy * edges[j].x > 0) return false;
        }
    }
    return true;
}

void Rect::Union(const Rect& other) {
    if (other.is_empty()) return;
    // Taking other whole keeps the empty rect's origin out of the bounds, which could otherwise
    // stretch the union back to it.
    if (is_empty()) {
        *this = other;
        return;
    }
    *this = normalized();
    *this = from_bounds(min_of(min(), other.min()), max_of(max(), other.max()));
}

void Rect::intersect(const Rect& other) {
    if (is_empty()) return;
    if (other.is_empty()) {
        *this = other;
        return;
    }
    *this = normalized();
    const Point2f lo = max_of(min(), other.min()), hi = min_of(max(), other.max());
    *this = (lo.x < hi.x && lo.y < hi.y) ? from_bounds_inner(lo, hi) : Rect(0, 0, 0, 0);
}

void Rect::translate(float dx, float dy) {
    if (size.x > 0 && size.y > 0 && size.x != FLT_MAX && size.y != FLT_MAX) {
        origin.x += dx;
        origin.y += dy;
    }
}

bool Rect::inset(float dx, float dy) {
    if (is_infinite()) return true;
    const float width = size.x - 2 * dx, height = size.y - 2 * dy;
    if (width >= 0 && height >= 0) {
        origin = {origin.x + dx, origin.y + dy};
        size = {width, height};
        return true;
    }
    origin = {origin.x + width / 2, origin.y + height / 2};
    size = {0, 0};
    return false;
}

void Rect::round_outwards_by_scale(float scale) {
    // Snaps outwards to a grid of 1 / scale: with scale 2, x from 0.3 to 1.3 becomes 0 to 3 and
    // comes back as 0 to 1.5.
    const Point2f lo{std::floor(origin.x * scale), std::floor(origin.y * scale)};
    const Point2f hi{std::ceil(origin.x * scale + size.x * scale), std::ceil(origin.y * scale + size.y * scale)};
    Rect r = from_bounds(lo, hi);
    const float inverse = 1 / scale;
    *this = Rect(r.origin.x * inverse, r.origin.y * inverse, r.size.x * inverse, r.size.y * inverse);
}

void Rect::move(AffineTransform& current, const AffineTransform& target) {
    // The rect goes from current's space to target's, and current is then overwritten, so a second
    // call with the same target changes nothing.
    if (current == target) return;
    AffineTransform inverse = target;
    inverse.invert(); // a singular target is used as it is
    *this = *this * (current * inverse);
    current = target;
}

void Rect::move_identity(AffineTransform& current) {
    if (current.is_identity()) return;
    *this = *this * current;
    current = AffineTransform::identity();
}

std::string Rect::description() const { return format_pairs({origin.x, origin.y, size.x, size.y}); }

Rect operator*(const Rect& r, const AffineTransform& m) {
    if (std::fabs(r.size.x) >= FLT_MAX || std::fabs(r.size.y) >= FLT_MAX) return r;
    if (r.size.x == 0 || r.size.y == 0) {
        const Point2f o = mapped(m, r.origin.x, r.origin.y);
        return Rect(o.x, o.y, 0, 0);
    }
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.x, y1 = y0 + r.size.y;
    if (m.b == 0 && m.c == 0) {
        if (m.a == 1 && m.d == 1) {
            // A pure translation keeps the size exactly instead of deriving it again from rounded
            // edges.
            return Rect(static_cast<float>(x0 + m.tx), static_cast<float>(y0 + m.ty), r.size.x, r.size.y);
        }
        // Two opposite corners are enough here; a negative scale swaps them, so x from 2 to 5
        // scaled by -1 gives -5 with width 3.
        const Point2f p = mapped(m, x0, y0), q = mapped(m, x1, y1);
        return Rect::from_bounds(min_of(p, q), max_of(p, q));
    }
    const Point2f c0 = mapped(m, x0, y0), c1 = mapped(m, x1, y0), c2 = mapped(m, x1, y1), c3 = mapped(m, x0, y1);
    return Rect::from_bounds(min_of(min_of(c0, c1), min_of(c2, c3)), max_of(max_of(c0, c1), max_of(c2, c3)));
}

Rect operator*(const Rect& r, const ProjectionMatrix& p) {
    if (p.is_affine()) return r * p.affine();
    const float xs[4] = {r.origin.x, r.origin.x + r.size.x, r.origin.x + r.size.x, r.origin.x};
    const float ys[4] = {r.origin.y, r.origin.y, r.origin.y + r.size.y, r.origin.y + r.size.y};
    // NaN serves as the empty start, since min_of and max_of let the first real corner replace it.
    Point2f lo{NAN, NAN}, hi{NAN, NAN};
    const float* m = p.m;
    for (int i = 0; i < 4; ++i) {
        const float w = m[8] + xs[i] * m[2] + ys[i] * m[5];
        // A corner behind the eye makes the result unbounded.
        const float reciprocal = w == 1 ? 1 : (w <= 0 ? INFINITY : 1 / w);
        // An infinite reciprocal makes the bounds infinite, which from_bounds turns into
        // infinite(); a zero numerator gives NaN instead, and min_of and max_of skip it.
        const Point2f corner{(m[6] + xs[i] * m[0] + ys[i] * m[3]) * reciprocal,
                             (m[7] + xs[i] * m[1] + ys[i] * m[4]) * reciprocal};
        lo = min_of(lo, corner);
        hi = max_of(hi, corner);
    }
    return Rect::from_bounds(lo, hi);
}

Rect mix(const Rect& a, const Rect& b, float t) {
    // Blends edges, not origin and size: 0 to 10 and 20 to 40 at t 0.5 give 10 to 25. Edges that
    // cross when t extrapolates give the zero rect.
    const Point2f a_lo = a.min(), a_hi = a.max(), b_lo = b.min(), b_hi = b.max();
    return Rect::from_bounds({a_lo.x + (b_lo.x - a_lo.x) * t, a_lo.y + (b_lo.y - a_lo.y) * t},
                             {a_hi.x + (b_hi.x - a_hi.x) * t, a_hi.y + (b_hi.y - a_hi.y) * t});
}

} // namespace QX
