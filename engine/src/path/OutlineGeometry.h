#pragma once

// What the stroker, the offsetter and their curve fitting share: when a segment is too
// short to give a direction, and the one cubic arc that rounds a corner.

#include "path/Intersection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GX {

// The elements of a stroke's recorded right side, numbered as the platform's path
// elements: a line to its point, or one of the three points of a cubic.
enum class OppositeKind : uint32_t { line = 1, curve = 3 };

// A segment (or a leg of a curve's control polygon) whose squared length is at most this
// is degenerate: rounding would decide its direction.
inline constexpr double degenerate_squared_length = 1e-8;

// The handle of the cubic that draws a quarter of a circle: 4/3 (sqrt 2 - 1).
inline constexpr double quarter_circle_handle = 0.5522847498307935;

// Offsets at a corner closer than this (squared) need no miter or arc between them: it
// would not show.
inline constexpr double corner_squared_gap = 0.05;

// The accuracy of curve offsets (and the gap below which a bevel is left out): a tenth of
// the flatness when one is given, but at least a thousandth, else a tenth.
inline double offset_tolerance(double flatness) { return flatness > 0 ? std::max(flatness * 0.1, 0.001) : 0.1; }

// Directions this close to opposite (|u_old + u_new| below it) turn back on themselves:
// the corner arc is a half circle.
inline constexpr double reversal_length = 0.001;

// The handle length k, in multiples of the radius, of the one cubic arc that turns from the
// unit direction u_old to u_new: |k| is 4/3 tan(turn / 4), positive on right turns and
// negative on left turns. Of the two equal forms, the one dividing by the larger component
// of u_old - u_new is used.
inline double round_join_handle(Vector u_old, Vector u_new) {
    const Vector s = u_old + u_new;
    if (s.length() < reversal_length) return -4.0 / 3;
    if (std::fabs(u_old.y - u_new.y) > std::fabs(u_old.x - u_new.x)) {
        return (8 / (3 * s.length()) - 4.0 / 3) * s.x / (u_old.y - u_new.y);
    }
    return (4.0 / 3 - 8 / (3 * s.length())) * s.y / (u_old.x - u_new.x);
}

} // namespace GX
