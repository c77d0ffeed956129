#pragma once

// Rubber-band hit tests of the composition, groups and layers: a rectangle in
// the logical canvas space against what each member covers. (The point tests are
// the members' own hitTest.)

#include <FacetryModel/FacetryModelExport.h>

#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry {

// The platform's icon outline meets the rectangle.
FACETRY_MODEL_EXPORT bool hitTest(const IconComposition& composition, const GXRect& logicalRect,
                                  const GeometryResolutionContext& geometryContext);
// Always false: a rubber band selects layers, never whole groups.
FACETRY_MODEL_EXPORT bool hitTest(const IconComposition::Group& group, const GXRect& logicalRect,
                                  const GeometryResolutionContext& geometryContext);
// The rectangle overlaps covered pixels of the layer's asset; neither the icon
// outline nor the layer's membership in a group is consulted.
FACETRY_MODEL_EXPORT bool hitTest(const IconComposition::Layer& layer, const GXRect& logicalRect,
                                  const GeometryResolutionContext& geometryContext);

} // namespace facetry
