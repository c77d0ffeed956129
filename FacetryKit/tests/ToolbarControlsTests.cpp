// The canvas toolbar's controls without widgets: the light angle's mappings and
// scrubbing, the grid item, the background chooser's kind buttons, the colour
// swatch grid and the picture popover's delete rule.

#include <gtest/gtest.h>

#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/AppIconGridToolbarItem.h>
#include <FacetryKit/BackgroundChooser.h>
#include <FacetryKit/ColorPickerGrid.h>
#include <FacetryKit/LightAngleControl.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <DKFoundation/DKJSONCoding.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace facetry {
namespace {

// A value behind a binding, with a count of the writes made through it. The binding points at this
// object, which must therefore outlive it and not move. Assigning to the value directly changes
// what the binding reads but is not counted.
template <typename T>
struct Stored {
    T value;
    int writes = 0;
    dk::Binding<T> binding() {
        return {[this] { return value; },
                [this](T v) {
                    value = std::move(v);
                    // Counts a write even if the value stays the same, which is how a test can
                    // tell a repeated choice from no write at all.
                    ++writes;
                }};
    }
};

// A value's coded form and back, as the window state keeps it.
template <typename T>
nlohmann::json encoded(const T& value) {
    // The encoder fills an ordered document; the conversion on return gives the plain JSON type
    // that the expectations compare with.
    nlohmann::ordered_json root;
    dk::Encoder encoder(root);
    encoder.encode(value);
    return nlohmann::json(root);
}
template <typename T>
T decoded(const nlohmann::json& json) {
    // Whatever the decoder throws passes through to the caller, as the test for unknown styles
    // needs.
    return dk::Decoder(json).decode<T>();
}

double degrees(double radians) { return radians * 180 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180; }

TEST(LightAngleControl, MapsTheStoredAngleToTheDialAndTextAndBack) {
    struct Case {
        double stored;
        double dial; // degrees
        const char* text;
    };
    // The dial shows the stored angle less 90, brought by whole turns to within half a turn of
    // zero: -315 - 90 = -405, plus 360 is -45. The text adds the 90 back and rounds halves away
    // from zero, so 180.5 wraps to -179.5 and reads "-180°", while -0.4 reads "0°" without a sign.
    const Case cases[] = {
        {0, -90, "0°"},         {90, 0, "90°"},       {180, 90, "180°"},       {270, 180, "-90°"},
        {-315, -45, "45°"},     {44.6, -45.4, "45°"}, {-0.4, -90.4, "0°"},     {179.5, 89.5, "180°"},
        {180.5, 90.5, "-180°"}, {44.5, -45.5, "45°"}, {-44.5, -134.5, "-45°"}, {720, -90, "0°"},
        {-360, -90, "0°"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Stored<double> light{c.stored};
        const auto dial = LightAngleControl::dialAngle(light.binding());
        // The binding works in radians, so the comparison in degrees needs a small tolerance.
        EXPECT_NEAR(degrees(dial.value()), c.dial, 1e-9);
        EXPECT_EQ(LightAngleControl::text(LightAngleControl::textAngle(dial).value()), c.text);
    }

    // A dial click stores normalised(a) - 270: straight above the centre is -360.
    const struct {
        double dial;
        double stored;
        const char* text;
    } clicks[] = {{-90, -360, "0°"}, {0, -270, "90°"}, {90, -180, "180°"}, {180, -90, "-90°"}, {270, -360, "0°"}};
    // A click at 270 is first normalised to -90 and then stored as -90 - 270 = -360, the same as a
    // click at -90. The stored number may lie whole turns away from the text: 0 is stored as -270
    // and reads "90°".
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.dial);
        // The starting 12 matches none of the expected results, so a click that wrote nothing
        // would fail.
        Stored<double> light{12};
        const auto dial = LightAngleControl::dialAngle(light.binding());
        dial.setValue(radians(c.dial));
        EXPECT_NEAR(light.value, c.stored, 1e-9);
        EXPECT_EQ(LightAngleControl::text(LightAngleControl::textAngle(dial).value()), c.text);
    }

    // Angles that are no number are never stored.
    Stored<double> light{10};
    // The write count is checked because the rule is that the setter is not reached at all.
    LightAngleControl::dialAngle(light.binding()).setValue(std::nan(""));
    EXPECT_EQ(light.writes, 0);
}

