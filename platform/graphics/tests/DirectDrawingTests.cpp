// Solid fills and strokes go straight into a colour bitmap's pixels through our
// own scan converter; into an alpha-only bitmap Cairo still draws them. Both
// must give the same coverage.

#include "ContextProbe.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr size_t kSide = 64;

// How far the alpha of a colour bitmap and an alpha-only bitmap differ: the
// pixels that differ by more than two levels, and by more than a tenth.
struct AlphaDifference {
    size_t beyondTwo = 0;
    size_t beyondTenth = 0;
};

AlphaDifference compareAlpha(GXContext& colour, GXContext& alpha) {
    AlphaDifference d;
    for (size_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < kSide; ++x) {
            const int difference = std::abs(int(colour.data()[y * colour.bytesPerRow() + x * 4 + 3]) -
                                            int(alpha.data()[y * alpha.bytesPerRow() + x]));
            if (difference > 2) ++d.beyondTwo;
            if (difference > 25) ++d.beyondTenth;
        }
    return d;
}

GXPath star() {
    GXMutablePath path;
    for (int i = 0; i < 5; ++i) {
        const double angle = i * 4 * std::numbers::pi / 5;
        const GXPoint p{32 + 26 * std::sin(angle), 32 + 26 * std::cos(angle)};
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    return std::move(path).take();
}

} // namespace

