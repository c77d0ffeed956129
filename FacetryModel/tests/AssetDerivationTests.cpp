/*
 * Checks what an AssetFile derives from its raw bytes: the decoded image, its size, rasters, hit
 * masks, bounds, highlights, thumbnails and a pasteboard item. The tests build files from pixel
 * rows or SVG text, ask through a resolution context that carries the assumed type, mirroring and
 * language, and compare the answer with expected pixels or geometry. Several requests go to one
 * file object on purpose, because derived results are cached and an earlier answer must not leak
 * into a request with another context. Failures are part of the contract: they come back as empty
 * results, not as exceptions.
 */
#include "AssetTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/GraphicsRoutines.h>

namespace facetry {
namespace {

using namespace facetry::testing;

// 4 x 2 pixels, opaque only in the left column of the top row.
const std::vector<std::string> cornerRows{"#...", "...."};

// The assumed type matters in one direction only. SVG text is read as vectors only when the
// context says SVG, while PNG bytes still give their bitmap when the context says SVG or names no
// type.
TEST(AssetDerivationTest, ImagesAreDecodedAsTheContextReadsThem) {
    const auto svg =
        bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="1" height="1"/></svg>)");
    struct Case {
        const char* what;
        AssetFile::Data data;
        std::optional<AssetFileType> type;
        // "none" expects no image at all; "svg" and "bitmap" name the representation that the
        // image must carry.
        const char* kind;
    };
    const Case cases[] = {
        {"SVG read as SVG", svg, AssetFileType::svg, "svg"},
        {"SVG read as PNG is no bitmap", svg, AssetFileType::png, "none"},
        {"SVG with no type is no bitmap", svg, std::nullopt, "none"},
        {"PNG read as SVG falls back to the bitmap", pngFromRows(cornerRows), AssetFileType::svg, "bitmap"},
        {"PNG with no type", pngFromRows(cornerRows), std::nullopt, "bitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AssetFile file(c.data);
        const auto image = file.image(contextFor(c.type));
        // An image with neither representation would become "empty", a word that no case expects,
        // so it fails with a readable message. EXPECT_STREQ is needed because both sides are C
        // strings, which EXPECT_EQ would compare by address.
        EXPECT_STREQ(!image ? "none" : image->svgDocument() ? "svg" : image->bitmap() ? "bitmap" : "empty", c.kind);
        if (image) {
            // One size serves every case, since the SVG canvas and the PNG rows both measure 4 x
            // 2.
            EXPECT_EQ(image->size(), GXSize(4, 2));
        }
        // The cached size agrees with the decoded image, asked before it or after.
        const AssetFile unread(c.data);
        // Data that cannot be decoded has no size, which is different from a size of zero.
        EXPECT_EQ(unread.imageSize(contextFor(c.type)), image ? std::optional(GXSize(4, 2)) : std::nullopt);
        EXPECT_EQ(file.imageSize(contextFor(c.type)), unread.imageSize(contextFor(c.type)));
    }
}

// All the cases ask the same file, so a cache that ignored the mirroring flag or the language
// would hand the rows of one case to the next.
TEST(AssetDerivationTest, MirroringFlipsTheBaseVariantOnlyAndIsCachedApart) {
    const Localization::LanguageID french("fr");
    AssetFile file(pngFromRows(cornerRows));
    // The French picture looks just like the mirrored base. Were it flipped by mistake, its pixel
    // would move to the left column and the third case would fail.
    file.setLocalizedVariant(pngFromRows({"...#", "...."}), french);

    struct Case {
        const char* what;
        AssetFile::ResolutionContext context;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"base", contextFor(AssetFileType::png), {"#...", "...."}},
        {"base mirrored", contextFor(AssetFileType::png, true), {"...#", "...."}},
        {"language variant, never mirrored", contextFor(AssetFileType::png, true, french), {"...#", "...."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(alphaRows(*file.gxImage(c.context)), c.rows);
        const auto mask = file.hitMask(c.context);
        ASSERT_TRUE(mask);
        // Columns 0 and 3 of the top row are the only places where the pictures differ, so these
        // two probes tell a mirrored mask from a plain one.
        EXPECT_EQ(mask->isCovered(std::int64_t(0), 0), c.rows[0][0] == '#');
        EXPECT_EQ(mask->isCovered(std::int64_t(3), 0), c.rows[0][3] == '#');
        EXPECT_EQ(alphaRows(*file.fillHighlight(c.context)), c.rows);
    }
    // Equal requests return the very object made first, also for failures.
    const auto first = file.gxImage(contextFor(AssetFileType::png));
    // Comparing the addresses of the pixel buffers, not the pixels, shows that the second request
    // made no new raster.
    EXPECT_EQ(first->data().data(), file.gxImage(contextFor(AssetFileType::png))->data().data());
    const AssetFile garbage(bytesOf("not an image"));
    EXPECT_FALSE(garbage.hitMask(contextFor(AssetFileType::png)));
    EXPECT_FALSE(garbage.hitMask(contextFor(AssetFileType::png)));
    EXPECT_FALSE(garbage.fillHighlight(contextFor(AssetFileType::png)));
}

// The limit applies to rasters, not to the file. The huge canvas still reports its size, while
// each derivation that needs a full-size raster gives nothing.
TEST(AssetDerivationTest, OversizedSVGCanvasesGiveNoRasterInsteadOfExhaustingMemory) {
    // 32767 x 32767 pixels would take 4 GB per copy.
    const AssetFile huge(bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="32767" height="32767">)"
                                 R"(<rect width="10" height="10"/></svg>)"));
    const auto context = contextFor(AssetFileType::svg);
    EXPECT_EQ(huge.imageSize(context), GXSize(32767, 32767));
    EXPECT_FALSE(huge.gxImage(context));
    EXPECT_FALSE(huge.hitMask(context));
    EXPECT_FALSE(huge.rectangleIntersector(context));
    EXPECT_FALSE(huge.visualBounds(context));
    EXPECT_FALSE(huge.fillHighlight(context));
    EXPECT_FALSE(huge.gxBacktoppedImage({IconColor::black(), context}));
    // A thumbnail draws the vectors small, so it still works.
    const auto thumbnail = huge.gxThumbnail({GXSize(16, 16), 1, std::nullopt, context});
    ASSERT_TRUE(thumbnail);
    // The request is 16 x 16 points at scale 1, hence 16 x 16 pixels.
    EXPECT_EQ(thumbnail->size(), GXSize(16, 16));

