#pragma once

// A primitive of a kind, by its origin and size, with one radius for every corner and a
// line width: how the primitive tests write their shapes.

#include "coverage/Primitive.h"

#include <algorithm>
#include <cstdint>

namespace qxtest {

inline QX::Coverage::Primitive make_primitive(uint8_t kind, float x, float y, float w, float h, float radius = 0,
                                              float line_width = 0) {
    QX::Coverage::Primitive p;
    p.kind = kind;
    p.origin = {x, y};
    p.size = {w, h};
    std::fill(p.radii, p.radii + 4, radius);
    p.line_width = line_width;
    return p;
}

} // namespace qxtest
