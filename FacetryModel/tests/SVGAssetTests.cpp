/*
 * Follows SVG documents through the asset code: drawing to pixels, hit masks, ink and geometry
 * bounds, thumbnails and, in the end, hit testing of layers and groups. Most tests share one
 * document with an off-centre red block and read it both unmirrored and mirrored, so a wrong flip
 * shows up as ink in the wrong place. A resolution context says how the bytes are read, which
 * colour space untagged colours are taken in and whether the result is mirrored.
 */
#include "AssetTestSupport.h"
#include "CompositionTestSupport.h"

#include <gtest/gtest.h>

#include <GXGraphics/GXImageCodecs.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/HitMask.h>
#include <FacetryModel/RenderingConfiguration.h>

namespace facetry {
namespace {

using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

using facetry::testing::bytesOf;

// A 20 x 10 canvas with a red block over columns 2..7 and rows 1..4 (counted
// from the top), so that left-right and top-bottom flips both show.
const char* const blockSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                             R"(<rect x="2" y="1" width="6" height="4" fill="#ff0000"/></svg>)";

// The defaults suit most tests: unmirrored, with untagged colours taken as Display P3. Passing
// std::nullopt for the space leaves the colours to be read as sRGB.
AssetFile::ResolutionContext svgContext(bool mirrored = false,
                                        std::optional<AssumedSVGColorSpace> space = AssumedSVGColorSpace::displayP3) {
    return {AssetFileType::svg, space, mirrored, std::nullopt};
}

struct Pixel {
    uint8_t r, g, b, a;
};

// Rows count from the top and each pixel takes four bytes, so (4, 2) in an image 20 wide starts at
// byte 176. The index is not checked: x and y must lie inside the image.
Pixel pixelAt(const GXImage& image, size_t x, size_t y) {
    const auto rgba = image.straightRGBA8();
    const size_t at = (y * image.width() + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(SVGAssetTest, RasterImageIsTheDocumentAtOnePixelPerCanvasUnit) {
    const AssetFile file(bytesOf(blockSVG));
    struct Probe {
        size_t x, y;
        bool inkUnmirrored;
        bool inkMirrored;
    };
    // Mirroring moves the block to columns 12 to 17, since 20 - 2 - 6 = 12. The points (2, 1) and
    // (7, 4) are opposite corners of the block, and (1, 2) lies just outside it. An upside-down
    // drawing would put the block on rows 5 to 8, which (5, 7) would reveal.
    const Probe probes[] = {
        {2, 1, true, false},  {7, 4, true, false},  {5, 3, true, false},  {5, 7, false, false},
        {1, 2, false, false}, {14, 2, false, true}, {17, 4, false, true}, {10, 2, false, false},
    };
    for (bool mirrored : {false, true}) {
        const auto image = file.gxImage(svgContext(mirrored));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), GXSize(20, 10));
        for (const auto& p : probes) {
            SCOPED_TRACE(::testing::Message() << "mirrored " << mirrored << " at " << p.x << "," << p.y);
            const Pixel pixel = pixelAt(*image, p.x, p.y);
            // The block's edges fall on whole pixels, so alpha is either 0 or 255 with no partly
            // covered edge pixels.
            EXPECT_EQ(pixel.a, (mirrored ? p.inkMirrored : p.inkUnmirrored) ? 255 : 0);
        }
    }
    // Cached: an equal context gives the same image without drawing again.
    EXPECT_EQ(file.gxImage(svgContext()), file.gxImage(svgContext()));

    // A fractional canvas is truncated to whole pixels while its size is kept.
    const AssetFile fractional(bytesOf(R"(<svg width="100.7" height="50.2"><rect width="5" height="5"/></svg>)"));
    EXPECT_EQ(fractional.imageSize(svgContext()), GXSize(100.7, 50.2));
    EXPECT_EQ(fractional.gxImage(svgContext())->size(), GXSize(100, 50));
}

TEST(SVGAssetTest, UntaggedColoursFollowTheAssumedColourSpace) {
    const AssetFile file(bytesOf(blockSVG));
    // Drawn into a Display P3 context: red taken as Display P3 stays pure,
    // red taken as sRGB is matched into the wider space.
    const Pixel assumed = pixelAt(*file.gxImage(svgContext(false, AssumedSVGColorSpace::displayP3)), 4, 2);
    // The small margins allow for rounding in colour conversion. sRGB red lies inside Display P3,
    // at roughly (234, 51, 35), so the second reading must show less red and some green.
    EXPECT_GE(assumed.r, 253);
    EXPECT_LE(assumed.g, 2);
    EXPECT_LE(assumed.b, 2);
    const Pixel plain = pixelAt(*file.gxImage(svgContext(false, std::nullopt)), 4, 2);
    EXPECT_LT(plain.r, 245);
    EXPECT_GT(plain.g, 20);
    EXPECT_EQ(plain.a, 255);
}

TEST(SVGAssetTest, HitMaskAndVisualBoundsFollowTheInk) {
    const AssetFile file(bytesOf(blockSVG));
    struct Case {
        bool mirrored;
        GXPoint inside;
        GXPoint outside;
        GXRect bounds;
    };
    // Each case's inside point is the other's outside point, so a mask that ignored mirroring
    // would fail both checks. The half coordinates address pixel centres.
    const Case cases[] = {
        {false, {3.5, 2.5}, {15.5, 2.5}, GXRect(2, 1, 6, 4)},
        {true, {15.5, 2.5}, {3.5, 2.5}, GXRect(12, 1, 6, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mirrored ? "mirrored" : "unmirrored");
        const auto mask = file.hitMask(svgContext(c.mirrored));
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->width(), 20);
        EXPECT_EQ(mask->height(), 10);
        EXPECT_TRUE(mask->isCovered(c.inside.x, c.inside.y));
        EXPECT_FALSE(mask->isCovered(c.outside.x, c.outside.y));
        // With rows counted from the bottom, the unmirrored block would cover y 5 to 9 and include
        // this point.
        EXPECT_FALSE(mask->isCovered(3.5, 7.5)) << "rows count from the top";
        EXPECT_EQ(file.visualBounds(svgContext(c.mirrored)), c.bounds);
    }

    // A document without ink has a mask of zeros and no visual bounds.
    const AssetFile empty(bytesOf(R"(<svg width="8" height="8"/>)"));
    ASSERT_TRUE(empty.hitMask(svgContext()));
    EXPECT_EQ(empty.visualBounds(svgContext()), std::nullopt);
}

TEST(SVGAssetTest, AlignmentBoundsFollowTheGeometryInCanvasUnits) {
    struct Case {
        const char* name;
        const char* svg;
        bool mirrored;
        std::optional<GXRect> bounds;
    };
    // Bounds come from the shapes, not their ink. The curve's control point is at y -5, but its
    // middle reaches 0.25 * 5 + 0.5 * -5 + 0.25 * 5 = 0, so the box starts at 0. A 10 x 5 view box
    // on a 20 x 10 canvas doubles everything, turning (1, 1, 2, 2) into (2, 2, 4, 4). A view box
    // written with commas has no effect, and one larger than the canvas does not shrink the
    // result.
    const Case cases[] = {
        {"plain", blockSVG, false, GXRect(2, 1, 6, 4)},
        {"mirrored", blockSVG, true, GXRect(12, 1, 6, 4)},
        {"stroke ink is not geometry",
         R"(<svg width="20" height="10"><rect x="5" y="3" width="4" height="4" stroke="black" stroke-width="4"/></svg>)",
         false, GXRect(5, 3, 4, 4)},
        {"curve control points excluded", R"(<svg width="20" height="10"><path d="M0 5 Q5 -5 10 5 Z"/></svg>)", false,
         GXRect(0, 0, 10, 5)},
        {"smaller view box scales up",
         R"(<svg width="20" height="10" viewBox="0 0 10 5"><rect x="1" y="1" width="2" height="2"/></svg>)", false,
         GXRect(2, 2, 4, 4)},
        {"view box with commas is not read",
         R"(<svg width="20" height="10" viewBox="0,0,10,5"><rect x="1" y="1" width="2" height="2"/></svg>)", false,
         GXRect(1, 1, 2, 2)},
        {"larger view box keeps its units",
         R"(<svg width="10" height="10" viewBox="0 0 40 40"><rect x="8" y="8" width="4" height="4"/></svg>)", false,
         GXRect(8, 8, 4, 4)},
        {"no shapes", R"(<svg width="8" height="8"/>)", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetFile file(bytesOf(c.svg));
        EXPECT_EQ(file.alignmentBounds(svgContext(c.mirrored)), c.bounds);
    }
    // The ink of the stroke still counts for hits and visual bounds.
    const AssetFile stroked(bytesOf(cases[2].svg));
    // The document is picked by its position in the table, so new rows belong after the stroke
    // row. Half of the stroke width of 4 lies outside each edge, which widens (5, 3, 4, 4) to (3,
    // 1, 8, 8).
    EXPECT_EQ(stroked.visualBounds(svgContext()), GXRect(3, 1, 8, 8));
}

TEST(SVGAssetTest, BytesTypedAsSVGThatDoNotParseAreReadAsABitmap) {
    std::vector<uint8_t> pixels(3 * 2 * 4, 0xFF);
    const auto png =
        GXImageEncodePNG(GXImage::makeWithBitmap(3, 2, 8, 12, GXColorSpace::sRGB(),
                                                 {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels));
    const AssetFile file(png);
    // The context still says SVG; the PNG is recognised only after parsing it as SVG has failed.
    // All its pixels are opaque, so the visual bounds span the whole image.
    EXPECT_EQ(file.imageSize(svgContext()), GXSize(3, 2));
    EXPECT_EQ(file.visualBounds(svgContext()), GXRect(0, 0, 3, 2));
    EXPECT_EQ(file.gxImage(svgContext())->size(), GXSize(3, 2));

    const AssetFile garbage(bytesOf("<svg"));
    // These bytes are neither a complete document nor a bitmap, so both readings fail and the
    // result is empty.
    EXPECT_EQ(garbage.gxImage(svgContext()), std::nullopt);
    EXPECT_FALSE(garbage.hitMask(svgContext()));
}

TEST(SVGAssetTest, ThumbnailsAndBacktoppedImagesDrawTheDocument) {
    const AssetFile file(bytesOf(blockSVG));
    // 10 x 10 points at scale 2: the 20 x 10 canvas fits as 10 x 5 points,
    // centred, so the block covers pixels 2..7 across and 7..10 down.
    struct Probe {
        size_t x, y;
        bool inkUnmirrored;
        bool inkMirrored;
    };
    // Columns 4 and 15 swap roles when mirrored. Rows 3 and 16 fall in the clear bands above and
    // below the centred canvas, so they stay empty either way.
    const Probe probes[] = {
        {4, 8, true, false},
        {15, 8, false, true},
        {4, 3, false, false},
        {4, 16, false, false},
    };
    for (bool mirrored : {false, true}) {
        const auto thumbnail = file.gxThumbnail({GXSize(10, 10), 2, std::nullopt, svgContext(mirrored)});
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), GXSize(20, 20));
        for (const auto& p : probes) {
            SCOPED_TRACE(::testing::Message() << "mirrored " << mirrored << " at " << p.x << "," << p.y);
            EXPECT_EQ(pixelAt(*thumbnail, p.x, p.y).a, (mirrored ? p.inkMirrored : p.inkUnmirrored) ? 255 : 0);
        }
    }

    const auto backtopped = file.gxBacktoppedImage({IconColor::displayP3(0, 0, 1, 1), svgContext()});
    ASSERT_TRUE(backtopped);
    EXPECT_EQ(backtopped->size(), GXSize(20, 10));
    // This pixel is inside the canvas but off the block, so it shows the blue backdrop; the ink
    // pixel below must cover that blue completely.
    const Pixel backstop = pixelAt(*backtopped, 15, 8);
    EXPECT_EQ(backstop.a, 255);
    EXPECT_GE(backstop.b, 250);
    const Pixel ink = pixelAt(*backtopped, 4, 2);
    EXPECT_GE(ink.r, 250);
    EXPECT_LE(ink.b, 5);
}

TEST(SVGAssetTest, LayersShowingAnSVGAreHitOnItsInk) {
    IconComposition::AssetStore store;
    store.set(AssetName("block.svg"), AssetFile(bytesOf(blockSVG)));
    auto layer = Layer::make();
    layer->setImageName(
        SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName("block.svg")}},
                                                        std::nullopt));
    // The flag only permits mirroring. The flip also needs a right-to-left localization, so the
    // two contexts below give different results for the same layer.
    layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{true}));
    auto group = Group::make("g", {layer});
    auto composition = IconComposition::make({group}, store);
    const auto pocketa =
        GeometryResolutionContext::logicalGeometryLookup(SpecializationSlot::base(), Platform::Pocketa);
    const auto rightToLeft = GeometryResolutionContext::visualAndLogicalGeometryLookup(SpecializationSlot::base(),
                                                                                       Platform::Pocketa,
                                                                                       Localization::rightToLeft());

    // The canvas lies at (502, 507, 20, 10); the block at (504, 508, 6, 4).
    ASSERT_EQ(layer->frame(pocketa), GXRect(502, 507, 20, 10));
    struct Case {
        GXPoint point;
        bool hit;
        bool hitMirrored;
    };
    // Being inside the canvas is not enough: (503, 509) misses because only ink counts. Adding the
    // canvas origin to the block gives x 504 to 510, or 514 to 520 when mirrored, so 505 and 516
    // swap results. The point (505, 513) would be hit if the rows were flipped.
    const Case cases[] = {
        {{505, 509}, true, false}, {{509.5, 511.5}, true, false}, {{505, 513}, false, false},
        {{516, 509}, false, true}, {{503, 509}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point);
        EXPECT_EQ(layer->hitTest(c.point, pocketa), c.hit);
        EXPECT_EQ(group->hitTest(c.point, pocketa), c.hit);
        EXPECT_EQ(layer->hitTest(c.point, rightToLeft), c.hitMirrored);
    }
    EXPECT_EQ(layer->visualFrame(pocketa), GXRect(504, 508, 6, 4));
    EXPECT_EQ(layer->alignmentFrame(rightToLeft), GXRect(514, 508, 6, 4));
    // The group has a single layer, so its bounds must equal that layer's mirrored ink: 502 + 12 =
    // 514.
    EXPECT_EQ(group->boundingVisualFrame(rightToLeft), GXRect(514, 508, 6, 4));
}

} // namespace
} // namespace facetry
