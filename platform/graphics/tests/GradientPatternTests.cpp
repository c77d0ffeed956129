#include "ContextProbe.h"
#include <GXGraphicsInternal/EightLanes.h>

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

const GXGradient blackToWhite({GXColor::sRGB(0, 0, 0), GXColor::sRGB(1, 1, 1)});

Pixel gray(double v) { return {v, v, v, 1}; }

} // namespace

TEST(Gradients, LinearGradientInterpolatesAndExtendsAsAsked) {
    struct Case {
        const char* name;
        uint32_t options;
        Pixel before, after;
    };
    const Case cases[] = {
        {"no extension", GXGradientDrawsNone, clear, clear},
        {"before only", GXGradientDrawsBeforeStartLocation, gray(0), clear},
        {"after only", GXGradientDrawsAfterEndLocation, clear, gray(1)},
        {"both", GXGradientDrawsBeforeStartLocation | GXGradientDrawsAfterEndLocation, gray(0), gray(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(120, 4);
        context->drawLinearGradient(blackToWhite, {10, 0}, {110, 0}, c.options);
        EXPECT_TRUE(near(probe(*context, 5, 1), c.before));
        EXPECT_TRUE(near(probe(*context, 115, 1), c.after));
        EXPECT_TRUE(near(probe(*context, 34, 1), gray(0.25), 3.0 / 255));
        EXPECT_TRUE(near(probe(*context, 84, 1), gray(0.75), 3.0 / 255));
    }
}

TEST(Gradients, StopLocationsPlaceColoursAndFollowTheTransform) {
    const GXGradient stops({GXColor::sRGB(1, 0, 0), GXColor::sRGB(1, 0, 0), GXColor::sRGB(0, 0, 1)}, {0, 0.5, 1});
    auto context = makeSRGBContext(4, 100);
    // Along y in user space, which a quarter turn maps from x.
    context->rotateCTM(std::numbers::pi / 2);
    context->drawLinearGradient(stops, {0, 0}, {100, 0}, 3);
    EXPECT_TRUE(near(probe(*context, 1, 20), red));
    EXPECT_TRUE(near(probe(*context, 1, 49), red, 3.0 / 255));
    EXPECT_TRUE(near(probe(*context, 1, 74), {0.5, 0, 0.5, 1}, 3.0 / 255));
    EXPECT_TRUE(near(probe(*context, 1, 99), {0.01, 0, 0.99, 1}, 3.0 / 255));
}

TEST(Gradients, RadialGradientRunsBetweenCirclesAndPaintsTheClip) {
    for (uint32_t options : {0u, 3u}) {
        SCOPED_TRACE(options);
        auto context = makeSRGBContext(100, 100);
        context->clipToRect({0, 0, 100, 90});
        context->drawRadialGradient(blackToWhite, {50, 50}, 0, {50, 50}, 40, options);
        EXPECT_TRUE(near(probe(*context, 50, 50), gray(0), 6.0 / 255)); // a pixel's centre is 0.7 out
        // Half-way out: 20 pixels from the centre.
        EXPECT_TRUE(near(probe(*context, 70, 50), gray(0.5), 4.0 / 255));
        EXPECT_TRUE(near(probe(*context, 95, 50), options ? gray(1) : clear));
        EXPECT_TRUE(near(probe(*context, 95, 95), clear)); // clipped away
    }
}

// A focal point a rounding error inside the circle paints as one on it, not as noise: the
// pixels of the two gradients agree everywhere.
TEST(Gradients, AFocalPointARoundingErrorInsideTheCirclePaintsAsOneOnIt) {
    // The focal point 40 from the circle's centre; the circle's radius 40, or a rounding error more.
    const auto paint = [](double radius) {
        auto context = makeSRGBContext(100, 100);
        context->drawRadialGradient(blackToWhite, {30, 50}, 0, {70, 50}, radius, 3);
        return context;
    };
    auto touching = paint(40), inside = paint(40 * (1 + 1e-15));
    double worst = 0;
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3) {
            const Pixel a = probe(*touching, x, y), b = probe(*inside, x, y);
            worst =
                std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        }
    EXPECT_LE(worst, 1.0 / 255);
}

TEST(Gradients, PaintedStraightIntoThePixelsAsCairoPaintsThem) {
    // Gradients go straight into a colour bitmap's pixels; through a mask clip
    // (one letting everything through here) Cairo paints them. Both evaluate
    // the gradient at pixel centres in the same fixed point and interpolate the
    // stops alike, so only rounding may differ. Small paintings interpolate
    // pixel by pixel, large ones read a table of every parameter: both are
    // checked, on a background the translucent colours go over. Where the
    // processor has 256-bit vectors, its steps (parameters solved four at a time,
    // colours from the table put eight at a time) must paint the very bytes of
    // the narrower ones.
    const GXGradient threeStops({GXColor::sRGB(0.9, 0.2, 0.1, 1), GXColor::sRGB(0.1, 0.6, 0.9, 0.5),
                                 GXColor::sRGB(0.2, 0.9, 0.3, 1)},
                                {0.1, 0.4, 0.8});
    const GXGradient sharpStep({GXColor::sRGB(1, 0, 0), GXColor::sRGB(1, 0, 0), GXColor::sRGB(0, 0, 1),
                                GXColor::sRGB(0, 0, 1)},
                               {0, 0.5, 0.5, 1});
    struct Case {
        const char* name;
        // Whether the gradient has a sharp step (stops at one place, an end not
        // extended, or the edge of a radial gradient's cone) a pixel centre may
        // lie on, within the rounding of Cairo's fixed-point geometry, and so
        // land on the other side of.
        bool sharpStep;
        std::function<void(GXContext&, double side)> draw;
    };
    const std::vector<Case> cases = {
        {"linear, extended both ways", false,
         [&](GXContext& c, double side) {
             c.drawLinearGradient(threeStops, {0.2 * side, 0.1 * side}, {0.8 * side, 0.7 * side}, 3);
         }},
        {"linear, turned and scaled, not extended", true,
         [&](GXContext& c, double side) {
             c.translateCTM(side / 2, side / 2);
             c.rotateCTM(0.7);
             c.scaleCTM(1.3, 0.6);
             c.drawLinearGradient(threeStops, {-side / 4, 0}, {side / 4, 0}, 0);
         }},
        {"linear, a sharp step, extended before only", true,
         [&](GXContext& c, double side) {
             c.drawLinearGradient(sharpStep, {0, 0.3 * side}, {0.7 * side, 0.6 * side},
                                  GXGradientDrawsBeforeStartLocation);
         }},
        {"linear, top to bottom (one colour a row)", false,
         [&](GXContext& c, double side) {
             c.drawLinearGradient(threeStops, {0.3 * side, 0.1 * side}, {0.3 * side, 0.9 * side}, 3);
         }},
        {"linear, bottom to top, in a clip rectangle", false,
         [&](GXContext& c, double side) {
             c.clipToRect({0.1 * side, 0.15 * side, 0.7 * side, 0.6 * side});
             c.drawLinearGradient(threeStops, {0.5 * side, 0.8 * side}, {0.5 * side, 0.05 * side}, 3);
         }},
        {"radial, concentric", false,
         [&](GXContext& c, double side) {
             c.drawRadialGradient(threeStops, {side / 2, side / 2}, 0, {side / 2, side / 2}, 0.4 * side, 3);
         }},
        {"radial, from a focal point inside the circle, after only", true,
         [&](GXContext& c, double side) {
             c.drawRadialGradient(threeStops, {0.4 * side, 0.35 * side}, 0, {side / 2, side / 2}, 0.45 * side,
                                  GXGradientDrawsAfterEndLocation);
         }},
        {"radial, a cone between circles apart (nothing beside it)", true,
         [&](GXContext& c, double side) {
             c.drawRadialGradient(threeStops, {0.3 * side, 0.5 * side}, 0.08 * side, {0.7 * side, 0.45 * side},
                                  0.2 * side, 3);
         }},
        {"radial, circles touching inside", true,
         [&](GXContext& c, double side) {
             // Touching exactly, in Cairo's fixed point too.
             const auto onGrid = [](double v) { return std::round(v * 64) / 64; };
             const double radius = onGrid(0.2 * side), x = onGrid(0.4 * side), y = onGrid(0.5 * side);
             c.drawRadialGradient(sharpStep, {x, y}, 0, {x + radius, y}, radius, 3);
         }},
        {"radial at half alpha in a clip rectangle", false,
         [&](GXContext& c, double side) {
             c.setAlpha(0.5);
             c.clipToRect({0.1 * side, 0.2 * side, 0.7 * side, 0.5 * side});
             c.drawRadialGradient(threeStops, {0.45 * side, 0.5 * side}, 0.05 * side, {side / 2, side / 2}, 0.5 * side,
                                  3);
         }},
    };
    const GXImage passAll = GXImage::makeWithBitmap(1, 1, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                                    {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, {255});
    for (const size_t side : {size_t(64), size_t(600)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(side) + " px");
            auto direct = makeSRGBContext(side, side);
            auto directNarrower = makeSRGBContext(side, side);
            auto throughCairo = makeSRGBContext(side, side);
            throughCairo->clipToMask({0, 0, double(side), double(side)}, passAll);
            for (GXContext* context : {direct.get(), directNarrower.get(), throughCairo.get()}) {
                gxpixel::allowEightLanes(context != directNarrower.get());
                context->setFillColor(GXColor::sRGB(0.3, 0.3, 0.3, 0.6));
                context->fillRect({0, 0, double(side), double(side) / 2});
                // Sizes just off round numbers, so that no row of pixel centres
                // lies exactly on a sharp step.
                c.draw(*context, double(side) * 1.01371);
            }
            gxpixel::allowEightLanes(true);
            // Bytes differing by more than rounding: only those of a few pixels
            // on a sharp step.
            EXPECT_LE(bytesDifferingBeyond(*direct, *throughCairo, 1), c.sharpStep ? 16u : 0u);
            EXPECT_EQ(bytesDifferingBeyond(*direct, *directNarrower, 0), 0u);
        }
    }
}

TEST(Gradients, PaintedUnderAClipPathFillThePath) {
    // Painting a gradient under a clip path fills the path with it, by its own
    // fill rule and inside any clip rectangle too: inside, the colours are
    // Cairo's; along the path's edge our coverage (by area) and Cairo's (by
    // samples) differ by a few levels.
    const GXGradient stops({GXColor::sRGB(0.9, 0.2, 0.1, 1), GXColor::sRGB(0.1, 0.6, 0.9, 0.7)});
    const GXImage passAll = GXImage::makeWithBitmap(1, 1, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                                    {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, {255});
    constexpr size_t kSide = 96;
    for (const bool evenOdd : {false, true}) {
        SCOPED_TRACE(evenOdd ? "even-odd ring" : "winding ring");
        auto direct = makeSRGBContext(kSide, kSide);
        auto throughCairo = makeSRGBContext(kSide, kSide);
        throughCairo->clipToMask({0, 0, double(kSide), double(kSide)}, passAll);
        for (GXContext* context : {direct.get(), throughCairo.get()}) {
            // Two circles drawn the same way round: a ring by even-odd, a disc by winding.
            context->beginPath();
            context->addEllipseInRect({8.3, 9.1, 79.4, 77.2});
            context->addEllipseInRect({30.2, 28.7, 34.6, 36.1});
            context->clip(evenOdd ? GXPathFillRule::evenOdd : GXPathFillRule::winding);
            context->clipToRect({0, 0, 80, double(kSide)});
            context->drawRadialGradient(stops, {41.3, 44.2}, 3, {48.1, 47.7}, 40.2, 3);
        }
        EXPECT_TRUE(near(probe(*direct, 47, 47), evenOdd ? Pixel{} : probe(*throughCairo, 47, 47), 1.0 / 255));
        EXPECT_TRUE(near(probe(*direct, 85, 47), Pixel{})); // beyond the clip rectangle
        EXPECT_LE(bytesDifferingBeyond(*direct, *throughCairo, 2), kSide * 4 * 4);
        EXPECT_EQ(bytesDifferingBeyond(*direct, *throughCairo, 25), 0u);
    }
}

TEST(Gradients, OutlandishGeometryAndColoursPaintValidPixels) {
    // Points and radii far out of range or no numbers, transforms that all but
    // collapse, colours that are no numbers: whatever is painted (or not), the
    // pixels stay premultiplied and nothing reads or writes outside them.
    const double huge = 1e300, nan = std::nan("");
    const GXGradient oddColours({GXColor::sRGB(nan, 0.5, 2, 1), GXColor::sRGB(0.2, -1, 0.4, nan)});
    const GXGradient plain({GXColor::sRGB(1, 0, 0, 0.5), GXColor::sRGB(0, 0, 1, 1)});
    const std::vector<std::function<void(GXContext&)>> draws = {
        [&](GXContext& c) {
            c.drawLinearGradient(plain, {-huge, 0}, {huge, 1}, 3);
        },
        [&](GXContext& c) {
            c.drawLinearGradient(plain, {nan, 0}, {10, 10}, 3);
        },
        [&](GXContext& c) {
            c.drawLinearGradient(oddColours, {0, 0}, {40, 30}, 3);
        },
        [&](GXContext& c) {
            c.drawRadialGradient(plain, {20, 20}, huge, {21, 20}, 0, 3);
        },
        [&](GXContext& c) {
            c.drawRadialGradient(plain, {20, 20}, 0, {huge, -huge}, 5, 3);
        },
        [&](GXContext& c) {
            c.drawRadialGradient(oddColours, {20, 20}, 1, {22, 21}, 30, 0);
        },
        [&](GXContext& c) {
            c.scaleCTM(1e-150, 1e-150);
            c.drawRadialGradient(plain, {0, 0}, 0, {1e-150, 0}, 1e-149, 3);
        },
        [&](GXContext& c) {
            c.scaleCTM(1e150, 1e150);
            c.drawLinearGradient(plain, {0, 0}, {1e-150, 1e-150}, 3);
        },
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        auto context = makeSRGBContext(700, 600); // large enough for a table of colours
        context->beginPath();
        context->addEllipseInRect({3, 4, 690, 580});
        context->clip();
        draws[i](*context);
        for (size_t y = 0; y < context->height(); y += 7)
            for (size_t x = 0; x < context->width(); x += 5) {
                const uint8_t* p = context->data() + y * context->bytesPerRow() + x * 4;
                ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]) << x << ", " << y;
            }
    }
}

