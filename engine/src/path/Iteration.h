#pragma once

// Small sinks shared by the path machinery: feeding a platform path into a consumer,
// the signed area of a control polygon, replaying subpaths backwards, and the exact
// bounding box of a path (control points excluded).

#include "base/Vector.h"
#include "geometry/Curves.h"
#include "geometry/Geometry.h"
#include "path/Consumer.h"

#include <GXGraphics/GXPath.h>
#include <Vantrel/QXPath.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace QX::Path {

struct Iterator {
    Consumer* consumer;
    const AffineTransform* transform; // null: points pass unchanged
    // Walks the path (no endpath); an identity transform counts as none.
    static void walk(const GXPath& path, Consumer& consumer, const AffineTransform* transform);
};

class Orientation final : public Consumer {
public:
    double area = 0;
    GX::Point start, current;

    void endpath() override { closepath(); }
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;
};

class Reverser final : public Consumer {
public:
    explicit Reverser(Consumer& next) : next_(next) {}

    void endpath() override;
    void closepath() override { flush(true); }
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

private:
    void begin();
    void flush(bool closed);

    Consumer& next_;
    vector<uint8_t, 128> kinds_;
    vector<GX::Point, 256> points_;
};

class BoundingRect final : public Consumer {
public:
    Point2f min{INFINITY, INFINITY};
    Point2f max{-INFINITY, -INFINITY};
    Point2f current;

    void endpath() override {}
    void closepath() override {}
    // Inline: the walks of long paths call it for every point.
    void moveto(GX::Point p) override { moveto_floats(to_float(p)); }
    void moveto_floats(Point2f p) {
        current = p;
        merge(p, p);
    }
    void lineto(GX::Point p) override { moveto(p); }
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        cubeto_floats(to_float(c1), to_float(c2), to_float(p));
    }
    // The same with the points already as floats (as stored paths hold them). Inline: most
    // curves of a long path lie well inside the box so far and need no more.
    void cubeto_floats(Point2f a, Point2f b, Point2f p) {
        const float xs[4] = {current.x, a.x, b.x, p.x}, ys[4] = {current.y, a.y, b.y, p.y};
        const bool x_inside = well_inside(xs, min.x, max.x), y_inside = well_inside(ys, min.y, max.y);
        if (x_inside && y_inside) {
            current = p;
        } else {
            widen_by_cubic(xs, ys, x_inside, y_inside);
        }
    }

    // The box in path coordinates: null when nothing arrived (or no finite point).
    GXRect rect() const;

    // Minimum and maximum that ignore a NaN operand when the other is a number. Ordered
    // operands, nearly always the case, are settled inline; the library settles the rest
    // (NaNs, and which zero of two equal ones).
    static float min_of(float a, float b) { return a < b ? a : b < a ? b : std::fmin(a, b); }
    static float max_of(float a, float b) { return a > b ? a : b > a ? b : std::fmax(a, b); }

    static Point2f to_float(GX::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

    // Whether the four coordinates lie inside [lo, hi] by more than a cubic's value at any
    // parameter can be off by rounding: each value is a sum of four products of a
    // coordinate and weights summing to one, so its error stays a few dozen float epsilons
    // of the largest coordinate, far below this margin. Not finite: never. The curve lies
    // in the hull of its points, so on an axis where all four are well inside the box,
    // neither its ends nor its extrema (even as rounded) can widen it.
    static bool well_inside(const float (&v)[4], float lo, float hi) {
        const float largest =
            std::max(std::max(std::fabs(v[0]), std::fabs(v[1])), std::max(std::fabs(v[2]), std::fabs(v[3])));
        const float margin = largest * 0x1p-16f;
        const float low = lo + margin, high = hi - margin;
        bool inside = true;
        for (const float x : v) inside &= x >= low && x <= high;
        // A zero margin (all four zero) leaves which zero bounds the box to the merge.
        return inside && margin > 0 && std::isfinite(margin);
    }

private:
    // Merges the cubic with these coordinates (current point first), solving its extrema
    // on the axes where its points are not all well inside the box.
    void widen_by_cubic(const float (&xs)[4], const float (&ys)[4], bool x_inside, bool y_inside);

    void merge(Point2f lo, Point2f hi) {
        min = {min_of(min.x, lo.x), min_of(min.y, lo.y)};
        max = {max_of(max.x, hi.x), max_of(max.y, hi.y)};
    }
};

std::pair<Point2f, Point2f> quadratic_bounds_slow(Point2f p0, Point2f p1, Point2f p2);
std::pair<Point2f, Point2f> cubic_bounds_slow(Point2f p0, Point2f p1, Point2f p2, Point2f p3);

// Replays the path so that its control-polygon area is not negative in the output space.
void normalized_map(const GXPath& path, Consumer& consumer, const AffineTransform* transform);
void reverse_map(const GXPath& path, Consumer& consumer, const AffineTransform* transform);

} // namespace QX::Path
