// The panes' shared hover: entries write, an exit clears only its own value, and
// the highlights show over the list or the canvas while nothing is dragged.

#include <gtest/gtest.h>

#include <FacetryKit/CanvasSelectionPresentationState.h>

namespace facetry {
namespace {

using Location = CanvasSelectionPresentationState::MouseLocation;

TEST(CanvasSelectionPresentationState, AnExitClearsOnlyItsOwnPanesValue) {
    CanvasSelectionPresentationState state;
    const auto location =
        dk::Binding<CanvasSelectionPresentationState>([&] { return state; },
                                                      [&](CanvasSelectionPresentationState value) { state = value; })
            .field(&CanvasSelectionPresentationState::mouseLocation);
    struct Step {
        bool entering;
        Location pane;
        std::optional<Location> after;
    };
    // From the canvas into the list, the list's entry arriving before the canvas's exit;
    // then out of the list to the toolbar.
    const Step steps[] = {
        {true, Location::canvas, Location::canvas},
        {true, Location::list, Location::list},
        {false, Location::canvas, Location::list},
        {false, Location::list, std::nullopt},
    };
    for (const auto& step : steps) {
        trackHover(step.entering, location, step.pane);
        EXPECT_EQ(state.mouseLocation, step.after);
    }
}

TEST(CanvasSelectionPresentationState, HighlightsShowOverTheListOrTheCanvasWhileNothingIsDragged) {
    struct Case {
        std::optional<Location> location;
        bool dragging;
        bool shows;
    };
    const Case cases[] = {
        {Location::canvas, false, true}, {Location::list, false, true},   {Location::inspector, false, false},
        {std::nullopt, false, false},    {Location::canvas, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((CanvasSelectionPresentationState{c.location, c.dragging}.showsHighlights()), c.shows);
}

} // namespace
} // namespace facetry
