// The live layers: a drawing of the icon layer after any edit gives the very
// pixels a fresh rendering of the same model gives, however much of the last
// drawing it could keep; the simulated glass plate shows the frosted background in
// the plate's shape and is drawn again only when what it shows changes.

#include "KeptPlanesBudget.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <Lumaform/LiveLayers.h>

namespace lmf {
namespace {

using namespace testing;

// Three layers: a plain square at the back, a glass circle, a translucent plain
// square in front; 200 x 200 pixels.
Icon sampleIcon(const DKRef<SCXDocumentRef>& back, const DKRef<SCXDocumentRef>& middle,
                const DKRef<SCXDocumentRef>& front) {
    Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    std::vector<Icon::Layer> layers{layer({element(back, GXRect(10, 10, 50, 50))}),
                                    layer({element(middle, GXRect(30, 30, 40, 40))}, glass),
                                    layer({element(front, GXRect(50, 20, 30, 30))})};
    layers[2].opacity = 0.7;
    return Icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), std::move(layers), GXSize(100, 100), Appearance(0));
}

const IconStyle lightColor{IconPlatform::main, IconStyle::SystemAppearance::light, IconStyle::RenderingMode::color()};

std::optional<GXImage> freshRendering(const Icon& icon, const IconStyle& style) {
    RenderRequest request;
    request.style = style;
    request.points = GXSize(100, 100);
    request.scale = 2;
    return render(icon, request);
}

// Sets a live layer to draw 100 x 100 points at scale 2, in `style`.
void frameLive(IconLayer& live, const IconStyle& style = lightColor) {
    live.setFrame(GXRect(0, 0, 100, 100));
    live.setContentsScale(2);
    live.setIconStyle(style);
}

using IconEdits = std::vector<std::pair<const char*, std::function<void(Icon&)>>>;

// Draws the icon live, then after each edit in turn expects the live drawing to equal a
// fresh rendering of the edited icon.
void expectEachEditDrawnAsAFreshRendering(Icon icon, const IconEdits& edits) {
    IconLayer live;
    frameLive(live);
    live.setIconModel(icon);
    ASSERT_TRUE(live.drawing()());
    for (const auto& [name, apply] : edits) {
        SCOPED_TRACE(name);
        apply(icon);
        live.setIconModel(icon);
        const auto drawn = live.drawing()();
        const auto fresh = freshRendering(icon, lightColor);
        ASSERT_TRUE(drawn && fresh);
        EXPECT_TRUE(*drawn == *fresh);
    }
}

TEST(IconLayer, EveryDrawingAfterAnEditEqualsAFreshRendering) {
    const auto back = shape("rect", "#ff8800"), middle = shape("circle", "#22cc66"), front = shape("rect", "#ffffff");
    IconLayer live;
    frameLive(live);
    Icon icon = sampleIcon(back, middle, front);
    live.setIconModel(icon);
    ASSERT_TRUE(live.drawing()());

    struct Edit {
        const char* name;
        std::function<void(Icon&, IconStyle&)> apply;
    };
    const Edit edits[] = {
        {"front layer moved by whole pixels",
         [](Icon& i, IconStyle&) { i.layers[2].elements[0].bounds->origin.x += 1; }},
        {"glass layer moved by a fraction of a pixel",
         [](Icon& i, IconStyle&) { i.layers[1].elements[0].bounds->origin.y += 0.3; }},
        {"back layer moved by whole pixels",
         [](Icon& i, IconStyle&) { i.layers[0].elements[0].bounds->origin.y -= 2; }},
        {"front layer faded", [](Icon& i, IconStyle&) { i.layers[2].opacity = 0.4; }},
        {"nothing changed", [](Icon&, IconStyle&) {}},
        {"middle layer removed", [](Icon& i, IconStyle&) { i.layers.erase(i.layers.begin() + 1); }},
        {"a layer added in front",
         [&](Icon& i, IconStyle&) { i.layers.push_back(layer({element(middle, GXRect(5, 60, 30, 30))})); }},
        {"the front layer taken away again", [](Icon& i, IconStyle&) { i.layers.pop_back(); }},
        {"then the front layer moved", [](Icon& i, IconStyle&) { i.layers.back().elements[0].bounds->origin.x += 2; }},
        {"element pushed out over the edge",
         [](Icon& i, IconStyle&) { i.layers[0].elements[0].bounds->origin.x = -20; }},
        {"and further out by whole pixels", [](Icon& i, IconStyle&) { i.layers[0].elements[0].bounds->origin.x -= 3; }},
        {"and back in by whole pixels, showing what was beyond the edge",
         [](Icon& i, IconStyle&) { i.layers[0].elements[0].bounds->origin.x += 10; }},
        {"plate fill changed", [](Icon& i, IconStyle&) { i.chiclet = Icon::Fill::solid(p3(0.9, 0.1, 0.1)); }},
        {"style turned dark", [](Icon&, IconStyle& s) { s.appearance = IconStyle::SystemAppearance::dark; }},
    };
    IconStyle style = lightColor;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply(icon, style);
        live.setIconModel(icon);
        live.setIconStyle(style);
        const auto drawn = live.drawing()();
        const auto fresh = freshRendering(icon, style);
        ASSERT_TRUE(drawn && fresh);
        EXPECT_TRUE(*drawn == *fresh);
    }
}

