// The live canvas's layers: where the background, the simulated glass and the icon
// lie, the kept colour background, and what one update sets on the two layers.

#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKit/CanvasLayer.h>

namespace facetry {
namespace {

using namespace facetry::testing;

// Follows a canvas update from its inputs to the layers that show it. A LumaformContext, built
// from a composition and a configuration, works out the rectangles and supplies the background
// image; CanvasLayer::update then puts both onto the icon layer and the glass layer. The geometry
// and the background are tested on the context alone, so the last test can use the context's own
// geometry as its expected value.
TEST(CanvasGeometry, ThePreviewIsCentredInTheLargerOfItAndTheBackground) {
    struct Case {
        const char* name;
        GXSize background;
        double displayScale;
        CanvasGeometry expected;
    };
    // Each row gives the canvas, the canvas grown by 16 pixels a side for the glass, the chiclet
    // within the glass, the chiclet within the canvas, and the scale. For 1101 pixels, (1101 -
    // 1024) / 2 = 38.5 is floored to 38, and 38 + 16 = 54 within the glass. At scale 2 those
    // become 19 and 27 points.
    const Case cases[] = {
        {"a larger bitmap sets the canvas, the chiclet floored to whole pixels",
         {1101, 1101},
         1,
         {{0, 0, 1101, 1101}, {-16, -16, 1133, 1133}, {54, 54, 1024, 1024}, {38, 38, 1024, 1024}, 1}},
        {"a smaller bitmap leaves the preview's size, the chiclet at the origin",
         {300, 2000},
         1,
         {{0, 0, 1024, 2000}, {-16, -16, 1056, 2032}, {16, 504, 1024, 1024}, {0, 488, 1024, 1024}, 1}},
        {"no background at all",
         {0, 0},
         1,
         {{0, 0, 1024, 1024}, {-16, -16, 1056, 1056}, {16, 16, 1024, 1024}, {0, 0, 1024, 1024}, 1}},
        {"at display scale 2 every rectangle is half its pixels",
         {1101, 1101},
         2,
         {{0, 0, 550.5, 550.5}, {-8, -8, 566.5, 566.5}, {27, 27, 512, 512}, {19, 19, 512, 512}, 2}},
    };
    const LumaformContext context(nullptr, configuration(Rendition::lightColor, Platform::Pocketa, 1024, 1));
    for (const Case& c : cases) {
        EXPECT_EQ(context.canvasGeometry(c.background, c.displayScale), c.expected) << c.name;
    }
}

TEST(CanvasBackground, AColourIsDrawnOncePerSizeScaleAndColour) {
    auto config = configuration(Rendition::lightColor, Platform::Pocketa, 1024, 1);
    config.background.preferBitmap = false;
    config.background.color = IconColor::sRGB(0, 0.5, 1, 1);
    // Every call here goes through a new temporary context, so an image can only be reused if it
    // is kept outside the context.
    const auto first = LumaformContext(nullptr, config).backgroundImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 1024u);
    EXPECT_EQ(first->height(), 1024u);
    const auto pixels = first->straightRGBA8();
    EXPECT_LT(int(pixels[0]), 80);
    EXPECT_GT(pixels[2], 200);
    EXPECT_EQ(pixels[3], 255);

    const auto again = LumaformContext(nullptr, config).backgroundImage();
    ASSERT_TRUE(again);
    // Equal addresses mean the same pixels in memory. The first image is still held here, so a new
    // drawing could not happen to land at its address.
    EXPECT_EQ(again->data().data(), first->data().data()) << "the kept image, not a new drawing";

    config.background.color = IconColor::sRGB(1, 0, 0, 1);
    const auto other = LumaformContext(nullptr, config).backgroundImage();
    ASSERT_TRUE(other);
    EXPECT_NE(other->data().data(), first->data().data());
    EXPECT_GT(other->straightRGBA8()[0], 200);

    // The same point size at another scale needs other pixels.
    config.previewSize = RasterSize::square(1024, 2);
    const auto doubled = LumaformContext(nullptr, config).backgroundImage();
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->width(), 2048u);
}

TEST(CanvasLayer, AnUpdateSetsBothLayersAndShowsTheGlassOnlyUnderTintAndClear) {
    struct Case {
        Rendition rendition;
        bool mitigated;
        bool glassShown;
    };
    const Case cases[] = {
        {Rendition::lightColor, false, false}, {Rendition::darkColor, false, false},
        {Rendition::lightTint, false, true},   {Rendition::darkClear, false, true},
        {Rendition::lightTint, true, false},
    };
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), svgAsset(100, "red"));
    const auto composition = IconComposition::make({IconComposition::Group::make("g", {layerShowing("a.svg")})}, store);
    for (const Case& c : cases) {
        auto config = configuration(c.rendition, Platform::Pocketa, 64, 2);
        // With the colour preferred, the background has the preview's own size, 64 points at scale
        // 2, which is why the geometry below is asked for 128 x 128.
        config.background.preferBitmap = false;
        config.drawMitigatedVersion = c.mitigated;
        const LumaformContext context(composition, config);
        // A new layer for each case, so nothing set for an earlier rendition can pass for the
        // result of this update.
        CanvasLayer layer;
        layer.update(context, 2, true);
        const CanvasGeometry geometry = context.canvasGeometry({128, 128}, 2);
        // Hidden glass shows as an empty chiclet rectangle only: its frame, scale and background
        // image are set in every case, as the checks below expect. The mitigated version hides it
        // even under a tint.
        EXPECT_EQ(layer.simulatedGlassLayer.chicletRect(), c.glassShown ? geometry.chicletRectInGlass : GXRect::zero())
            << int(c.rendition) << c.mitigated;
        EXPECT_EQ(layer.frame(), geometry.frame);
        EXPECT_EQ(layer.chicletLayer.frame(), geometry.chicletRect);
        EXPECT_EQ(layer.simulatedGlassLayer.frame(), geometry.glassFrame);
        EXPECT_EQ(layer.chicletLayer.contentsScale(), 2);
        EXPECT_EQ(layer.simulatedGlassLayer.contentsScale(), 2);
        EXPECT_TRUE(layer.isPixelated());
        ASSERT_TRUE(layer.chicletLayer.iconModel());
        EXPECT_EQ(layer.chicletLayer.iconModel()->layers.size(), 1u);
        ASSERT_TRUE(layer.simulatedGlassLayer.backgroundImage());
        EXPECT_EQ(layer.simulatedGlassLayer.backgroundImage()->width(), 128u);
    }

    // The icon layer's drawing is the icon at the chiclet's pixels.
    CanvasLayer layer;
    // The context is a temporary that ends with this statement, while the drawing is run later, so
    // the layer must hold on to whatever the drawing needs.
    layer.update(LumaformContext(composition, configuration(Rendition::lightColor, Platform::Pocketa, 64, 2)), 2,
                 false);
    EXPECT_FALSE(layer.isPixelated());
    const auto picture = layer.chicletLayer.drawing()();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 128u);
}

} // namespace
} // namespace facetry
