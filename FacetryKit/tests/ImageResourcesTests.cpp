// The kit's named images: every name the interface asks for has a drawing of
// its own, templates take the colour they are drawn in, and a missing or
// unreadable file gives no image rather than a broken one.

#include <gtest/gtest.h>

#include <FacetryKit/ImageResources.h>

#include <DKFoundation/DKFileManager.h>

#include <GXGraphics/GXColorSpace.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace facetry {
namespace {

// These tests draw the kit's named images from the SVG files in the source tree and judge the
// result by its pixels, so no picture has to be stored for comparison. srgbPixels turns an image
// into plain bytes, coverage counts the well covered pixels and compares their colour, and the
// tests set limits on those counts. The first two tests share this path for the small images and
// the canvas grids. The last one writes bad files to a temporary folder and expects no size and no
// image.
const std::string sourceImages = std::string(FACETRY_KIT_SOURCE_RESOURCES) + "/Images";

// Straight sRGB bytes of an image.
std::vector<uint8_t> srgbPixels(const GXImage& image) {
    return image.convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, GXColorSpace::sRGB())
        .straightRGBA8();
}

struct Coverage {
    size_t covered = 0;
    size_t total = 0;
    // Starts true and can only be cleared, so an image without a single covered pixel also reports
    // true; check covered as well before relying on it.
    bool allCoveredArePrimary = true;
};

// The colour is given in bytes from 0 to 255. A pixel counts as covered from alpha 160 up, and one
// channel more than 6 away from the colour clears the flag for the whole image. With {255, 0, 0},
// a pixel of 250, 3, 0 still matches, while 248, 0, 0 does not.
Coverage coverage(const GXImage& image, std::array<int, 3> colour) {
    const auto pixels = srgbPixels(image);
    Coverage result;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        ++result.total;
        // Mostly covered pixels, where straight colours are exact enough to compare.
        if (pixels[i + 3] < 160) continue;
        ++result.covered;
        for (int c = 0; c < 3; ++c) {
            // The bytes widen to int before the subtraction, so a difference such as 0 - 255 is
            // negative rather than wrapped, and abs works on it.
            if (std::abs(pixels[i + c] - colour[c]) > 6) result.allCoveredArePrimary = false;
        }
    }
    return result;
}

TEST(ImageResources, EveryNameTheInterfaceUsesHasADrawingOfItsOwn) {
    const std::vector<std::string> used = {"Placeholder",
                                           "appicongrid.square",
                                           "appicongrid.circle",
                                           "custom.image.blur",
                                           "custom.image.fill",
                                           "custom.image.mode",
                                           "custom.image.mode.combined",
                                           "custom.image.mode.individual",
                                           "custom.image.replace",
                                           "custom.image.shadow",
                                           "custom.image.specular",
                                           "custom.image.translucency",
                                           "effects",
                                           "icon.grid",
                                           "toolbar-grid-large"};
    // Compared as sets, so the order of names() does not matter, but a name missing from either
    // side fails.
    EXPECT_EQ(std::set<std::string>(ImageResource::names().begin(), ImageResource::names().end()),
              std::set<std::string>(used.begin(), used.end()));
    EXPECT_EQ(ImageResource::named("no.such.image"), nullptr);

    std::set<std::vector<uint8_t>> seen;
    for (const auto& name : used) {
        SCOPED_TRACE(name);
        ASSERT_NE(ImageResource::named(name), nullptr);
        // The drawing is read from the source folder, while the template flag comes from the
        // registered image. The assertion before this keeps a missing name from being
        // dereferenced.
        const ImageResource resource(name, sourceImages, ImageResource::named(name)->isTemplate());
        ASSERT_TRUE(resource.size());
        EXPECT_DOUBLE_EQ(resource.size()->width, resource.size()->height) << "every drawing is square";
        // The canvas grids are lines too fine to see this small; they have a test of their own.
        if (resource.size()->width > 100) continue;
        // 20 points at scale 2 give 40 by 40 pixels, 1600 in total. The limits below therefore ask
        // for more than 30 and fewer than 1200 covered pixels.
        const auto image = resource.image({20, 20}, 2, GXColor::sRGB(1, 0, 0));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 40u);
        const auto seenAt20 = coverage(*image, {255, 0, 0});
        EXPECT_GT(seenAt20.covered, 30u) << "too little drawn";
        EXPECT_LT(seenAt20.covered, seenAt20.total * 3 / 4) << "a filled square is no image";
        // Checks both directions: a template must come out red throughout, and any other image
        // must keep at least one covered pixel of another colour.
        EXPECT_EQ(seenAt20.allCoveredArePrimary, resource.isTemplate());
        // The set holds whole pixel buffers, so insert reports false when two names draw exactly
        // the same bytes.
        EXPECT_TRUE(seen.insert(srgbPixels(*image)).second) << "looks like another image";
    }
}

TEST(ImageResources, TheCanvasGridsAreThinLinesAsWideAsTheirCanvases) {
    struct Case {
        const char* name;
        double side;
    };
    for (const Case c : {Case{"appicongrid.square", 1024}, Case{"appicongrid.circle", 1088}}) {
        SCOPED_TRACE(c.name);
        const ImageResource grid(c.name, sourceImages, true);
        ASSERT_TRUE(grid.size());
        EXPECT_EQ(*grid.size(), GXSize(c.side, c.side));
        const auto image = grid.image({c.side, c.side}, 1, GXColor::black());
        ASSERT_TRUE(image);
        const auto lines = coverage(*image, {0, 0, 0});
        EXPECT_LT(lines.covered, lines.total / 10) << "a grid lets the icon show through";
        // The centre lines cross in the middle.
        const auto pixels = srgbPixels(*image);
        // Byte offset of the centre pixel, row times width plus column, four bytes each. For side
        // 1024 that is (512 * 1024 + 512) * 4 = 2099200, and its alpha lies three bytes further
        // on.
        const size_t middle = (size_t(c.side / 2) * image->width() + size_t(c.side / 2)) * 4;
        EXPECT_GT(pixels[middle + 3], 200);
    }
}

TEST(ImageResources, AMissingTooLargeOrForeignFileGivesNoImage) {
    char pattern[] = "/tmp/image-resources-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    DKFileManager::writeFile(folder + "/text.svg", std::string_view("not a drawing at all"));
    // The markup is well formed, and the spaces alone already reach the size limit, so the tags
    // push the file over it.
    DKFileManager::writeFile(folder + "/huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>" +
                                                       std::string(ImageResource::maximumFileSize, ' ') + "</svg>");
    DKFileManager::createDirectory(folder + "/folder.svg", false);
    DKFileManager::writeFile(folder + "/empty.svg",
                             std::string_view("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='20'/>"));
    // No file is written for "missing"; the other names each have an entry in the folder that must
    // be refused.
    for (const char* name : {"missing", "text", "huge", "folder", "empty"}) {
        SCOPED_TRACE(name);
        const ImageResource resource(name, folder, true);
        EXPECT_FALSE(resource.size());
        EXPECT_FALSE(resource.image({20, 20}, 1, GXColor::black()));
    }
    DKFileManager::removeItemIfPresent(folder);
}

} // namespace
} // namespace facetry
