/*
 * Exercises bitmap contexts in colour, grey and alpha-only form: where drawing lands, how the
 * transform, state and path behave, and which exact bytes result. User space has y pointing up
 * while memory starts with the top row, so tests that read bytes count rows from the top and probe
 * counts them from the bottom. Colour pixels are premultiplied. Table-driven tests make a new
 * context for each case, so no state carries over from one to the next.
 */
#include "ContextProbe.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

TEST(BitmapContext, OriginIsBottomLeftWithYUp) {
    auto context = makeSRGBContext(20, 20);
    EXPECT_TRUE(context->ctm().isIdentity());
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    // Covers y 0 to 5. With 20 rows, y lies in memory row 19 - y, so rows 15 to 19 are filled and
    // row 14 is the first one left empty.
    context->fillRect({0, 0, 10, 5});
    // The filled band is at the bottom: the last rows in memory.
    const uint8_t* bytes = context->data();
    // Reads the alpha of the row's first pixel, which is its fourth byte in memory.
    auto alphaAtRow = [&](size_t row) { return bytes[row * context->bytesPerRow() + 3]; };
    EXPECT_EQ(alphaAtRow(19), 255);
    EXPECT_EQ(alphaAtRow(15), 255);
    EXPECT_EQ(alphaAtRow(14), 0);
    EXPECT_EQ(alphaAtRow(0), 0);
    EXPECT_TRUE(near(probe(*context, 2, 2), red));
}

TEST(BitmapContext, TopDownCallersFlipOnce) {
    auto context = makeSRGBContext(20, 20);
    context->scaleCTM(1, -1);
    // Each call is prepended, so a point is translated before it is scaled: y becomes y - 20, then
    // 20 - y. User y = 0 thus lands on the top edge, and the band fills memory rows 0 to 4.
    context->translateCTM(0, -20);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->fillRect({0, 0, 10, 5});
    const uint8_t* bytes = context->data();
    EXPECT_EQ(bytes[0 * context->bytesPerRow() + 3], 255);
    EXPECT_EQ(bytes[4 * context->bytesPerRow() + 3], 255);
    EXPECT_EQ(bytes[5 * context->bytesPerRow() + 3], 0);
    EXPECT_EQ(context->ctm(), GXAffineTransform(1, 0, 0, -1, 0, 20));
}

TEST(BitmapContext, RejectsSizesItCannotMake) {
    EXPECT_FALSE(GXContext::makeBitmap(0, 10, GXColorSpace::sRGB()));
    EXPECT_FALSE(GXContext::makeBitmap(10, GXContext::maximumSide + 1, GXColorSpace::sRGB()));
    uint8_t byte = 0;
    // Four grey pixels need four bytes, so a row of three is too short. One byte of storage is
    // enough because the call has to refuse before it touches any pixel.
    EXPECT_FALSE(GXContext::makeGrayBitmap(&byte, 4, 1, 3, GXColorSpace::genericGrayGamma2_2()));
}

