/*
 * Draws into small sRGB bitmaps through path clips, image masks and transparency layers, then
 * reads single pixels back to see how much of the fill reached them. A clip or layer takes effect
 * only for drawing issued after it, so the tests set it first, fill a larger area and probe
 * inside, on the edge and outside. Expected pixels are premultiplied, so red at half coverage is
 * half red with half alpha. The coverage test reads the caller's grey bytes directly, and the
 * death tests check how layers nest with saved states.
 */
#include "ContextProbe.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A grey image without alpha, one row.
GXImage grayRow(std::vector<uint8_t> values) {
    // The width is taken before the vector is moved from, because the arguments of one call are
    // evaluated in no fixed order. It also serves as bytesPerRow, as a grey pixel is one byte.
    const size_t width = values.size();
    return GXImage::makeWithBitmap(width, 1, 8, width, GXColorSpace::genericGrayGamma2_2(),
                                   {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, std::move(values));
}

} // namespace

TEST(Clipping, PathClipsFollowTheirFillRule) {
    for (auto rule : {GXPathFillRule::winding, GXPathFillRule::evenOdd}) {
        auto context = makeSRGBContext(20, 20);
        context->beginPath();
        context->addRect({2, 2, 16, 16});
        context->addRect({6, 6, 8, 8});
        context->clip(rule);
        context->setFillColor(GXColor::sRGB(1, 0, 0));
        context->fillRect({0, 0, 20, 20});
        EXPECT_TRUE(near(probe(*context, 3, 3), red));
        EXPECT_TRUE(near(probe(*context, 0, 0), clear));
        // Both rectangles run in the same direction, so the inner square has winding number 2:
        // non-zero keeps it, while even-odd sees two crossings and cuts it out.
        EXPECT_TRUE(near(probe(*context, 10, 10), rule == GXPathFillRule::winding ? red : clear));
    }
}

TEST(Clipping, ImageMaskLetsDrawingThroughByItsGrey) {
    auto context = makeSRGBContext(8, 4);
    // Keeps the steps between mask pixels hard, so column 3 reads 128 and no blend with the 0
    // beside it.
    context->setInterpolationQuality(GXInterpolationQuality::none);
    // Four mask pixels stretch over eight columns, two each: 0-1 open, 2-3 at 128, 4-5 closed, 6-7
    // open. The mask is only 2 high, while the fill below is 4 high.
    context->clipToMask({0, 0, 8, 2}, grayRow({255, 128, 0, 255}));
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->fillRect({0, 0, 8, 4});
    const double half = 128.0 / 255;
    EXPECT_TRUE(near(probe(*context, 0, 0), red));
    EXPECT_TRUE(near(probe(*context, 3, 1), {half, 0, 0, half}));
    EXPECT_TRUE(near(probe(*context, 5, 0), clear));
    EXPECT_TRUE(near(probe(*context, 7, 1), red));
    // Nothing shows outside the mask's rectangle.
    EXPECT_TRUE(near(probe(*context, 0, 3), clear));
}