// A nudge taken back, or an edit undone, gives the picture shown before the last one
// again, not drawn anew; what comes after draws from the last drawing, which stays, and
// equals a fresh rendering.
TEST(IconLayer, ThePictureShownBeforeTheLastIsGivenAgainForAnEditTakenBack) {
    const auto back = shape("rect", "#ff8800"), middle = shape("circle", "#22cc66"), front = shape("rect", "#ffffff");
    IconLayer live;
    frameLive(live);
    const Icon first = sampleIcon(back, middle, front);
    Icon moved = first;
    moved.layers[1].elements[0].bounds->origin.x += 0.3;
    Icon faded = first;
    faded.layers[2].opacity = 0.4;
    const auto draw = [&](const Icon& icon) {
        live.setIconModel(icon);
        return live.drawing()();
    };
    const auto sameStorage = [](const std::optional<GXImage>& a, const std::optional<GXImage>& b) {
        return a && b && a->data().data() == b->data().data();
    };

    const auto shownFirst = draw(first), shownMoved = draw(moved);
    ASSERT_TRUE(shownFirst && shownMoved);
    EXPECT_FALSE(*shownFirst == *shownMoved);
    EXPECT_TRUE(sameStorage(draw(first), shownFirst));
    EXPECT_TRUE(draw(moved) == shownMoved);
    EXPECT_TRUE(sameStorage(draw(first), shownFirst));
    // Drawn from the moved picture's drawing, with the first picture shown last.
    EXPECT_TRUE(draw(faded) == freshRendering(faded, lightColor));
    EXPECT_TRUE(sameStorage(draw(first), shownFirst));
    // Another style is another picture.
    const IconStyle dark{IconPlatform::main, IconStyle::SystemAppearance::dark, IconStyle::RenderingMode::color()};
    live.setIconStyle(dark);
    EXPECT_TRUE(draw(faded) == freshRendering(faded, dark));
    EXPECT_TRUE(draw(first) == freshRendering(first, dark));
}

// A glass layer lit element by element: a move of one element changes the layer's
// region and so where the others lie in it, but not their rim light or shadow, which
// the next drawing keeps; near the canvas's edge they depend on how far off it they lie.
TEST(IconLayer, AGlassLayerLitByElementDrawnAfterMovesOfOneElementEqualsAFreshRendering) {
    Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    const auto circle = shape("circle", "#22cc66"), square = shape("rect", "#ff8800");
    Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)),
              {layer({element(circle, GXRect(10, 12, 30, 30)), element(square, GXRect(45, 40, 20, 25)),
                      element(circle, GXRect(60, 62, 28, 28))},
                     glass)},
              GXSize(100, 100), Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        icon, {
                  {"the backmost element moved by whole pixels",
                   [](Icon& i) { i.layers[0].elements[0].bounds->origin.x -= 2; }},
                  {"and by a fraction of a pixel", [](Icon& i) { i.layers[0].elements[0].bounds->origin.y += 0.4; }},
                  {"the front element moved onto the canvas's edge",
                   [](Icon& i) { i.layers[0].elements[2].bounds->origin.x = 80; }},
                  {"the backmost moved again, the front one's distance from the edge the same",
                   [](Icon& i) { i.layers[0].elements[0].bounds->origin.y -= 3; }},
                  {"the front element moved along the edge's side by whole pixels",
                   [](Icon& i) { i.layers[0].elements[2].bounds->origin.x += 1; }},
                  {"and back in", [](Icon& i) { i.layers[0].elements[2].bounds->origin.x = 55; }},
              });
}

