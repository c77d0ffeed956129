#pragma once

// What the canvas's overlay draws for each member, without widgets: which
// highlight a member gets from the selection and the member under the pointer,
// and how far outside its outline the ring starts and how thick it is at a zoom.
// Rings are measured in view points, so they keep their width at every zoom and
// thin only as the view zooms out.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CanvasGestures.h>

#include <FacetryModel/HighlightStyle.h>
#include <FacetryModel/Platform.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <optional>

namespace facetry {

// A selected group shows no ring of its own but marks its layers; a hovered group
// marks its layers as hovered.
FACETRY_KIT_EXPORT std::optional<HighlightStyle> canvasHighlightStyle(
    const SelectableIconMember& member, const CanvasMemberSet& selection,
    const std::optional<SelectableIconMember>& hoveredMember);

struct FACETRY_KIT_EXPORT HighlightRing {
    // From the outline to the ring, and the ring's own width, in view points.
    double clearance = 0;
    double thickness = 0;
    bool operator==(const HighlightRing&) const = default;
};

// `previewRatio` is the preview's width over the extended canvas's.
FACETRY_KIT_EXPORT HighlightRing highlightRing(HighlightStyle style, double zoomLevel, double previewRatio);

// The rubber band as drawn: the band's edges moved out to whole points, grown by
// half a point on every side, so its one-point outline falls on pixel centres.
FACETRY_KIT_EXPORT GXRect rubberBandDrawnRect(const GXRect& band);

// The part of the whole highlight strength left outside the icon's outline.
inline constexpr double highlightStrengthOutsideOutline = 0.125;
// How much of the highlights behind a layer its pixels hide, times its opacities.
inline constexpr double highlightOcclusionStrength = 0.875;

} // namespace facetry
