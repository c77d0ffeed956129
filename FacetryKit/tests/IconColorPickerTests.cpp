// The colour picker over several members: the colour it shows, the standard and
// recent swatches, and the shared colour panel reaching only the picker that
// showed it last.

#include <gtest/gtest.h>

#include <FacetryKit/IconColorPicker.h>
#include <FacetryKit/RecentColors.h>

#include <nlohmann/json.hpp>

#include "BoundValues.h"
#include "DocumentTestSupport.h"
#include "KitTestSupport.h"

namespace facetry {
namespace {

// Records what the picker asks of the panel.
class RecordingPanel final : public ColorPanelPort {
public:
    // Keeps the flag as well as the call name, so a test can check both the order of calls and the
    // opacity setting the picker passed.
    void prepare(bool showsOpacity) override {
        showsAlpha = showsOpacity;
        calls.push_back("prepare");
    }
    void setColor(const GXColor& color) override {
        shown = color;
        calls.push_back("setColor");
    }
    // Only notes the request and wires nothing up. A colour given to pick() therefore reaches a
    // picker through the target held by the shared intermediary, not through this object.
    void connectToIntermediary() override { calls.push_back("connect"); }
    void orderFront() override { calls.push_back("orderFront"); }

    // What the panel does when the user picks a colour.
    void pick(const GXColor& color) { ColorPanelTarget::WeakTargetIntermediary::shared().colorChanged(color); }

    // Call names in the order they arrived. The list is not cleared between openings, so a test
    // that compares it whole must do so before a second opening adds to it.
    std::vector<std::string> calls;
    // Empty until setColor runs, so comparing it with a colour also proves that the picker set
    // one.
    std::optional<GXColor> shown;
    bool showsAlpha = false;
};

using Colors = testing::BoundValues<IconColor>;

// On the main run loop with a manual clock, so the panel's delayed commits run
// when the test lets time pass and none outlives it.
class IconColorPickerTest : public testing::DocumentRunLoopTest {
protected:
    // Moves the manual clock past the auto-commit delay and runs the loop once while the fixture's
    // members still exist. A commit left pending would otherwise call storage closures that point
    // into a destroyed fixture. The base class is torn down last because advance() and pass() need
    // its loop.
    void TearDown() override {
        advance(RecentColorsManager::autoCommitDelay);
        pass();
        DocumentRunLoopTest::TearDown();
    }

    // Pickers made in one test share the same panel and the same recent colours. Two of them can
    // therefore compete for the panel, and a colour proposed directly on the manager is seen by
    // the picker under test.
    std::unique_ptr<IconColorPicker> picker(Colors& colors, bool supportsOpacity = true,
                                            std::optional<IconColorPicker::ClearAction> clear = std::nullopt) {
        return std::make_unique<IconColorPicker>(colors.bindings(), supportsOpacity, std::nullopt, std::move(clear),
                                                 panel, *recents);
    }

