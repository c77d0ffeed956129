#pragma once

// Reading and writing the position of a group or layer for one slot, and moving
// it by a translation in logical (chiclet) points.

#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconPosition.h>
#include <FacetryModel/SelectableIconMember.h>
#include <GXGraphics/GXGeometry.h>

#include <optional>

namespace facetry::canvas {

// The effective position for the slot; zero for the icon.
IconPosition positionOf(const SelectableIconMember& member, const SpecializationSlot& slot);
// Writes through the member's property, so the model registers the undo; the
// icon has no position and is left alone.
void writePosition(const SelectableIconMember& member, const IconPosition& position, const SpecializationSlot& slot);
// `position` moved by a logical translation: a group's by the translation itself,
// a layer's through the linear part of its chiclet-to-frame mapping. None when the
// result is not a number.
std::optional<IconPosition> movedPosition(const SelectableIconMember& member, IconPosition position,
                                          GXPoint translation, const GeometryResolutionContext& context);

} // namespace facetry::canvas
