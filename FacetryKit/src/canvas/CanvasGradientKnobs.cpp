/*
 * Finds the one selected layer whose linear gradient can show knobs, and provides bindings for the
 * gradient's ends and colours. Reads and writes both go through the resolved form of the fill, so
 * an automatic gradient appears with concrete values, and the first write to a part stores those
 * values for the slot.
 */
#include <FacetryKit/CanvasGradientKnobs.h>

#include <FacetryKit/AssetView.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

std::optional<CanvasGradientSubject> canvasGradientSubject(const CanvasMemberSet& selection,
                                                           const GeometryResolutionContext& geometryContext,
                                                           const GXAffineTransform& canvasTransform) {
    // Knobs need exactly one selected member, which must be a layer with a visual frame; the frame
    // is returned in view space.
    if (selection.size() != 1) return std::nullopt;
    const auto layer = selection.begin()->layer();
    if (!layer) return std::nullopt;
    const auto frame = layer->visualFrame(geometryContext);
    if (!frame) return std::nullopt;
    const IconFill shown = automaticGradientResolved(layer->fill().effectiveValue(geometryContext.slot));
    if (shown.kind != IconFill::Kind::linearGradient) return std::nullopt;
    return CanvasGradientSubject{layer, canvasTransform.apply(*frame), shown};
}

namespace {

// A binding to one part of the shown fill; a write stores the whole shown fill.
template <typename Part>
dk::Binding<Part> shownFillBinding(const std::shared_ptr<IconComposition::Layer>& layer, const SpecializationSlot& slot,
                                   Part& (*part)(IconFill&)) {
    return dk::Binding<Part>(
        [layer, slot, part] {
            IconFill shown = automaticGradientResolved(layer->fill().effectiveValue(slot));
            return part(shown);
        },
        [layer, slot, part](Part value) {
            // The fill is read again at the time of the write, so changes made since the binding
            // was created, such as to the other end, are kept. Only the chosen part is replaced.
            layer->modifyFill([&](SpecializableProperty<IconFill>& fill) {
                IconFill shown = automaticGradientResolved(fill.effectiveValue(slot));
                part(shown) = std::move(value);
                fill.setEffectiveValue(shown, slot);
            });
        });
}

} // namespace

dk::Binding<GXPoint> gradientEndBinding(const std::shared_ptr<IconComposition::Layer>& layer,
                                        const SpecializationSlot& slot, bool start) {
    // The plus sign turns each lambda into a plain function pointer, giving both branches the same
    // type.
    return shownFillBinding<GXPoint>(
        layer, slot,
        start ? +[](IconFill& fill) -> GXPoint& { return fill.orientation.start; }
              : +[](IconFill& fill) -> GXPoint& { return fill.orientation.stop; });
}

dk::Binding<IconColor> gradientColorBinding(const std::shared_ptr<IconComposition::Layer>& layer,
                                            const SpecializationSlot& slot, bool start) {
    return shownFillBinding<IconColor>(
        layer, slot,
        start ? +[](IconFill& fill) -> IconColor& { return fill.primaryColor; }
              : +[](IconFill& fill) -> IconColor& { return fill.secondaryColor; });
}

} // namespace facetry
