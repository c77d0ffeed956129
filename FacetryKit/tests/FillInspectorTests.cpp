// The fill inspector: the kinds offered per scope, kind changes that keep the
// colours, automatic gradients resolved into the linear gradient they are drawn
// as, the two wells' colours, swapping, "Use Automatic Color" and the value a
// tinted variation starts with.

#include <gtest/gtest.h>

#include <FacetryKit/AssetView.h>
#include <FacetryKit/FillInspector.h>
#include <FacetryKit/LumaformConfiguration.h>

#include "BoundValues.h"
#include "KitTestSupport.h"

namespace facetry {
namespace {

using Kind = IconFill::Kind;

using Fills = testing::BoundValues<IconFill>;

using testing::blue;
using testing::red;
// Drives the fill inspector through fills that the tests own and checks what each choice, swap,
// clear or edit writes back. Fills holds the values and hands out bindings; a FillInspectorRow
// built on them writes through, so the outcome is read from `values`. Where a test keeps one row
// through an edit, the row's answers follow the changed fills. The kind menu, the resolving of
// automatic gradients, a variation's starting value and the background's editability are free
// functions and are called without a row.
const IconColor midGrey = IconColor::displayP3(0.5, 0.5, 0.5, 1);

// An item that carries no kind becomes "--", so a whole menu compares as one list, order and
// dividing items included.
std::vector<std::string> titles(const std::vector<FillKindMenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.kind ? std::string(fillInspectorKindLabel(*item.kind)) : "--");
    return result;
}

// The layer's scope has None and no system fills, the background's has system fills and no None.
// The comparison is exact: the item without a kind that ends the layer's menu counts too.
TEST(FillInspector, EachScopeOffersItsKinds) {
    EXPECT_EQ(titles(fillKindMenu(FillInspectorScope::layer())),
              (std::vector<std::string>{"None", "Automatic", "--", "Solid", "Gradient", "--"}));
    EXPECT_EQ(titles(fillKindMenu(FillInspectorScope::background())),
              (std::vector<std::string>{"Automatic", "--", "Solid", "Gradient", "--", "System Light", "System Dark"}));
}

// Gradient is one choice for two kinds. Chosen from a solid it gives an automatic gradient, while
// a fill that is already linear or automatic keeps its kind; without that, choosing Gradient again
// would throw away a hand-made start colour.
TEST(FillInspector, ChoosingAKindChangesOnlyTheKind) {
    struct Case {
        Kind from;
        FillInspectorKind chosen;
        Kind to;
    };
    const Case cases[] = {
        {Kind::solid, FillInspectorKind::gradient, Kind::automaticGradient},
        {Kind::linearGradient, FillInspectorKind::gradient, Kind::linearGradient},
        {Kind::automaticGradient, FillInspectorKind::gradient, Kind::automaticGradient},
        {Kind::linearGradient, FillInspectorKind::solid, Kind::solid},
        {Kind::none, FillInspectorKind::automatic, Kind::automatic},
        {Kind::automatic, FillInspectorKind::systemDark, Kind::systemDark},
        {Kind::solid, FillInspectorKind::none, Kind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(IconFill::Kind(c.from).displayName()) + " -> " +
                     std::string(fillInspectorKindLabel(c.chosen)));
        // Both colours and the orientation are set whatever the kind, so a choice that reset one
        // of them, even one the new kind does not draw, fails the comparison below.
        Fills fills{{IconFill(c.from, red, blue, IconFill::Orientation::leftToRight())}};
        FillInspectorRow(fills.bindings(), true).kindPicker().choose(c.chosen);
        EXPECT_EQ(fills.values[0], IconFill(c.to, red, blue, IconFill::Orientation::leftToRight()));
    }
}

// The base colour becomes the gradient's end colour, and the start colour and orientation are
// worked out from it. A mid grey and a white are used because they come out in opposite
// directions.
TEST(FillInspector, AutomaticGradientsResolveByTheirBaseColoursLuminance) {
    const auto grey = automaticGradientResolved(IconFill::automaticGradient(midGrey));
    EXPECT_EQ(grey.kind, Kind::linearGradient);
    const auto start = grey.primaryColor.displayP3Components();
    // The start is lighter than the base: 0.625 is a quarter of the way from 0.5 to 1. The
    // tolerance allows for rounding in the conversion of the components.
    for (const double channel : {start.red, start.green, start.blue}) EXPECT_NEAR(channel, 0.625, 1e-6);
    EXPECT_EQ(grey.secondaryColor, midGrey);
    EXPECT_EQ(grey.orientation, IconFill::Orientation({0.5, 0}, {0.5, 0.7}));

    const auto white = automaticGradientResolved(IconFill::automaticGradient(IconColor::displayP3(1, 1, 1, 1)));
    const auto whiteStart = white.primaryColor.displayP3Components();
    // White gets a start darker than itself, 0.9, and the gradient runs the other way: from y 1.0
    // to 0.3 instead of from 0 to 0.7.
    for (const double channel : {whiteStart.red, whiteStart.green, whiteStart.blue}) EXPECT_NEAR(channel, 0.9, 1e-6);
    EXPECT_EQ(white.orientation, IconFill::Orientation({0.5, 1.0}, {0.5, 0.3}));

    const IconFill solid = IconFill::solid(red);
    EXPECT_EQ(automaticGradientResolved(solid), solid) << "other fills read as themselves";
}

// Two solids of different colours still share their controls, and linear and automatic gradients
// use the same ones. Mixed kinds and an empty row both hide them.
TEST(FillInspector, ColourControlsFollowTheMembersCommonKind) {
    struct Case {
        const char* name;
        std::vector<IconFill> fills;
        FillInspectorRow::ColorControls controls;
    };
    const Case cases[] = {
        {"solid", {IconFill::solid(red), IconFill::solid(blue)}, FillInspectorRow::ColorControls::solid},
        {"linear", {IconFill::linearGradient(red, blue)}, FillInspectorRow::ColorControls::gradient},
        {"automatic gradient", {IconFill::automaticGradient(red)}, FillInspectorRow::ColorControls::gradient},
        {"system light", {IconFill::systemLight()}, FillInspectorRow::ColorControls::empty},
        {"solid and gradient",
         {IconFill::solid(red), IconFill::automaticGradient(red)},
         FillInspectorRow::ColorControls::hidden},
        {"no members", {}, FillInspectorRow::ColorControls::hidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fills fills{c.fills};
        const FillInspectorRow row(fills.bindings(), true);
        EXPECT_EQ(row.colorControls(), c.controls);
        // "Multiple" goes with hidden controls, for the empty row as well. front() is reached only
        // in the other branch, so it is never called on the empty list.
        EXPECT_EQ(row.kindPicker().valueTitle(),
                  c.controls == FillInspectorRow::ColorControls::hidden
                      ? "Multiple"
                      : std::string(fillInspectorKindLabel(inspectorKind(c.fills.front().kind))));
    }
}

// The two fills have their colours crossed, so each must take its own end colour: red to blue
// becomes blue and blue, blue to red becomes red and red. The orientation stays.
TEST(FillInspector, UseAutomaticColourMakesTheEndColourTheBase) {
    const auto orientation = IconFill::Orientation::leftToRight();
    Fills fills{{IconFill::linearGradient(red, blue, orientation), IconFill::linearGradient(blue, red, orientation)}};
    const FillInspectorRow row(fills.bindings(), true);
    EXPECT_FALSE(row.firstOverlayLabel());
    EXPECT_TRUE(row.firstClearAction().enabled);
    row.firstClearAction().action();
    EXPECT_EQ(fills.values[0], IconFill(Kind::automaticGradient, blue, blue, orientation));
    EXPECT_EQ(fills.values[1], IconFill(Kind::automaticGradient, red, red, orientation));
    // The same row now reads the changed fills: the first well carries a label and there is
    // nothing left to clear.
    EXPECT_EQ(row.firstOverlayLabel(), "Auto");
    EXPECT_FALSE(row.firstClearAction().enabled);
    // The wells: the derived start colour over the base colour.
    EXPECT_EQ(row.firstColors()[0].value(), contrastingOverlay(blue).primaryColor);
    EXPECT_EQ(row.secondColors()[0].value(), blue);
}

// A derived start colour has no place of its own in an automatic gradient, so setting one turns
// the fill linear. The base stays as the end colour.
TEST(FillInspector, EditingAnAutomaticStartColourMakesTheDrawnGradientLinear) {
    Fills fills{{IconFill::automaticGradient(midGrey)}};
    const FillInspectorRow row(fills.bindings(), true);
    // Resolved before the edit, which overwrites the fill it is worked out from.
    const auto resolved = automaticGradientResolved(fills.values[0]);
    row.firstColors()[0].setValue(red);
    EXPECT_EQ(fills.values[0], IconFill(Kind::linearGradient, red, midGrey, resolved.orientation));
}

// For the mid grey the resolved gradient runs from 0.625 to 0.5 and the swapped one from 0.5 to
// 0.625, with the orientation untouched. The second swap finds a linear gradient and just
// exchanges the colours.
TEST(FillInspector, SwappingExchangesTheColoursAndResolvesAnAutomaticGradientFirst) {
    Fills linear{{IconFill::linearGradient(red, blue)}};
    FillInspectorRow(linear.bindings(), true).swapGradientColors();
    EXPECT_EQ(linear.values[0], IconFill::linearGradient(blue, red));

    Fills automatic{{IconFill::automaticGradient(midGrey)}};
    const auto resolved = automaticGradientResolved(automatic.values[0]);
    const FillInspectorRow row(automatic.bindings(), true);
    row.swapGradientColors();
    EXPECT_EQ(automatic.values[0],
              IconFill(Kind::linearGradient, resolved.secondaryColor, resolved.primaryColor, resolved.orientation));
    row.swapGradientColors();
    EXPECT_EQ(automatic.values[0], resolved) << "twice: the resolved gradient in its first order";
}

// Only the tinted slot changes the inherited fill: its colours turn grey while the kind and the
// opacity of 0.5 stay. The dark and base slots start with the fill as it is.
TEST(FillInspector, ATintedVariationStartsInGreys) {
    const IconFill inherited = IconFill::solid(IconColor::sRGB(1, 0, 0, 0.5));
    const auto tinted = fillInitialValueSuggestion(SpecializationSlot::tinted(), inherited);
    EXPECT_EQ(tinted.kind, Kind::solid);
    EXPECT_EQ(tinted.primaryColor.kind(), IconColor::Kind::gray);
    const auto grey = inherited.primaryColor.gxColor().convertedTo(GXColorSpace::genericGrayGamma2_2());
    // The conversion can come back empty, so the test stops here before the result is
    // dereferenced.
    ASSERT_TRUE(grey);
    EXPECT_EQ(tinted.primaryColor, IconColor::gray(grey->components()[0], 0.5));
    EXPECT_EQ(tinted.secondaryColor, grayscale(inherited.secondaryColor));
    for (const auto& slot : {SpecializationSlot::dark(), SpecializationSlot::base()}) {
        EXPECT_EQ(fillInitialValueSuggestion(slot, inherited), inherited);
    }
}

TEST(FillInspector, TheBackgroundIsEditableInTheColourRenditionsOnly) {
    for (const auto rendition : Rendition::allCases()) {
        // Each rendition starts from a new initial state, so nothing carries over from the one
        // before.
        RenderingConfiguration configuration = initialViewerState();
        configuration.unvalidatedPlatform = Platform::Pocketa;
        configuration.unvalidatedRendition = rendition;
        const bool colour = rendition == Rendition::lightColor || rendition == Rendition::darkColor;
        EXPECT_EQ(backgroundIsEditable(configuration), colour) << static_cast<int>(Rendition::Case(rendition));
    }
}

} // namespace
} // namespace facetry