// A glass layer edited over the same picture takes the blurred backdrop the last drawing
// made of it; one whose backdrop changed, or whose blur did, makes it again.
TEST(IconLayer, AGlassLayerOverABlurredBackdropDrawnAfterEachEditEqualsAFreshRendering) {
    Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::vibrant, 0.5, 0.6, 0.7};
    const auto circle = shape("circle", "#22cc66"), square = shape("rect", "#ff8800");
    Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)),
              {layer({element(square, GXRect(5, 10, 40, 70)), element(circle, GXRect(50, 45, 45, 45))}),
               layer({element(circle, GXRect(25, 20, 50, 50)), element(square, GXRect(40, 60, 30, 25))}, glass)},
              GXSize(100, 100), Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        icon, {
                  {"a glass element moved", [](Icon& i) { i.layers[1].elements[1].bounds->origin.x += 1; }},
                  {"and again", [](Icon& i) { i.layers[1].elements[1].bounds->origin.y -= 0.5; }},
                  {"the backdrop under it moved", [](Icon& i) { i.layers[0].elements[1].bounds->origin.x -= 2; }},
                  {"the glass element moved over the new backdrop",
                   [](Icon& i) { i.layers[1].elements[1].bounds->origin.x -= 1; }},
                  {"the glass blurred a little less over the same backdrop",
                   [](Icon& i) { i.layers[1].material->blurStrength = 0.68; }},
                  {"the glass's opacity changed", [](Icon& i) { i.layers[1].opacity = 0.6; }},
                  {"the back layer faded", [](Icon& i) { i.layers[0].opacity = 0.5; }},
              });
}

// Layers in front of an edit that reach none of its pixels keep theirs from the last
// drawing: each corner of the canvas holds a layer of its own, two of them glass.
TEST(IconLayer, LayersInFrontOfAnEditFarFromItFollowTheirOwnLaterEdits) {
    const auto square = shape("rect", "#ff8800"), disc = shape("circle", "#22cc66"), white = shape("rect", "#ffffff");
    const Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    std::vector<Icon::Layer> layers{layer({element(square, GXRect(6, 6, 14, 14))}),
                                    layer({element(disc, GXRect(76, 8, 16, 16))}, glass),
                                    layer({element(white, GXRect(8, 76, 14, 14)), element(disc, GXRect(14, 80, 8, 8))}),
                                    layer({element(disc, GXRect(74, 74, 18, 18))}, glass)};
    Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), std::move(layers), GXSize(100, 100), Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        std::move(icon),
        {
            {"back layer moved", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 1.5; }},
            {"and moved again", [](Icon& i) { i.layers[0].elements[0].bounds->origin.y += 1; }},
            {"a far glass layer in front faded after it was kept", [](Icon& i) { i.layers[3].opacity = 0.5; }},
            {"a kept plain layer in front moved", [](Icon& i) { i.layers[2].elements[1].bounds->origin.x -= 2; }},
            {"back layer and a far layer in front changed at once",
             [](Icon& i) {
                 i.layers[0].elements[0].bounds->origin.x -= 1;
                 i.layers[3].opacity = 0.8;
             }},
            {"back layer moved under the glass in front",
             [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(70, 12, 14, 14); }},
            {"back layer moved away again", [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(6, 40, 14, 14); }},
            {"the glass it left moved", [](Icon& i) { i.layers[1].elements[0].bounds->origin.y += 0.5; }},
            {"the second layer taken away", [](Icon& i) { i.layers.erase(i.layers.begin() + 1); }},
            {"back layer moved once more", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x -= 1; }},
        });
}