    struct Case {
        GXSize size;
        double scale;
        // Width and height in whole pixels, or nullopt when no raster of that size may be made.
        std::optional<std::pair<size_t, size_t>> pixels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sizes are multiplied by the scale and cut down to whole pixels, so 100.7 x 50.2 gives 100 x
    // 50. The limit holds for each side: 16384 passes, 16385 x 1 fails despite its small area, and
    // 8192 at scale 2.5 is 20480 and fails. A side of 0.9 would leave zero pixels. NaN and 1e300
    // have to be refused before any conversion to size_t, which C++ leaves undefined for such
    // values.
    const Case cases[] = {
        {{100.7, 50.2}, 1, std::pair<size_t, size_t>{100, 50}},
        {{16384, 16384}, 1, std::pair<size_t, size_t>{16384, 16384}},
        {{16385, 1}, 1, std::nullopt},
        {{8192, 8192}, 2.5, std::nullopt},
        {{0.9, 10}, 1, std::nullopt},
        {{nan, 10}, 1, std::nullopt},
        {{1e300, 1e300}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height << " @" << c.scale);
        EXPECT_EQ(boundedRasterPixelSize(c.size, c.scale), c.pixels);
    }
}

// The focus is the centred part of the source that gets fitted into the thumbnail; the size is in
// points, and the scale only adds pixels.
TEST(AssetDerivationTest, ThumbnailsFitTheFocusAndKeepTheirPointSize) {
    const AssetFile file(pngFromRows({"#..", "...", "..."}, 10)); // 30 x 30, opaque top-left 10 x 10
    const auto context = contextFor(AssetFileType::png);
    // A focus larger than the source is clamped: the whole source is fitted.
    const auto whole = file.gxThumbnail({GXSize(3, 3), 1, GXSize(90, 90), context});
    ASSERT_TRUE(whole);
    // Scaled down, the corner keeps some alpha and nothing else has any.
    auto rows = alphaRows(*whole);
    // Each thumbnail pixel stands for 10 x 10 source pixels. Resampling may soften the corner, so
    // only its presence is checked; it is then blanked to let the other eight pixels be compared
    // exactly.
    EXPECT_NE(rows[0][0], '.');
    rows[0][0] = '.';
    EXPECT_EQ(rows, (std::vector<std::string>{"...", "...", "..."}));
    // A focus of the centre 10 x 10 leaves out the opaque corner.
    const auto centre = file.gxThumbnail({GXSize(3, 3), 1, GXSize(10, 10), context});
    // The centred focus spans 10 to 20 on both axes, and the opaque block ends at 10, so nothing
    // of it may show.
    EXPECT_EQ(alphaRows(*centre), (std::vector<std::string>{"...", "...", "..."}));

    // Three points at scale 4 make 12 pixels a side, yet the thumbnail must still report 3 x 3 as
    // its size.
    const auto shown = file.dkThumbnail({GXSize(3, 3), 4, std::nullopt, context});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size, GXSize(3, 3));
    EXPECT_EQ(shown->image.size(), GXSize(12, 12));
    const auto view = file.viewImage(context);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size, GXSize(30, 30));
    // At scale 1 a source pixel is one point, which is why the 30 x 30 bitmap is shown at 30 x 30.
    EXPECT_EQ(view->scale, 1);
    EXPECT_EQ(view->accessibilityLabel, "");
}

