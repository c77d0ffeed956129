// The canvas's pointer gesture and keys over a real document: clicks, moves with
// snapping and axis lock, the rubber band, background presses, the context menu's
// selection at 200 % zoom; arrow-key nudges with their sticky guides, Escape,
// Select All and the modifier keys.

#include "CanvasTestSupport.h"
#include "DocumentTestSupport.h"
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/CanvasKeyboard.h>

#include <DKFoundation/UndoManager.h>

#include <limits>

namespace facetry {
namespace {

using namespace facetry::testing;
using Member = SelectableIconMember;

// Feeds pointer positions and key presses to the canvas's gesture and keyboard handlers and reads
// the outcome from layer positions, the selection and the undo stack. Both handlers share one
// document and one WindowSelection, and the keyboard also takes its modifier flags from the
// gesture, so tests set the flags there. A pointer sequence is a dragChanged with equal points for
// the press, further dragChanged calls for travel, and dragEnded for the release. Frames and layer
// positions are in logical points while the pointer works in view points; the fixture's zoom
// converts between them.
class CanvasGestureTest : public DocumentRunLoopTest {
protected:
    void SetUp() override {
        DocumentRunLoopTest::SetUp();
        IconComposition::AssetStore store;
        store.set(AssetName("a.svg"), svgAsset(100, "red"));
        store.set(AssetName("b.svg"), svgAsset(100, "blue"));
        a = layerShowing("a.svg");
        b = layerShowing("b.svg");
        // b sits 300 points to the right of a, on the same row.
        b->setPosition(SpecializableProperty<IconPosition>(IconPosition({300, 0}, 1)));
        group = Group::make("g", {a, b});
        document = IconDocument::make();
        document->setIconComposition(IconComposition::make({group}, store));
        // Attached after the composition is set, because the selection refers to members of that
        // very composition.
        selection.attach(document->iconComposition());
        undoManager = std::make_shared<dk::UndoManager>(center);
        document->setUndoManager(undoManager);
        gesture = std::make_unique<CanvasPointerGesture>(
            CanvasPointerGesture::Environment{document, &selection, [] { return zoom; }, [this] { return context(); },
                                              clock});
        // Fixed repeat times, half a second of delay and a twentieth between repeats, keep the
        // guide timing independent of the machine's keyboard settings. The gesture goes in as a
        // raw pointer, so it has to exist first.
        keyboard = std::make_unique<CanvasKeyboard>(
            CanvasKeyboard::Environment{document, &selection, [this] { return context(); },
                                        [] {
                                            return CanvasKeyboard::KeyRepeatTimes{0.5, 0.05};
                                        },
                                        nullptr, gesture.get()});
    }

    void TearDown() override {
        events->kind.reset();
        // The keyboard goes before the gesture it points to, and both go before the base class
        // takes down what they run on.
        keyboard.reset();
        gesture.reset();
        DocumentRunLoopTest::TearDown();
    }

    GeometryResolutionContext context() const {
        return GeometryResolutionContext(SpecializationSlot::base(), Platform::Pocketa, Localization::base());
    }
    // Dereferences the optional frame without a check, so the layer must have one in this context.
    GXRect frameOf(const std::shared_ptr<Layer>& layer) const { return *layer->alignmentFrame(context()); }
    IconPosition::Vector translation(const std::shared_ptr<Layer>& layer) const {
        return layer->position().effectiveValue(SpecializationSlot::base()).translationInPoints;
    }
    // A logical point in view points.
    static GXPoint view(GXPoint logical) { return zoom.apply(logical); }
    static GXPoint centre(const GXRect& rect) { return {rect.midX(), rect.midY()}; }

    // Presses at `start` (view points), travels by each of `steps` in turn and releases.
    void drag(GXPoint start, std::initializer_list<GXPoint> steps) {
        // The event kind reads as a mouse drag just for the length of the sequence and is set back
        // after the release.
        events->kind = DKUserEventKind::leftMouseDragged;
        gesture->dragChanged({start, start});
        GXPoint last = start;
        for (GXPoint step : steps) {
            // A step is an offset from the press, not from the step before: {10, 0} followed by
            // {20, 0} ends 20 points from the start.
            last = {start.x + step.x, start.y + step.y};
            gesture->dragChanged({start, last});
        }
        gesture->dragEnded({start, last});
        events->kind = DKUserEventKind::other;
    }

