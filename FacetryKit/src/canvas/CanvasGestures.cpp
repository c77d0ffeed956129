/*
 * Turns pointer drags on the canvas into moves of members, rubber-band selections or clicks, and
 * computes the frames and guides that moving layers align to. The first dragChanged builds a drag
 * state from a hit test and the starting positions, later ones update it, and dragEnded settles a
 * click and discards it. Each move step starts again from the recorded positions, so rounding and
 * snapping do not add up. Travel is measured in view points, while hit tests and positions use
 * logical points, reached through the inverted canvas transform.
 */
#include <FacetryKit/CanvasGestures.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>
#include <cmath>

#include "canvas/MemberPositions.h"

namespace facetry {
namespace {

using canvas::movedPosition;
using canvas::positionOf;
using canvas::writePosition;

using Layer = IconComposition::Layer;
using LayerList = std::vector<std::shared_ptr<Layer>>;

// Layers without an alignment frame are skipped, so the result can be shorter than the input and
// its indices need not match.
std::vector<GXRect> alignmentFrames(const LayerList& layers, const GeometryResolutionContext& context, GXPoint offset) {
    std::vector<GXRect> frames;
    for (const auto& layer : layers) {
        if (auto frame = layer->alignmentFrame(context)) frames.push_back(frame->offsetBy(offset.x, offset.y));
    }
    return frames;
}

} // namespace

CanvasPointerGesture::CanvasPointerGesture(Environment environment) : environment_(std::move(environment)) {}

GXPoint CanvasPointerGesture::logical(GXPoint viewPoint) const {
    return environment_.canvasTransform().inverted().apply(viewPoint);
}

// Layers come before their own group because makeDragState takes the first hit: a press on a layer
// picks that layer, and the group only where none of its layers is hit.
std::vector<SelectableIconMember> CanvasPointerGesture::hitTestCandidates() const {
    std::vector<SelectableIconMember> candidates;
    for (const auto& group : environment_.iconDocument->iconComposition()->groups()) {
        for (const auto& layer : group->layers()) candidates.push_back(SelectableIconMember::layer(layer));
        candidates.push_back(SelectableIconMember::group(group));
    }
    return candidates;
}

// The state is moved out for the update and stored back afterwards, so the helpers must work on
// the one passed to them and not on dragState_. During a zoom the state is still created, but
// neither distance nor positions change.
void CanvasPointerGesture::dragChanged(const Value& value) {
    CanvasDragState state = dragState_ ? std::move(*dragState_) : makeDragState(value);
    if (!isZooming) {
        const double dx = value.location.x - value.startLocation.x, dy = value.location.y - value.startLocation.y;
        // The largest distance so far is kept, not the current one: a pointer that passes the
        // threshold and returns to its start remains a drag and does not become a click.
        const double distance = std::hypot(dx, dy);
        // A non-finite location is no travel at all.
        if (std::isfinite(distance)) state.maxDragDistance = std::max(state.maxDragDistance, distance);
        if (state.operation == CanvasDragState::Operation::move) {
            updateMove(value, state);
        } else {
            updateRubberBand(value, state);
        }
    }
    dragState_ = std::move(state);
    draggingInCanvas_ = dragState_->maxDragDistance >= clickThreshold &&
                        dragState_->operation == CanvasDragState::Operation::move;
}

// Runs once per drag. A hit on a member makes it a move, anything else a rubber-band selection.
// Starting positions are recorded for all groups and layers, not just the selected ones, so the
// selection may change below without losing any.
CanvasDragState CanvasPointerGesture::makeDragState(const Value& value) {
    IconDocument& document = *environment_.iconDocument;
    // Whatever this drag changes forms an undo step of its own.
    document.closeCoalescingUndoGroups();
    const GeometryResolutionContext context = environment_.geometryContext();
    const GXPoint p = logical(value.location);
    std::optional<SelectableIconMember> hit;
    if (p.isFinite()) {
        for (const auto& candidate : hitTestCandidates()) {
            if (candidate.hitTest(p, context)) {
                hit = candidate;
                break;
            }
        }
    }

    CanvasDragState state;
    state.operation = hit ? CanvasDragState::Operation::move : CanvasDragState::Operation::selection;
    const auto composition = document.iconComposition();
    for (const auto& group : composition->groups()) {
        const auto groupMember = SelectableIconMember::group(group);
        state.initialPositions.emplace(groupMember, positionOf(groupMember, context.slot));
        for (const auto& layer : group->layers()) {
            const auto layerMember = SelectableIconMember::layer(layer);
            state.initialPositions.emplace(layerMember, positionOf(layerMember, context.slot));
        }
    }
    for (const auto& layer : composition->flattenedLayers()) {
        state.dragSelectableMembers.insert(SelectableIconMember::layer(layer));
    }

    CanvasSelectionPort& selection = *environment_.selection;
    // Read before the selection changes below, so it keeps what was selected when the press landed
    // on no member. dragEnded clears it.
    explicitInspectorSelection_ = hit ? std::nullopt : std::optional<CanvasMemberSet>(selection.members());
    const auto icon = SelectableIconMember::icon(composition);
    if (!hit) {
        const CanvasMemberSet members = selection.members();
        // A selection of the icon alone survives a press on empty canvas, as does any selection
        // while a modifier is held.
        const bool onlyTheIcon = members.size() == 1 && members.count(icon);
        if (activeModifierFlags.isEmpty() && !onlyTheIcon) selection.setMembers({});
    } else {
        selection.selectByClick(*hit, activeModifierFlags);
    }
    // Taken after the change above, so a plain press starts the band from nothing and a press with
    // modifiers starts from the kept members. The icon is left out of that base.
    state.dragSelectBaseMembers = selection.members();
    state.dragSelectBaseMembers.erase(icon);
    return state;
}

// The hits are collected afresh at each step and combined with the unchanged base members, so a
// layer leaves the hits again when the band shrinks away from it. The band is kept in view space
// for drawing and converted to logical space for hit testing.
void CanvasPointerGesture::updateRubberBand(const Value& value, CanvasDragState& state) {
    if (state.maxDragDistance < clickThreshold) return;
    if (!value.location.isFinite() || !value.startLocation.isFinite()) return;
    const GXRect band = GXRect::fromPoints(value.startLocation, value.location);
    const GXAffineTransform toLogical = environment_.canvasTransform().inverted();
    const GXRect logicalBand =
        GXRect::fromPoints(toLogical.apply(band.origin), toLogical.apply(GXPoint(band.maxX(), band.maxY())));
    const GeometryResolutionContext context = environment_.geometryContext();
    CanvasMemberSet hits;
    for (const auto& member : state.dragSelectableMembers) {
        if (member.hitTest(logicalBand, context)) hits.insert(member);
    }
    state.dragSelectionRectInCanvasSpace = band;
    environment_.selection->selectByRubberband(hits, state.dragSelectBaseMembers, activeModifierFlags);
}

// Puts the selected members back where the drag began. updateMove needs this before it measures
// frames, since it adds the whole travel to them; frames already moved would count the travel
// twice.
void CanvasPointerGesture::restoreInitialPositions(const CanvasDragState& state) {
    const SpecializationSlot slot = environment_.geometryContext().slot;
    for (const auto& member : environment_.selection->seniorMembers()) {
        if (member.kind() == SelectableIconMember::Kind::icon) continue;
        const auto initial = state.initialPositions.find(member);
        writePosition(member, initial == state.initialPositions.end() ? IconPosition() : initial->second, slot);
    }
}

void CanvasPointerGesture::updateMove(const Value& value, CanvasDragState& state) {
    if (state.maxDragDistance < clickThreshold) return;
    GXPoint start = logical(value.startLocation);
    GXPoint current = logical(value.location);
    // Nothing that is not a number reaches the model.
    if (!start.isFinite() || !current.isFinite()) return;
    // The undo name is set once per drag, and only when the threshold has been passed, so a plain
    // click leaves none pending.
    if (!state.hasPrevioulsyMovedViews) {
        state.hasPrevioulsyMovedViews = true;
        environment_.iconDocument->setPendingUndoActionName("Move");
    }
    current = state.dragDirection.constrainedLocation(current, start, activeModifierFlags.shift);
    restoreInitialPositions(state);

    // The command key inverts the snapping setting: with snapping on, holding it moves freely;
    // with snapping off, holding it snaps. Equal values therefore mean no snapping.
    if (snapToGuides == activeModifierFlags.command) {
        applyMove(current, start, state);
        state.layoutGuides.clear();
        return;
    }
    const GeometryResolutionContext context = environment_.geometryContext();
    const auto composition = environment_.iconDocument->iconComposition();
    // Empty when the selection holds anything but layers, and then the other layers are all the
    // layers of the composition.
    const LayerList moving = snappingLayers(environment_.selection->members());
    const LayerList others = otherLayers(*composition, moving);
    std::vector<GXRect> targets = alignmentFrames(others, context, {0, 0});
    targets.push_back(context.platform.extendedCanvasBounds());
    GXPoint offset =
        LayoutGuide::snapOffset(alignmentFrames(moving, context, {current.x - start.x, current.y - start.y}), targets);
    // A constrained drag may snap only along its own axis; an offset across it would pull the
    // members off the line.
    if (activeModifierFlags.shift) {
        (state.dragDirection.axis == DragDirection::Axis::horizontal ? offset.y : offset.x) = 0;
    }
    // With start (10, 10), current (30, 12) and a snap offset of (2, 0), the target is (32, 12)
    // and the members travel (22, 2). The guides must follow this call, because they are measured
    // from the positions it writes.
    applyMove({current.x + offset.x, current.y + offset.y}, start, state);
    state.layoutGuides = canvasLayoutGuides(moving, others, context, true);
}

// The starting position is written before the moved one is computed, so a member for which
// movedPosition gives nothing stays where the drag began instead of at the previous step. A member
// without a recorded position starts from a default IconPosition.
void CanvasPointerGesture::applyMove(GXPoint target, GXPoint start, const CanvasDragState& state) {
    const GXPoint t(target.x - start.x, target.y - start.y);
    const GeometryResolutionContext context = environment_.geometryContext();
    for (const auto& member : environment_.selection->seniorMembers()) {
        if (member.kind() == SelectableIconMember::Kind::icon) continue;
        const auto initial = state.initialPositions.find(member);
        const IconPosition position = initial == state.initialPositions.end() ? IconPosition() : initial->second;
        writePosition(member, position, context.slot);
        if (const auto moved = movedPosition(member, position, t, context)) writePosition(member, *moved, context.slot);
    }
}

// A drag below the threshold leaves its time and place as the last click, and a longer one erases
// that record. While zooming neither happens, but the drag state is dropped all the same.
void CanvasPointerGesture::dragEnded(const Value& value) {
    if (dragState_ && !isZooming) {
        if (dragState_->operation == CanvasDragState::Operation::selection) finishClick(value, *dragState_);
        if (dragState_->maxDragDistance < clickThreshold) {
            lastClick_ = Click{environment_.clock->now(), value.location};
        } else {
            lastClick_.reset();
        }
    }
    dragState_.reset();
    explicitInspectorSelection_.reset();
    draggingInCanvas_ = false;
}

// Reached only for presses that hit no group or layer. A click that still lands on the composition
// selects the icon itself, and one outside it, or at a non-finite point, clears the selection,
// even one that makeDragState kept because of a modifier.
void CanvasPointerGesture::finishClick(const Value& value, const CanvasDragState& state) {
    if (state.maxDragDistance >= clickThreshold) return;
    const auto composition = environment_.iconDocument->iconComposition();
    const GXPoint p = logical(value.location);
    if (p.isFinite() && composition->hitTest(p, environment_.geometryContext())) {
        environment_.selection->setMembers({SelectableIconMember::icon(composition)});
    } else {
        environment_.selection->setMembers({});
    }
}

// A hovered member outside the selection stands alone for the menu, and the selection itself is
// not changed.
CanvasMemberSet CanvasPointerGesture::contextMenuSelection() const {
    const CanvasMemberSet members = environment_.selection->members();
    if (!hoveredMember || members.count(*hoveredMember)) return members;
    return {*hoveredMember};
}

// All or nothing: a single group or icon in the selection gives an empty list, so callers find no
// guides for mixed selections.
LayerList snappingLayers(const CanvasMemberSet& selection) {
    LayerList layers;
    for (const auto& member : selection) {
        auto layer = member.layer();
        if (!layer) return {};
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Layers are compared by pointer, so two layers with equal contents stay distinct.
LayerList otherLayers(const IconComposition& composition, const LayerList& moving) {
    LayerList others;
    for (const auto& layer : composition.flattenedLayers()) {
        if (std::find(moving.begin(), moving.end(), layer) == moving.end()) others.push_back(layer);
    }
    return others;
}

std::vector<LayoutGuide> canvasLayoutGuides(const LayerList& moving, const LayerList& others,
                                            const GeometryResolutionContext& geometryContext,
                                            bool includingCanvasBounds) {
    return canvasLayoutGuides(moving, layoutGuideTargets(others, geometryContext, includingCanvasBounds),
                              geometryContext);
}

// Split from the guide computation so that a caller can keep the targets while only the moving
// layers change, as CanvasKeyboard does.
std::vector<GXRect> layoutGuideTargets(const LayerList& others, const GeometryResolutionContext& geometryContext,
                                       bool includingCanvasBounds) {
    std::vector<GXRect> targets = alignmentFrames(others, geometryContext, {0, 0});
    if (includingCanvasBounds) targets.push_back(geometryContext.platform.extendedCanvasBounds());
    return targets;
}

std::vector<LayoutGuide> canvasLayoutGuides(const LayerList& moving, const std::vector<GXRect>& targets,
                                            const GeometryResolutionContext& geometryContext) {
    return LayoutGuide::guides(alignmentFrames(moving, geometryContext, {0, 0}), targets);
}

} // namespace facetry
