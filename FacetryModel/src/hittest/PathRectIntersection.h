#pragma once

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

namespace facetry {

// Whether the area the path encloses (non-zero winding) and the rectangle share
// any point; curves are followed as fine polylines.
bool pathIntersectsRect(const GXPath& path, const GXRect& rect);

} // namespace facetry