    // 200 % zoom, the canvas's corner 10 and 20 points into the view.
    static inline const GXAffineTransform zoom{2, 0, 0, 2, 10, 20};
    // Injected into the undo manager so that its notifications stay within the test.
    dk::NotificationCenter center;
    std::shared_ptr<dk::UndoManager> undoManager;
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<Group> group;
    std::shared_ptr<Layer> a, b;
    WindowSelection selection;
    std::unique_ptr<CanvasPointerGesture> gesture;
    std::unique_ptr<CanvasKeyboard> keyboard;
};

TEST_F(CanvasGestureTest, APressBelowThreeViewPointsIsAClickAndFromThreeOnAMoveByTheDragOverTheZoom) {
    struct Case {
        double travel; // view points, to the right
        double moved;  // logical points
    };
    // Without snapping, which would pull a 1.5-point move back onto the canvas's centre.
    gesture->snapToGuides = false;
    // At 200 % zoom the travel is halved: 3.0 view points move the layer by 1.5 and 50 by 25,
    // while 2.9 stays below the threshold and moves nothing.
    for (const Case& c : {Case{2.9, 0}, Case{3.0, 1.5}, Case{50, 25}}) {
        // The rows share one document, so position and selection are put back before each.
        a->setPosition(SpecializableProperty<IconPosition>(IconPosition({0, 0}, 1)));
        selection.setMembers({});
        settle();
        const int undoSteps = int(document->changeGroupCount());
        drag(view(centre(frameOf(a))), {{c.travel, 0}});
        EXPECT_EQ(selection.selected(), CanvasMemberSet{Member::layer(a)}) << c.travel;
        EXPECT_DOUBLE_EQ(translation(a).dx, c.moved) << c.travel;
        EXPECT_DOUBLE_EQ(translation(a).dy, 0) << c.travel;
        // A `moved` of zero also marks the row as a click: just then is there a last click and no
        // new undo step.
        EXPECT_EQ(gesture->lastClick().has_value(), c.moved == 0) << c.travel;
        EXPECT_FALSE(gesture->dragState());
        EXPECT_FALSE(gesture->draggingInCanvas());
        settle();
        EXPECT_EQ(int(document->changeGroupCount()) - undoSteps, c.moved == 0 ? 0 : 1) << c.travel;
        if (c.moved != 0) {
            EXPECT_EQ(undoManager->undoActionName(), "Move");
            undoManager->undo();
            EXPECT_DOUBLE_EQ(translation(a).dx, 0) << "one undo step restores the press position";
        }
    }
}

TEST_F(CanvasGestureTest, MovesSnapToOtherLayersUnlessCommandInvertsTheDefault) {
    // A dragged to end 5 points short of b's left edge, 10 points down.
    const double gapBefore = frameOf(b).minX() - frameOf(a).maxX();
    struct Case {
        bool snapToGuides;
        bool command;
        bool snaps;
    };
    // Command inverts the setting, so snapping happens when exactly one of the two is on.
    for (const Case& c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}, Case{false, true, true}}) {
        a->setPosition(SpecializableProperty<IconPosition>(IconPosition({0, 0}, 1)));
        selection.setMembers({});
        gesture->snapToGuides = c.snapToGuides;
        gesture->activeModifierFlags.command = c.command;
        const GXPoint start = view(centre(frameOf(a)));
        gesture->dragChanged({start, start});
        // Command toggles membership: take a alone again, as a plain press would.
        selection.setMembers({Member::layer(a)});
        // The factor 2 is the zoom. The drag asks for 195 logical points to the right, 5 short of
        // the edge, and snapping makes up the difference to 200.
        const GXPoint to{start.x + 2 * (gapBefore - 5), start.y + 2 * 10};
        gesture->dragChanged({start, to});
        // Copied before the release, since the drag state is gone once the drag ends.
        const auto guides = gesture->dragState()->layoutGuides;
        gesture->dragEnded({start, to});
        EXPECT_DOUBLE_EQ(translation(a).dx, c.snaps ? gapBefore : gapBefore - 5) << c.snapToGuides << c.command;
        EXPECT_DOUBLE_EQ(translation(a).dy, 10) << "no line within 8 points vertically";
        if (c.snaps) {
            ASSERT_EQ(guides.size(), 1u);
            EXPECT_EQ(guides[0].snapLocation, (LayoutGuide::SnapLocation{frameOf(b).minX(), Axis2D::x}));
        } else {
            EXPECT_TRUE(guides.empty());
        }
        settle();
    }
    gesture->activeModifierFlags = {};

