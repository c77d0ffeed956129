/*
 * Reads, writes and shifts the position of a layer or group for one specialization slot. Each
 * function asks the member for its layer first and its group second, and a member that is neither
 * reads as a default position and ignores writes. Moving works on a copy of the position, so
 * nothing changes in the model until the caller passes the result to writePosition.
 */
#include "canvas/MemberPositions.h"

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <cmath>

namespace facetry::canvas {

IconPosition positionOf(const SelectableIconMember& member, const SpecializationSlot& slot) {
    if (auto layer = member.layer()) return layer->position().effectiveSpecialization(slot).value;
    if (auto group = member.group()) return group->position().effectiveSpecialization(slot).value;
    return {};
}

void writePosition(const SelectableIconMember& member, const IconPosition& position, const SpecializationSlot& slot) {
    // Captures the arguments by reference, so modifyPosition has to run it before this function
    // returns.
    const auto write = [&](SpecializableProperty<IconPosition>& property) {
        property.setEffectiveValue(position, slot);
    };
    if (auto layer = member.layer()) {
        layer->modifyPosition(write);
    } else if (auto group = member.group()) {
        group->modifyPosition(write);
    }
}

std::optional<IconPosition> movedPosition(const SelectableIconMember& member, IconPosition position,
                                          GXPoint translation, const GeometryResolutionContext& context) {
    GXPoint d = translation;
    if (auto layer = member.layer()) {
        // The layer's frame may scale chiclet points: the translation goes
        // through the linear part of that mapping.
        const GXAffineTransform toFrame = layer->transformFromChicletSpaceToFrame(context);
        // Subtracting the mapped origin removes the mapping's offset: with a scale of 2 and an
        // offset of 10, a translation of 3 maps to 16, less 10 gives 6.
        const GXPoint moved = toFrame.apply(translation), origin = toFrame.apply(GXPoint(0, 0));
        d = {moved.x - origin.x, moved.y - origin.y};
    }
    position.translationInPoints.dx += d.x;
    position.translationInPoints.dy += d.y;
    // Checked after the addition, so a sum that overflows is refused as well.
    if (!std::isfinite(position.translationInPoints.dx) || !std::isfinite(position.translationInPoints.dy)) {
        return std::nullopt;
    }
    return position;
}

} // namespace facetry::canvas
