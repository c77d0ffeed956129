// What a process that loads the staged frameworks starts with: the HEIC decoder and the
// libraries behind it are loaded when the first HEIC image is read, the JPEG decoder when
// the first JPEG image is, the text shaper when
// the first font is opened, and the locale library's collation and number formats with
// the first sort or number, not at start-up.

#include <DKFoundation/Locale.h>
#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXImageCodecs.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool loaded(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream file(std::string(FACETRY_FIXTURES_DIR) + "/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ToolStartUp, ImageDecodersAreLoadedWithTheFirstImageOfTheirFormat) {
    ASSERT_TRUE(loaded("libGXGraphics.so"));
    for (const auto& [fixture, library] : {std::pair{"shot.heic", "libheif"}, std::pair{"photo.jpg", "libjpeg"}}) {
        SCOPED_TRACE(fixture);
        EXPECT_FALSE(loaded(library));
        const std::vector<std::uint8_t> bytes = fixtureBytes(fixture);
        ASSERT_FALSE(bytes.empty());
        const GXImage image = GXImageDecode(bytes);
        EXPECT_GT(image.width(), 0u);
        EXPECT_TRUE(loaded(library));
    }
}

TEST(ToolStartUp, TheTextShaperIsLoadedWithTheFirstFont) {
    ASSERT_TRUE(loaded("libGXGraphics.so"));
    EXPECT_FALSE(loaded("libharfbuzz"));
    const GXFont font = GXFont::defaultSans(12);
    EXPECT_FALSE(font.shape("Icon", true).glyphs.empty());
    EXPECT_TRUE(loaded("libharfbuzz"));
}

TEST(ToolStartUp, CollationAndNumberFormatsAreLoadedWithTheFirstSortOrNumber) {
    ASSERT_TRUE(loaded("libDKFoundation.so"));
    EXPECT_FALSE(loaded("libicui18n"));
    dk::Locale::Scoped english("en_US");
    EXPECT_LT(dk::Locale::localizedStandardCompare("img2", "img10"), 0);
    EXPECT_EQ(dk::Locale::formattedDecimal(2.25, 1), "2.2");
    EXPECT_TRUE(loaded("libicui18n"));
}

} // namespace