    // A selection holding a group never snaps.
    a->setPosition(SpecializableProperty<IconPosition>(IconPosition({0, 0}, 1)));
    // The group contains a, so a travels with it. Moving both would shift a twice, which is why
    // a's own translation must stay at 0.
    selection.setMembers({Member::group(group), Member::layer(a)});
    gesture->snapToGuides = true;
    const GXPoint start = view(centre(frameOf(a)));
    drag(start, {{2 * (gapBefore - 5), 0}});
    EXPECT_DOUBLE_EQ(group->position().effectiveValue(SpecializationSlot::base()).translationInPoints.dx,
                     gapBefore - 5);
    EXPECT_DOUBLE_EQ(translation(a).dx, 0) << "a layer moves with its selected group only";
}

TEST_F(CanvasGestureTest, ShiftLocksTheMoveToTheRulingAxisAndOutAndBackRestoresThePressPositions) {
    gesture->snapToGuides = false;
    gesture->activeModifierFlags.shift = true;
    const GXPoint start = view(centre(frameOf(a)));
    gesture->dragChanged({start, start});
    // 40 by 10 view points are 20 by 5 logical. The horizontal part is larger, so it rules and the
    // 5 points down are dropped.
    gesture->dragChanged({start, {start.x + 40, start.y + 10}});
    EXPECT_DOUBLE_EQ(translation(a).dx, 20);
    EXPECT_DOUBLE_EQ(translation(a).dy, 0);
    // Back at the press: every update starts from the positions at the press.
    gesture->dragChanged({start, start});
    EXPECT_DOUBLE_EQ(translation(a).dx, 0);
    EXPECT_TRUE(gesture->draggingInCanvas()) << "the distance reached never shrinks";
    // Positions that are not numbers never reach the model.
    gesture->dragChanged({start, {std::numeric_limits<double>::quiet_NaN(), start.y}});
    EXPECT_DOUBLE_EQ(translation(a).dx, 0);
    gesture->dragEnded({start, start});
    EXPECT_FALSE(gesture->lastClick()) << "a move is no click, even when it ends where it began";
}

TEST_F(CanvasGestureTest, TheRubberBandSelectsTheLayersItTouchesFromTheBaseAtThePress) {
    // From empty canvas above both layers, down over a, then over b too, then back.
    const GXRect fa = frameOf(a), fb = frameOf(b);
    // 20 logical points outside a's top left corner, so the press misses both layers and starts a
    // band instead of a move.
    const GXPoint start = view({fa.minX() - 20, fa.minY() - 20});
    const GXPoint overA = view({fa.midX(), fa.midY()}), overBoth = view({fb.midX(), fb.midY()});
    struct Step {
        GXPoint to;
        CanvasMemberSet expected;
    };
    gesture->dragChanged({start, start});
    EXPECT_TRUE(selection.selected().empty());
    // The last step draws back to a, and b must drop out again. The selection is worked out afresh
    // from the base and the current rectangle, not accumulated over the drag.
    for (const Step& step : {Step{overA, {Member::layer(a)}}, Step{overBoth, {Member::layer(a), Member::layer(b)}},
                             Step{overA, {Member::layer(a)}}}) {
        gesture->dragChanged({start, step.to});
        EXPECT_EQ(selection.selected(), step.expected);
        // The rectangle is compared in the view points handed in, without conversion to logical
        // ones.
        EXPECT_EQ(gesture->dragState()->dragSelectionRectInCanvasSpace, GXRect::fromPoints(start, step.to));
        EXPECT_FALSE(gesture->draggingInCanvas());
    }
    gesture->dragEnded({start, overA});
    EXPECT_FALSE(gesture->explicitInspectorSelection());

    // With Shift held the touched layers toggle against the selection at the press.
    selection.setMembers({Member::layer(a)});
    gesture->activeModifierFlags.shift = true;
    // The band touches both layers while the base holds a: a toggles off and b toggles on, which
    // leaves b alone.
    drag(start, {{overBoth.x - start.x, overBoth.y - start.y}});
    EXPECT_EQ(selection.selected(), CanvasMemberSet{Member::layer(b)});
}