TEST(Clipping, ImageMaskFollowsTheTransformAndTheImageOrientation) {
    // Two rows: the first (top) row opaque, the second hidden.
    const GXImage mask = GXImage::makeWithBitmap(1, 2, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                                 {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, {255, 0});
    auto context = makeSRGBContext(10, 10);
    context->setInterpolationQuality(GXInterpolationQuality::none);
    // Moves the mask to (2, 2)..(6, 6) on the bitmap, two units per image row: the opaque row
    // covers y 4 to 6 and the hidden one y 2 to 4.
    context->translateCTM(2, 2);
    context->clipToMask({0, 0, 4, 4}, mask);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    // Starting at -2 cancels the translation, so the fill spans the whole bitmap and only the mask
    // limits it.
    context->fillRect({-2, -2, 10, 10});
    EXPECT_TRUE(near(probe(*context, 3, 5), red));
    EXPECT_TRUE(near(probe(*context, 3, 2), clear));
    EXPECT_TRUE(near(probe(*context, 7, 5), clear));
}

TEST(Clipping, MasksIntersectAndEndWithTheirState) {
    auto context = makeSRGBContext(4, 1);
    context->setInterpolationQuality(GXInterpolationQuality::none);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->saveGState();
    context->clipToMask({0, 0, 4, 1}, grayRow({255, 255, 128, 0}));
    // The second mask multiplies the first: column 2 gets 128/255 twice, about 0.252, and column 3
    // stays at 0 although this mask is open there.
    context->clipToMask({0, 0, 4, 1}, grayRow({255, 128, 128, 255}));
    context->fillRect({0, 0, 4, 1});
    const double half = 128.0 / 255, quarter = half * half;
    EXPECT_TRUE(near(probe(*context, 0, 0), red));
    EXPECT_TRUE(near(probe(*context, 1, 0), {half, 0, 0, half}));
    EXPECT_TRUE(near(probe(*context, 2, 0), {quarter, 0, 0, quarter}));
    EXPECT_TRUE(near(probe(*context, 3, 0), clear));
    context->restoreGState();
    // Red was set before the save, so it survives the restore, and column 3 can now be painted.
    context->fillRect({0, 0, 4, 1});
    EXPECT_TRUE(near(probe(*context, 3, 0), red));
}

TEST(Clipping, CoverageOfAnImageLandsInAGrayContext) {
    // An image whose alpha runs 0, 1/3, 2/3, 1 along its row.
    auto source = makeSRGBContext(4, 1);
    for (int x = 0; x < 4; ++x) {
        source->setFillColor(GXColor::sRGB(0.2, 0.9, 0.4, x / 3.0));
        source->fillRect({double(x), 0, 1, 1});
    }
    const GXImage image = source->makeImage();
    // Starting at 9 makes a byte that was never written stand out from the expected 0.
    std::vector<uint8_t> bytes(4 * 1, 9);
    {
        auto context = GXContext::makeGrayBitmap(bytes.data(), 4, 1, 4, GXColorSpace::genericGrayGamma2_2());
        context->setBlendMode(GXBlendMode::normal);
        context->setFillColor(GXColor::black());
        // The black base must go down before the clip is set; afterwards it would cover the old 9
        // only as far as the mask allows.
        context->fillRect({0, 0, 4, 1});
        // This image has alpha, and alpha is what masks: 1/3 gives 85 and 2/3 gives 170. Its
        // colour is not white, so masking by brightness would miss 255 in the last column.
        context->clipToMask({0, 0, 4, 1}, image);
        context->setFillColor(GXColor::white());
        context->fillRect({0, 0, 4, 1});
    }
    EXPECT_EQ(bytes[0], 0);
    EXPECT_NEAR(bytes[1], 85, 1);
    EXPECT_NEAR(bytes[2], 170, 1);
    EXPECT_EQ(bytes[3], 255);
}

TEST(Clipping, AntialiasedClipEdgesApplyOnceOnEveryRoute) {
    // A clip whose side covers a quarter of a pixel column: that column gets a
    // quarter of the fill, whether the drawing goes straight onto the bitmap,
    // through a transparency layer, or through a group (mask clip, blend mode).
    struct Case {
        const char* name;
        std::function<void(GXContext&)> draw;
    };
    const Case cases[] = {
        {"straight",
         [](GXContext& c) {
             c.fillRect({0, 0, 8, 4});
         }},
        {"in a layer",
         [](GXContext& c) {
             c.beginTransparencyLayer();
             c.fillRect({0, 0, 8, 4});
             c.endTransparencyLayer();
         }},
        {"through a mask clip",
         [](GXContext& c) {
             // A single open mask pixel stretched over the bitmap hides nothing; it only changes
             // the route the drawing takes.
             c.clipToMask({0, 0, 8, 4}, grayRow({255}));
             c.fillRect({0, 0, 8, 4});
         }},
        {"with a blend mode",
         [](GXContext& c) {
             // Over a transparent backdrop multiply leaves the source colour as it is, so the same
             // expected pixels hold.
             c.setBlendMode(GXBlendMode::multiply);
             c.fillRect({0, 0, 8, 4});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(8, 4);
        context->clipToRect({0, 0, 2.25, 4});
        context->setFillColor(GXColor::sRGB(1, 0, 0));
        c.draw(*context);
        EXPECT_TRUE(near(probe(*context, 1, 1), red));
        // Column 2 is covered from 2 to 2.25. A route that applied the clip to both the content
        // and the composite would leave 0.0625, far outside the tolerance.
        EXPECT_TRUE(near(probe(*context, 2, 1), {0.25, 0, 0, 0.25}, 3.0 / 255));
        EXPECT_TRUE(near(probe(*context, 3, 1), clear));
    }
}

TEST(TransparencyLayers, CompositeTheirContentOnceWithTheAlpha) {
    auto context = makeSRGBContext(10, 10);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->setAlpha(0.5);
    context->beginTransparencyLayer();
    EXPECT_EQ(context->alpha(), 1);
    context->fillRect({0, 0, 6, 10});
    // Columns 4 and 5 are painted twice. Filled straight onto the bitmap at alpha 0.5 they would
    // reach 0.75.
    context->fillRect({4, 0, 6, 10});
    context->setFillColor(GXColor::sRGB(0, 0, 1));
    context->endTransparencyLayer();
    EXPECT_EQ(context->alpha(), 0.5);
    // The overlap is as transparent as the rest: the layer is composited once.
    EXPECT_TRUE(near(probe(*context, 5, 5), {0.5, 0, 0, 0.5}));
    EXPECT_TRUE(near(probe(*context, 1, 5), {0.5, 0, 0, 0.5}));
    // The state of the begin is back: the colour set inside is gone.
    context->setAlpha(1);
    context->fillRect({0, 0, 1, 1});
    EXPECT_TRUE(near(probe(*context, 0, 0), red));
}

TEST(TransparencyLayers, UseTheBlendModeAndMaskOfTheirBegin) {
    auto context = makeSRGBContext(4, 1);
    context->setInterpolationQuality(GXInterpolationQuality::none);
    context->setFillColor(GXColor::sRGB(1, 1, 0));
    context->fillRect({0, 0, 4, 1});
    context->clipToMask({0, 0, 4, 1}, grayRow({255, 255, 0, 0}));
    context->setBlendMode(GXBlendMode::multiply);
    // The multiply mode and the mask are taken up here and applied when the layer ends; inside,
    // drawing starts again with the normal mode.
    context->beginTransparencyLayer();
    EXPECT_EQ(context->blendMode(), GXBlendMode::normal);
    context->setFillColor(GXColor::sRGB(1, 0, 1));
    context->fillRect({0, 0, 4, 1});
    context->endTransparencyLayer();
    EXPECT_TRUE(near(probe(*context, 0, 0), red));          // yellow × magenta
    EXPECT_TRUE(near(probe(*context, 3, 0), {1, 1, 0, 1})); // masked out
}

TEST(TransparencyLayersDeathTest, MustPairWithSavedStates) {
    auto context = makeSRGBContext(4, 4);
    // The statement runs in a child process, so the layer and state it leaves open never reach
    // this context, and the next check starts from a clean one.
    EXPECT_DEATH(
        {
            context->beginTransparencyLayer();
            context->saveGState();
            context->endTransparencyLayer();
        },
        "endTransparencyLayer");
    // The state being restored was saved outside the layer, so popping it would leave the layer
    // open without its own begin state.
    EXPECT_DEATH(
        {
            context->saveGState();
            context->beginTransparencyLayer();
            context->restoreGState();
        },
        "restoreGState across");
}