TEST(BitmapContext, DrawingOperationsCoverTheirShapes) {
    struct Case {
        const char* name;
        std::function<void(GXContext&)> draw;
        std::vector<std::pair<GXPoint, Pixel>> probes;
    };
    // Fills are red and strokes blue, so a probe shows which operation painted it as well as
    // whether anything did. Probes sit just inside and just outside an edge: the 8-unit rectangle
    // at 4 ends at 12, so pixel (12, 12) must be clear.
    const std::vector<Case> cases = {
        {"fill rect",
         [](GXContext& c) {
             c.fillRect({4, 4, 8, 8});
         },
         {{{5, 5}, red}, {{12, 12}, clear}, {{3, 8}, clear}}},
        {"fill ellipse",
         [](GXContext& c) {
             // Pixel (1, 10) lies wholly within the radius: its farthest corner is about 9.06 from
             // the centre at (10, 10), less than 10.
             c.fillEllipseInRect({0, 0, 20, 20});
         },
         {{{10, 10}, red}, {{0, 0}, clear}, {{19, 19}, clear}, {{1, 10}, red}}},
        {"stroke rect",
         [](GXContext& c) {
             // The stroke is centred on the outline, so the side at x = 4 covers 3 to 5 and the
             // top at y = 16 covers 15 to 17.
             c.setLineWidth(2);
             c.strokeRect({4, 4, 12, 12});
         },
         {{{3, 10}, blue}, {{4, 10}, blue}, {{10, 10}, clear}, {{10, 15}, blue}, {{1, 1}, clear}}},
        {"winding keeps nested rectangles of one direction filled",
         [](GXContext& c) {
             c.beginPath();
             c.addRect({2, 2, 16, 16});
             c.addRect({6, 6, 8, 8});
             // The inner square is wound twice in the same direction, and 2 is not zero, so it
             // stays filled.
             c.fillPath(GXPathFillRule::winding);
         },
         {{{10, 10}, red}, {{3, 3}, red}}},
        {"even-odd makes a hole",
         [](GXContext& c) {
             c.beginPath();
             c.addRect({2, 2, 16, 16});
             c.addRect({6, 6, 8, 8});
             // Two outlines surround the inner square, an even count, so it is left out.
             c.fillPath(GXPathFillRule::evenOdd);
         },
         {{{10, 10}, clear}, {{3, 3}, red}}},
        {"dashed line leaves gaps",
         [](GXContext& c) {
             // With phase 0 the line is on from 0 to 4, 8 to 12 and 16 to 20. The probes at 1 and
             // 9 meet dashes and the one at 5 a gap; at width 2 the line spans y 9 to 11, so y =
             // 12 is clear.
             const GXFloat dash[] = {4, 4};
             c.setLineWidth(2);
             c.setLineDash(0, dash);
             GXMutablePath path;
             path.moveTo({0, 10});
             path.lineTo({20, 10});
             c.beginPath();
             c.addPath(path);
             c.strokePath();
         },
         {{{1, 10}, blue}, {{5, 10}, clear}, {{9, 9}, blue}, {{1, 12}, clear}}},
        {"a dash pattern of zeros strokes solid",
         [](GXContext& c) {
             // Lengths that add up to zero would never advance along the path, so the pattern
             // counts as no dash at all.
             const GXFloat dash[] = {0, 0};
             c.setLineWidth(2);
             c.setLineDash(0, dash);
             c.beginPath();
             c.addPath([] {
                 GXMutablePath p;
                 p.moveTo({0, 10});
                 p.lineTo({20, 10});
                 return p.copy();
             }());
             c.strokePath();
         },
         {{{5, 10}, blue}, {{15, 9}, blue}}},
        {"quadratic curves are drawn",
         [](GXContext& c) {
             GXMutablePath p;
             p.moveTo({0, 0});
             // Halfway along, the curve is at half the control point's height, 0.5 * 30 = 15,
             // because both ends are at 0.
             p.quadTo({10, 30}, {20, 0});
             p.closeSubpath();
             c.beginPath();
             c.addPath(p);
             c.fillPath();
         },
         // The curve's peak is at y = 15.
         {{{10, 13}, red}, {{10, 16}, clear}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(20, 20);
        context->setFillColor(GXColor::sRGB(1, 0, 0));
        context->setStrokeColor(GXColor::sRGB(0, 0, 1));
        c.draw(*context);
        for (const auto& [point, expected] : c.probes) {
            SCOPED_TRACE(::testing::Message() << "at " << point);
            // The probe points are whole numbers, and each names the lower left corner of the
            // pixel to read.
            EXPECT_TRUE(near(probe(*context, int(point.x), int(point.y)), expected));
        }
    }
}

TEST(BitmapContext, TransformsComposeAsPrependedOperations) {
    auto context = makeSRGBContext(40, 40);
    context->translateCTM(20, 10);
    context->scaleCTM(2, 2);
    // The call made last acts first on a point: (1, 0) is rotated to (0, 1), scaled to (0, 2),
    // then moved to (20, 12).
    context->rotateCTM(std::numbers::pi / 2);
    // Unit square at (1, 0)..(3, 2) in user space: rotated a quarter turn it lies at
    // (-2, 1)..(0, 3), scaled (-4, 2)..(0, 6), translated (16, 12)..(20, 16).
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->fillRect({1, 0, 2, 2});
    EXPECT_TRUE(near(probe(*context, 17, 13), red));
    EXPECT_TRUE(near(probe(*context, 21, 13), clear));
    EXPECT_TRUE(near(probe(*context, 17, 17), clear));
    const GXPoint mapped = context->ctm().apply(GXPoint(1, 0));
    // The cosine of a quarter turn is not exactly 0 in floating point, so the mapped point is
    // compared with a tolerance.
    EXPECT_NEAR(mapped.x, 20, 1e-9);
    EXPECT_NEAR(mapped.y, 12, 1e-9);

    // setCTM replaces the whole matrix. The scale is then prepended, which leaves the offset at
    // 30; appended, it would have doubled it to 60.
    context->setCTM(GXAffineTransform::makeTranslation(30, 30));
    context->concatCTM(GXAffineTransform::makeScale(2, 2));
    EXPECT_EQ(context->ctm(), GXAffineTransform(2, 0, 0, 2, 30, 30));
}

TEST(BitmapContext, RestoreBringsBackTheSavedState) {
    auto context = makeSRGBContext(20, 20);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->saveGState();
    context->setFillColor(GXColor::sRGB(0, 0, 1));
    context->setAlpha(0.5);
    context->setBlendMode(GXBlendMode::multiply);
    context->translateCTM(10, 0);
    // Lies in the translated space, so while it holds only pixel (10, 0) can be painted.
    context->clipToRect({0, 0, 1, 1});
    context->setLineWidth(7);
    context->restoreGState();
    EXPECT_EQ(context->alpha(), 1);
    EXPECT_EQ(context->blendMode(), GXBlendMode::normal);
    EXPECT_TRUE(context->ctm().isIdentity());
    EXPECT_EQ(context->strokeStyle().lineWidth, 1);
    context->fillRect({0, 0, 20, 20});
    // Pixel (15, 15) is outside the inner clip, so red here shows that the clip as well as the
    // colour, alpha and blend mode have been restored.
    EXPECT_TRUE(near(probe(*context, 15, 15), red));
}

TEST(BitmapContext, GlobalAlphaScalesEveryKindOfSource) {
    auto image = makeSRGBContext(2, 2);
    image->setFillColor(GXColor::sRGB(1, 0, 0));
    image->fillRect({0, 0, 2, 2});
    const GXImage red2x2 = image->makeImage();
    // Equal stops make the gradient one flat colour, so its result can be compared with the plain
    // fill.
    const GXGradient flat({GXColor::sRGB(1, 0, 0), GXColor::sRGB(1, 0, 0)});

    struct Case {
        const char* name;
        std::function<void(GXContext&)> draw;
    };
    const Case cases[] = {
        {"colour fill",
         [](GXContext& c) {
             c.fillRect({0, 0, 10, 10});
         }},
        {"stroke",
         [](GXContext& c) {
             c.setLineWidth(30);
             c.strokeRect({5, 5, 1, 1});
         }},
        {"image",
         [&](GXContext& c) {
             c.drawImage({0, 0, 10, 10}, red2x2);
         }},
        {"gradient",
         [&](GXContext& c) {
             c.drawLinearGradient(flat, {0, 0}, {10, 0}, 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(10, 10);
        context->setFillColor(GXColor::sRGB(1, 0, 0));
        context->setStrokeColor(GXColor::sRGB(1, 0, 0));
        context->setAlpha(0.5);
        c.draw(*context);
        // The sources are opaque, so the half comes from the global alpha alone, and
        // premultiplying halves the red with it.
        EXPECT_TRUE(near(probe(*context, 5, 5), {0.5, 0, 0, 0.5}));
    }
}

TEST(BitmapContext, ColoursAreMatchedIntoTheContextSpace) {
    auto context = GXContext::makeBitmap(4, 4, GXColorSpace::displayP3());
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->fillRect({0, 0, 4, 4});
    // Takes the expected pixel from the colour conversion itself, about 0.9175, 0.2003, 0.1386. A
    // fill stored without matching would read 1, 0, 0. At alpha 1, premultiplied and plain values
    // are the same.
    const GXColor expected = *GXColor::sRGB(1, 0, 0).convertedTo(GXColorSpace::displayP3());
    const auto c = expected.components();
    EXPECT_TRUE(near(probe(*context, 1, 1), {c[0], c[1], c[2], 1}));
    EXPECT_EQ(context->makeImage().colorSpace(), GXColorSpace::displayP3());
}

TEST(BitmapContext, ImagesLandWithTheirFirstRowAtTheTop) {
    // A 2 x 2 image: top row red, blue; bottom row blue, red.
    auto source = makeSRGBContext(2, 2);
    // In y-up coordinates (0, 1) is the top left pixel and (1, 0) the bottom right, so red lies on
    // one diagonal and blue on the other. A flip in either direction would swap them.
    source->setFillColor(GXColor::sRGB(1, 0, 0));
    source->fillRect({0, 1, 1, 1});
    source->fillRect({1, 0, 1, 1});
    source->setFillColor(GXColor::sRGB(0, 0, 1));
    source->fillRect({1, 1, 1, 1});
    source->fillRect({0, 0, 1, 1});
    const GXImage image = source->makeImage();

    // Each source pixel grows to 10 x 10. The probes at 2 and 17 stay near the corners, away from
    // the middle where high quality blends neighbours, so both settings give the same colours.
    for (auto quality : {GXInterpolationQuality::none, GXInterpolationQuality::high}) {
        auto context = makeSRGBContext(20, 20);
        context->setInterpolationQuality(quality);
        context->drawImage({0, 0, 20, 20}, image);
        EXPECT_TRUE(near(probe(*context, 2, 17), red));
        EXPECT_TRUE(near(probe(*context, 17, 17), blue));
        EXPECT_TRUE(near(probe(*context, 2, 2), blue));
        EXPECT_TRUE(near(probe(*context, 17, 2), red));
    }
    // Without interpolation a pixel is repeated with a hard edge.
    auto context = makeSRGBContext(20, 20);
    context->setInterpolationQuality(GXInterpolationQuality::none);
    context->drawImage({0, 0, 20, 20}, image);
    EXPECT_TRUE(near(probe(*context, 9, 15), red));
    EXPECT_TRUE(near(probe(*context, 10, 15), blue));
    // Drawing an image leaves the current path alone.
    context->beginPath();
    context->addRect({0, 0, 1, 1});
    context->drawImage({0, 0, 1, 1}, image);
    // Only the path's presence is checked: had drawImage used the current path to place its
    // rectangle, the path would have been consumed or replaced.
    EXPECT_FALSE(context->isPathEmpty());
}

TEST(BitmapContext, SingularTransformsDrawNothingAndLeaveTheContextUsable) {
    auto context = makeSRGBContext(10, 10);
    context->setFillColor(GXColor::sRGB(1, 0, 0));
    context->saveGState();
    // Collapses everything to a point and cannot be inverted, so the fill has no area to cover.
    // The saved state is the way back, as no later scale could undo a zero.
    context->scaleCTM(0, 0);
    context->fillRect({0, 0, 10, 10});
    context->restoreGState();
    EXPECT_TRUE(near(probe(*context, 5, 5), clear));
    // Numbers that are not numbers draw nothing sensible but must not stop the context.
    GXMutablePath nonsense;
    nonsense.moveTo({NAN, 0});
    nonsense.lineTo({1e300, -1e300});
    nonsense.lineTo({0, INFINITY});
    context->beginPath();
    context->addPath(nonsense);
    context->fillPath();
    // Bad stroke settings must not spoil a fill, which uses neither of them.
    context->setLineWidth(NAN);
    context->setMiterLimit(NAN);
    // Covers the whole bitmap with opaque red, so whatever the nonsense path painted does not
    // affect the probe.
    context->fillRect({0, 0, 10, 10});
    EXPECT_TRUE(near(probe(*context, 5, 5), red));
}

TEST(BitmapContext, CurrentPathReadsBackInUserSpace) {
    auto context = makeSRGBContext(40, 40);
    context->translateCTM(10, 10);
    context->beginPath();
    context->addRect({0, 0, 10, 4});
    EXPECT_EQ(context->pathBoundingBox(), GXRect(0, 0, 10, 4));
    // Points are fixed on the bitmap when they are added. The rectangle stays at (10, 10), but the
    // origin moves from 10 to 15, so its left side now reads as -5.
    context->translateCTM(5, 0);
    EXPECT_EQ(context->pathBoundingBox(), GXRect(-5, 0, 10, 4));

    context->setLineWidth(2);
    // Half of the width of 2 falls on each side of the outline: the left side moves from -5 to -6
    // and the top from 4 to 5.
    context->replacePathWithStrokedPath();
    const GXRect stroked = context->pathBoundingBox();
    EXPECT_NEAR(stroked.minX(), -6, 1e-6);
    EXPECT_NEAR(stroked.maxY(), 5, 1e-6);
    context->fillPath();
    // Filling consumes the path, so the next shape starts from nothing.
    EXPECT_TRUE(context->isPathEmpty());
}

TEST(GrayContext, DrawsIntoTheCallersBytesAndKeepsRowPadding) {
    // Five pixels in rows of eight bytes leave three bytes of padding per row, marked 0xAB below
    // to show any write past the width.
    const size_t width = 5, height = 3, rowBytes = 8;
    std::vector<uint8_t> bytes(rowBytes * height, 0);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = width; x < rowBytes; ++x) bytes[y * rowBytes + x] = 0xAB;
    bytes[0] = 77; // existing contents are kept where nothing is drawn
    {
        auto context =
            GXContext::makeGrayBitmap(bytes.data(), width, height, rowBytes, GXColorSpace::genericGrayGamma2_2());
        ASSERT_TRUE(context);
        EXPECT_TRUE(context->isGray());
        EXPECT_EQ(context->bytesPerRow(), rowBytes);
        context->setFillColor(GXColor::white());
        context->fillRect({1, 0, 2, 3}); // columns 1 and 2
        context->setFillColor(GXColor::genericGray(0.5));
        context->fillRect({3, 0, 1, 1}); // column 3, bottom row (the last in memory)
        // Half-transparent white over black gives the grey of half the light.
        context->setFillColor(GXColor::genericGray(1, 0.5));
        context->fillRect({4, 2, 1, 1}); // column 4, top row
        // The image has to report the 5 pixels of the bitmap and a single channel, whatever the
        // length of its rows.
        const GXImage image = context->makeImage();
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.channelsPerPixel(), 1u);
    }
    EXPECT_EQ(bytes[0], 77);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2 * rowBytes + 2], 255);
    // Memory row 2 is y = 0, the only row filled in column 3: 0.5 * 255 = 127.5, stored as 128. In
    // the same column the top row keeps its 0.
    EXPECT_EQ(bytes[2 * rowBytes + 3], 128);
    EXPECT_EQ(bytes[0 * rowBytes + 3], 0);
    EXPECT_NEAR(bytes[0 * rowBytes + 4], 128, 1);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = width; x < rowBytes; ++x) EXPECT_EQ(bytes[y * rowBytes + x], 0xAB);
}

