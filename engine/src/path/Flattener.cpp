/*
 * Each drawing call runs from current_ to its new point, widens the subpath's box and pushes the
 * segment with its piece count or, when its box misses the clip, as a single line through
 * push_cropped. closepath settles a subpath: it draws the closing line, lets the consumer drop a
 * subpath outside the clip, and otherwise adds its box to the total. moveto and endpath both go
 * through closepath, so the bounds take in the last subpath only after endpath.
 */
#include "path/Flattener.h"

#include "geometry/Curves.h"
#include "path/Iteration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

namespace QX::Path {

namespace {

constexpr float third = 1.0f / 3;

// A piece count from the curve's measure: 0 stays 0 only for a point; NaN and infinity
// give 0 too (nothing can be drawn of them).
uint32_t pieces(float measure, Point2f a, Point2f b) {
    // Cutting a curve into n pieces divides its error by about n squared, hence the root: a
    // measure of 12.5 gives 3.54, so 4 pieces.
    const float n = std::ceil(std::sqrt(measure));
    if (!(n <= FLT_MAX)) return 0; // infinite or NaN
    if (n < 1) return a == b ? 0 : 1;
    // The cap is applied while the count is still a float, because casting a value too large for
    // uint32_t is undefined.
    return static_cast<uint32_t>(std::min(n, static_cast<float>(max_curve_lines)));
}

} // namespace

void FlattenedConsumer::push_back(Point2f a, Point2f b) {
    push_back(a, a + (b - a) * third, b + (a - b) * third, b, 1);
}

void FlattenedConsumer::push_back(Point2f a, Point2f c, Point2f b, uint32_t n) {
    // Raises the quadratic to the cubic that traces the same curve, so a consumer need only
    // implement the cubic overload. On one axis 0, 3, 6 becomes 0, 2, 4, 6.
    push_back(a, (a + c * 2) * third, (b + c * 2) * third, b, n);
}

// The size is the largest float and the origin minus half of it, so origin + size in the
// constructor stays finite.
Rect Flattener::unbounded() { return Rect(-1.7014117e38f, -1.7014117e38f, 3.4028235e38f, 3.4028235e38f); }

Flattener::Flattener(FlattenedConsumer& consumer, float tolerance, const Rect& clip) : consumer_(consumer) {
    const float r = refined_reciprocal(tolerance);
    scale_ = {0.75f * r, 0.5f * r};
    clip_min_ = clip.origin;
    clip_max_ = clip.origin + clip.size;
    // Inverted infinite boxes: the first merge replaces them, and merging one into another box
    // changes nothing.
    bounds_min_ = subpath_min_ = {INFINITY, INFINITY};
    bounds_max_ = subpath_max_ = {-INFINITY, -INFINITY};
    consumer_.begin_subpath();
}

uint32_t Flattener::quadratic_pieces(Point2f a, Point2f c, Point2f b, float half_reciprocal) {
    // With a (0, 0), c (5, 10) and b (10, 0), e is (0, -20). At a tolerance of 0.25
    // half_reciprocal is 2, the measure 40 and the count 7.
    const Point2f e = a - c * 2 + b;
    return pieces(half_reciprocal * std::sqrt(e.x * e.x + e.y * e.y), a, b);
}

uint32_t Flattener::cubic_pieces(Point2f a, Point2f c1, Point2f c2, Point2f b, float three_quarters_reciprocal) {
    const Point2f e1 = a - c1 * 2 + c2, e2 = c1 - c2 * 2 + b;
    // Taking the larger value on each axis makes m at least as long as either second difference,
    // so one count serves the whole cubic.
    const Point2f m = max2({std::fabs(e1.x), std::fabs(e1.y)}, {std::fabs(e2.x), std::fabs(e2.y)});
    return pieces(three_quarters_reciprocal * std::sqrt(m.x * m.x + m.y * m.y), a, b);
}

void Flattener::merge_subpath(Point2f lo, Point2f hi) {
    subpath_min_ = min2(subpath_min_, lo);
    subpath_max_ = max2(subpath_max_, hi);
}

void Flattener::moveto(GX::Point p) {
    closepath();
    start_ = current_ = to_float(p);
    cropped_ = false;
    consumer_.begin_subpath();
}

void Flattener::closepath() {
    // The closing line comes first because it can widen the box tested next. A subpath without
    // segments still has its inverted box, which counts as outside.
    if (start_ != current_) line(start_);
    bool culled = false;
    if (outside(subpath_min_, subpath_max_)) culled = consumer_.cull_subpath();
    if (!culled) {
        bounds_min_ = min2(bounds_min_, subpath_min_);
        bounds_max_ = max2(bounds_max_, subpath_max_);
    }
    subpath_min_ = {INFINITY, INFINITY};
    subpath_max_ = {-INFINITY, -INFINITY};
    // Keeps push_cropped from popping a line that belongs to the subpath just ended.
    cropped_ = false;
    consumer_.begin_subpath();
}

void Flattener::lineto(GX::Point p) { line(to_float(p)); }

void Flattener::line(Point2f p) {
    const Point2f a = current_;
    current_ = p;
    if (a == p) return;
    const Point2f lo = min2(a, p), hi = max2(a, p);
    merge_subpath(lo, hi);
    if (outside(lo, hi)) {
        push_cropped(a, p);
        return;
    }
    consumer_.push_back(a, p);
    cropped_ = false;
}

// The merged line must itself miss the clip. With a clip of 0 to 10 on both axes, (20, 5) to (20,
// 20) to (5, 20) stays two lines, since a direct line's box would overlap the clip.
void Flattener::push_cropped(Point2f a, Point2f b) {
    // Consecutive lines outside the clip merge into one: only their winding matters.
    if (cropped_ && outside(min2(cropped_start_, b), max2(cropped_start_, b)) && consumer_.pop_back())
        a = cropped_start_;
    consumer_.push_back(a, b);
    cropped_ = true;
    cropped_start_ = a;
}

void Flattener::quadto(GX::Point control, GX::Point point) {
    const Point2f a = current_, c = to_float(control), p = to_float(point);
    current_ = p;
    Point2f lo = min2(min2(a, c), p), hi = max2(max2(a, c), p);
    if (outside(lo, hi)) {
        merge_subpath(lo, hi);
        push_cropped(a, p);
        return;
    }
    lo = min2(a, p);
    hi = max2(a, p);
    if (!inside_box(c, lo, hi)) std::tie(lo, hi) = quadratic_bounds_slow(a, c, p);
    merge_subpath(lo, hi);
    const uint32_t n = quadratic_pieces(a, c, p, scale_.y);
    // Nothing was pushed, so cropped_ must go on describing the last segment the consumer holds.
    if (n == 0) return;
    consumer_.push_back(a, c, p, n);
    cropped_ = false;
}

void Flattener::cubeto(GX::Point control1, GX::Point control2, GX::Point point) {
    const Point2f a = current_, c1 = to_float(control1), c2 = to_float(control2), p = to_float(point);
    current_ = p;
    Point2f lo = min2(min2(a, c1), min2(c2, p)), hi = max2(max2(a, c1), max2(c2, p));
    if (outside(lo, hi)) {
        merge_subpath(lo, hi);
        push_cropped(a, p);
        return;
    }
    lo = min2(a, p);
    hi = max2(a, p);
    if (!(inside_box(c1, lo, hi) && inside_box(c2, lo, hi))) std::tie(lo, hi) = cubic_bounds_slow(a, c1, c2, p);
    merge_subpath(lo, hi);
    // The control points' box reached the clip but the curve's own box may not; then a plain line
    // is enough here too.
    if (outside(lo, hi)) {
        push_cropped(a, p);
        return;
    }
    const uint32_t n = cubic_pieces(a, c1, c2, p, scale_.x);
    if (n == 0) return;
    consumer_.push_back(a, c1, c2, p, n);
    cropped_ = false;
}

} // namespace QX::Path