TEST(Patterns, CellsTileTheFilledShape) {
    // A 10 x 10 cell: red in its lower-left 5 x 5 quarter, blue elsewhere.
    int cellsDrawn = 0;
    const GXPattern pattern({0, 0, 10, 10}, {}, 10, 10, [&](GXContext& cell) {
        ++cellsDrawn;
        cell.setFillColor(GXColor::sRGB(0, 0, 1));
        cell.fillRect({0, 0, 10, 10});
        cell.setFillColor(GXColor::sRGB(1, 0, 0));
        cell.fillRect({0, 0, 5, 5});
    });
    auto context = makeSRGBContext(40, 40);
    context->setFillPattern(pattern);
    context->fillRect({0, 0, 30, 40});
    EXPECT_EQ(cellsDrawn, 1);
    EXPECT_TRUE(near(probe(*context, 2, 2), red));
    EXPECT_TRUE(near(probe(*context, 7, 2), blue));
    EXPECT_TRUE(near(probe(*context, 22, 32), red));
    EXPECT_TRUE(near(probe(*context, 27, 37), blue));
    EXPECT_TRUE(near(probe(*context, 35, 2), clear)); // outside the filled shape

    // Setting a colour ends the pattern fill.
    context->setFillColor(GXColor::sRGB(0, 1, 0));
    context->fillRect({30, 0, 10, 10});
    EXPECT_TRUE(near(probe(*context, 35, 2), {0, 1, 0, 1}));
}

