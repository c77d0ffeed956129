// The sample document exported headless in its six renditions, as the command
// line does: no display is needed, every rendition differs, and the same request
// gives the same bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

} // namespace
} // namespace facetry