// A layer over most of the canvas has the picture after it kept whole; edits behind it
// keep the next drawings' pictures after it as that one with their own pixels where
// the edits reached, edit after edit, and the layers in front draw over them as over a
// picture of their own.
TEST(IconLayer, EditsBehindALayerOverMostOfTheCanvasKeepThePictureAfterItInPart) {
    const auto square = shape("rect", "#ff8800"), disc = shape("circle", "#22cc66"), white = shape("rect", "#ffffff");
    const Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    std::vector<Icon::Layer> layers{layer({element(square, GXRect(6, 6, 12, 12))}),
                                    layer({element(white, GXRect(4, 4, 90, 90))}),
                                    layer({element(disc, GXRect(14, 10, 16, 16))}, glass),
                                    layer({element(square, GXRect(70, 70, 10, 10))})};
    layers[1].opacity = 0.5;
    Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), std::move(layers), GXSize(100, 100), Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        std::move(icon),
        {
            {"back square moved", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 1; }},
            {"moved again, under the glass", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 6; }},
            {"moved far away", [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(60, 30, 12, 12); }},
            {"the front square moved", [](Icon& i) { i.layers[3].elements[0].bounds->origin.y -= 2; }},
            {"the wide layer faded", [](Icon& i) { i.layers[1].opacity = 0.3; }},
            {"back square moved once more", [](Icon& i) { i.layers[0].elements[0].bounds->origin.y += 1.5; }},
            {"the glass moved", [](Icon& i) { i.layers[2].elements[0].bounds->origin.x += 2; }},
            {"back square moved after it", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x -= 3; }},
        });
}

// A layer in front that overlaps the reach of a changed layer but none of the pixels
// the change made is kept; a change that reaches it, through its own pixels or only
// through what its glass reads around them, has it drawn again.
TEST(IconLayer, LayersInFrontKeepTheirPixelsUntilWhatAnEditChangedReachesThem) {
    const auto square = shape("rect", "#ff8800"), disc = shape("circle", "#22cc66");
    const Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    // The back layer spans the canvas from corner to corner; the glass disc in front
    // lies within that span, far from both of its squares.
    std::vector<Icon::Layer> layers{layer({element(square, GXRect(6, 6, 14, 14)),
                                           element(square, GXRect(78, 78, 14, 14))}),
                                    layer({element(disc, GXRect(74, 8, 18, 18))}, glass)};
    Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), std::move(layers), GXSize(100, 100), Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        std::move(icon),
        {
            {"a back square moved far from the glass",
             [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 1.5; }},
            {"moved next to the glass, within what it reads",
             [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(62, 12, 8, 8); }},
            {"moved under the glass", [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(76, 10, 10, 10); }},
            {"moved away again", [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(6, 40, 14, 14); }},
            {"the other back square moved", [](Icon& i) { i.layers[0].elements[1].bounds->origin.y -= 0.5; }},
            {"the glass faded", [](Icon& i) { i.layers[1].opacity = 0.6; }},
            {"a back square moved after the glass was drawn again",
             [](Icon& i) { i.layers[0].elements[0].bounds->origin.y += 1; }},
        });
}