TEST_F(CanvasGestureTest, BackgroundPressesClearTheSelectionAndAClickInsideTheIconSelectsIt) {
    const Member icon = Member::icon(document->iconComposition());
    const GXRect bounds = Platform(Platform::Pocketa).extendedCanvasBounds();
    // A fifth of the way down the icon, where the press has to miss the layers and count as
    // background.
    const GXPoint inside = view({bounds.midX(), bounds.minY() + bounds.height() * 0.2});
    const GXPoint outside = view({bounds.maxX() + 50, bounds.maxY() + 50});
    struct Case {
        const char* name;
        CanvasMemberSet before;
        CanvasModifierFlags flags;
        GXPoint at;
        // Read at two moments: after the press, before any travel, and after the release.
        CanvasMemberSet atPress, atRelease;
    };
    const Case cases[] = {
        {"inside the outline", {Member::layer(a)}, {}, inside, {}, {icon}},
        {"outside it", {Member::layer(a)}, {}, outside, {}, {}},
        {"the icon alone stays selected until the release", {icon}, {}, inside, {icon}, {icon}},
        {"a modifier leaves the selection at the press",
         {Member::layer(a)},
         {false, true},
         inside,
         {Member::layer(a)},
         {icon}},
    };
    for (const Case& c : cases) {
        selection.setMembers(c.before);
        gesture->activeModifierFlags = c.flags;
        gesture->dragChanged({c.at, c.at});
        EXPECT_EQ(selection.selected(), c.atPress) << c.name;
        // While the button is down the gesture still reports the selection from before the press,
        // even where the press has already cleared the real one.
        EXPECT_EQ(gesture->explicitInspectorSelection(), c.before) << c.name;
        gesture->dragEnded({c.at, c.at});
        EXPECT_EQ(selection.selected(), c.atRelease) << c.name;
    }
}

TEST_F(CanvasGestureTest, WhileZoomingOnlyThePressRunsAndTheContextMenuActsOnTheHoveredMember) {
    gesture->isZooming = true;
    const GXPoint start = view(centre(frameOf(a)));
    // 60 view points would move a by 30 at this zoom. The press still selects a, but the travel
    // moves nothing and the release is not taken for a click.
    drag(start, {{60, 0}});
    EXPECT_EQ(selection.selected(), CanvasMemberSet{Member::layer(a)});
    EXPECT_DOUBLE_EQ(translation(a).dx, 0);
    EXPECT_FALSE(gesture->lastClick());
    EXPECT_FALSE(gesture->dragState());
    gesture->isZooming = false;

    selection.setMembers({Member::layer(a), Member::group(group)});
    // b is outside the selection, so the menu acts on it alone. Hovering a selected member, or
    // none, gives the whole selection.
    gesture->hoveredMember = Member::layer(b);
    EXPECT_EQ(gesture->contextMenuSelection(), CanvasMemberSet{Member::layer(b)});
    gesture->hoveredMember = Member::layer(a);
    EXPECT_EQ(gesture->contextMenuSelection(), selection.selected());
    gesture->hoveredMember.reset();
    EXPECT_EQ(gesture->contextMenuSelection(), selection.selected());
}