TEST(Patterns, MatrixStepsAndAlphaShapeTheTiles) {
    // Cells of 4 x 4 placed every 8 units from (1, 1), scaled by 2 by the matrix:
    // red squares of 8 x 8 every 16 pixels from (2, 2), the rest of each step empty.
    const GXPattern pattern({1, 1, 4, 4}, GXAffineTransform::makeScale(2, 2), 8, 8, [](GXContext& cell) {
        cell.setFillColor(GXColor::sRGB(1, 0, 0));
        cell.fillRect({-100, -100, 200, 200}); // the cell is clipped to its bounds
    });
    auto context = makeSRGBContext(40, 40);
    context->setFillPattern(pattern, 0.5);
    context->fillRect({0, 0, 40, 40});
    const Pixel halfRed{0.5, 0, 0, 0.5};
    EXPECT_TRUE(near(probe(*context, 3, 3), halfRed));
    EXPECT_TRUE(near(probe(*context, 9, 9), halfRed));
    EXPECT_TRUE(near(probe(*context, 12, 3), clear));
    EXPECT_TRUE(near(probe(*context, 19, 19), halfRed));
    EXPECT_TRUE(near(probe(*context, 0, 0), clear));
}

TEST(Patterns, UnusableStepsPaintNothing) {
    const GXPattern pattern({0, 0, 10, 10}, {}, 0, 10, [](GXContext& cell) {
        cell.setFillColor(GXColor::sRGB(1, 0, 0));
        cell.fillRect({0, 0, 10, 10});
    });
    auto context = makeSRGBContext(10, 10);
    context->setFillPattern(pattern);
    context->fillRect({0, 0, 10, 10});
    EXPECT_TRUE(near(probe(*context, 5, 5), clear));
    EXPECT_TRUE(context->isPathEmpty());
}
