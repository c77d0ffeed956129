/*
 * Decides which highlight a canvas member gets and computes the ring's measures and the rubber
 * band's outline.
 */
#include <FacetryKit/CanvasHighlights.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>
#include <cmath>

namespace facetry {

std::optional<HighlightStyle> canvasHighlightStyle(const SelectableIconMember& member, const CanvasMemberSet& selection,
                                                   const std::optional<SelectableIconMember>& hoveredMember) {
    const bool selected = selection.count(member) != 0;
    // A selected group gets no highlight of its own; its layers show it instead, unless they are
    // selected themselves. Selection is tested before hovering, so it wins when both apply.
    if (member.group() && selected) return std::nullopt;
    if (selected) return HighlightStyle::selected;
    const auto layer = member.layer();
    const auto group = layer ? layer->group() : nullptr;
    if (group && selection.count(SelectableIconMember::group(group))) return HighlightStyle::layerInSelectedGroup;
    if (hoveredMember == member) return HighlightStyle::hovered;
    if (group && hoveredMember == SelectableIconMember::group(group)) return HighlightStyle::hovered;
    return std::nullopt;
}

HighlightRing highlightRing(HighlightStyle style, double zoomLevel, double previewRatio) {
    const double full = style == HighlightStyle::selected ? 9 : style == HighlightStyle::layerInSelectedGroup ? 6 : 3;
    // Below full size the ring thins more slowly than the zoom, and never under 2: at zoom 0.25 a
    // 9 becomes about 3.3, while a 3 would be 1.1 and is raised to 2.
    const double thickness = zoomLevel >= 1 ? full : std::max(full * std::pow(zoomLevel, 5.0 / 7.0), 2.0);
    return {std::max(4 * zoomLevel * previewRatio, 1.0), thickness};
}

GXRect rubberBandDrawnRect(const GXRect& band) {
    const double minX = std::floor(band.minX()), minY = std::floor(band.minY());
    const double maxX = std::ceil(band.maxX()), maxY = std::ceil(band.maxY());
    // Edges lie on half points: a band from 10.2 to 20.7 is drawn from 9.5 to 21.5.
    return {minX - 0.5, minY - 0.5, maxX - minX + 1, maxY - minY + 1};
}

} // namespace facetry
