/*
 * Grows one box around a stroke while its path is fed in, without building the outline. The
 * current and starting vertex are kept with their half widths and directions; a vertex is added
 * when the segment after it arrives, as a join, or when the subpath ends, as a cap. A box read
 * before endpath can therefore lack both caps of an open subpath.
 */
#include "stroke/StrokeBounds.h"

#include "path/Flattener.h"
#include "path/Iteration.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace QX::Stroke {

namespace {

constexpr float sqrt2 = 1.4142135f;
constexpr float third = 0.33333334f;

Point2f unit(Point2f v) {
    const float l = std::sqrt(squared_length(v));
    return l != 0 ? Point2f{v.x / l, v.y / l} : v;
}
Point2f absolute(Point2f v) { return {std::fabs(v.x), std::fabs(v.y)}; }

} // namespace

// The old bound must be the first argument: std::min and std::max then keep it when a coordinate
// of p is NaN.
void LineBounds::merge(Point2f p) {
    min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y)};
    max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y)};
}

void LineBounds::add_point(Point2f p, Point2f r) {
    Point2f lo = p - r, hi = p + r;
    // A positive extent always widens the box, even where rounding swallows it.
    if (r.x > 0 && !(lo.x < p.x)) lo.x = std::nextafter(p.x, -INFINITY);
    // At p.x = 1e8 neighbouring floats are 8 apart, so adding 1 rounds back to 1e8 and this steps
    // hi.x to 100000008.
    if (r.x > 0 && !(hi.x > p.x)) hi.x = std::nextafter(p.x, INFINITY);
    if (r.y > 0 && !(lo.y < p.y)) lo.y = std::nextafter(p.y, -INFINITY);
    if (r.y > 0 && !(hi.y > p.y)) hi.y = std::nextafter(p.y, INFINITY);
    merge(lo);
    merge(hi);
}

// u points out of the line at either end, hence the reversal for a start. For an end at (10, 0)
// with w = 2 and direction (5, 0), n is (0, 2) and tip is (12, 0): a butt cap reaches 2 to each
// side at x = 10, a square cap at x = 12.
void LineBounds::add_cap(Point2f p, float w, Point2f direction, bool is_end) {
    const Point2f u = unit(is_end ? direction : direction * -1.0f);
    const Point2f n = Point2f{-u.y, u.x} * w;
    const Point2f tip = p + u * w;
    switch (cap_) {
    case LineCap::round: add_point(p, {w, w}); break;
    case LineCap::butt: add_point(p, absolute(n)); break;
    case LineCap::square:
    case LineCap::inwards_triangle: add_point(tip, absolute(n)); break;
    case LineCap::forwards_triangle:
        if (is_end) {
            merge(tip);
            add_point(p, absolute(n));
        } else {
            add_point(tip, absolute(n));
        }
        break;
    case LineCap::backwards_triangle:
        if (is_end) {
            add_point(tip, absolute(n));
        } else {
            merge(tip);
            add_point(p, absolute(n));
        }
        break;
    case LineCap::outwards_triangle:
        merge(tip);
        add_point(p, absolute(n));
        break;
    }
}

void LineBounds::add_join(Point2f p, float w, Point2f incoming, Point2f outgoing) {
    switch (join_) {
    case LineJoin::miter: {
        const Point2f u = unit(incoming), v = unit(outgoing);
        const float c = u.x * v.x + u.y * v.y;
        if (c < 0.99f && std::fabs(c) > 1e-5f && (1 + c) * miter_limit_sq_ >= 2) {
            // c is the cosine of the turn, and half the turn has cosine sqrt((1 + c) / 2), so the
            // miter tip lies w * sqrt(2 / (1 + c)) from p. A turn of 60 degrees, c = 0.5, gives
            // about 1.155 w.
            const float m = w * sqrt2 / std::sqrt(1 + c);
            const Point2f s = unit(u + v);
            const Point2f normal{-s.y, s.x};
            merge(p - normal * m);
            merge(p + normal * m);
        }
        add_point(p, {w, w});
        break;
    }
    case LineJoin::bevel: {
        const Point2f a = unit(incoming), b = unit(outgoing);
        add_point(p, absolute(Point2f{-a.y, a.x} * w));
        add_point(p, absolute(Point2f{-b.y, b.x} * w));
        break;
    }
    default: add_point(p, {w, w}); break;
    }
}

void LineBounds::finish_subpath() {
    add_cap(start_position_, start_half_width_, first_direction_, false);
    add_cap(position_, half_width_, last_direction_, true);
}

void LineBounds::moveto(Point2f p, float w) {
    if (!at_start_) {
        finish_subpath();
        at_start_ = true;
    }
    position_ = start_position_ = p;
    half_width_ = start_half_width_ = w;
    max_half_width_ = std::max(max_half_width_, w);
}

void LineBounds::lineto(Point2f p, float w) {
    const Point2f d = p - position_;
    if (at_start_) {
        first_direction_ = d;
        at_start_ = false;
    } else {
        add_join(position_, half_width_, last_direction_, d);
    }
    position_ = p;
    half_width_ = w;
    last_direction_ = d;
    max_half_width_ = std::max(max_half_width_, w);
}

void LineBounds::quadto(Point2f c, Point2f p, float w) {
    // The same curve as a cubic: from 0 through c = 3 to 6, the control points become 2 and 4.
    cubeto((position_ + c * 2) * third, (p + c * 2) * third, p, w);
}

void LineBounds::cubeto(Point2f c1, Point2f c2, Point2f p, float w) {
    const Point2f p0 = position_;
    const EndTangents tangents = cubic_end_tangents(p0, c1, c2, p);
    const Point2f t0 = tangents.start, t1 = tangents.end;
    if (at_start_) {
        first_direction_ = t0;
        at_start_ = false;
    } else {
        add_join(p0, half_width_, last_direction_, t0);
    }
    Point2f lo{std::min(p0.x, p.x), std::min(p0.y, p.y)}, hi{std::max(p0.x, p.x), std::max(p0.y, p.y)};
    // A cubic stays within the hull of its four points, so with both controls inside the box of
    // the ends that box is enough and the slower bounds are not needed.
    if (!(inside_box(c1, lo, hi) && inside_box(c2, lo, hi))) std::tie(lo, hi) = Path::cubic_bounds_slow(p0, c1, c2, p);
    const float r = std::max(half_width_, w);
    merge(lo - Point2f{r, r});
    merge(hi + Point2f{r, r});
    position_ = p;
    half_width_ = w;
    last_direction_ = t1;
    max_half_width_ = std::max(max_half_width_, w);
}

void LineBounds::closepath() {
    if (at_start_) return;
    const Point2f d = start_position_ - position_;
    add_join(position_, half_width_, last_direction_, d);
    position_ = start_position_;
    half_width_ = start_half_width_;
    last_direction_ = d;
    max_half_width_ = std::max(max_half_width_, half_width_);
    add_join(start_position_, start_half_width_, d, first_direction_);
    // A closed subpath has joins in place of caps, so this keeps moveto and endpath from calling
    // finish_subpath for it.
    at_start_ = true;
}

void LineBounds::endpath() {
    if (!at_start_) finish_subpath();
}

} // namespace QX::Stroke