// Glass layers in front of an edit that overlap it take their glass again only as far
// as the change under them reaches, through their blurred backdrop or straight through
// when nothing shows through: each picture after each edit, in every style, holds the
// bytes of a fresh rendering.
TEST(IconLayer, OverlappingGlassLayersInFrontOfAnEditDrawnAgainInPartEqualAFreshRendering) {
    const auto square = shape("rect", "#ff8800"), disc = shape("circle", "#22cc66"), white = shape("rect", "#ffffff");
    const Icon::GlassMaterial blurred{true, Icon::GlassMaterial::ShadowStyle::vibrant, 0.6, 0.7, 0.8};
    const Icon::GlassMaterial sharp{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.5, 0};
    const Icon::GlassMaterial opaque{true, Icon::GlassMaterial::ShadowStyle::automatic, 0.5, 0, 0.5};
    std::vector<Icon::Layer> layers{
        layer({element(square, GXRect(8, 8, 30, 30)), element(disc, GXRect(50, 50, 30, 30))}, blurred),
        layer({element(disc, GXRect(20, 15, 40, 40)), element(white, GXRect(55, 30, 25, 20)),
               element(disc, GXRect(10, 60, 30, 30))},
              sharp),
        layer({element(square, GXRect(30, 40, 35, 35)), element(disc, GXRect(60, 5, 30, 30))}, opaque),
        layer({element(disc, GXRect(0, 0, 100, 100)), element(square, GXRect(40, 40, 20, 20))}, blurred)};
    // The last one lit as a whole: its glass is one coverage, the union of its elements'.
    layers[3].performsLightingByElement = false;
    layers[3].opacity = 0.6;
    layers[2].elements[0].fill = Icon::Fill::solid(p3(0.3, 0.1, 0.9));
    const Icon icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.4, 0.8), std::nullopt), std::move(layers),
                    GXSize(100, 100), Appearance(0));
    const IconEdits edits{
        {"a back element moved by a point", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 1; }},
        {"and back", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x -= 1; }},
        {"moved by a fraction", [](Icon& i) { i.layers[0].elements[1].bounds->origin.y += 0.35; }},
        {"moved far", [](Icon& i) { *i.layers[0].elements[1].bounds = GXRect(5, 65, 25, 25); }},
        {"a middle element moved to the edge", [](Icon& i) { i.layers[1].elements[2].bounds->origin.x = -4; }},
        {"the back element moved again", [](Icon& i) { i.layers[0].elements[0].bounds->origin.y -= 2; }},
        {"a back element faded", [](Icon& i) { i.layers[0].elements[0].opacity = 0.5; }},
        {"a layer in front faded, then the back moved",
         [](Icon& i) {
             i.layers[2].opacity = 0.8;
             i.layers[0].elements[1].bounds->origin.x += 3;
         }},
        {"the back element moved once more", [](Icon& i) { i.layers[0].elements[1].bounds->origin.x -= 1; }},
    };
    const IconStyle styles[] = {
        lightColor,
        {IconPlatform::main, IconStyle::SystemAppearance::dark, IconStyle::RenderingMode::color()},
        {IconPlatform::main, IconStyle::SystemAppearance::light, IconStyle::RenderingMode::tinted(p3(0.9, 0.3, 0.1))},
        {IconPlatform::main, IconStyle::SystemAppearance::light, IconStyle::RenderingMode::clear()},
    };
    for (const IconStyle& style : styles) {
        SCOPED_TRACE(int(style.renderingMode.kind()) * 2 + int(style.appearance));
        Icon edited = icon;
        IconLayer live;
        frameLive(live, style);
        live.setIconModel(edited);
        ASSERT_TRUE(live.drawing()());
        for (const auto& [name, apply] : edits) {
            SCOPED_TRACE(name);
            apply(edited);
            live.setIconModel(edited);
            const auto drawn = live.drawing()();
            const auto fresh = freshRendering(edited, style);
            ASSERT_TRUE(drawn && fresh);
            EXPECT_TRUE(*drawn == *fresh);
        }
    }
}

