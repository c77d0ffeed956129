/*
 * Checks which points and rectangles hit the layers, groups and outline of an icon composition,
 * how those members behave when wrapped as SelectableIconMember, and how highlight colours follow
 * the accent colour. The hit tests share Scene, which builds a new composition from one generated
 * PNG placed at three offsets, so hiding or detaching a member in one test does not reach another.
 * The accent colour provider, by contrast, is static state, so the highlight test has to put the
 * default back before it ends.
 */
#include "AssetTestSupport.h"
#include "CompositionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <FacetryModel/HighlightStyle.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/MemberHitTesting.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {
namespace {

using namespace facetry::testing;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

// The name doubles as the asset name, so it has to match a key in the composition's asset store
// for the layer to have pixels. The offset counts from the canvas centre and 10 is the scale: 16
// pixels become 160 points, which at offset 0 span 432 to 592 around 512.
std::shared_ptr<Layer> layerShowing(const char* name, double dx, double dy) {
    auto layer = Layer::make(name);
    layer->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName(name)));
    layer->setPosition(SpecializableProperty<IconPosition>(IconPosition({dx, dy}, 10)));
    return layer;
}

// Two layers of a 16 x 16 asset whose top-left quarter is opaque, shown ten
// times larger: "front" covers (432, 432)-(512, 512) of the canvas, "back" the
// same square moved 40 points right and down.
struct Scene {
    std::shared_ptr<Layer> front = layerShowing("quarter.png", 0, 0);
    std::shared_ptr<Layer> back = layerShowing("quarter.png", 40, 40);
    // The opaque quarter lands at 432 - 560 = -128 to -48 on both axes, so this layer has ink
    // where the icon has none.
    std::shared_ptr<Layer> outside = layerShowing("quarter.png", -560, -560);
    std::shared_ptr<Group> group = Group::make("g", {front, back});
    std::shared_ptr<Group> farGroup = Group::make(std::nullopt, {outside});
    std::shared_ptr<IconComposition> composition;

    Scene() {
        IconComposition::AssetStore store;
        // Each character becomes a 4 x 4 block of pixels, so four rows of four characters give the
        // 16 x 16 image.
        store.set(AssetName("quarter.png"), AssetFile(pngFromRows({"##..", "##..", "....", "...."}, 4)));
        composition = IconComposition::make({group, farGroup}, store);
    }

    // What a click selects: the first layer hit, front to back.
    std::shared_ptr<Layer> firstHit(GXPoint point) const {
        // Relies on flattenedLayers() listing front layers before those behind them. The layer's
        // own hitTest() rejects hidden layers, including those hidden through their group, so no
        // check is needed here.
        for (const auto& layer : composition->flattenedLayers()) {
            if (layer->hitTest(point, on(Platform::Pocketa))) return layer;
        }
        return nullptr;
    }
};

TEST(MemberHitTestingTest, OverlappingLayersAreHitInOrderAndHiddenOnesSkipped) {
    Scene scene;
    EXPECT_EQ(scene.firstHit({500, 500}), scene.front) << "both cover it; the front one comes first";
    EXPECT_EQ(scene.firstHit({540, 540}), scene.back) << "only the back one covers it";
    // The point is inside both images, which reach to 592 and 632, so a test of image bounds
    // instead of pixels would fail here.
    EXPECT_EQ(scene.firstHit({580, 580}), nullptr) << "transparent pixels of both";
    scene.front->setIsHidden(SpecializableProperty<bool>(true));
    EXPECT_EQ(scene.firstHit({500, 500}), scene.back);
    // The back layer's own flag stays unset; it disappears through its group alone.
    scene.group->setIsHidden(SpecializableProperty<bool>(true));
    EXPECT_EQ(scene.firstHit({500, 500}), nullptr);
    EXPECT_TRUE(scene.composition->hitTest(GXPoint(500, 500), on(Platform::Pocketa))) << "the icon is still there";
}