    // Must stay declared before the manager: members are destroyed in reverse order, so the value
    // that the manager's closures read and write through `this` outlives the fixture's hold on the
    // manager.
    std::optional<nlohmann::json> stored;
    // The first closure loads and the second saves, both in memory. Each test gets a new fixture,
    // so recent colours don't carry over from one test to the next.
    std::shared_ptr<RecentColorsManager> recents =
        RecentColorsManager::make({[this] { return stored; }, [this](const nlohmann::json& value) { stored = value; }});
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
};

using testing::blue;
using testing::red;

TEST_F(IconColorPickerTest, StandardColoursAreTenHuesThenWhiteToBlackInQuarters) {
    const auto& colors = IconColorPicker::standardColors();
    // An assertion that ends the test, because the lines below index up to 14 and would read past
    // the end of a shorter list.
    ASSERT_EQ(colors.size(), 15u);
    EXPECT_EQ(colors[0], IconColor::systemRed());
    EXPECT_EQ(colors[9], IconColor::systemPurple());
    EXPECT_EQ(colors[10], IconColor::white());
    EXPECT_EQ(colors[14], IconColor::black());
    // Compares neighbours, from 10 with 11 up to 13 with 14, so the loop must stop before 14. The
    // fall is strict: two equal greys in a row would fail.
    for (int i = 10; i < 14; ++i) EXPECT_GT(colors[i].luminance(), colors[i + 1].luminance()) << i;
}

TEST_F(IconColorPickerTest, TheWellShowsTheCommonColourOrNone) {
    struct Case {
        const char* name;
        std::vector<IconColor> values;
        std::optional<IconColor> shown;
        bool whiteOverlay;
    };
    // These two greys sit on either side of the overlay limit. At 0.874 the text is white and at
    // 0.875 it no longer is, so the limit itself belongs to the bright side.
    const IconColor justBelow = IconColor::displayP3(0.874, 0.874, 0.874, 1);
    const IconColor atLimit = IconColor::displayP3(0.875, 0.875, 0.875, 1);
    const Case cases[] = {
        {"one member", {red}, red, true},
        {"two equal", {red, red}, red, true},
        {"two differing", {red, blue}, std::nullopt, false},
        {"no members", {}, std::nullopt, false},
        {"luminance 0.874", {justBelow}, justBelow, true},
        {"luminance 0.875", {atLimit}, atLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Colors colors{c.values};
        EXPECT_EQ(picker(colors)->displayedColor(), c.shown);
        // Takes the expected colour rather than the picker's answer, so a wrong displayed colour
        // and a wrong overlay choice show up as separate failures. Without a colour the overlay is
        // not white.
        EXPECT_EQ(IconColorPicker::overlayTextIsWhite(c.shown), c.whiteOverlay);
    }
}

TEST_F(IconColorPickerTest, ThePanelGetsExtendedColoursInASpaceThatHoldsThem) {
    // Red at 1.2 lies outside the 0 to 1 range of plain sRGB, so the colour moves to Display P3.
    const auto wide = IconColorPicker::panelCompatibleColor(GXColor::extendedSRGB(1.2, 0.5, 0, 1));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->colorSpace(), GXColorSpace::displayP3());
    // Red at exactly 1 still counts as in range. The colour becomes plain sRGB and its green stays
    // 0.5 within rounding.
    const auto inRange = IconColorPicker::panelCompatibleColor(GXColor::extendedSRGB(1, 0.5, 0, 1));
    ASSERT_TRUE(inRange);
    EXPECT_EQ(inRange->colorSpace(), GXColorSpace::sRGB());
    EXPECT_NEAR(inRange->components()[1], 0.5, 1e-6);
    EXPECT_EQ(IconColorPicker::panelCompatibleColor(GXColor::displayP3(1.5, 0, 0, 1)), GXColor::displayP3(1.5, 0, 0, 1))
        << "only extended sRGB is converted";
}

TEST_F(IconColorPickerTest, ClickingTheWellCommitsThenShowsThePanelAtTheColourAndWritesEveryMember) {
    Colors colors{{red, red}};
    auto well = picker(colors);
    // Leaves blue pending. The click has to commit it before the panel starts to deliver colours
    // of its own, which is why blue is expected at the front of the recent list.
    recents->proposeColor(blue, false);
    well->wellClicked();
    EXPECT_EQ(recents->colors().front(), blue) << "the pending colour was committed first";
    // The whole list is compared, so an extra, missing or reordered call fails.
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"prepare", "setColor", "connect", "orderFront"}));
    EXPECT_EQ(panel->shown, red.gxColor());
    EXPECT_TRUE(panel->showsAlpha);

    // A wide-gamut colour from the panel reaches the model as it is.
    panel->pick(GXColor::extendedSRGB(1.2, 0.5, -0.1, 0.5));
    // Neither 1.2 nor -0.1 may be clamped on the way to the members, and alpha 0.5 survives
    // because this picker supports opacity.
    const IconColor picked = IconColor::extendedSRGB(1.2, 0.5, -0.1, 0.5);
    EXPECT_EQ(colors.values, (std::vector<IconColor>{picked, picked}));
    // Read without moving the clock, so the pick has to be known to the manager at once and not
    // just after the delayed commit.
    EXPECT_EQ(recents->ambiguouslyCommittedColor(), picked);
}

TEST_F(IconColorPickerTest, MixedMembersStartThePanelAtWhiteAndOnePickMakesThemEqual) {
    // Red and blue have no common colour to hand to the panel, so white stands in for it while
    // both members keep their values until a pick.
    Colors colors{{red, blue}};
    auto well = picker(colors, false);
    well->wellClicked();
    EXPECT_EQ(panel->shown, GXColor::white());
    EXPECT_FALSE(panel->showsAlpha);
    panel->pick(GXColor::sRGB(0, 1, 0, 0.5));
    EXPECT_EQ(colors.values, (std::vector<IconColor>(2, IconColor::sRGB(0, 1, 0, 1)))) << "no opacity: alpha 1";
}

