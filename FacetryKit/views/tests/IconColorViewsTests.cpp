// The model's colours and background thumbnails as the views show them: toolkit
// colours made from model colours and back, the system hues recognised, and the
// thumbnail of a background picture.

#include "QtTestApplication.h"

#include <FacetryKitViews/IconColorViews.h>

#include <DKInterface/DKQtConversions.h>

#include <GXGraphics/GXImageCodecs.h>

#include <gtest/gtest.h>

#include <vector>

namespace facetry {
namespace {

// Checks the conversions between model colours and Qt colours, and the thumbnail made from a
// background bitmap. The colour tests turn a model colour into a QColor and read it back as a
// model colour or as the name of a system hue, so both directions have to agree. The thumbnail
// test encodes its own small PNG in memory and asks for it at two scales. The tests share no state
// and can run in any order.
TEST(ToolkitColors, ModelColoursBecomeQtColoursAndBack) {
    struct Case {
        const char* name;
        IconColor color;
        QColor expected;
        // The kind can change on the way back: extendedGray(0, 0.5) returns as sRGB.
        IconColor::Kind backKind;
    };
    const Case cases[] = {
        {"sRGB", IconColor::sRGB(1, 0, 0, 1), QColor::fromRgbF(1, 0, 0, 1), IconColor::Kind::sRGB},
        {"gray", IconColor::extendedGray(0, 0.5), QColor::fromRgbF(0, 0, 0, 0.5), IconColor::Kind::sRGB},
        {"extended", IconColor::extendedSRGB(1.5, 0, 0, 1), QColor::fromRgbF(1.5, 0, 0, 1),
         IconColor::Kind::extendedSRGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor shown = viewColor(c.color);
        // A red of 1.5 is out of range for plain RGB, so QColor holds it under another spec, which
        // a look at the channels alone could miss.
        EXPECT_EQ(shown.spec(), c.expected.spec());
        // QColor stores its channels with limited precision, so they are compared within 0.002.
        EXPECT_NEAR(shown.redF(), c.expected.redF(), 2e-3);
        EXPECT_NEAR(shown.alphaF(), c.expected.alphaF(), 2e-3);
        const auto back = iconCompositionColorResolvedInLightAppearance(shown);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind(), c.backKind);
    }
    // A default QColor is invalid and gives no model colour.
    EXPECT_EQ(iconCompositionColorResolvedInLightAppearance(QColor()), std::nullopt);
}

TEST(ToolkitColors, StandardHuesAndSystemColoursAreRecognised) {
    EXPECT_EQ(systemColorName(viewColor(IconColor::systemRed())), IconColor::SystemColorName::systemRed);
    const auto cyan = DKQColorFromGXColor(
        IconColor::SystemColorName(IconColor::SystemColorName::systemCyan).resolve(Appearance::light));
    ASSERT_TRUE(cyan);
    EXPECT_EQ(systemColorName(*cyan), IconColor::SystemColorName::systemCyan);
    for (auto name : IconColor::SystemColorName::allCases()) {
        EXPECT_EQ(systemColorName(DKQColorFromGXColor(name.resolve(Appearance::light)).value()), name)
            << name.stringRepresentation();
    }
    // An arbitrary near-black has to give no name rather than the nearest hue.
    EXPECT_EQ(systemColorName(QColor(1, 2, 3)), std::nullopt);
    // The dark variant of a hue is no standard hue.
    const auto darkRed = DKQColorFromGXColor(
        IconColor::SystemColorName(IconColor::SystemColorName::systemRed).resolve(Appearance::dark));
    EXPECT_EQ(systemColorName(*darkRed), std::nullopt);
}

TEST(BackgroundThumbnail, IsSeventyTwoPointsAtTheScaleOrNoneForUnreadableBytes) {
    // Four pixels of four bytes make a row of 16 bytes, and two rows use up the 32 bytes given.
    const GXImage wide = GXImage::makeWithBitmap(4, 2, 8, 16, GXColorSpace::sRGB(),
                                                 {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                 std::vector<uint8_t>(32, 255));
    const auto png = GXImageEncodePNG(wide);
    const RenderingConfiguration::Background::Bitmap bitmap{
        {AssetName("backdrop.png"), AssetFile(AssetFile::Data(png))}};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const auto thumbnail = viewThumbnail(bitmap, scale);
        ASSERT_TRUE(thumbnail);
        EXPECT_DOUBLE_EQ(thumbnail->devicePixelRatio(), scale);
        EXPECT_LE(thumbnail->width(), int(72 * scale));
        EXPECT_LE(thumbnail->height(), int(72 * scale));
        // One side has to reach the limit, 72 pixels at scale 1 and 144 at scale 2, so the small
        // picture is enlarged and not left at 4 by 2.
        EXPECT_TRUE(thumbnail->width() == int(72 * scale) || thumbnail->height() == int(72 * scale));
    }
    const RenderingConfiguration::Background::Bitmap broken{
        {AssetName("backdrop.png"), AssetFile(AssetFile::Data{'n', 'o'})}};
    EXPECT_EQ(viewThumbnail(broken, 1), std::nullopt);
}

} // namespace
} // namespace facetry
