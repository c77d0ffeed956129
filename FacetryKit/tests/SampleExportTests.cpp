// The sample document exported headless in its six renditions, as the command
// line does: no display is needed, every rendition differs, and the same request
// gives the same bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <FacetryKit/ExportableImage.h>
#include <FacetryKit/ImageExport.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {
namespace {

TEST(SampleExport, SixRenditionsRenderWithoutADisplay) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto composition = createFromFilePath<IconComposition>(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon");
    std::set<std::vector<uint8_t>> distinct;
    for (const char* word : {"Default", "Dark", "TintedLight", "TintedDark", "ClearLight", "ClearDark"}) {
        SCOPED_TRACE(word);
        ImageExportRequest request;
        request.platform = "Pocketa";
        request.rendition = word;
        request.width = request.height = 96;
        request.scale = 1;
        const ExportableImage image(composition, imageExportConfiguration(request, composition->supportedPlatforms()));
        const auto png = image.pngRepresentation();
        EXPECT_EQ(png, image.pngRepresentation());
        const auto decoded = GXImageDecodePNG(png);
        EXPECT_EQ(decoded.width(), 96u);
        EXPECT_EQ(decoded.height(), 96u);
        distinct.insert(png);
    }
    EXPECT_EQ(distinct.size(), 6u);
}

// The main job redraws the README's picture; one left behind by a change to the
// drawing shows here.
TEST(SampleExport, TheReadmePictureIsWhatTheRendererDrawsNow) {
    auto composition = createFromFilePath<IconComposition>(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon");
    ImageExportRequest request;
    request.platform = "Pocketa";
    request.rendition = "Default";
    request.width = request.height = 256;
    request.scale = 1;
    const ExportableImage image(composition, imageExportConfiguration(request, composition->supportedPlatforms()));
    const auto drawn = GXImageDecodePNG(image.pngRepresentation()).straightRGBA8();
    std::ifstream file(std::string(FACETRY_SOURCE_DIR) + "/docs/sample-light.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto shown = GXImageDecodePNG(bytes).straightRGBA8();
    ASSERT_EQ(shown.size(), drawn.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) differing += std::abs(int(drawn[i]) - int(shown[i])) > 2;
    EXPECT_EQ(differing, 0u) << "docs/sample-light.png is out of date: scripts/run redraws it";
}

} // namespace
} // namespace facetry
