// References written over several lines or with stray spaces, as editors wrap
// long data: URLs: every white space character is dropped before the
// reference is read.

#include <gtest/gtest.h>

#include <DKFoundation/Base64.h>
#include <GXGraphics/GXImageCodecs.h>

#include "TestSupport.h"
#include "nodes/SVGImage.h"
#include "parsers/SVGParser.h"

namespace scalvex::test {
namespace {

TEST(WhitespaceInReferences, EveryWhiteSpaceCharacterIsDropped) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"  lead and trail\t", "leadandtrail"},
        {"a\nb\r\nc\td\ve\ff", "abcdef"},
        {" \n\t ", ""},
        {"caf\xC3\xA9 \xC2\xA0x", "caf\xC3\xA9\xC2\xA0x"}, // only ASCII white space
        // Runs longer than a word of eight characters, white space anywhere in one.
        {"0123456789abcdef\n0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"abcdefg hijklmn\ropqrstu\tv", "abcdefghijklmnopqrstuv"},
        {"!!!!!!!!~~~~~~~~ ", "!!!!!!!!~~~~~~~~"},
        // Other characters at or below the space, and bytes above ASCII, are kept.
        {"abcdefg\x01hijklmn\x1Fop q", "abcdefg\x01hijklmn\x1Fopq"},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF \xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0",
         "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(SVGParser::WithoutWhitespace(c.text), c.expected) << c.text;
}

TEST(WhitespaceInReferences, WrappedDataURLLoads) {
    std::vector<uint8_t> pixels(12 * 6 * 4, 255);
    GXImage image = GXImage::makeWithBitmap(12, 6, 8, 12 * 4, GXColorSpace::sRGB(),
                                            GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            pixels);
    const std::vector<uint8_t> png = GXImageEncodePNG(image);
    const std::string encoded = dk::base64Encode(png.data(), png.size());
    std::string wrapped = "\n  data:image/png;base64,";
    for (size_t at = 0; at < encoded.size(); at += 20) wrapped += "\n    " + encoded.substr(at, 20);
    DKRef<SCXDocumentRef> document = readDocument(svg("<image href='" + wrapped + "\n'/>"));
    ASSERT_TRUE(document);
    auto* node = dynamic_cast<SVGImage*>(rootOf(document)->children()[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), SVGImage::raster);
    EXPECT_EQ(node->boundingBox(kSCXNodeBoundingBoxPlain), GXRect(0, 0, 12, 6));
}

} // namespace
} // namespace scalvex::test