// With room for hardly any glass planes, the drawings after edits make again those the
// store let go, and still equal fresh renderings.
TEST(IconLayer, DrawingsAfterEditsWithHardlyAnyRoomForGlassPlanesEqualAFreshRendering) {
    const KeptPlanesBudget budget(4096);
    const std::size_t madeAgain = keptGlassPlanesStore().madeAgain();
    const auto square = shape("rect", "#ff8800"), disc = shape("circle", "#22cc66");
    const Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::vibrant, 0.6, 0.7, 0.8};
    std::vector<Icon::Layer> layers{
        layer({element(square, GXRect(8, 8, 40, 40))}),
        layer({element(disc, GXRect(20, 15, 40, 40)), element(square, GXRect(55, 30, 25, 20))}, glass),
        layer({element(disc, GXRect(30, 45, 45, 45))}, glass)};
    const Icon icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), std::move(layers), GXSize(100, 100),
                    Appearance(0));
    expectEachEditDrawnAsAFreshRendering(
        icon,
        {{"the back moved under the glass", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 3; }},
         {"and again", [](Icon& i) { i.layers[0].elements[0].bounds->origin.y += 5; }},
         {"faded", [](Icon& i) { i.layers[0].elements[0].opacity = 0.5; }},
         // What the glasses above redraw then lies at their top left.
         {"moved into the top left corner", [](Icon& i) { *i.layers[0].elements[0].bounds = GXRect(2, 2, 10, 10); }},
         {"and nudged there", [](Icon& i) { i.layers[0].elements[0].bounds->origin.x += 1; }}});
    EXPECT_GT(keptGlassPlanesStore().madeAgain(), madeAgain);
    EXPECT_LE(keptGlassPlanesStore().heldBytes(), 4096u);
}

// Icon layers drawn one after another at one size share the elements they draw: each
// picture still equals a fresh rendering of its own model, whatever the one before drew
// at the same place (another document, the same one moved, one made after the first is
// gone), within a run and after it.
TEST(IconLayer, LayersDrawnInARowEachEqualAFreshRenderingOfTheirOwnModel) {
    const auto circle = shape("circle", "#22cc66"), square = shape("rect", "#ff8800");
    const Icon::GlassMaterial glass{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.4, 0.5};
    const auto iconOf = [&](std::vector<Icon::Element> elements) {
        return Icon(std::nullopt, Icon::Fill::solid(p3(0.2, 0.4, 0.8)), {layer(std::move(elements), glass)},
                    GXSize(100, 100), Appearance(0));
    };
    const auto drawnLive = [](const Icon& icon, const IconStyle& style) {
        IconLayer live;
        frameLive(live, style);
        live.setIconModel(icon);
        return live.drawing()();
    };
    const IconStyle darkTinted{IconPlatform::main, IconStyle::SystemAppearance::dark,
                               IconStyle::RenderingMode::tinted(p3(0.9, 0.3, 0.1))};
    struct Case {
        const char* name;
        std::function<Icon()> second;
        IconStyle style;
        // The first picture's document lives only while it is drawn.
        bool firstGone = false;
    };
    const Case cases[] = {
        {"the same icon in another rendition", [&] { return iconOf({element(circle, GXRect(10, 12, 40, 40))}); },
         darkTinted},
        {"another document at the same place", [&] { return iconOf({element(square, GXRect(10, 12, 40, 40))}); },
         lightColor},
        {"the same document moved by a fraction of a pixel",
         [&] { return iconOf({element(circle, GXRect(10.3, 12, 40, 40))}); }, lightColor},
        {"the same document at another size", [&] { return iconOf({element(circle, GXRect(10, 12, 44, 40))}); },
         lightColor},
        {"a document made after the first one is gone",
         [&] { return iconOf({element(shape("rect", "#ffffff"), GXRect(10, 12, 40, 40))}); }, lightColor, true},
    };
    for (const bool runEnded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (runEnded ? ", the run ended between them" : ""));
            {
                const Icon icon =
                    iconOf({element(c.firstGone ? shape("circle", "#22cc66") : circle, GXRect(10, 12, 40, 40))});
                const auto drawn = drawnLive(icon, lightColor);
                const auto fresh = freshRendering(icon, lightColor);
                ASSERT_TRUE(drawn && fresh);
                EXPECT_TRUE(*drawn == *fresh);
            }
            if (runEnded) liveDrawingsDone();
            const Icon second = c.second();
            const auto drawn = drawnLive(second, c.style);
            const auto fresh = freshRendering(second, c.style);
            ASSERT_TRUE(drawn && fresh);
            EXPECT_TRUE(*drawn == *fresh);
        }
    }
    liveDrawingsDone();
}

