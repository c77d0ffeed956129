#pragma once

// What every coverage's interpolation reads of the display-list interpolator: the step's
// fraction, an optional transform, and the operation's glyph range and flags.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX::Coverage {

struct MixOp {
    uint32_t count = 0;   // glyphs compared
    uint32_t start_a = 0; // first glyph of each run
    uint32_t start_b = 0;
    uint32_t flags = 0;

    // Glyph runs quantise while mixing when asked to and neither of the bits that keep
    // them from it is set.
    enum Flag : uint32_t {
        flag_quantize = 1u << 1,
        flags_against_quantize = (1u << 0) | (1u << 3),
    };
};

struct MixState {
    MixOp op;
    float t = 0;
    const AffineTransform* transform = nullptr;
};

// Outsets the finite lanes of a rectangle (sizes below the largest float) by dx and dy.
inline void outset_finite(Rect& rect, float dx, float dy) {
    if (rect.size.x < FLT_MAX) {
        rect.origin.x -= dx;
        rect.size.x += 2 * dx;
    }
    if (rect.size.y < FLT_MAX) {
        rect.origin.y -= dy;
        rect.size.y += 2 * dy;
    }
}
inline void outset_finite(Rect& rect, float d) { outset_finite(rect, d, d); }

} // namespace QX::Coverage
