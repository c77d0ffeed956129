// The rules of the shared controls, without widgets: scrubbing and arrow keys,
// mixed values, the buffered text field, the slider and dial mappings, the
// checkerboard, alerts for thrown errors and the one-shot cancellation token.

#include <gtest/gtest.h>

#include <FacetryKit/AlertOnThrow.h>
#include <FacetryKit/CancellationToken.h>
#include <FacetryKit/Checkerboard.h>
#include <FacetryKit/ColorControls.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryKit/Scrubbing.h>

#include <DKFoundation/Locale.h>
#include <DKInterface/BufferedText.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace facetry {
namespace {

// Numbers that live in the test and count their writes.
struct Numbers {
    std::vector<double> values;
    // Counts writes made through the bindings; a test that assigns to values directly leaves it
    // alone.
    int writes = 0;
    // The bindings hold this object's address and an index, so it must stay in place, with its
    // values not shortened, while they are in use.
    std::vector<dk::Binding<double>> bindings() {
        std::vector<dk::Binding<double>> result;
        for (size_t i = 0; i < values.size(); ++i) {
            // The value is looked up at the time of the read, so a direct change to values shows
            // at the next one.
            result.emplace_back([this, i] { return values[i]; },
                                [this, i](double v) {
                                    values[i] = v;
                                    ++writes;
                                });
        }
        return result;
    }
};

// The first change floors the value and fixes the point that distance counts from. In the first
// case 12.6 becomes 12 at x 6, and x 7 is one point further, giving 13.
TEST(Scrubbing, ADragWritesTheFloorOfTheStartPlusTheScaledDistanceAlongTheRulingAxis) {
    struct Step {
        GXPoint translation; // from the press point
        GXPoint location;    // pointer now
        double expected;
        DragDirection::Axis axis;
    };
    struct Case {
        const char* name;
        double start;
        // In these cases a distance d counts as the first number times d, plus the third times d
        // to the power of the second. With {0.75, 1, 0}, 40 points count as 30, so 10 becomes 40
        // to the right and -20 downwards. With {1, 1.375, 0.125}, 100 points count as about
        // 170.29, floored to 170.
        MungeScale scale;
        std::vector<Step> steps;
    };
    using Axis = DragDirection::Axis;
    // The press was at (0, 0); the first change comes once the pointer left the 5-point dead zone.
    const Case cases[] = {
        {"the first change floors the start value before any distance counts",
         12.6,
         {1, 1, 0},
         {{{6, 0}, {6, 0}, 12, Axis::horizontal}, {{7, 0}, {7, 0}, 13, Axis::horizontal}}},
        {"negative values floor towards minus infinity", -2.3, {1, 1, 0}, {{{6, 0}, {6, 0}, -3, Axis::horizontal}}},
        {"light-angle scale, 40 points right",
         10,
         {0.75, 1, 0},
         {{{6, 0}, {6, 0}, 10, Axis::horizontal}, {{46, 0}, {46, 0}, 40, Axis::horizontal}}},
        {"light-angle scale, 40 points down counts as minus",
         10,
         {0.75, 1, 0},
         {{{0, 6}, {0, 6}, 10, Axis::vertical}, {{0, 46}, {0, 46}, -20, Axis::vertical}}},
        {"accelerating scale: 100 points add 100 + 0.125 x 100^1.375",
         0,
         {1, 1.375, 0.125},
         {{{6, 0}, {6, 0}, 0, Axis::horizontal}, {{106, 0}, {106, 0}, 170, Axis::horizontal}}},
        {"rightwards then mostly upwards: the vertical reading takes over",
         100,
         {1, 1, 0},
         {{{6, 0}, {6, 0}, 100, Axis::horizontal},
          {{20, 0}, {20, 0}, 114, Axis::horizontal},
          {{20, -15}, {20, -15}, 114, Axis::horizontal},
          // Upwards passes the largest horizontal translation seen (20): now 21 up from y 0.
          {{20, -21}, {20, -21}, 121, Axis::vertical},
          // Back to the right beyond 21: horizontal again, counted from x 6.
          {{30, -21}, {30, -21}, 124, Axis::horizontal}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh numbers and a fresh session keep one case's drag from reaching the next; the steps
        // inside a case build on each other.
        Numbers numbers{{c.start}};
        ScrubSession session(numbers.bindings()[0], c.scale);
        for (const auto& step : c.steps) {
            session.dragChanged(step.translation, step.location);
            EXPECT_DOUBLE_EQ(numbers.values[0], step.expected);
            EXPECT_EQ(session.dragDirection()->axis, step.axis);
        }
        session.dragEnded();
        EXPECT_FALSE(session.isDragging());
    }
}

TEST(Scrubbing, EachDragStartsFromTheValueAtItsFirstChangeAndANonFiniteResultLeavesTheValue) {
    Numbers numbers{{5}};
    // The first change at x 6 keeps 5, and ten more points to x 16 make 15.
    ScrubSession session(numbers.bindings()[0], {1, 1, 0});
    session.dragChanged({6, 0}, {6, 0});
    session.dragChanged({16, 0}, {16, 0});
    session.dragEnded();
    EXPECT_EQ(numbers.values[0], 15);
    // A second drag counts from 15 and from its own first point.
    session.dragChanged({6, 0}, {100, 6});
    // Three points on from the second drag's first change, so 15 becomes 18. The jump in location
    // between the two drags does not count.
    session.dragChanged({9, 0}, {103, 6});
    EXPECT_EQ(numbers.values[0], 18);
    session.dragEnded();

    // The start is the largest double and the scale is just as large, so 44 more points overflow
    // to infinity. That result must not be written, and the value stays as it was.
    Numbers huge{{std::numeric_limits<double>::max()}};
    ScrubSession absurd(huge.bindings()[0], {std::numeric_limits<double>::max(), 1, 0});
    absurd.dragChanged({6, 0}, {6, 0});
    absurd.dragChanged({50, 0}, {50, 0});
    EXPECT_TRUE(std::isfinite(huge.values[0]));
    EXPECT_EQ(huge.values[0], std::numeric_limits<double>::max());
}

TEST(Scrubbing, ArrowKeysStepByOneOrTenWithShiftAndRepeatsKeepTheirOwnCount) {
    using Key = ArrowKeyStepper::Key;
    using Phase = ArrowKeyStepper::Phase;
    struct Press {
        Key key;
        Phase phase;
        bool shift;
        double expected;
    };
    // The start has a fraction because arrow keys, unlike a drag, keep it: 2.5 goes to 3.5, not to
    // 3.
    Numbers numbers{{2.5}};
    ArrowKeyStepper stepper(numbers.bindings()[0]);
    const Press presses[] = {
        {Key::up, Phase::down, false, 3.5},   {Key::down, Phase::down, false, 2.5}, {Key::up, Phase::down, true, 12.5},
        {Key::up, Phase::repeat, true, 22.5}, {Key::down, Phase::down, true, 12.5},
    };
    // The presses run in order on one stepper, so an expected value includes the steps before it.
    // With shift, 2.5 goes to 12.5 and the repeat to 22.5.
    for (const auto& press : presses) {
        stepper.press(press.key, press.phase, press.shift);
        EXPECT_DOUBLE_EQ(numbers.values[0], press.expected);
    }
    // Someone else changes the value: a repeat goes on from its own count, a new press reads it.
    numbers.values[0] = 100;
    // The last press left the stepper's count at 12.5, so the repeat writes 13.5 although the
    // value now reads 100.
    stepper.press(Key::up, Phase::repeat, false);
    EXPECT_DOUBLE_EQ(numbers.values[0], 13.5);
    numbers.values[0] = 100;
    // A new press reads the value first, so 100 becomes 101 and the old count of 13.5 is dropped.
    stepper.press(Key::up, Phase::down, false);
    EXPECT_DOUBLE_EQ(numbers.values[0], 101);
}

// The direction holds an axis together with the largest displacement seen on it, and the other
// axis has to exceed that number. After vertical(12), a point at (8, 5) stays vertical although 8
// is more than 5, while (20, 5) turns it horizontal because 20 is more than 12.
TEST(DragDirectionLock, TheOtherAxisTakesOverOnlyWhenItOvertakesTheLargestDisplacementSeen) {
    struct Step {
        GXPoint location;
        bool constrained;
        GXPoint expected;
        DragDirection after;
    };
    const Step steps[] = {
        {{10, 3}, true, {10, 0}, DragDirection::horizontal(10)},
        {{4, 12}, true, {0, 12}, DragDirection::vertical(12)},
        {{8, 5}, true, {0, 5}, DragDirection::vertical(12)},
        {{20, 5}, true, {20, 0}, DragDirection::horizontal(20)},
        // Unconstrained: the location as it is, the direction untouched.
        {{3, 40}, false, {3, 40}, DragDirection::horizontal(20)},
    };
    // Lives outside the loop because a step starts from the direction the one before it left;
    // reordering the steps changes the results.
    DragDirection direction = DragDirection::horizontal(0);
    for (const auto& step : steps) {
        // The second argument is the anchor. A constrained point keeps its coordinate on the
        // ruling axis and takes the other one from the anchor.
        EXPECT_EQ(direction.constrainedLocation(step.location, {0, 0}, step.constrained), step.expected);
        EXPECT_EQ(direction, step.after);
    }
    // Equal displacements from the start: horizontal wins.
    DragDirection tie = DragDirection::horizontal(0);
    // Measured from the anchor (1, 1) both displacements are 4, not 5. The y coordinate falls back
    // to the anchor's 1, and the direction remembers 4.
    EXPECT_EQ(tie.constrainedLocation({5, 5}, {1, 1}, true), GXPoint(5, 1));
    EXPECT_EQ(tie, DragDirection::horizontal(4));
}

TEST(MixedValues, AFieldOverSeveralNumbersShowsTheCommonValueOrThePromptAndWritesEveryMember) {
    const auto formatter = NumberTextFormatter::expressionEvaluatingOneDecimal();
    struct Case {
        const char* name;
        std::vector<double> start;
        std::string shown;
        std::string prompt;
        const char* committed;
        std::vector<double> afterCommit;
    };
    // Taken from the formatter itself, so the test does not fix how 10 is written.
    const std::string ten = formatter.format(10);
    // A plain number replaces the members' values, while a leading operator is applied to each
    // member's own: "+5" turns 10 and 20 into 15 and 25. NaN is not equal to itself, so two of
    // them count as different. With no members the field shows the prompt, as it does for mixed
    // values.
    const Case cases[] = {
        {"one member", {10}, ten, "", "15", {15}},
        {"different members take a plain number", {10, 20}, "", "--", "15", {15, 15}},
        {"a leading operator moves each from its own value", {10, 20}, "", "--", "+5", {15, 25}},
        {"equal members", {10, 10}, ten, "", "*2", {20, 20}},
        {"no members", {}, "", "--", "15", {}},
        {"text that is no number keeps every value", {10, 20}, "", "--", "ten", {10, 20}},
        {"a refused result keeps every value", {10, 20}, "", "--", "/0", {10, 20}},
        {"NaN among two is mixed", {std::nan(""), std::nan("")}, "", "--", "3", {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Numbers numbers{c.start};
        MultiNumericTextField field(numbers.bindings(), formatter);
        EXPECT_EQ(field.text().value(), c.shown);
        EXPECT_EQ(field.prompt(), c.prompt);
        // Setting the text commits it at once; no submit step comes between this and the check.
        field.text().setValue(c.committed);
        EXPECT_EQ(numbers.values, c.afterCommit);
    }
}

TEST(MixedValues, ScrubbingMovesEveryMemberByTheSameAmount) {
    const auto formatter = NumberTextFormatter::expressionEvaluatingOneDecimal();
    Numbers numbers{{10, 20}};
    MultiNumericTextField field(numbers.bindings(), formatter);
    // For mixed members the scrubbed value reads as the first one's, here 10.
    EXPECT_EQ(field.scrubbableValue().value(), 10);
    // The difference from the value read is what spreads: 13 is 3 more than 10, so 20 becomes 23
    // instead of 13.
    field.scrubbableValue().setValue(13);
    EXPECT_EQ(numbers.values, (std::vector<double>{13, 23}));

    // Without members the value reads as 0, and a write has nowhere to go.
    Numbers none;
    MultiNumericTextField empty(none.bindings(), formatter);
    EXPECT_EQ(empty.scrubbableValue().value(), 0);
    empty.scrubbableValue().setValue(4);
    EXPECT_EQ(none.writes, 0);
}

TEST(MixedValues, TogglesAndPickersShowMultipleWhenTheirMembersDisagree) {
    struct ToggleCase {
        std::vector<bool> values;
        MultiToggle::State state;
    };
    // An empty list counts as mixed, the same as members that disagree.
    const ToggleCase toggles[] = {
        {{true, true}, MultiToggle::State::on},
        {{false}, MultiToggle::State::off},
        {{true, false}, MultiToggle::State::mixed},
        {{}, MultiToggle::State::mixed},
    };
    for (const auto& c : toggles) {
        // The case is const, so the bindings write to a copy. They hold a reference to it, and it
        // has to outlive the toggle.
        std::vector<bool> values = c.values;
        std::vector<dk::Binding<bool>> bindings;
        // Indexing a vector<bool> gives a proxy object, so the getter converts it to a real bool.
        for (size_t i = 0; i < values.size(); ++i)
            bindings.emplace_back([&values, i] { return bool(values[i]); }, [&values, i](bool v) { values[i] = v; });
        MultiToggle toggle(bindings);
        EXPECT_EQ(toggle.state(), c.state);
        EXPECT_EQ(toggle.showsMultiple(), c.state == MultiToggle::State::mixed);
        toggle.set(true);
        // Setting a mixed toggle brings all members to the same value; for an empty list both
        // sides are empty.
        EXPECT_EQ(values, std::vector<bool>(c.values.size(), true));
    }

    std::vector<int> picked = {1, 2};
    std::vector<dk::Binding<int>> selections;
    for (size_t i = 0; i < picked.size(); ++i)
        selections.emplace_back([&picked, i] { return picked[i]; }, [&picked, i](int v) { picked[i] = v; });
    // The function supplies a title when the members agree. While they hold 1 and 2 the title is
    // "Multiple" instead, and after choose(2) it is "Option 2".
    MultiPicker<int> picker(selections, [](const int& v) { return "Option " + std::to_string(v); });
    EXPECT_EQ(picker.valueTitle(), "Multiple");
    EXPECT_TRUE(picker.isMixed());
    picker.choose(2);
    EXPECT_EQ(picked, (std::vector<int>{2, 2}));
    EXPECT_EQ(picker.valueTitle(), "Option 2");
}

// A bound text whose owner writes numbers back with one decimal, as a number field's owner does.
struct OwnedText {
    std::string text = "5.0";
    // Holds the texts as the field wrote them, before the owner reformats them.
    std::vector<std::string> writes;
    dk::Binding<std::string> binding() {
        return dk::Binding<std::string>([this] { return text; },
                                        [this](std::string written) {
                                            // Recorded before the change to "12.0", so a test can
                                            // check what was written, "12", apart from what the
                                            // owner kept.
                                            writes.push_back(written);
                                            if (written == "12") written = "12.0";
                                            text = written;
                                        });
    }
};

TEST(BufferedTextField, TypingIsWrittenOnSubmitOrWhenLeavingADirtyFieldAndOwnerChangesReplaceTheBuffer) {
    // ownerSets stands for a change that comes from outside the field.
    enum class Event { focus, type, submit, blur, ownerSets };
    struct Step {
        Event event;
        std::string text; // typed, or set by the owner
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> writes;
        std::string shown;
        // Counted apart from the writes, because leaving a dirty field writes without running the
        // action.
        int submits;
    };
    // A write needs text that differs from the buffer and has not been replaced since. Typing
    // "5.0" over "5.0" leaves nothing to write, and neither an owner change nor a new focus lets
    // the typed "9" through.
    const Case cases[] = {
        {"Return writes once, shows what the owner kept, runs the action; leaving writes nothing more",
         {{Event::focus, ""}, {Event::type, "12"}, {Event::submit, ""}, {Event::blur, ""}},
         {"12"},
         "12.0",
         1},
        {"typing then leaving writes once without the action",
         {{Event::focus, ""}, {Event::type, "7"}, {Event::blur, ""}},
         {"7"},
         "7",
         0},
        {"focusing and leaving without typing writes nothing", {{Event::focus, ""}, {Event::blur, ""}}, {}, "5.0", 0},
        {"typing the text the buffer holds changes nothing",
         {{Event::focus, ""}, {Event::type, "5.0"}, {Event::blur, ""}},
         {},
         "5.0",
         0},
        {"an owner change while focused replaces what was typed; leaving does not write it back",
         {{Event::focus, ""}, {Event::type, "9"}, {Event::ownerSets, "6.0"}, {Event::blur, ""}},
         {},
         "6.0",
         0},
        {"a new focus drops what was typed before",
         {{Event::focus, ""}, {Event::type, "9"}, {Event::focus, ""}, {Event::blur, ""}},
         {},
         "5.0",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedText owned;
        int submits = 0;
        dk::BufferedText field(owned.binding(), [&] { ++submits; });
        // Comes before the first event, so the steps act on a field that has already appeared.
        field.appear();
        for (const auto& step : c.steps) {
            switch (step.event) {
            case Event::focus: field.focusGained(); break;
            case Event::type: field.type(step.text); break;
            case Event::submit: field.submit(); break;
            case Event::blur: field.focusLost(); break;
            case Event::ownerSets:
                // Assigned directly, not through the binding, so it does not count as a write;
                // refresh() then lets the field notice it.
                owned.text = step.text;
                field.refresh();
                break;
            }
        }
        EXPECT_EQ(owned.writes, c.writes);
        EXPECT_EQ(field.bufferedInput(), c.shown);
        EXPECT_EQ(submits, c.submits);
    }
}

TEST(ColorSlider, ThePointerMapsToTheValueBetweenTheKnobCentresAndIsClamped) {
    // The knob is 24 points wide, so its centre travels from 12 to 212, a distance of 200.
    const ColorSliderGeometry slider{224};
    struct Case {
        double x;
        double value;
    };
    // The value is (x - 12) / 200: x 62 gives 50 / 200 = 0.25. Positions beyond either end are
    // held at 0 or 1.
    const Case cases[] = {{12, 0}, {212, 1}, {112, 0.5}, {-40, 0}, {300, 1}, {62, 0.25}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(slider.value(c.x), c.value) << c.x;
    // A track no wider than the knob gives no number: it counts as 0.
    EXPECT_EQ(ColorSliderGeometry{24}.value(12), 0);
    // The offset counts from the knob's leftmost position, so the middle is 100 although the
    // pointer position there is 112.
    EXPECT_DOUBLE_EQ(slider.knobOffset(0.5), 100);
}

TEST(CircularSlider, ThePointerAngleGrowsClockwiseFromTheRightAndTheCentreGivesNone) {
    struct Case {
        GXPoint point;
        std::optional<double> degrees;
    };
    // With y growing downwards, the point below the centre, (0, 10), is at 90 degrees and the one
    // above at 270.
    const Case cases[] = {
        {{10, 0}, 0},   {{0, 10}, 90},    {{-10, 0}, 180},   {{0, -10}, 270},  {{0, 0}, std::nullopt},
        {{10, 10}, 45}, {{-10, 10}, 135}, {{-10, -10}, 225}, {{10, -10}, 315},
    };
    for (const auto& c : cases) {
        const auto angle = angleAroundCenter(c.point, {0, 0});
        // Stops the test on a mismatch, so that the expected degrees can be read below whenever
        // there is an angle.
        ASSERT_EQ(angle.has_value(), c.degrees.has_value());
        if (angle) {
            EXPECT_NEAR(*angle * 180 / std::numbers::pi, *c.degrees, 1e-9);
            // A second way to the same angle: atan2 gives -pi to pi, and adding a full turn before
            // the remainder moves it into 0 to 2 pi. For (0, -10), -90 degrees becomes 270.
            EXPECT_NEAR(*angle,
                        std::fmod(std::atan2(c.point.y, c.point.x) + 2 * std::numbers::pi, 2 * std::numbers::pi),
                        1e-12);
        }
    }
}

TEST(CircularSlider, DisagreeingAnglesHideTheKnobUntilAClickSetsThemAll) {
    Numbers angles{{0.5, 1.0}};
    CombinedAngles dial(angles.bindings());
    EXPECT_FALSE(dial.showsKnob());
    // The pointer is straight below the centre, which is a quarter turn, pi / 2. Both angles take
    // it, so they agree and the knob appears.
    dial.pointerAt({10, 20}, {10, 10});
    EXPECT_TRUE(dial.showsKnob());
    EXPECT_DOUBLE_EQ(angles.values[0], std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(angles.values[1], std::numbers::pi / 2);
    // The centre writes nothing.
    const int writes = angles.writes;
    dial.pointerAt({10, 10}, {10, 10});
    EXPECT_EQ(angles.writes, writes);

    // On a dial of radius 10 the knob's centre lies 7 points out in the classic style, so x is 17
    // at angle 0. In the newer style it lies 5 points out, so y is 15 at a quarter turn.
    const CircularSliderGeometry geometry{{10, 10}, 10, 2};
    const auto classic = geometry.knobCenter(0, CircularSliderStyle::classic());
    EXPECT_NEAR(classic.x, 17, 1e-12);
    EXPECT_NEAR(classic.y, 10, 1e-12);
    const auto newer = geometry.knobCenter(std::numbers::pi / 2, CircularSliderStyle::newer());
    EXPECT_NEAR(newer.x, 10, 1e-12);
    EXPECT_NEAR(newer.y, 15, 1e-12);
    // Without a switch to the newer look, dials are classic: 10 points, an accent disc.
    EXPECT_EQ(&CircularSliderStyle::current(), &CircularSliderStyle::classic());
    EXPECT_EQ(CircularSliderStyle::current().standardRadius, 10);
    EXPECT_EQ(CircularSliderStyle::newer().standardRadius, 14);
}

TEST(ColorChip, ATranslucentColourShowsTheSplitAndAMissingOneTheDiagonal) {
    const auto translucent = ColorChipLayers::forColor(GXColor::sRGB(1, 0, 0, 0.5));
    EXPECT_TRUE(translucent.transparencyBackdrop);
    EXPECT_FALSE(translucent.missingColorDiagonal);
    const auto opaque = ColorChipLayers::forColor(GXColor::sRGB(1, 0, 0, 1));
    EXPECT_FALSE(opaque.transparencyBackdrop);
    // No colour is a state of its own: a white fill with the diagonal over it.
    const auto missing = ColorChipLayers::forColor(std::nullopt);
    EXPECT_TRUE(missing.missingColorDiagonal);
    EXPECT_EQ(missing.fill, GXColor::white());

    // The two triangles share the diagonal from (20, 0) to (0, 20) and together cover the square.
    // Both lists start at the right-angled corner, and the comparison depends on that order.
    const GXRect square(0, 0, 20, 20);
    EXPECT_EQ(DoubleHalfRectangle::halfTriangle(DoubleHalfRectangle::WhichHalf::upper, square),
              (std::vector<GXPoint>{{0, 0}, {20, 0}, {0, 20}}));
    EXPECT_EQ(DoubleHalfRectangle::halfTriangle(DoubleHalfRectangle::WhichHalf::lower, square),
              (std::vector<GXPoint>{{20, 20}, {0, 20}, {20, 0}}));
}

TEST(CheckerboardCells, WholeSquaresStretchToFillTheViewStartingWithAFilledTopLeftCell) {
    struct Case {
        GXSize size;
        double square;
        // Rows come first, then columns: 50 / 12 gives 4 rows and 100 / 12 gives 8 columns, both
        // rounded down.
        Checkerboard::Grid grid;
        size_t filled;
    };
    // A side shorter than one square gives no cells in that direction, and a square size of 0
    // gives an empty grid. The huge size is held to 4096 each way, which keeps the count finite.
    const Case cases[] = {
        {{100, 50}, 12, {4, 8}, 16},
        {{11, 50}, 12, {4, 0}, 0},
        {{5, 5}, 6, {0, 0}, 0},
        {{24, 24}, 6, {4, 4}, 8},
        {{1e30, 1e30}, 6, {4096, 4096}, 4096 * 2048},
        {{100, 100}, 0, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        Checkerboard board;
        board.squareSize = c.square;
        const auto grid = board.grid(c.size);
        EXPECT_EQ(grid, c.grid);
        // Building the capped grid would mean over eight million rectangles, so that case checks
        // just the grid.
        if (c.filled > 100000) continue;
        const auto cells = Checkerboard::filledCells(grid, {{0, 0}, c.size});
        EXPECT_EQ(cells.size(), c.filled);
    }
    // Stretched to the view, a cell is 100 / 8 = 12.5 wide and 50 / 4 = 12.5 high. The second
    // filled cell starts at 25 because the one at 12.5 is left empty.
    const auto cells = Checkerboard::filledCells({4, 8}, {0, 0, 100, 50});
    EXPECT_EQ(cells.front(), GXRect(0, 0, 12.5, 12.5));
    EXPECT_EQ(cells[1], GXRect(25, 0, 12.5, 12.5));
}

TEST(AlertOnThrow, TheAlertShowsTheErrorsTextsAndOKBeforeItsRecoveryOptions) {
    struct Case {
        const char* name;
        DKError error;
        AlertContents expected;
    };
    const auto option = [](std::string title) { return DKError::RecoverOption{std::move(title), [] { return true; }}; };
    // The expected contents are title, message and buttons. An empty reason counts like a missing
    // one, two texts are joined by a blank line, and with neither there is no message at all.
    const Case cases[] = {
        {"description only", DKError::make("Could not open."), {"Could not open.", std::nullopt, {"OK"}}},
        {"an empty reason leaves no leading blank line",
         DKError::make("Could not open.", "", "Try again."),
         {"Could not open.", "Try again.", {"OK"}}},
        {"reason and suggestion",
         DKError::make("Could not open.", "It is locked.", "Unlock it."),
         {"Could not open.", "It is locked.\n\nUnlock it.", {"OK"}}},
        {"two options",
         DKError::make("Missing asset.", std::nullopt, std::nullopt, {option("Replace"), option("Remove")}),
         {"Missing asset.", std::nullopt, {"OK", "Replace", "Remove"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlertContents::forError(c.error), c.expected);
    }
}

TEST(AlertOnThrow, EveryButtonClosesTheAlertAndAnOptionAttemptsItsOwnRecovery) {
    std::vector<std::string> attempted;
    // The options read this when they run, so a press can decide whether its recovery succeeds.
    bool succeed = true;
    const auto option = [&](std::string title) {
        // The title is captured by value because the parameter is gone by the time the option
        // runs; the rest is captured by reference.
        return DKError::RecoverOption{title, [&, title] {
                                          attempted.push_back(title);
                                          return succeed;
                                      }};
    };
    const DKError error =
        DKError::make("Missing asset.", std::nullopt, std::nullopt, {option("Replace"), option("Remove")});
    int presented = 0;
    PresentedError presentedError([&](const DKError&) { ++presented; });
    // The thrown error does not leave perform(): it reaches the handler once and is kept for the
    // alert.
    presentedError.perform([&] { throw error; });
    EXPECT_EQ(presented, 1);
    ASSERT_TRUE(presentedError.error());

    struct Press {
        // Button 0 is OK and the options follow from 1, so 1 is "Replace" and 2 is "Remove".
        size_t button;
        bool succeeds;
        // Adds up over the presses, so the third entry still lists "Remove" from the second.
        std::vector<std::string> attempted;
        // True when the chosen recovery failed; OK attempts none and does not beep.
        bool beeps;
    };
    const Press presses[] = {
        {0, true, {}, false},
        {2, true, {"Remove"}, false},
        {1, false, {"Remove", "Replace"}, true},
    };
    for (const auto& press : presses) {
        // Pressing a button clears the error, so it is presented again for the next press.
        presentedError.present(error);
        succeed = press.succeeds;
        EXPECT_EQ(presentedError.pressButton(press.button), press.beeps);
        EXPECT_EQ(attempted, press.attempted);
        EXPECT_FALSE(presentedError.error());
    }
}

// The DeathTest ending makes GoogleTest run this suite before the ordinary ones.
TEST(CancellationTokenDeathTest, ASecondCancelIsAProgrammingError) {
    int runs = 0;
    CancellationToken token([&] { ++runs; });
    // Copied before the first cancel, while the handler is still there to be copied.
    CancellationToken copy = token;
    token.cancel();
    EXPECT_EQ(runs, 1);
    // A copy is a token of its own: it still holds the handler.
    copy.cancel();
    EXPECT_EQ(runs, 2);
    // The call runs in a child process, so the abort does not end the test run. The pattern leaves
    // the line number open, so moving the assertion within its source does not break the match.
    EXPECT_DEATH(token.cancel(), "^FacetryKit/CancellationToken:[0-9]+: Assertion Failure: \n$");
}

} // namespace
} // namespace facetry
