#pragma once

// Conservative bounds of a stroke whose width may vary along it: every vertex is covered
// by a cap or a join of its half width, and every curve by its exact box grown by the
// larger half width of its ends, without flattening.

#include "path/Consumer.h"
#include "stroke/StrokeGeometry.h"

namespace QX::Stroke {

class LineBounds {
public:
    LineBounds(LineCap cap, LineJoin join, float miter_limit_sq)
        : cap_(cap), join_(join), miter_limit_sq_(miter_limit_sq) {}

    void moveto(Point2f p, float w);
    void lineto(Point2f p, float w);
    void quadto(Point2f c, Point2f p, float w);
    void cubeto(Point2f c1, Point2f c2, Point2f p, float w);
    void closepath();
    void endpath();

    Point2f min() const { return min_; }
    Point2f max() const { return max_; }
    float max_half_width() const { return max_half_width_; }
    Rect rect() const { return Rect::from_bounds(min_, max_); }

private:
    void add_point(Point2f p, Point2f r);
    void merge(Point2f p);
    void add_cap(Point2f p, float w, Point2f direction, bool is_end);
    void add_join(Point2f p, float w, Point2f incoming, Point2f outgoing);
    void finish_subpath();

    LineCap cap_;
    LineJoin join_;
    float miter_limit_sq_;
    Point2f min_{INFINITY, INFINITY}, max_{-INFINITY, -INFINITY};
    Point2f position_, start_position_;
    Point2f first_direction_, last_direction_;
    float half_width_ = 0, start_half_width_ = 0;
    bool at_start_ = true;
    float max_half_width_ = 0;
};

// A path consumer of attributed points whose half width a function F gives.
template <typename T, typename F>
class Bounds final : public PathConsumer<T> {
public:
    Bounds(LineCap cap, LineJoin join, float miter_limit_sq, F width)
        : bounds(cap, join, miter_limit_sq), width_(width) {}
    void endpath() override { bounds.endpath(); }
    void closepath() override { bounds.closepath(); }
    void moveto(Point2f p, const T& a) override { bounds.moveto(p, width_(a)); }
    void lineto(Point2f p, const T& a) override { bounds.lineto(p, width_(a)); }
    void quadto(Point2f c, Point2f p, const T& a) override { bounds.quadto(c, p, width_(a)); }
    void cubeto(Point2f c1, Point2f c2, Point2f p, const T& a) override { bounds.cubeto(c1, c2, p, width_(a)); }

    LineBounds bounds;

private:
    F width_;
};

// Bounds of a path stroked with one width (points narrowed to floats).
class FixedWidthLineBounds final : public Path::Consumer {
public:
    FixedWidthLineBounds(float half_width, LineCap cap, LineJoin join, float miter_limit_sq)
        : bounds(cap, join, miter_limit_sq), half_width_(half_width) {}
    void endpath() override { bounds.endpath(); }
    void closepath() override { bounds.closepath(); }
    void moveto(GX::Point p) override { bounds.moveto(f(p), half_width_); }
    void lineto(GX::Point p) override { bounds.lineto(f(p), half_width_); }
    void quadto(GX::Point c, GX::Point p) override { bounds.quadto(f(c), f(p), half_width_); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { bounds.cubeto(f(c1), f(c2), f(p), half_width_); }

    LineBounds bounds;

private:
    static Point2f f(GX::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
    float half_width_;
};

} // namespace QX::Stroke
