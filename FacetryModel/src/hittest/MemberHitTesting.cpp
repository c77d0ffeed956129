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
    if (!owner || !owner->iconComposition()) return false;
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
    const GXPoint assetPoint = toAsset->apply(logicalPoint);
    return mask->isCovered(assetPoint.x, assetPoint.y);
}

bool IconComposition::Group::hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const {
    for (const auto& layer : layers_) {
        if (layer->hitTest(logicalPoint, geometryContext)) return true;
    }
    return false;
}

} // namespace facetry