TEST(DirectDrawing, DrawsWhatCairoDraws) {
    struct Case {
        const char* name;
        std::function<void(GXContext&)> draw;
    };
    const std::vector<Case> cases = {
        {"ellipse",
         [](GXContext& c) {
             c.fillEllipseInRect({3.3, 7.1, 50.2, 41.7});
         }},
        {"star, winding",
         [](GXContext& c) {
             c.addPath(star());
             c.fillPath(GXPathFillRule::winding);
         }},
        {"star, even-odd",
         [](GXContext& c) {
             c.addPath(star());
             c.fillPath(GXPathFillRule::evenOdd);
         }},
        {"translucent, rotated and scaled",
         [](GXContext& c) {
             c.setAlpha(0.6);
             c.translateCTM(30, 10);
             c.rotateCTM(0.4);
             c.scaleCTM(1.7, 0.8);
             c.fillRect({0.25, 0.5, 20, 30});
         }},
        {"round joins and caps on a curve",
         [](GXContext& c) {
             c.setLineWidth(5.5);
             c.setLineJoin(GXLineJoin::round);
             c.setLineCap(GXLineCap::round);
             GXMutablePath path;
             path.moveTo({8, 8});
             path.curveTo({60, 10}, {4, 50}, {56, 56});
             path.lineTo({20, 40});
             c.addPath(std::move(path).take());
             c.strokePath();
         }},
        {"dashes under a skewed transform",
         [](GXContext& c) {
             c.concatCTM({1, 0.3, 0.5, 1, 2, 3});
             c.setLineWidth(3);
             const GXFloat dashes[] = {6, 3, 1, 3};
             c.setLineDash(1.5, dashes);
             c.strokeEllipseInRect({8, 8, 40, 36});
         }},
        {"dashes finer than the device's pixels, as an even shade",
         [](GXContext& c) {
             c.setLineWidth(6);
             const GXFloat dashes[] = {0.004, 0.012};
             c.setLineDash(0, dashes);
             c.strokeRect({8.3, 8.6, 47, 39});
         }},
        {"hairline",
         [](GXContext& c) {
             c.setLineWidth(0.3);
             c.strokeRect({4.5, 4.5, 50, 20});
         }},
        {"inside a clip path and a fractional rectangle",
         [](GXContext& c) {
             c.clipToRect({5.5, 3.25, 50, 50});
             c.fillRect({0, 0, 64, 64});
         }},
        {"inside a turned rectangle clip",
         [](GXContext& c) {
             c.translateCTM(32, 32);
             c.rotateCTM(0.5);
             c.clipToRect({-20, -15, 40, 30});
             c.rotateCTM(-0.9);
             c.setLineWidth(3);
             c.strokeEllipseInRect({-25, -25, 50, 50});
             c.fillRect({-10, -40, 20, 80});
         }},
        {"inside a circular clip",
         [](GXContext& c) {
             c.beginPath();
             c.addEllipseInRect({10, 10, 40, 40});
             c.clip();
             c.setLineWidth(4);
             c.strokeRect({12, 20, 50, 20});
         }},
        {"inside two clip paths",
         [](GXContext& c) {
             c.beginPath();
             c.addEllipseInRect({10, 10, 40, 40});
             c.clip();
             c.beginPath();
             c.addEllipseInRect({25, 5, 35, 50});
             c.clip();
             c.fillRect({0, 0, 64, 64});
         }},
        {"under a clip, then after the clip is restored away",
         [](GXContext& c) {
             c.saveGState();
             c.clipToRect({4.5, 4.5, 20, 20});
             c.fillEllipseInRect({0, 0, 40, 40});
             c.restoreGState();
             c.fillEllipseInRect({30, 30, 30, 30});
         }},
        {"before, inside and after a transparency layer",
         [](GXContext& c) {
             c.fillEllipseInRect({2, 2, 20, 20});
             c.beginTransparencyLayer();
             c.fillEllipseInRect({20, 20, 20, 20});
             c.endTransparencyLayer();
             c.fillEllipseInRect({40, 2, 20, 20});
         }},
        {"in a transparency layer inside a fractional clip",
         [](GXContext& c) {
             c.clipToRect({9.5, 13.25, 40, 30});
             c.setAlpha(0.7);
             c.beginTransparencyLayer();
             c.fillEllipseInRect({0, 0, 50, 50});
             c.setFillColor(GXColor::sRGB(0, 0.5, 1, 0.5));
             c.fillRect({20.5, 20.5, 40, 10});
             c.endTransparencyLayer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto direct = makeSRGBContext(kSide, kSide);
        auto throughCairo = GXContext::makeAlphaBitmap(kSide, kSide);
        for (GXContext* context : {direct.get(), throughCairo.get()}) {
            context->setFillColor(GXColor::sRGB(0.8, 0.2, 0.1, 0.9));
            context->setStrokeColor(GXColor::sRGB(0.1, 0.3, 0.9, 1));
            c.draw(*context);
        }
        const AlphaDifference d = compareAlpha(*direct, *throughCairo);
        // Cairo counts coverage by samples, we by area: edge pixels differ by a
        // few levels. By more only where an outline crosses or overlaps itself
        // inside one pixel (star points, tight joins), where summed areas
        // count the overlap twice.
        EXPECT_LE(d.beyondTwo, kSide * kSide / 16);
        EXPECT_LE(d.beyondTenth, 8u);
    }
}

TEST(DirectDrawing, AContextTakesNothingOfTheTargetOfTheOneBefore) {
    // Contexts made one after another, larger and smaller, may take the last one's memory.
    for (const size_t side : {8, 64, 16, 40}) {
        SCOPED_TRACE(side);
        auto context = makeSRGBContext(side, side);
        context->fillRect({0, 0, double(side), double(side)});
        size_t covered = 0;
        for (size_t y = 0; y < side; ++y)
            for (size_t x = 0; x < side; ++x) covered += context->data()[y * context->bytesPerRow() + x * 4 + 3] == 255;
        EXPECT_EQ(covered, side * side);
    }
}

TEST(DirectDrawing, OnlyOutlinesWithAnAreaFill) {
    // Lines, and points along one line, enclose nothing however they are
    // filled; a figure eight (whose halves wind opposite ways, so its signed
    // area is nothing) covers both its loops.
    auto context = makeSRGBContext(20, 20);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    GXMutablePath path;
    path.moveTo({2, 2});
    path.lineTo({18, 15});
    path.moveTo({3, 17});
    path.lineTo({3, 2});
    path.moveTo({1, 1});
    path.lineTo({10, 10});
    path.lineTo({5.5, 5.5});
    path.lineTo({19, 19});
    path.closeSubpath();
    context->addPath(std::move(path).take());
    context->fillPath();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_TRUE(near(probe(*context, x, y), Pixel{})) << x << ", " << y;

    GXMutablePath eight;
    eight.moveTo({2, 2});
    eight.lineTo({18, 18});
    eight.lineTo({18, 2});
    eight.lineTo({2, 18});
    eight.closeSubpath();
    context->addPath(std::move(eight).take());
    context->fillPath();
    EXPECT_TRUE(near(probe(*context, 16, 10), red));
    EXPECT_TRUE(near(probe(*context, 3, 10), red));
    EXPECT_TRUE(near(probe(*context, 10, 16), Pixel{}));
}

TEST(DirectDrawing, TurnedImagesSampleAsCairoDoes) {
    // A small image enlarged and turned off the pixel grid goes straight into
    // the pixels; through an image mask clip, Cairo draws it. Checkers of
    // strong colours, some translucent, make any slip in sampling show.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) {
        const uint8_t a = i % 3 == 0 ? 128 : 255;
        const uint8_t r = i % 2 ? a : 0, g = (i / 2) % 2 ? a : 0, b = (i / 4) % 2 ? a / 2 : 0;
        bytes.insert(bytes.end(), {b, g, r, a}); // premultiplied, alpha first in the word
    }
    const GXImage image = GXImage::makeWithBitmap(4, 4, 8, 16, GXColorSpace::sRGB(),
                                                  {GXImageAlphaInfo::premultipliedFirst, GXImageByteOrder::little32},
                                                  std::move(bytes));
    for (const double angle : {0.3, -1.2}) {
        SCOPED_TRACE(angle);
        auto direct = makeSRGBContext(kSide, kSide);
        auto throughCairo = makeSRGBContext(kSide, kSide);
        // A mask letting everything through sends the drawing down Cairo's route.
        throughCairo->clipToMask({0, 0, double(kSide), double(kSide)},
                                 GXImage::makeWithBitmap(1, 1, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                                         {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder},
                                                         {255}));
        for (GXContext* context : {direct.get(), throughCairo.get()}) {
            context->translateCTM(32, 32);
            context->rotateCTM(angle);
            context->concatCTM({1, 0, 0.3, 1, 0, 0});
            context->setAlpha(0.9);
            context->drawImage({-18, -18, 36, 36}, image);
        }
        // Only the antialiased border of the image may differ by more than rounding.
        EXPECT_LE(bytesDifferingBeyond(*direct, *throughCairo, 2), kSide * 4 * 4);
        EXPECT_EQ(bytesDifferingBeyond(*direct, *throughCairo, 25), 0u);
    }
}
