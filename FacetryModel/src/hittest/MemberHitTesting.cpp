/*
 * Decides whether a point or a rectangle in logical coordinates hits an icon, a group or a layer.
 * The icon is tested against the platform's outline, while a layer maps the input into its asset's
 * space and tests the asset's pixels there. A group has no shape of its own: a point hits it
 * through its layers. Anything a layer can't resolve on the way counts as no hit.
 */
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

// The whole icon is hit anywhere inside the platform's icon outline.
bool IconComposition::hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const {
    return geometryContext.platform.chicletBoundingPath().containsPoint(logicalPoint, GXPathFillRule::winding);
}

// Layers are hit on the covered pixels of their asset's hit mask.
bool IconComposition::Layer::hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const {
    auto owner = group();
    // A layer with no group, or whose group belongs to no composition, can't be hit.
    if (!owner || !owner->iconComposition()) return false;
    // Pixels that extend past the icon outline don't count, so the outline is tested before the
    // asset is looked up.
    if (!geometryContext.platform.chicletBoundingPath().containsPoint(logicalPoint, GXPathFillRule::winding)) {
        return false;
    }
    if (isHiddenOrHasHiddenGroup(geometryContext.slot)) return false;
    const auto toAsset = transformFromLogicalToAssetSpace(geometryContext);
    if (!toAsset) return false;
    const auto named = namedAsset(geometryContext.slot);
    if (!named) return false;
    const auto mask = named->assetFile.hitMask(assetResolutionContext(geometryContext));
    if (!mask) return false;
    // The mask is indexed in asset pixels, so the point must be transformed first. A point that
    // lands beside the asset is simply uncovered.
    const GXPoint assetPoint = toAsset->apply(logicalPoint);
    return mask->isCovered(assetPoint.x, assetPoint.y);
}

bool IconComposition::Group::hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const {
    // One hit layer is enough, so the order of the layers doesn't affect the result. A group
    // without layers is never hit.
    for (const auto& layer : layers_) {
        if (layer->hitTest(logicalPoint, geometryContext)) return true;
    }
    return false;
}

} // namespace facetry

#include <FacetryModel/MemberHitTesting.h>

#include "PathRectIntersection.h"

namespace facetry {

bool hitTest(const IconComposition& composition, const GXRect& logicalRect,
             const GeometryResolutionContext& geometryContext) {
    (void)composition;
    return pathIntersectsRect(geometryContext.platform.chicletBoundingPath(), logicalRect);
}

// No rectangle hits a group, even where a point would hit it through one of its layers.
bool hitTest(const IconComposition::Group&, const GXRect&, const GeometryResolutionContext&) { return false; }

// Follows the same steps as the point test, but without the tests for an owner and for the icon
// outline, so pixels outside that outline can count here.
bool hitTest(const IconComposition::Layer& layer, const GXRect& logicalRect,
             const GeometryResolutionContext& geometryContext) {
    if (layer.isHiddenOrHasHiddenGroup(geometryContext.slot)) return false;
    const auto toAsset = layer.transformFromLogicalToAssetSpace(geometryContext);
    if (!toAsset) return false;
    const auto named = layer.namedAsset(geometryContext.slot);
    if (!named) return false;
    const auto intersector = named->assetFile.rectangleIntersector(layer.assetResolutionContext(geometryContext));
    if (!intersector) return false;
    return intersector->anyPixelsIntersect(toAsset->apply(logicalRect));
}

} // namespace facetry
