#pragma once

// The sample icon's shapes in its 1024-point canvas, for tests that record or draw it.

#include <GXGraphics/GXPath.h>

namespace qxtest {

// The near or far hill.
inline GXPath sample_hill(double base, double dip, double rise, double tail) {
    GXMutablePath path;
    path.moveTo({0, base});
    path.curveTo({180, dip}, {360, dip}, {540, rise});
    path.curveTo({700, rise + 90}, {860, dip + 40}, {1024, tail});
    path.lineTo({1024, 1024});
    path.lineTo({0, 1024});
    path.closeSubpath();
    return path.copy();
}

// The lens: a ring made of two circles, filled even-odd.
inline GXPath sample_lens_ring() {
    GXMutablePath path;
    path.addEllipseInRect({{20, 20}, {480, 480}});
    path.addEllipseInRect({{130, 130}, {260, 260}});
    return path.copy();
}

} // namespace qxtest
