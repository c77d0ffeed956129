#pragma once

// The engine's geometry values and the platform's, one into the other.

#include "geometry/Geometry.h"

#include <GXGraphics/GXGeometry.h>

namespace QX {

inline GXAffineTransform to_gx(const AffineTransform& t) { return GXAffineTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
inline AffineTransform from_gx(const GXAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
inline GXRect to_gx(const Rect& r) { return GXRect(r.origin.x, r.origin.y, r.size.x, r.size.y); }
inline Rect from_gx(const GXRect& r) {
    return Rect(static_cast<float>(r.origin.x), static_cast<float>(r.origin.y), static_cast<float>(r.size.width),
                static_cast<float>(r.size.height));
}

} // namespace QX