TEST(IconLayer, NothingIsDrawnWithoutAModelAStyleOrASize) {
    const auto square = shape("rect", "#000000");
    struct Case {
        const char* name;
        bool model, style;
        GXSize size;
        double scale;
        bool draws;
    };
    const Case cases[] = {
        {"everything", true, true, {50, 50}, 2, true},
        {"no model", false, true, {50, 50}, 2, false},
        {"no style", true, false, {50, 50}, 2, false},
        {"empty frame", true, true, {0, 50}, 2, false},
        {"no scale", true, true, {50, 50}, 0, false},
        {"larger than the renderer draws", true, true, {20000, 10}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IconLayer layer;
        if (c.model)
            layer.setIconModel(Icon(std::nullopt, Icon::Fill::solid(p3(1, 1, 1)), {}, {100, 100}, Appearance(0)));
        if (c.style) layer.setIconStyle(lightColor);
        layer.setFrame(GXRect(GXPoint(0, 0), c.size));
        layer.setContentsScale(c.scale);
        const auto picture = layer.drawing()();
        EXPECT_EQ(picture.has_value(), c.draws);
        if (picture) {
            EXPECT_EQ(picture->width(), 100u);
            EXPECT_EQ(picture->height(), 100u);
        }
    }
}

GXImage solidImage(std::size_t width, std::size_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < width * height; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                   {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, std::move(bytes));
}

TEST(SimulatedGlassChicletLayer, TheBackgroundCoversTheCanvasUnderTheLayer) {
    struct Case {
        const char* name;
        std::size_t imageWidth, imageHeight;
        GXRect frame;
        double scale;
        GXRect expected;
    };
    const Case cases[] = {
        // A layer 16 pixels larger than its canvas on each side.
        {"same shape as the canvas", 100, 100, {-16, -16, 132, 132}, 1, {16, 16, 100, 100}},
        {"wider image, centred", 200, 100, {-16, -16, 132, 132}, 1, {-34, 16, 200, 100}},
        {"at scale 2 the overhang is 8 points", 50, 50, {-8, -8, 66, 66}, 2, {8, 8, 50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedGlassChicletLayer layer;
        layer.setFrame(c.frame);
        layer.setContentsScale(c.scale);
        layer.setBackgroundImage(solidImage(c.imageWidth, c.imageHeight, 0, 0, 0));
        EXPECT_EQ(layer.backgroundRect(), c.expected);
    }
    SimulatedGlassChicletLayer bare;
    EXPECT_EQ(bare.backgroundRect(), std::nullopt);
}

TEST(SimulatedGlassChicletLayer, ThePlateShowsTheFrostedBackgroundInItsShapeAndIsKeptUntilItChanges) {
    SimulatedGlassChicletLayer layer;
    layer.setFrame(GXRect(-16, -16, 232, 232));
    layer.setContentsScale(1);
    layer.setIconStyle(lightColor);
    layer.setBackgroundImage(solidImage(200, 200, 0, 0, 255));
    EXPECT_FALSE(layer.chicletDrawing()()) << "an empty rectangle shows no plate";

    layer.setChicletRect(GXRect(66, 66, 100, 100));
    const auto plate = layer.chicletDrawing()();
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->width(), 100u);
    const Probe corner = probe(*plate, 0, 0), centre = probe(*plate, 50, 50);
    EXPECT_EQ(corner.a, 0) << "outside the rounded plate";
    EXPECT_GT(centre.a, 0.99);
    EXPECT_GT(centre.b, centre.r + 0.3) << "the blue background shows through the milky veil";
    EXPECT_GT(centre.r, 0.15);

    const auto again = layer.chicletDrawing()();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data().data(), plate->data().data()) << "nothing changed: the same picture";
    layer.setIconStyle(
        IconStyle(IconPlatform::Wristal, IconStyle::SystemAppearance::light, IconStyle::RenderingMode::clear()));
    const auto circle = layer.chicletDrawing()();
    ASSERT_TRUE(circle);
    EXPECT_NE(circle->data().data(), plate->data().data());
    EXPECT_EQ(probe(*circle, 10, 10).a, 0) << "the circle leaves more of the corner out";
    EXPECT_GT(probe(*plate, 10, 10).a, 0.99);
}

} // namespace
} // namespace lmf