TEST(MemberHitTestingTest, RubberBandsReachLayersNotGroups) {
    Scene scene;
    const auto pocketa = on(Platform::Pocketa);
    struct Case {
        const char* what;
        GXRect rect;
        bool front, back, outside, icon;
    };
    // The expected flags follow from the ink squares: 432 to 512 for front, 472 to 552 for back,
    // -128 to -48 for outside. The rectangle starting at x = 511.9 covers just the last 0.1 of the
    // pixel column from 502 to 512, so overlapping a pixel's area is enough and its centre need
    // not be reached.
    const Case cases[] = {
        {"inside the front layer's ink", {440, 440, 10, 10}, true, false, false, true},
        {"over both layers' ink", {490, 490, 30, 30}, true, true, false, true},
        {"transparent parts only", {560, 440, 20, 20}, false, false, false, true},
        {"touching one covered pixel's area", {511.9, 400, 10, 40}, true, false, false, true},
        {"opaque pixels outside the icon outline", {-120, -120, 20, 20}, false, false, true, false},
        {"far away", {1100, 1100, 10, 10}, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hitTest(*scene.front, c.rect, pocketa), c.front);
        EXPECT_EQ(hitTest(*scene.back, c.rect, pocketa), c.back);
        EXPECT_EQ(hitTest(*scene.outside, c.rect, pocketa), c.outside);
        EXPECT_EQ(hitTest(*scene.composition, c.rect, pocketa), c.icon);
        EXPECT_FALSE(hitTest(*scene.group, c.rect, pocketa));
        EXPECT_FALSE(scene.group->asSelectableIconMember().hitTest(c.rect, pocketa));
        EXPECT_EQ(scene.front->asSelectableIconMember().hitTest(c.rect, pocketa), c.front);
    }
    // Points outside the outline miss even where the asset is opaque.
    EXPECT_FALSE(scene.outside->hitTest(GXPoint(-110, -110), pocketa));
    // The circular platform's corner lies outside its outline.
    EXPECT_FALSE(hitTest(*scene.composition, GXRect(10, 10, 20, 20), on(Platform::Wristal)));
    // The previous rectangle comes no nearer to the centre (512, 512) than its corner (30, 30),
    // about 682 points away. This one reaches x = 10, 502 points away, and so crosses the left
    // edge of the circle.
    EXPECT_TRUE(hitTest(*scene.composition, GXRect(-10, 500, 20, 20), on(Platform::Wristal)));
    scene.group->setIsHidden(SpecializableProperty<bool>(true));
    EXPECT_FALSE(hitTest(*scene.front, GXRect(440, 440, 10, 10), pocketa));
}

TEST(SelectableIconMemberTest, IdentityNamesAndFamily) {
    Scene scene;
    const auto icon = scene.composition->asSelectableIconMember();
    const auto group = scene.group->asSelectableIconMember();
    const auto unnamed = scene.farGroup->asSelectableIconMember();
    const auto front = scene.front->asSelectableIconMember();

    // Equality and hash go by the wrapped object, not by the wrapper. That is why the set below
    // keeps three of its four entries: the second group is a duplicate.
    EXPECT_EQ(group, SelectableIconMember::group(scene.group));
    EXPECT_EQ(std::hash<SelectableIconMember>()(group),
              std::hash<SelectableIconMember>()(SelectableIconMember::group(scene.group)));
    EXPECT_NE(group, unnamed);
    EXPECT_NE(icon, IconComposition::make()->asSelectableIconMember());
    EXPECT_EQ((std::unordered_set<SelectableIconMember>{icon, group, front, group}).size(), 3u);

    EXPECT_EQ(icon.name(), "Icon");
    EXPECT_EQ(icon.inspectedName(), "Icon");
    EXPECT_EQ(group.name(), "g");
    EXPECT_EQ(unnamed.name(), std::nullopt);
    EXPECT_EQ(unnamed.inspectedName(), "Group");

    EXPECT_EQ(front.parent(), group);
    EXPECT_EQ(group.parent(), icon);
    EXPECT_EQ(icon.parent(), std::nullopt);
    EXPECT_EQ(icon.children(), (std::vector<SelectableIconMember>{group, unnamed}));
    EXPECT_EQ(group.children(), (std::vector<SelectableIconMember>{front, scene.back->asSelectableIconMember()}));
    EXPECT_EQ(front.children(), std::nullopt);
    // An empty group answers with an empty list, whereas a layer answers with nullopt because it
    // cannot have children.
    EXPECT_EQ(Group::make()->asSelectableIconMember().children(), std::vector<SelectableIconMember>{});
    // The wrapper was made before the removal and still reports it. The point tested below lies on
    // the front layer's opaque square, so the miss comes from the lost parent and not from the
    // pixels.
    scene.group->removeLayer(scene.front);
    EXPECT_EQ(front.parent(), std::nullopt) << "detached";
    EXPECT_FALSE(front.hitTest(GXPoint(440, 440), on(Platform::Pocketa)));
}

