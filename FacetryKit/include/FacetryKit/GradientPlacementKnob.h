#pragma once

// One end of a gradient shown as a knob over the filled subject: dragging it moves
// that end, snapping to the subject's edges and centre lines within 8 points
// (Command turns snapping off, Shift locks the axis), and shows the lines it sits
// on. Locations are unit points relative to the subject frame ((0, 0) its top-left
// corner, (1, 1) its bottom-right) and may lie outside it; the frame and the
// pointer are in the overlay's points, so snapping does not scale with zoom.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/LayoutGuide.h>
#include <FacetryKit/Scrubbing.h>

#include <DKInterface/Binding.h>

#include <vector>

namespace facetry {

class FACETRY_KIT_EXPORT GradientPlacementKnob {
public:
    static constexpr double snapDistance = 8.0;
    static constexpr double diameter = 16;
    static constexpr double borderWidth = 2;

    GradientPlacementKnob(GXRect subjectFrame, dk::Binding<GXPoint> location, dk::Binding<bool> isDragging);

    // The first of the frame's lines (edge, centre, edge) within reach on each
    // axis, not the nearest; unchanged where none is.
    static GXPoint snappedLocation(GXPoint point, const GXRect& subjectFrame);
    // A guide across the subject for each axis on which the point lies exactly on a line.
    static std::vector<LayoutGuide> guides(GXPoint point, const GXRect& subjectFrame);

    // `start` is the press point, `location` the pointer now, in overlay points.
    void dragChanged(GXPoint start, GXPoint location);
    void dragEnded();
    void modifierKeysChanged(CanvasModifierFlags keys);

    void setSubjectFrame(const GXRect& frame) { subjectFrame_ = frame; }
    // Where the knob's centre is drawn, in overlay points.
    GXPoint centre() const;
    const std::vector<LayoutGuide>& currentGuides() const { return guides_; }
    const DragDirection& dragDirection() const { return dragDirection_; }

private:
    GXRect subjectFrame_;
    dk::Binding<GXPoint> location_;
    dk::Binding<bool> isDragging_;
    DragDirection dragDirection_ = DragDirection::horizontal(0);
    CanvasModifierFlags activeModifierFlags_;
    std::vector<LayoutGuide> guides_;
};

} // namespace facetry