TEST_F(CanvasGestureTest, ArrowKeysNudgeTheSeniorSelectedMembersByOneOrTenLogicalPoints) {
    using Key = CanvasKey;
    using Phase = CanvasKeyPhase;
    const Member icon = Member::icon(document->iconComposition());
    struct Case {
        const char* name;
        CanvasMemberSet selected;
        Key key;
        Phase phase;
        bool shift;
        CanvasKeyResult result;
        // Translations expected on the group and on layer a itself. When a group moves, its layers
        // keep their own values.
        IconPosition::Vector groupMoved, aMoved;
    };
    // The icon blocks the arrows even with a layer selected beside it. A key release counts as
    // handled although nothing moves, and upward movement is negative y.
    const Case cases[] = {
        {"the icon selected passes every arrow on",
         {icon, Member::layer(a)},
         Key::rightArrow,
         Phase::down,
         false,
         CanvasKeyResult::ignored,
         {0, 0},
         {0, 0}},
        {"nothing selected passes it on",
         {},
         Key::rightArrow,
         Phase::down,
         false,
         CanvasKeyResult::ignored,
         {0, 0},
         {0, 0}},
        {"another key is passed on",
         {Member::layer(a)},
         Key::other,
         Phase::down,
         false,
         CanvasKeyResult::ignored,
         {0, 0},
         {0, 0}},
        {"a release is consumed and moves nothing",
         {Member::layer(a)},
         Key::rightArrow,
         Phase::up,
         false,
         CanvasKeyResult::handled,
         {0, 0},
         {0, 0}},
        {"Shift-Right moves a group by ten",
         {Member::group(group)},
         Key::rightArrow,
         Phase::down,
         true,
         CanvasKeyResult::handled,
         {10, 0},
         {0, 0}},
        {"Up moves it by one, upwards",
         {Member::group(group)},
         Key::upArrow,
         Phase::down,
         false,
         CanvasKeyResult::handled,
         {0, -1},
         {0, 0}},
        {"a group and its layer move the group only",
         {Member::group(group), Member::layer(a)},
         Key::leftArrow,
         Phase::repeat,
         false,
         CanvasKeyResult::handled,
         {-1, 0},
         {0, 0}},
        {"a layer by its own delta",
         {Member::layer(a)},
         Key::downArrow,
         Phase::down,
         false,
         CanvasKeyResult::handled,
         {0, 0},
         {0, 1}},
    };
    for (const Case& c : cases) {
        group->setPosition(SpecializableProperty<IconPosition>(IconPosition({0, 0}, 1)));
        a->setPosition(SpecializableProperty<IconPosition>(IconPosition({0, 0}, 1)));
        selection.setMembers(c.selected);
        // Set on the gesture, because the keyboard reads Shift through its pointer to it.
        gesture->activeModifierFlags.shift = c.shift;
        EXPECT_EQ(keyboard->handleArrowKey(c.key, c.phase), c.result) << c.name;
        const IconPosition groupPosition = group->position().effectiveValue(SpecializationSlot::base());
        EXPECT_EQ(groupPosition.translationInPoints, c.groupMoved) << c.name;
        EXPECT_EQ(groupPosition.scale, 1) << c.name;
        EXPECT_EQ(translation(a), c.aMoved) << c.name;
        // Lets any guides clear before the next case.
        settle();
    }
    // A group's nudge finds no guide and schedules no clear.
    selection.setMembers({Member::group(group)});
    EXPECT_EQ(keyboard->handleArrowKey(Key::rightArrow, Phase::down), CanvasKeyResult::handled);
    EXPECT_TRUE(keyboard->arrowKeyGuides().empty());
    // The loop settled after the last case, so a pending timer could come only from this nudge.
    EXPECT_FALSE(loop.nextTimerDeadline(dk::RunLoop::defaultMode));
}

TEST_F(CanvasGestureTest, ANudgeOntoAGuideAlongItsWayHoldsTheKeyUntilTheGuidesClear) {
    // b starts 3 points right of a's right edge, on the same row.
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({103, 0}, 1)));
    selection.setMembers({Member::layer(a)});
    const auto right = [&](CanvasKeyPhase phase) { return keyboard->handleArrowKey(CanvasKey::rightArrow, phase); };

    // The rows coincide: guides on y show but do not hold a move along x.
    right(CanvasKeyPhase::down);
    EXPECT_FALSE(keyboard->arrowKeyGuides().empty());
    // A guide holds the key just when it lies along the axis of movement; otherwise two layers on
    // one row could never be nudged apart sideways.
    EXPECT_FALSE(keyboard->arrowGuidesAreLocked());
    right(CanvasKeyPhase::repeat);
    right(CanvasKeyPhase::repeat);
    EXPECT_DOUBLE_EQ(translation(a).dx, 3);
    EXPECT_TRUE(keyboard->arrowGuidesAreLocked()) << "a's right edge meets b's left edge";
    // One generation for each of the three nudges, as all of them showed guides. A scheduled clear
    // takes effect only if its generation is still the current one.
    EXPECT_EQ(keyboard->arrowGuidesGeneration(), 3);

    // Held: presses are swallowed while the guide shows.
    EXPECT_EQ(right(CanvasKeyPhase::repeat), CanvasKeyResult::handled);
    EXPECT_DOUBLE_EQ(translation(a).dx, 3);
    // The first nudges' clears come with old generations and leave the guides.
    pass();
    // Time enough for the clear of the initial press, which carries generation 1 and so must not
    // touch the guides of generation 3.
    advance(CanvasKeyboard::guideHoldDelay);
    pass();
    EXPECT_TRUE(keyboard->arrowGuidesAreLocked());
    // A repeat's guides stay for the repeat delay plus two intervals.
    advance(0.5 + 2 * 0.05 - CanvasKeyboard::guideHoldDelay - 0.001);
    pass();
    EXPECT_TRUE(keyboard->arrowGuidesAreLocked());
    advance(0.002);
    pass();
    EXPECT_FALSE(keyboard->arrowGuidesAreLocked());
    EXPECT_TRUE(keyboard->arrowKeyGuides().empty());
    // Once the guides have cleared, the next press leaves the edge it was held on and goes on from
    // 3 to 4.
    right(CanvasKeyPhase::repeat);
    EXPECT_DOUBLE_EQ(translation(a).dx, 4);
}

