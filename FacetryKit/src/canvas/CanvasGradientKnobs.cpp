#include <FacetryKit/CanvasGradientKnobs.h>

#include <FacetryKit/AssetView.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

IconFill automaticGradientResolved(const IconFill& fill) {
    return fill.kind == IconFill::Kind::automaticGradient ? contrastingOverlay(fill.primaryColor) : fill;
}

std::optional<CanvasGradientSubject> canvasGradientSubject(const CanvasMemberSet& selection,
                                                           const GeometryResolutionContext& geometryContext,
                                                           const GXAffineTransform& canvasTransform) {
    if (selection.size() != 1) return std::nullopt;
    const auto layer = selection.begin()->layer();
    if (!layer) return std::nullopt;
    const auto frame = layer->visualFrame(geometryContext);
    if (!frame) return std::nullopt;
    const IconFill shown = automaticGradientResolved(layer->fill().effectiveValue(geometryContext.slot));
    if (shown.kind != IconFill::Kind::linearGradient) return std::nullopt;
    return CanvasGradientSubject{layer, canvasTransform.apply(*frame), shown};
}

dk::Binding<GXPoint> gradientEndBinding(const std::shared_ptr<IconComposition::Layer>& layer,
                                        const SpecializationSlot& slot, bool start) {
    return dk::Binding<GXPoint>(
        [layer, slot, start] {
            const IconFill shown = automaticGradientResolved(layer->fill().effectiveValue(slot));
            return start ? shown.orientation.start : shown.orientation.stop;
        },
        [layer, slot, start](GXPoint point) {
            layer->modifyFill([&](SpecializableProperty<IconFill>& fill) {
                IconFill shown = automaticGradientResolved(fill.effectiveValue(slot));
                (start ? shown.orientation.start : shown.orientation.stop) = point;
                fill.setEffectiveValue(shown, slot);
            });
        });
}

} // namespace facetry