TEST(SelectableIconMemberTest, KindsAreStoredAsExactWords) {
    using Kind = SelectableIconMember::Kind;
    struct Case {
        Kind kind;
        const char* text;
        const char* plural;
    };
    // The texts carry their own quotes because encodedText() gives the complete JSON value.
    const Case cases[] = {{Kind::group, "\"group\"", "groups"},
                          {Kind::layer, "\"layer\"", "layers"},
                          {Kind::icon, "\"icon\"", "icons"}};
    for (const auto& c : cases) {
        EXPECT_EQ(encodedText(c.kind), c.text);
        EXPECT_EQ(decodedFrom<Kind>(c.text), c.kind);
        EXPECT_EQ(SelectableIconMember::pluralDescription(c.kind), c.plural);
    }
    for (const char* text : {"\"Icon\"", "\"groups\"", "\"\""}) {
        SCOPED_TRACE(text);
        const auto error = thrownError([&] { decodedFrom<Kind>(text); });
        ASSERT_TRUE(error);
        EXPECT_EQ(dk::codingErrorCode(*error), DKCodingTypeMismatchError);
        EXPECT_EQ(dk::codingDebugDescription(*error), "Expected icon, group, or layer");
    }
}

TEST(HighlightStyleTest, StylesDeriveFromTheDarkAccentColour) {
    const IconColor blue = IconColor::sRGB(0, 0.5, 1, 1);
    // The lambda refers to the local colour, so it must be replaced before this test returns.
    // EXPECT checks do not return on failure, which keeps the replacements below reachable.
    HighlightStyle::setDarkAccentColorProvider([&] { return std::optional(blue.gxColor()); });
    struct Case {
        HighlightStyle style;
        IconColor stroke;
        double fillAlpha;
        double thickness;
    };
    const Case cases[] = {
        {HighlightStyle::selected, blue, 0.6666666666666666, 9},
        {HighlightStyle::layerInSelectedGroup, blue.percentageCloserToWhite(0.4), 0.25, 6},
        {HighlightStyle::hovered, blue.percentageCloserToWhite(0.6666666666666666), 0.16666666666666666, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        EXPECT_EQ(c.style.strokeColor(), c.stroke);
        EXPECT_EQ(c.style.fillColor(), IconColor::sRGB(0, 0.5, 1, c.fillAlpha)) << "the alpha is replaced";
        EXPECT_EQ(c.style.strokeThickness(), c.thickness);
        EXPECT_EQ(c.style.strokeGap(), 4);
    }
    // The table computes its expected strokes with percentageCloserToWhite() too, and would still
    // pass if that returned the colour unchanged. This check rules that out.
    EXPECT_NE(HighlightStyle(HighlightStyle::hovered).strokeColor(), blue);

    HighlightStyle::setDarkAccentColorProvider([] { return std::optional<GXColor>(); });
    EXPECT_EQ(HighlightStyle(HighlightStyle::selected).strokeColor(), IconColor::systemPink());
    // Null brings back the default accent, both for the next check and for tests that run later in
    // the same process.
    HighlightStyle::setDarkAccentColorProvider(nullptr);
    EXPECT_NE(HighlightStyle::accentColor(), IconColor::systemPink()) << "the default accent converts";
    EXPECT_EQ(HighlightStyle::groupSelectionRectCornerRadius, 48);
    EXPECT_EQ(HighlightStyle::groupSelectionRectOutset, 48);
    EXPECT_TRUE(HighlightStyle::drawGroupHighlightsInCanvas);
}

} // namespace
} // namespace facetry