TEST(LightAngleControl, ScrubbingWritesWholeDegreesAtThreeQuartersOfADegreePerPoint) {
    struct Case {
        double startText; // degrees shown
        GXPoint pointer;  // the last point of the drag, from the first one beyond the dead zone
        const char* shown;
    };
    // Rightward points add and downward points subtract: 40 points are 30 degrees, so 10 becomes
    // 40 or -20. The sum is floored before it wraps: 170 + 11.25 = 181.25 gives 181, shown as
    // -179.
    const Case cases[] = {
        {10, {40, 0}, "40°"},
        {10, {0, 40}, "-20°"},
        {170, {15, 0}, "-179°"},
        {-179, {-2, 0}, "179°"}, // floor(-180.5) = -181
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startText);
        // The degrees shown can be stored as they are, since both scales agree within half a turn
        // of zero.
        Stored<double> light{c.startText};
        const auto dial = LightAngleControl::dialAngle(light.binding());
        ScrubSession scrub(LightAngleControl::textDegrees(dial), LightAngleControl::scrubScale);
        // A first step of 6 points, in the direction of the drag, leaves the dead zone and becomes
        // the origin. If it counted too, the first case would reach 10 + 46 * 0.75 = 44.5 and show
        // 44 instead of 40.
        const GXPoint first{c.pointer.x >= 0 ? 6.0 : -6.0, c.pointer.y == 0 ? 0.0 : 6.0};
        if (c.pointer.y == 0) {
            scrub.dragChanged({first.x, 0}, {first.x, 0});
            scrub.dragChanged({first.x + c.pointer.x, 0}, {first.x + c.pointer.x, 0});
        } else {
            scrub.dragChanged({0, first.y}, {0, first.y});
            scrub.dragChanged({0, first.y + c.pointer.y}, {0, first.y + c.pointer.y});
        }
        // The text is read after the drag has ended, so ending it must leave the last angle in
        // place.
        scrub.dragEnded();
        EXPECT_EQ(LightAngleControl::text(LightAngleControl::textAngle(dial).value()), c.shown);
    }
}

TEST(AppIconGridToolbarItem, ChoosingAnotherStyleShowsTheGridAndTheSameStyleChangesNothing) {
    Stored<bool> show{false};
    Stored<AppIconGridStyle> style{AppIconGridStyle::light};
    // The item works through both bindings, so its changes show up in the two stored values and
    // its own answers follow them.
    const AppIconGridToolbarItem item{show.binding(), style.binding()};
    EXPECT_EQ(item.dividerOpacity(), 1);
    item.styleSelection().setValue(AppIconGridStyle::light);
    // Choosing the current style still writes it once; what it must not do is show the grid.
    EXPECT_EQ(style.writes, 1);
    EXPECT_FALSE(show.value);
    item.styleSelection().setValue(AppIconGridStyle::dark);
    EXPECT_EQ(style.value, AppIconGridStyle::dark);
    EXPECT_TRUE(show.value);
    // The divider is the opposite of the grid: opaque while the grid is hidden, gone while it
    // shows.
    EXPECT_EQ(item.dividerOpacity(), 0);
    item.toggle();
    EXPECT_FALSE(show.value);

    EXPECT_EQ(AppIconGridToolbarItem::allStyles(),
              (std::vector<AppIconGridStyle>{AppIconGridStyle::light, AppIconGridStyle::dark}));
    EXPECT_EQ(AppIconGridToolbarItem::title(AppIconGridStyle::light), "Light");
    EXPECT_EQ(AppIconGridToolbarItem::title(AppIconGridStyle::dark), "Dark");
}

TEST(AppIconGridToolbarItem, StylesKeepTheirRawValueAndUnknownTextDoesNotDecode) {
    for (auto style : AppIconGridToolbarItem::allStyles()) {
        const auto json = encoded(style);
        // A style is coded as a bare string, not as an object or a number.
        EXPECT_EQ(json, nlohmann::json(std::string(rawValue(style))));
        EXPECT_EQ(decoded<AppIconGridStyle>(json), style);
    }
    EXPECT_EQ(appIconGridStyle("dark"), AppIconGridStyle::dark);
    // The lookup is case-sensitive and answers with an empty optional, whereas decoding an unknown
    // text throws.
    EXPECT_FALSE(appIconGridStyle("Dark"));
    EXPECT_THROW(decoded<AppIconGridStyle>(nlohmann::json("medium")), DKError);
}