TEST_F(IconColorPickerTest, ThePanelReachesOnlyThePickerThatShowedItLast) {
    Colors first{{red}};
    Colors second{{red}};
    auto a = picker(first);
    auto b = picker(second);
    a->wellClicked();
    // The second click takes over the one shared target, so the next pick changes `second` to blue
    // and leaves `first` red.
    b->wellClicked();
    panel->pick(GXColor::sRGB(0, 0, 1, 1));
    EXPECT_EQ(first.values.front(), red);
    EXPECT_EQ(second.values.front(), blue);

    // Losing focus, and going away, both end the delivery.
    b->setFocused(false);
    panel->pick(GXColor::sRGB(1, 0, 0, 1));
    EXPECT_EQ(second.values.front(), blue);
    // Makes the first picker the target again, so that destroying it next tests a connected picker
    // and not one that had already lost the panel.
    a->wellClicked();
    a.reset();
    // The intermediary refers to its target weakly. An expired target shows that nothing else
    // keeps it alive once the picker is gone, and the pick that follows finds no receiver.
    EXPECT_TRUE(ColorPanelTarget::WeakTargetIntermediary::shared().target.expired());
    panel->pick(GXColor::sRGB(0, 1, 0, 1));
    EXPECT_EQ(first.values.front(), red);
}

TEST_F(IconColorPickerTest, NewBindingsUnderAConnectedPanelReceiveItsColours) {
    Colors before{{red}};
    Colors after{{red, red}};
    auto well = picker(before);
    well->wellClicked();
    // The picker remains the panel's target while its bindings change. A pick must go through the
    // bindings held at that moment: the one old member stays red and both new ones turn blue.
    well->setBindings(after.bindings());
    panel->pick(GXColor::sRGB(0, 0, 1, 1));
    EXPECT_EQ(before.values.front(), red);
    EXPECT_EQ(after.values, (std::vector<IconColor>{blue, blue}));
}

TEST_F(IconColorPickerTest, SwatchesApplyOnceUntilThePopoverReopens) {
    Colors colors{{red, blue}};
    auto well = picker(colors);
    well->openQuickChoicePopover();
    EXPECT_TRUE(well->showsQuickChoicePopover());
    EXPECT_TRUE(well->isFocused());
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"prepare", "setColor", "connect"})) << "connected, not shown";

    const IconColor green = IconColorPicker::standardColors()[3];
    // Setting the selection binding stands in for a click on the swatch at index 3.
    well->fixedColorSelection().setValue(3);
    EXPECT_EQ(colors.values, (std::vector<IconColor>{green, green}));
    EXPECT_EQ(recents->ambiguouslyCommittedColor(), green);
    EXPECT_TRUE(well->showsQuickChoicePopover()) << "choosing leaves the popover open";

    // Writes the members behind the picker's back. If choosing index 3 again applied the swatch,
    // both would turn green and the next check would catch it.
    colors.values = {red, blue};
    well->fixedColorSelection().setValue(3);
    EXPECT_EQ(colors.values, (std::vector<IconColor>{red, blue})) << "the same swatch again does nothing";

    // Dismissing commits; reopening lets the same swatch apply again.
    well->quickChoicePopoverBinding().setValue(false);
    EXPECT_EQ(recents->colors().front(), green);
    well->openQuickChoicePopover();
    well->fixedColorSelection().setValue(3);
    EXPECT_EQ(colors.values, (std::vector<IconColor>{green, green}));

    // A recent swatch clears the standard selection.
    well->recentColorSelection().setValue(0);
    EXPECT_EQ(well->selectedFixedColorChoiceIndex(), std::nullopt);
    EXPECT_EQ(colors.values.front(), recents->colors()[0]);
}

TEST_F(IconColorPickerTest, TheClearActionClosesThePopoverOnlyWhenEnabled) {
    Colors colors{{red}};
    // Both pickers' actions add to this one counter, so a final value of 1 also proves that the
    // disabled action did not run.
    int cleared = 0;
    auto disabled = picker(colors, true, IconColorPicker::ClearAction{"Clear", false, [&] { ++cleared; }});
    disabled->openQuickChoicePopover();
    disabled->pressClearAction();
    EXPECT_TRUE(disabled->showsQuickChoicePopover());
    EXPECT_EQ(cleared, 0);

    auto enabled = picker(colors, true, IconColorPicker::ClearAction{"Clear", true, [&] { ++cleared; }});
    enabled->openQuickChoicePopover();
    // Proposed after the popover opened, so blue is still uncommitted when the button is pressed.
    // Dismissing through the popover binding would commit it; closing through the clear action
    // leaves it as it was.
    recents->proposeColor(blue, false);
    enabled->pressClearAction();
    EXPECT_FALSE(enabled->showsQuickChoicePopover());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(recents->ambiguouslyCommittedColor(), blue) << "closing by a button runs no popover reaction";
}

} // namespace
} // namespace facetry
