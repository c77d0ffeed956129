#pragma once

// Where the pointer is among the panes that show the selection (the layer list,
// the canvas, the inspector) and whether a canvas drag is under way: window
// state that those panes share, each writing it as the pointer enters and leaves
// it. The canvas shows its highlights only while the pointer is over the list or
// the canvas and nothing is being dragged.

#include <FacetryKit/FacetryKitExport.h>

#include <DKInterface/Binding.h>

#include <optional>

namespace facetry {

struct FACETRY_KIT_EXPORT CanvasSelectionPresentationState {
    enum class MouseLocation { list, canvas, inspector };

    std::optional<MouseLocation> mouseLocation;
    // A canvas move past the click threshold, or a gradient knob, is being dragged.
    bool draggingInCanvas = false;

    bool showsHighlights() const {
        return (mouseLocation == MouseLocation::list || mouseLocation == MouseLocation::canvas) && !draggingInCanvas;
    }
    bool operator==(const CanvasSelectionPresentationState&) const = default;
};

// A pane's hover: entering writes its value; leaving clears the target only when
// it still holds this pane's value, so a neighbour entered before this exit
// arrived keeps its own.
template <typename Value>
void trackHover(bool isHovering, const dk::Binding<std::optional<Value>>& target, const Value& value) {
    if (isHovering) {
        target.setValue(value);
    } else if (target.value() == value) {
        target.setValue(std::nullopt);
    }
}

} // namespace facetry