TEST(GrayContext, ColourImagesBecomeTheirLuminanceOverBlack) {
    auto source = makeSRGBContext(3, 1);
    source->setFillColor(GXColor::sRGB(1, 1, 1));
    source->fillRect({0, 0, 1, 1});
    source->setFillColor(GXColor::sRGB(0, 1, 0));
    source->fillRect({1, 0, 1, 1});
    // The third pixel stays transparent.
    const GXImage image = source->makeImage();

    // Starting at 200 lets a byte that was never painted show up in the results.
    std::vector<uint8_t> bytes(3, 200);
    auto context = GXContext::makeGrayBitmap(bytes.data(), 3, 1, 3, GXColorSpace::linearGray());
    context->setFillColor(GXColor::black());
    // The black base is what the transparent third pixel shows; without it that byte would keep
    // its 200.
    context->fillRect({0, 0, 3, 1});
    context->drawImage({0, 0, 3, 1}, image);
    // The context is still alive, so pending drawing is flushed before the caller's bytes are
    // read.
    context->flush();
    EXPECT_EQ(bytes[0], 255);
    // Pure green carries 0.7152 of the light in linear terms.
    EXPECT_NEAR(bytes[1], 0.7152 * 255, 2);
    EXPECT_EQ(bytes[2], 0);
}