TEST(AppIconGridToolbarItem, StylePictureIsWhiteAThirdTowardsTheAccent) {
    // This accent has no red and full blue. Mixing it into white therefore lowers red the most and
    // leaves blue near 1, which the bounds below rely on.
    const GXColor backgroundColor = AppIconGridToolbarItem::pictureBackground(GXColor::sRGB(0, 0.48, 1, 1));
    const auto background = backgroundColor.components();
    // Paler than the accent, still bluish, opaque.
    EXPECT_GT(background[0], 0.6);
    EXPECT_LT(background[0], background[2]);
    EXPECT_NEAR(background[2], 1, 0.02);
    EXPECT_EQ(background[3], 1);
    // Mixing a colour with itself must give it back whatever the fraction; the tolerance leaves
    // room for rounding in the conversions.
    const GXColor sameColor = perceptualMix(GXColor::sRGB(0.3, 0.6, 0.1, 1), GXColor::sRGB(0.3, 0.6, 0.1, 1), 0.5);
    const auto same = sameColor.components();
    EXPECT_NEAR(same[0], 0.3, 1e-6);
    EXPECT_NEAR(same[1], 0.6, 1e-6);
    EXPECT_EQ(AppIconGridToolbarItem::pictureGridColor(AppIconGridStyle::dark).components()[0], 0);
}

TEST(BackgroundChooser, KindButtonsSelectFirstAndOpenTheirPopoverWhenSelectedOrEmpty) {
    using Click = BackgroundKindPickerButton::Click;
    struct Case {
        bool selected;
        bool hasContent;
        Click click;
        bool indicatorOnHover;
    };
    // The pair in a click is select, then open the popover. An unselected kind with content is
    // only selected, a selected one only opens its popover, and a kind without content does both.
    // The indicator on hover appears exactly where the click would open the popover.
    const Case cases[] = {
        {false, true, {true, false}, false},
        {true, true, {false, true}, true},
        {false, false, {true, true}, true},
        {true, false, {true, true}, true},
    };
    for (const auto& c : cases) {
        const BackgroundKindPickerButton button{c.selected, c.hasContent, HorizontalEdge::leading};
        EXPECT_EQ(button.click(), c.click);
        // Without hover the second flag changes nothing. With both flags set the indicator shows
        // in every row, even the first, where hover alone is not enough.
        EXPECT_EQ(button.showsIndicator(true, false), c.indicatorOnHover);
        EXPECT_FALSE(button.showsIndicator(false, true));
        EXPECT_TRUE(button.showsIndicator(true, true));
    }

    Stored<RenderingConfiguration::Background> background{initialViewerState().background};
    // Colour is preferred and no picture is present, so the picture button starts unselected and
    // without content.
    background.value.preferBitmap = false;
    background.value.bitmap.reset();
    const BackgroundChooser chooser(background.binding());
    EXPECT_TRUE(chooser.colorButton().isSelected);
    EXPECT_FALSE(chooser.pictureButton().hasContent);
    chooser.choosePictureKind();
    EXPECT_TRUE(background.value.preferBitmap);
    // The chooser reads through its binding, so the same object reports the new kind without being
    // built again.
    EXPECT_TRUE(chooser.pictureButton().isSelected);

    const BackgroundKindPickerButton leading{true, true, HorizontalEdge::leading};
    const BackgroundKindPickerButton trailing{true, true, HorizontalEdge::trailing};
    using Radii = BackgroundKindPickerButton::Radii;
    EXPECT_EQ(leading.shapeRadii(3, KindButtonLook::classic()), (Radii{7, 7}));
    EXPECT_EQ(leading.shapeRadii(0, KindButtonLook::newer()), (Radii{11, 4}));
    // The trailing button mirrors the leading one, and the first argument widens both radii: 11
    // and 4 at 0 become 4 + 3 = 7 and 11 + 3 = 14 at 3.
    EXPECT_EQ(trailing.shapeRadii(3, KindButtonLook::newer()), (Radii{7, 14}));
    EXPECT_EQ(trailing.indicatorOffset(KindButtonLook::newer()), -1);
    EXPECT_EQ(leading.indicatorOffset(KindButtonLook::classic()), 0);
}

