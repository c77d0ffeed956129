#pragma once

// Single-precision point arithmetic shared by the code that works in floats from the
// flattener on: sums, differences, scaling, boxes.

#include "geometry/Curves.h"
#include "geometry/Geometry.h"

#include <algorithm>

namespace QX {

inline Point2f operator+(Point2f a, Point2f b) { return {a.x + b.x, a.y + b.y}; }
inline Point2f operator-(Point2f a, Point2f b) { return {a.x - b.x, a.y - b.y}; }
inline Point2f operator*(Point2f a, float s) { return {a.x * s, a.y * s}; }
inline Point2f to_float(GX::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
inline float squared_length(Point2f v) { return v.x * v.x + v.y * v.y; }
inline Point2f min2(Point2f a, Point2f b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
inline Point2f max2(Point2f a, Point2f b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
inline bool inside_box(Point2f p, Point2f lo, Point2f hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y;
}

} // namespace QX