TEST(AlphaContext, KeepsOnlyCoverage) {
    auto source = makeSRGBContext(2, 1);
    source->setFillColor(GXColor::sRGB(0.3, 0.6, 0.9, 0.25));
    // Only the right pixel is painted. The left one stays at alpha 0, so drawing the image must
    // leave its target in column 2 empty.
    source->fillRect({1, 0, 1, 1});
    const GXImage image = source->makeImage();

    auto context = GXContext::makeAlphaBitmap(4, 2);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->isAlphaOnly());
    context->setFillColor(GXColor::sRGB(0.2, 0.4, 0.6, 0.5));
    context->fillRect({0, 1, 2, 1}); // top row, left half
    // Lands on the bottom row, columns 2 and 3. The alpha of 0.25 becomes 63.75, hence about 64,
    // and the colour of the source leaves no trace.
    context->drawImage({2, 0, 2, 1}, image);
    // With no colour to darken, this mode has only alphas to work on: 0.5 plus 1 is held at 1.
    context->setBlendMode(GXBlendMode::plusDarker);
    context->setFillColor(GXColor::black());
    context->fillRect({0, 1, 1, 1});
    const GXImage result = context->makeImage();
    EXPECT_EQ(result.alphaInfo(), GXImageAlphaInfo::alphaOnly);
    const auto bytes = result.data();
    // Taken from the image because its rows may be longer than the four pixels. Row 0 is the top
    // one, y = 1.
    const size_t row = result.bytesPerRow();
    EXPECT_EQ(bytes[0], 255); // half plus a full black: the alphas add up to 1
    EXPECT_NEAR(bytes[1], 128, 1);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[row + 2], 0);
    EXPECT_NEAR(bytes[row + 3], 64, 1);
}