TEST(BackgroundChooser, ThirtyFiveSwatchesDarkenEachRowAndTheSelectionIsTheFirstEqualColour) {
    const auto colors = BackgroundColorPopoverContent::swatchColors();
    ASSERT_EQ(colors.size(), 35u);
    const double whiteRow[] = {0, 0.25, 0.5, 0.75, 1};
    // The first row runs from white to black in steps of a quarter, so its last swatch is fully
    // black.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(colors[size_t(i)], IconColor::white().mix(IconColor::black(), whiteRow[i]));
    EXPECT_EQ(colors[4], IconColor::white().mix(IconColor::black(), 1));
    // The third swatch of the second row.
    EXPECT_EQ(colors[7], IconColor::systemRed().mix(IconColor::black(), 0.4));
    // Index 30 starts the seventh row of five, and a coloured row begins with its colour unmixed.
    EXPECT_EQ(colors[30], IconColor::systemIndigo());

    Stored<IconColor> color{IconColor::systemRed()};
    const auto selection = BackgroundColorPopoverContent::selectedColorIndex(color.binding(), colors);
    EXPECT_EQ(selection.value(), 5);
    selection.setValue(7);
    EXPECT_EQ(color.value, colors[7]);
    // Neither an empty selection nor an index past the last swatch may write, so the count stays
    // at the one write made for index 7.
    selection.setValue(std::nullopt);
    selection.setValue(99);
    EXPECT_EQ(color.writes, 1);
    color.value = IconColor::systemPink();
    // The index is worked out from the current colour on each read, and is empty when no swatch
    // equals it.
    EXPECT_FALSE(selection.value());
}

TEST(ColorPickerGrid, LaysOutSwatchesRoundsOuterCornersAndFindsTheSwatchUnderThePointer) {
    const ColorPickerGridLayout grid{35, 5, 1.0};
    // Five columns of 44 with four gaps of 1 make 224, and seven rows of 30 with six gaps make
    // 216. Index 7 is column 2 of row 1, hence x = 2 * 45 = 90 and y = 31.
    EXPECT_EQ(grid.size(), GXSize(224, 216));
    EXPECT_EQ(grid.cellFrame(7), GXRect(90, 31, 44, 30));
    using E = Extreme;
    // A corner is written as its horizontal end, then its vertical one: index 4, at the top right,
    // is max, min.
    EXPECT_EQ(grid.outerCorners(0), (std::set<Corner>{{E::min, E::min}}));
    EXPECT_EQ(grid.outerCorners(4), (std::set<Corner>{{E::max, E::min}}));
    EXPECT_EQ(grid.outerCorners(30), (std::set<Corner>{{E::min, E::max}}));
    EXPECT_TRUE(grid.outerCorners(7).empty());
    // The selected swatch is inset by 1.5 on each side of its cell, so 44 by 30 becomes 41 by 27.
    EXPECT_EQ(grid.swatchFrame(7, 7), GXRect(91.5, 32.5, 41, 27));
    // Swatch 7 lies in row 1, so that row alone is raised; without a selection no row is.
    EXPECT_EQ(grid.rowZIndex(1, 7), ColorPickerGridLayout::selectedZIndex);
    EXPECT_EQ(grid.rowZIndex(0, 7), 0);
    EXPECT_EQ(grid.rowZIndex(1, std::nullopt), 0);
    // A single-column grid of one swatch rounds all four corners.
    EXPECT_EQ(ColorPickerGridLayout({1, 1, 0}).outerCorners(0).size(), 4u);
    // A grid set to no columns stacks its swatches in one column instead of dividing by zero.
    const ColorPickerGridLayout stacked{3, 0, 0};
    EXPECT_EQ(stacked.rows(), 3);
    EXPECT_EQ(stacked.cellFrame(2).origin.y, 2 * ColorPickerGridLayout::rowHeight);
    EXPECT_EQ(stacked.rowZIndex(2, 2), ColorPickerGridLayout::selectedZIndex);

    std::map<int, GXRect> frames;
    // Swatch 7 is taken as selected here, so its hit area is the smaller inset frame. The point at
    // x = 91 is inside its cell, which starts at 90, but misses the swatch, which starts at 91.5.
    // The one at x = 44.5 falls in the gap between two columns.
    for (int i = 0; i < 35; ++i) frames[i] = grid.swatchFrame(i, 7);
    struct Case {
        GXPoint point;
        std::optional<int> index;
    };
    const Case cases[] = {
        {{1, 1}, 0},
        {{100, 40}, 7},
        {{223, 215}, 34},
        {{44.5, 10}, std::nullopt},
        {{91, 40}, std::nullopt},
        {{-1, 10}, std::nullopt},
        {{10, 300}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(swatchIndexAt(c.point, frames, 35), c.index) << c.point.x << "," << c.point.y;
    // Frames not seen yet are not hit.
    frames.erase(7);
    // The same point hit swatch 7 before its frame was removed, although the count passed is still
    // 35.
    EXPECT_FALSE(swatchIndexAt({100, 40}, frames, 35));
}

} // namespace
} // namespace facetry
