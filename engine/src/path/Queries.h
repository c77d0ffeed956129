#pragma once

// Geometric questions asked of a path and the interpolation of two paths of the same
// structure.

#include "geometry/Geometry.h"

#include <Vantrel/QXPath.h>

namespace QX::Path {

class Storage;

GXRect elements_bounding_rect(const Storage& storage);
// A new platform path of the storage's elements (the caller owns it).
const GXPath* elements_gxpath(const Storage& storage);
// The path as a platform path (the cached one when the path keeps one).
GXPath platform_copy(QXPath path);
// Bit i set when point i (of the first 64, mapped by the transform) is inside the path.
uint64_t contains_points(QXPath path, size_t count, const GXPoint* points, bool even_odd,
                         const GXAffineTransform* transform);
// The path's arc length under the transform, curves flattened to the tolerance.
double length(QXPath path, const GXAffineTransform* transform, double tolerance);

} // namespace QX::Path

// Engine-internal path queries.
GXRect QXPathBoundingRect(QXPath path, const GXAffineTransform* transform);
uint8_t QXPathCanMix(QXPath a, QXPath b);
QXPath QXPathMix(QXPath a, QXPath b, float t, const GXAffineTransform* Ta, const GXAffineTransform* Tb,
                 const GXAffineTransform* Tout);