// A fill colour lands as the nearest of the 256 levels to each premultiplied channel, by
// whichever route it is drawn: our own scan converter (source-over into a colour bitmap),
// the surface library (copy mode), or an alpha-only bitmap. A route that went through
// sixteen bits rounded some channels up by a level (an alpha of 0.95 became 243).
TEST(BitmapContext, FillColoursLandAsTheirNearestLevels) {
    struct Case {
        // Straight red, green, blue and alpha; premultiplying is left to the context.
        std::array<double, 4> colour;
        double alpha;
        std::array<int, 4> bytes; // premultiplied red, green, blue, alpha
    };
    // Each byte is channel * alpha * global alpha * 255, rounded to the nearest: 0.95 gives
    // 242.25, so 242, and 0.5 at alpha 0.86 gives 109.65, so 110. In the fifth case the global
    // alpha does the scaling, 0.2 * 0.8 * 255 = 40.8, so 41. With alpha 0 every channel is 0.
    const Case cases[] = {
        {{1, 1, 1, 0.95}, 1, {242, 242, 242, 242}},      {{0.05, 0.32, 0.84, 1}, 1, {13, 82, 214, 255}},
        {{0.14, 0.93, 0.77, 1}, 1, {36, 237, 196, 255}}, {{1, 0.5, 0.2, 0.86}, 1, {219, 110, 44, 219}},
        {{0.2, 0.4, 1, 1}, 0.8, {41, 82, 204, 204}},     {{0.3, 0.3, 0.3, 0}, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "colour " << c.colour[0] << ", " << c.colour[1] << ", " << c.colour[2]
                                          << ", " << c.colour[3] << " at alpha " << c.alpha);
        // The new bitmap is transparent, so source-over and copy must both leave exactly the
        // source pixel, and one set of expected bytes serves the two.
        for (const GXBlendMode mode : {GXBlendMode::normal, GXBlendMode::copy}) {
            SCOPED_TRACE(mode == GXBlendMode::normal ? "source-over" : "copy");
            auto context = makeSRGBContext(4, 4);
            context->setFillColor(GXColor::sRGB(c.colour[0], c.colour[1], c.colour[2], c.colour[3]));
            context->setAlpha(c.alpha);
            context->setBlendMode(mode);
            context->fillRect({0, 0, 4, 4});
            uint32_t word;
            // Reads the second pixel of the second row. memcpy avoids reading a byte buffer
            // through a uint32_t pointer.
            std::memcpy(&word, context->data() + context->bytesPerRow() + 4, 4);
            // The word holds alpha in its top byte, then red, green and blue. The extra
            // parentheses keep the macro from splitting its argument at the commas inside the
            // braces. No tolerance is given, since one level off is what this test is after.
            EXPECT_EQ((std::array<int, 4>{int(word >> 16 & 0xFF), int(word >> 8 & 0xFF), int(word & 0xFF),
                                          int(word >> 24)}),
                      c.bytes);
        }
        auto mask = GXContext::makeAlphaBitmap(4, 4);
        ASSERT_TRUE(mask);
        mask->setFillColor(GXColor::sRGB(c.colour[0], c.colour[1], c.colour[2], c.colour[3]));
        mask->setAlpha(c.alpha);
        mask->fillRect({0, 0, 4, 4});
        // One byte per pixel, so + 1 is the second pixel. Only the alpha of the colour can land
        // here, and it must be the same level as in the colour bitmap.
        EXPECT_EQ(int(mask->data()[mask->bytesPerRow() + 1]), c.bytes[3]) << "alpha-only";
    }
}
