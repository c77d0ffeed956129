/*
 * Renders small shapes with the drawing helpers and reads the resulting bytes back, so sizes,
 * offsets and scales can be checked pixel by pixel. The same renderer supplies the image for the
 * PNG round trip. The last test covers the coding of AssumedSVGColorSpace, which must read and
 * write as a plain JSON string.
 */
#include <FacetryModel/AssumedSVGColorSpace.h>
#include <FacetryModel/GraphicsRoutines.h>

#include <GXGraphics/GXImageCodecs.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;

TEST(GraphicsRoutinesTest, BitmapImagesAreDrawnInPoints) {
    const auto image = renderBitmapImage({100, 50}, 2, [](GXContext& context) {
        context.setFillColor(GXColor::black());
        context.fillRect(GXRect(10, 10, 1, 1));
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 200u);
    EXPECT_EQ(image->height(), 100u);
    EXPECT_EQ(image->colorSpace(), GXColorSpace::displayP3());
    // The point (10, 10) covers pixels 20 and 21 on both axes, counted from the
    // bottom-left origin of the context; rows of the image run top-down.
    const auto pixels = image->straightRGBA8();
    // Flips the row and picks the alpha byte of a four-byte pixel. For (20, 20) the row is 99 - 20
    // = 79, so the index is (79 * 200 + 20) * 4 + 3 = 63283.
    const auto alphaAt = [&](size_t x, size_t yFromBottom) { return pixels[((99 - yFromBottom) * 200 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(20, 20), 255);
    EXPECT_EQ(alphaAt(21, 21), 255);
    EXPECT_EQ(alphaAt(22, 20), 0);
    EXPECT_EQ(alphaAt(19, 19), 0);

    // A width of 0.4 points at scale 2 is 0.8 of a pixel, too little for an image, so the drawing
    // callback must not run either.
    bool ran = false;
    EXPECT_FALSE(renderBitmapImage({0.4, 10}, 2, [&](GXContext&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(GraphicsRoutinesTest, CoverageIsWhiteWhereTheImageIs) {
    struct Case {
        const char* name;
        GXColor fill;
        std::uint8_t expected;
    };
    const Case cases[] = {{"opaque", GXColor::sRGB(1, 0, 0), 255}, {"transparent", GXColor::clear(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = GXContext::makeBitmap(4, 3, GXColorSpace::sRGB());
        source->setFillColor(c.fill);
        source->fillRect(GXRect(0, 0, 4, 3));
        const GXImage image = source->makeImage();

        // The buffer starts at 77, which neither case expects, so a pixel left untouched fails the
        // comparison. A transparent image has to write 0, not skip its pixels.
        std::vector<std::uint8_t> mask(4 * 3, 77);
        auto context = GXContext::makeGrayBitmap(mask.data(), 4, 3, 4, GXColorSpace::genericGrayGamma2_2());
        drawCoverageMask(*context, image);
        context->flush();
        for (std::uint8_t value : mask) EXPECT_EQ(value, c.expected);
    }
}

TEST(GraphicsRoutinesTest, ScalingAndLinkedSizes) {
    // Both results are the first argument divided by the larger of the other two: 1024 / 2048 =
    // 0.5 and 1024 / 512 = 2, so small content is enlarged.
    EXPECT_EQ(fittingScale(1024, 2048, 512), 0.5);
    EXPECT_EQ(fittingScale(1024, 512, 512), 2);

    GXSize size(200, 100);
    setLinkedWidth(size, 50);
    EXPECT_EQ(size, GXSize(50, 25));
    size = GXSize(200, 100);
    setLinkedHeight(size, 50);
    EXPECT_EQ(size, GXSize(100, 50));

    // Content of 200 × 100 drawn into a 100 × 100 square is halved and centred,
    // and the state comes back even when the step throws.
    auto context = GXContext::makeBitmap(100, 100, GXColorSpace::sRGB());
    drawScaledToFit(*context, {200, 100}, GXRect(0, 0, 100, 100), [](GXContext& c) {
        c.setFillColor(GXColor::black());
        c.fillRect(GXRect(0, 0, 200, 100));
    });
    const auto pixels = context->makeImage().straightRGBA8();
    const auto alphaAt = [&](size_t x, size_t row) { return pixels[(row * 100 + x) * 4 + 3]; };
    // The scale is min(100 / 200, 100 / 100) = 0.5, so the drawing is 50 high with 25 blank rows
    // above and below. Rows 25 to 74 are covered.
    EXPECT_EQ(alphaAt(50, 20), 0);
    EXPECT_EQ(alphaAt(50, 30), 255);
    EXPECT_EQ(alphaAt(50, 74), 255);
    EXPECT_EQ(alphaAt(50, 80), 0);
    // Fitting 1 × 1 into 10 × 10 scales by 10, so a transform left behind by the throwing step
    // would show in the matrix checked next.
    EXPECT_THROW(drawScaledToFit(*context, {1, 1}, GXRect(0, 0, 10, 10),
                                 [](GXContext&) { throw DKError::make("step failed"); }),
                 DKError);
    EXPECT_EQ(context->ctm(), GXAffineTransform());
}

TEST(GraphicsRoutinesTest, ComponentsAndPNG) {
    EXPECT_EQ(rgbaValues(GXColor::displayP3(0.25, 0.5, 0.75, 1)), (std::array<double, 4>{0.25, 0.5, 0.75, 1}));
    EXPECT_FALSE(rgbaValues(GXColor::genericGray(0.5)));
    EXPECT_EQ(grayValues(GXColor::genericGray(0.5, 0.25)), (std::array<double, 2>{0.5, 0.25}));
    EXPECT_FALSE(grayValues(GXColor::sRGB(1, 0, 0)));

    const auto image = renderBitmapImage({3, 2}, 1, [](GXContext& c) {
        c.setFillColor(GXColor::displayP3(1, 0, 0));
        c.fillRect(GXRect(0, 0, 3, 2));
    });
    const auto png = pngData(*image);
    ASSERT_TRUE(png);
    EXPECT_EQ(GXImageDecodePNG(*png).size(), GXSize(3, 2));
    EXPECT_FALSE(pngData(GXContext::makeAlphaBitmap(2, 2)->makeImage()));
}

TEST(GraphicsRoutinesTest, AssumedColorSpaceIsTheBareString) {
    EXPECT_EQ(encodedText(AssumedSVGColorSpace::displayP3), R"("display-p3")");
    EXPECT_EQ(decodedFrom<AssumedSVGColorSpace>(R"("display-p3")"), AssumedSVGColorSpace::displayP3);
    // An unknown string has the right JSON type but a bad value, so it counts as corrupted data;
    // an object in its place is a type mismatch.
    EXPECT_EQ(codingErrorOf([] { decodedFrom<AssumedSVGColorSpace>(R"("srgb")"); }), DKCodingDataCorruptedError);
    EXPECT_EQ(codingErrorOf([] { decodedFrom<AssumedSVGColorSpace>(R"({"display-p3":1})"); }),
              DKCodingTypeMismatchError);
    EXPECT_EQ(name(AssumedSVGColorSpace::displayP3), "Display P3");
    // Comparing addresses checks that both calls return the same object, not an equal copy.
    EXPECT_EQ(&colorSpace(AssumedSVGColorSpace::displayP3), &colorSpace(AssumedSVGColorSpace::displayP3));
    EXPECT_EQ(svgColorSpace(AssumedSVGColorSpace::displayP3), 1);
}
