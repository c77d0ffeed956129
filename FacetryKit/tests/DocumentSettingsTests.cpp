// The document pane: the square platforms' choice and switch, the Wristal
// switch, and the colour space of untagged SVG colours, each change one undo
// step under its own name.

#include <gtest/gtest.h>

#include <FacetryKit/DocumentSettings.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Squares = SupportedPlatforms::Squares;
using Circles = SupportedPlatforms::Circles;

TEST(DocumentSettingsRules, TheSquareChoiceAndSwitch) {
    struct Case {
        Squares squares;
        SquaresInspectorChoice choice;
        bool on;
        Squares switchedOff;
        Squares switchedOn;
    };
    const Squares off = Squares::makeUnique(false, false);
    // Each choice and its squares value map to each other both ways. Switching off gives the same
    // unique value, both flags false, from every state, so what was set before is lost: Pocketa
    // alone, makeUnique(true, false), goes off and comes back as shared. Switching on what is
    // already on changes nothing.
    const Case cases[] = {
        {Squares::makeShared(), SquaresInspectorChoice::unified, true, off, Squares::makeShared()},
        {Squares::makeUnique(true, true), SquaresInspectorChoice::independent, true, off,
         Squares::makeUnique(true, true)},
        {Squares::makeUnique(true, false), SquaresInspectorChoice::pocketaOnly, true, off,
         Squares::makeUnique(true, false)},
        {Squares::makeUnique(false, true), SquaresInspectorChoice::deskaraOnly, true, off,
         Squares::makeUnique(false, true)},
        {off, SquaresInspectorChoice::off, false, off, Squares::makeShared()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        EXPECT_EQ(inspectorChoice(c.squares), c.choice);
        EXPECT_EQ(squaresForChoice(c.choice), c.squares);
        EXPECT_EQ(squaresAreOn(c.squares), c.on);
        EXPECT_EQ(squaresSwitched(c.squares, false), c.switchedOff);
        EXPECT_EQ(squaresSwitched(c.squares, true), c.switchedOn);
    }
    EXPECT_TRUE(circlesAreOn(Circles::makeShared()));
    EXPECT_FALSE(circlesAreOn(Circles::makeUnique(false)));
    // circlesSwitched takes just the new state, so it cannot know whether the value was shared
    // before.
    EXPECT_EQ(circlesSwitched(true), Circles::makeUnique(true)) << "on again is unique, not shared";
}

class DocumentSettingsTest : public SelectionDocumentTest {};

TEST_F(DocumentSettingsTest, EachChangeIsOneNamedUndoStep) {
    open(compositionWith({{"G", {"a"}}}));
    // Starts from unique squares, both on, so that coming back as shared can be told from simply
    // being restored. settle() closes this edit as a step of its own before the first one under
    // test.
    composition()->setSupportedPlatforms({Squares::makeUnique(true, true), Circles::makeShared()});
    settle();
    const DocumentSettings settings(document);

    // settle() lets the coalescing delay run out, which ends the burst; without it the next change
    // could join this one's undo step. A failed ASSERT leaves the lambda, not the test.
    const auto expectUndoName = [&](const char* name, const std::function<void()>& change) {
        change();
        settle();
        ASSERT_TRUE(undoManager->canUndo());
        EXPECT_EQ(undoManager->undoActionName(), name);
    };
    expectUndoName("Platform Setting", [&] { settings.squaresSwitch().setValue(false); });
    EXPECT_EQ(composition()->supportedPlatforms().squares, Squares::makeUnique(false, false));
    EXPECT_EQ(settings.squaresChoice().value(), SquaresInspectorChoice::off);
    expectUndoName("Platform Setting", [&] { settings.squaresSwitch().setValue(true); });
    EXPECT_EQ(settings.squaresChoice().value(), SquaresInspectorChoice::unified) << "back on is always shared";
    expectUndoName("Platform Setting", [&] { settings.squaresChoice().setValue(SquaresInspectorChoice::deskaraOnly); });
    EXPECT_EQ(composition()->supportedPlatforms().squares, Squares::makeUnique(false, true));
    // The squares edits above have left the shared circles as they were.
    EXPECT_TRUE(settings.circlesSwitch().value());
    expectUndoName("Platform Setting", [&] { settings.circlesSwitch().setValue(false); });
    EXPECT_EQ(composition()->supportedPlatforms().circles, Circles::makeUnique(false));

    // An unset colour space reads as off. The undo below goes back to unset, not to an explicit
    // choice.
    EXPECT_FALSE(settings.displayP3ForUntaggedSVGColors().value());
    expectUndoName("Colorspace Setting", [&] { settings.displayP3ForUntaggedSVGColors().setValue(true); });
    EXPECT_EQ(composition()->assumedSVGColorSpace(), AssumedSVGColorSpace::displayP3);
    undoManager->undo();
    EXPECT_EQ(composition()->assumedSVGColorSpace(), std::nullopt);

    // A write of what is already there names nothing.
    settings.squaresChoice().setValue(SquaresInspectorChoice::deskaraOnly);
    EXPECT_EQ(document->pendingUndoActionName(), std::nullopt);
}

} // namespace
} // namespace facetry