TEST_F(CanvasGestureTest, ANudgeFindsItsGuidesAgainstTheOthersAsTheyAreNow) {
    selection.setMembers({Member::layer(a)});
    // A guide along x at a's left edge: some other layer's edge or centre lines up with it.
    const auto leftEdgeGuide = [&] {
        const double left = frameOf(a).minX();
        const auto& guides = keyboard->arrowKeyGuides();
        return std::any_of(guides.begin(), guides.end(), [&](const LayoutGuide& guide) {
            return guide.snapLocation.axis == Axis2D::x && guide.snapLocation.location == left;
        });
    };
    // At x 300 none of b's vertical lines meets a's left edge. At x 0 the two share that edge,
    // whatever their y.
    const struct {
        const char* name;
        IconPosition b;
        bool guide;
    } steps[] = {
        {"b to the right", IconPosition({300, 40}, 1), false},
        {"b moved under a by an edit of its own", IconPosition({0, 150}, 1), true},
        {"b to the right again", IconPosition({300, 150}, 1), false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Moves b without going through the keyboard or changing the selection, so lines
        // remembered from the previous step are out of date and must not be used.
        b->setPosition(SpecializableProperty<IconPosition>(step.b));
        pass();
        // Two nudges down: the second may take what the first found, as b stays.
        for (int press = 0; press < 2; ++press) {
            keyboard->handleArrowKey(CanvasKey::downArrow, CanvasKeyPhase::down);
            EXPECT_EQ(leftEdgeGuide(), step.guide);
            // A second is meant to outlast the guides, so that the next press starts without them.
            advance(1);
            pass();
        }
    }
}

TEST_F(CanvasGestureTest, EscapeSelectAllAndModifierKeys) {
    // With nothing selected there is nothing to clear, so Escape is passed on to whoever else
    // wants it.
    EXPECT_EQ(keyboard->handleEscape(), CanvasKeyResult::ignored);
    selection.setMembers({Member::group(group)});
    keyboard->selectAllLayers();
    // Selecting all takes the layers and drops the group that was selected before.
    EXPECT_EQ(selection.selected(), (CanvasMemberSet{Member::layer(a), Member::layer(b)}));
    EXPECT_EQ(keyboard->handleEscape(), CanvasKeyResult::handled);
    EXPECT_TRUE(selection.selected().empty());

    keyboard->modifierKeysChanged({true, true});
    // The keyboard hands new flags on to the gesture, so a drag under way sees the change too.
    EXPECT_EQ(gesture->activeModifierFlags, (CanvasModifierFlags{true, true}));
    const GXPoint start = view(centre(frameOf(a)));
    gesture->dragChanged({start, start});
    // Planted by hand, since the press alone has no travel to choose an axis from. Letting go of
    // the modifiers must put the direction back to its horizontal zero, so that an earlier lock
    // does not carry over.
    gesture->dragState()->dragDirection = DragDirection::vertical(12);
    keyboard->modifierKeysChanged({false, false});
    EXPECT_EQ(gesture->dragState()->dragDirection, DragDirection::horizontal(0));
    gesture->dragEnded({start, start});
}

} // namespace
} // namespace facetry
