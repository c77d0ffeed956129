#pragma once

// The engine's geometry values and the platform's, one into the other.

#include "geometry/Geometry.h"

#include <GXGraphics/GXGeometry.h>

#include <cfloat>

namespace QX {

// The engine's infinite rectangle in platform terms: what a drawing state reports for no
// clip, and what a context without clips is bounded by.
inline GXRect infinite_gx_rect() { return GXRect(-FLT_MAX / 2, -FLT_MAX / 2, FLT_MAX, FLT_MAX); }
inline bool is_infinite(const GXRect& r) { return r.size.width >= FLT_MAX || r.size.height >= FLT_MAX; }

inline GXAffineTransform to_gx(const AffineTransform& t) { return GXAffineTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
inline AffineTransform from_gx(const GXAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
inline GXRect to_gx(const Rect& r) { return GXRect(r.origin.x, r.origin.y, r.size.x, r.size.y); }
inline Rect from_gx(const GXRect& r) {
    return Rect(static_cast<float>(r.origin.x), static_cast<float>(r.origin.y), static_cast<float>(r.size.width),
                static_cast<float>(r.size.height));
}

} // namespace QX
