/*
 * Handles the canvas keys: arrows nudge the selection, escape clears it, and modifier changes are
 * passed to the pointer gesture. After a nudge, the layers' guides are shown for a while, and a
 * guide across the nudge's path locks further presses until a scheduled clear. The guide state is
 * shared with that scheduled action, and a generation number tells it whether a newer nudge has
 * replaced it.
 */
#include <FacetryKit/CanvasKeyboard.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>

#include <DKFoundation/RunLoop.h>

#include "canvas/MemberPositions.h"

namespace facetry {

CanvasKeyboard::CanvasKeyboard(Environment environment) : environment_(std::move(environment)) {
    // The delay and the repeat times can be supplied by the caller; otherwise the main run loop
    // and default times are used.
    if (!environment_.scheduleAfter) {
        environment_.scheduleAfter = [](double seconds, std::function<void()> action) {
            dk::RunLoop::main().performAfter(dk::Clock::Seconds(seconds), {dk::RunLoop::defaultMode},
                                             std::move(action));
        };
    }
    if (!environment_.keyRepeatTimes) environment_.keyRepeatTimes = [] { return KeyRepeatTimes(); };
}

std::optional<std::pair<Axis2D, int>> CanvasKeyboard::nudgeDirection(CanvasKey key) {
    switch (key) {
    case CanvasKey::upArrow: return std::pair{Axis2D::y, -1};
    case CanvasKey::downArrow: return std::pair{Axis2D::y, 1};
    case CanvasKey::leftArrow: return std::pair{Axis2D::x, -1};
    case CanvasKey::rightArrow: return std::pair{Axis2D::x, 1};
    case CanvasKey::other: return std::nullopt;
    }
    return std::nullopt;
}

CanvasKeyResult CanvasKeyboard::handleArrowKey(CanvasKey key, CanvasKeyPhase phase) {
    CanvasSelectionPort& selection = *environment_.selection;
    const auto composition = environment_.iconDocument->iconComposition();
    const CanvasMemberSet members = selection.members();
    // The icon cannot be nudged, so a selection that includes it, like an empty one, leaves the
    // key ignored.
    if (members.count(SelectableIconMember::icon(composition)) || members.empty()) return CanvasKeyResult::ignored;
    const auto direction = nudgeDirection(key);
    if (!direction) return CanvasKeyResult::ignored;
    if (phase == CanvasKeyPhase::up) return CanvasKeyResult::handled;
    // The selection rests on a guide along its way: presses wait for the clear.
    if (state_->locked) return CanvasKeyResult::handled;

    const Axis2D axis = direction->first;
    const int sign = direction->second;
    const bool shift = environment_.gesture && environment_.gesture->activeModifierFlags.shift;
    // With shift held, the up arrow gives a delta of -10 and so a translation of (0, -10). The
    // gesture is optional, and without one the step is 1.
    const double delta = (shift ? 10.0 : 1.0) * sign;
    const GXPoint translation = axis == Axis2D::x ? GXPoint(delta, 0) : GXPoint(0, delta);
    const GeometryResolutionContext context = environment_.geometryContext();
    // Must be read before the members are written: guideTargets compares it with the count kept
    // after the previous nudge to notice changes made in between.
    const std::uint64_t changesBefore = environment_.iconDocument->registeredChangeCount();
    for (const auto& member : selection.seniorMembers()) {
        if (member.kind() == SelectableIconMember::Kind::icon) continue;
        const auto moved =
            canvas::movedPosition(member, canvas::positionOf(member, context.slot), translation, context);
        if (moved) canvas::writePosition(member, *moved, context.slot);
    }

    // A selection holding a group or the icon finds no guide.
    const auto moving = snappingLayers(members);
    state_->guides.clear();
    if (!moving.empty())
        state_->guides = canvasLayoutGuides(moving, guideTargets(composition, moving, context, changesBefore), context);
    // Only a guide on the nudge's own axis locks; a horizontal nudge continues past guides that
    // concern y.
    state_->locked = std::any_of(state_->guides.begin(), state_->guides.end(),
                                 [axis](const LayoutGuide& guide) { return guide.snapLocation.axis == axis; });
    // Raised even when no guide is found, so that earlier scheduled clears no longer apply.
    // Presses refused by the lock do not raise it, so the pending clear still releases them.
    const int generation = ++state_->generation;
    if (state_->guides.empty()) return CanvasKeyResult::handled;

    double delay = guideHoldDelay;
    if (phase == CanvasKeyPhase::repeat) {
        const KeyRepeatTimes times = environment_.keyRepeatTimes();
        // Held keys wait at least two repeat intervals beyond the repeat delay: 0.5 and 0.03
        // seconds give 0.56, unless guideHoldDelay is longer.
        delay = std::max(times.delay + 2 * times.interval, guideHoldDelay);
    }
    // The weak pointer lets the keyboard go away before the delay ends; the action then does
    // nothing.
    environment_.scheduleAfter(delay, [state = std::weak_ptr<GuideState>(state_), generation] {
        if (auto kept = state.lock()) kept->clear(generation);
    });
    return CanvasKeyResult::handled;
}

// Keeps the target frames between nudges, so a held key does not measure all the other layers at
// each repeat. They are rebuilt when the composition, the moving layers, the context or the change
// count differs.
const std::vector<GXRect>& CanvasKeyboard::guideTargets(
    const std::shared_ptr<IconComposition>& composition,
    const std::vector<std::shared_ptr<IconComposition::Layer>>& moving, const GeometryResolutionContext& context,
    std::uint64_t changesBefore) {
    GuideTargets& kept = guideTargets_;
    const bool stillTrue = kept.composition.lock() == composition && kept.moving == moving && kept.context == context &&
                           kept.changeCount == changesBefore;
    if (!stillTrue) {
        kept.composition = composition;
        kept.moving = moving;
        kept.context = context;
        kept.frames = layoutGuideTargets(otherLayers(*composition, moving), context, true);
    }
    // The count now includes this nudge's own changes, which touch only the moving layers and so
    // leave the targets valid.
    kept.changeCount = environment_.iconDocument->registeredChangeCount();
    return kept.frames;
}

// After two nudges the generation is 2, so the first one's clear, carrying 1, leaves the newer
// guides alone.
void CanvasKeyboard::GuideState::clear(int scheduledGeneration) {
    if (generation != scheduledGeneration) return;
    guides.clear();
    locked = false;
}

// An empty selection leaves the key ignored, since there is nothing to clear.
CanvasKeyResult CanvasKeyboard::handleEscape() {
    CanvasSelectionPort& selection = *environment_.selection;
    if (selection.members().empty()) return CanvasKeyResult::ignored;
    selection.setMembers({});
    return CanvasKeyResult::handled;
}

void CanvasKeyboard::selectAllLayers() {
    CanvasMemberSet layers;
    for (const auto& layer : environment_.iconDocument->iconComposition()->flattenedLayers()) {
        layers.insert(SelectableIconMember::layer(layer));
    }
    environment_.selection->setMembers(std::move(layers));
}

// Updates the flags the gesture reads at its next step; a drag in progress is not recomputed here.
void CanvasKeyboard::modifierKeysChanged(CanvasModifierFlags keys) {
    if (!environment_.gesture) return;
    environment_.gesture->activeModifierFlags = keys;
    // A constrained drag picks its axis afresh.
    if (auto& drag = environment_.gesture->dragState()) drag->dragDirection = DragDirection::horizontal(0);
}

} // namespace facetry
