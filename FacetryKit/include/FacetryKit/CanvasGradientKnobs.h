#pragma once

// The gradient of the one selected layer, as the canvas edits it with two knobs:
// the fill it shows (an automatic gradient as the linear gradient it is drawn
// as), the subject the knobs sit on in view points, and bindings to the two ends
// that write the layer's fill for the canvas's slot through its undoable setter.
// Editing an end of an automatic gradient stores the linear gradient it stood for.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CanvasGestures.h>

#include <DKInterface/Binding.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/SpecializationSlot.h>

#include <memory>
#include <optional>

namespace facetry {

struct FACETRY_KIT_EXPORT CanvasGradientSubject {
    std::shared_ptr<IconComposition::Layer> layer;
    // The layer's visual frame in view points.
    GXRect subjectFrame;
    // A linear gradient.
    IconFill shownFill;
};

// The subject when the selection is exactly one layer with a visual frame whose
// fill for the slot is a gradient; none otherwise.
FACETRY_KIT_EXPORT std::optional<CanvasGradientSubject> canvasGradientSubject(
    const CanvasMemberSet& selection, const GeometryResolutionContext& geometryContext,
    const GXAffineTransform& canvasTransform);

// The start (or stop) of the layer's gradient for the slot, as a unit point of the subject.
FACETRY_KIT_EXPORT dk::Binding<GXPoint> gradientEndBinding(const std::shared_ptr<IconComposition::Layer>& layer,
                                                           const SpecializationSlot& slot, bool start);

// The colour of the start (primary) or stop (secondary) end, likewise.
FACETRY_KIT_EXPORT dk::Binding<IconColor> gradientColorBinding(const std::shared_ptr<IconComposition::Layer>& layer,
                                                               const SpecializationSlot& slot, bool start);

} // namespace facetry
