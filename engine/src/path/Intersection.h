#pragma once

// Where two lines (a point and a direction each) meet; none when they are too close to
// parallel (the threshold applies to the directions as given, not normalised).

#include "geometry/Curves.h"

#include <cmath>
#include <optional>

namespace GX {

struct Line {
    Point point;
    Vector direction;
};

// Directions whose cross product is below this are too close to parallel: their meeting
// point would lie far off and move with every rounding.
inline constexpr double parallel_cross_product = 1e-4;

inline std::optional<Point> intersection(const Line& l1, const Line& l2) {
    const Vector d1 = l1.direction, d2 = l2.direction;
    const double den = d1.y * d2.x - d1.x * d2.y;
    if (std::fabs(den) < parallel_cross_product) return std::nullopt;
    const Vector w = l2.point - l1.point;
    const double s = (w.y * d2.x - w.x * d2.y) / den;
    return l1.point + d1 * s;
}

inline Point operator-(Point p, Vector v) { return {p.x - v.x, p.y - v.y}; }
inline Vector operator-(Vector v) { return {-v.x, -v.y}; }

inline double dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vector a, Vector b) { return a.x * b.y - a.y * b.x; }
inline Vector normalized(Vector v) {
    const double l = v.length();
    return l == 0 ? v : v * (1 / l);
}

} // namespace GX