// Bitmaps are outlined by tracing their coverage, whereas an SVG gives the outline from its own
// shapes. In both cases the result is in the coordinates of the full-size image.
TEST(AssetDerivationTest, StrokeHighlightsTraceBitmapsAndFollowSVGGeometry) {
    const auto context = contextFor(AssetFileType::png);
    struct Case {
        const char* what;
        AssetFile::Data data;
        // Bounding box of the expected outline; nullopt expects a path that exists but is empty.
        std::optional<GXRect> box;
    };
    // For the halo case each character is 4 pixels wide and high. The opaque block covers columns
    // 1 to 3 and rows 1 to 2, so it starts at (4, 4) and measures 12 x 8.
    const Case cases[] = {
        {"fully transparent: the empty path", pngFromRows({"....", "...."}), std::nullopt},
        // A faint halo (alpha 1 and 2) around an opaque block is left out of the outline.
        {"halo ignored", pngFromRows({"12121", "1###2", "2###1", "12121"}, 4), GXRect(4, 4, 12, 8)},
        // A wide bitmap is traced at half size; the outline comes back in full size.
        {"2048 x 1024 traced small", pngFromRows({"....", ".##.", "...."}, 512), GXRect(512, 512, 1024, 512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AssetFile file(c.data);
        const auto highlight = file.strokeHighlight(context);
        // Even a fully transparent bitmap must give a highlight, so that an empty outline can be
        // told from an image that could not be read.
        ASSERT_TRUE(highlight);
        if (c.box) {
            EXPECT_EQ(highlight->boundingBox(), *c.box);
        } else {
            EXPECT_TRUE(highlight->isEmpty());
        }
    }
    // The hit mask and the visual bounds keep the halo.
    const AssetFile halo(pngFromRows({"12121", "1###2", "2###1", "12121"}, 4));
    // Five characters by four rows at 4 pixels each make 20 x 16, the full bitmap, because the
    // faint pixels count here.
    EXPECT_EQ(halo.visualBounds(context), GXRect(0, 0, 20, 16));
    EXPECT_FALSE(halo.alignmentBounds(contextFor(AssetFileType::png, false)) == std::nullopt);
    // With no visible pixel there is nothing to align to, so the answer is none rather than an
    // empty rectangle.
    EXPECT_FALSE(AssetFile(pngFromRows({"...."})).alignmentBounds(context));

    // One noisy outline (a row of spikes) among clean ones gives the box of all coverage.
    std::vector<std::string> rows(12, std::string(64, '.'));
    // Rows 6 and 7 are solid from x = 1 to 58, every third column rises from them through rows 3
    // to 5, and a lone pixel sits at (62, 10). All coverage together spans x = 1 to 62 and y = 3
    // to 10, which is the box (1, 3, 62, 8).
    for (int x = 1; x < 59; ++x) rows[6][x] = rows[7][x] = '#';
    for (int x = 1; x < 59; x += 3) rows[3][x] = rows[4][x] = rows[5][x] = '#';
    rows[10][62] = '#';
    const auto spiky = AssetFile(pngFromRows(rows)).strokeHighlight(context);
    ASSERT_TRUE(spiky);
    EXPECT_EQ(spiky->boundingBox(), GXRect(1, 3, 62, 8));
    // The bounding box alone would not settle it, since a traced outline of the spikes has the
    // same one. The element count shows that the plain box replaced the trace.
    EXPECT_EQ(spiky->elements().size(), 5u) << "one rectangle";

    const AssetFile svg(bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                                R"(<rect x="2" y="1" width="6" height="4"/></svg>)"));
    EXPECT_EQ(svg.strokeHighlight(contextFor(AssetFileType::svg))->boundingBox(), GXRect(2, 1, 6, 4));
    // Mirroring reflects the shape across the 20-point canvas: a rectangle at x = 2 of width 6
    // moves to 20 - 2 - 6 = 12.
    EXPECT_EQ(svg.strokeHighlight(contextFor(AssetFileType::svg, true))->boundingBox(), GXRect(12, 1, 6, 4));
}

// The pasteboard type is found from the bytes themselves. The context below claims a mirrored JPEG
// for each case, which is wrong for all of them and must have no effect.
TEST(AssetDerivationTest, PasteboardItemsCarryTheRawBytesUnderTheirType) {
    const auto png = pngFromRows(cornerRows);
    const auto svg = bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>)");
    struct Case {
        const char* what;
        AssetFile::Data data;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {"PNG", png, "image/png"},
        {"SVG", svg, "image/svg+xml"},
        {"unreadable", bytesOf("nothing"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither mirroring nor the assumed type changes the bytes.
        const auto item = AssetFile(c.data).writablePasteboardItem(contextFor(AssetFileType::jpeg, true));
        EXPECT_EQ(item ? std::optional(item->types().front()) : std::nullopt, c.type);
        if (item) {
            // The data must come back byte for byte, neither decoded nor encoded again.
            EXPECT_EQ(item->dataForType(*c.type), c.data);
        }
    }
}

} // namespace
} // namespace facetry
