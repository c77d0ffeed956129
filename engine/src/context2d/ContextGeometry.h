#pragma once

// Small geometry shared by the 2-D context and its delegates.

#include "geometry/Geometry.h"
#include "geometry/PlatformGeometry.h"

#include <GXGraphics/GXGeometry.h>

#include <cfloat>
#include <cmath>

namespace QX {

// The transform that maps the unit square of an image onto rect, its first row on top.
inline GXAffineTransform image_unit_transform(const GXRect& r) {
    return {r.size.width, 0, 0, -r.size.height, r.origin.x, r.origin.y + r.size.height};
}

// Bitmaps the recorder makes to rasterise what display lists cannot express are held to
// this many pixels: outside drawing must not be able to ask for gigabytes.
constexpr double max_bitmap_pixels = 16.0 * 1024 * 1024;
inline bool fits_bitmap_budget(const GXRect& pixels) {
    return pixels.size.width >= 1 && pixels.size.height >= 1 &&
           pixels.size.width * pixels.size.height <= max_bitmap_pixels;
}

// The engine's scale of a platform transform, as every scale-dependent choice uses it.
inline float engine_scale(const GXAffineTransform& m) {
    return AffineTransform{m.a, m.b, m.c, m.d, m.tx, m.ty}.scale();
}

inline bool same_transform(const GXAffineTransform& a, const GXAffineTransform& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

} // namespace QX
