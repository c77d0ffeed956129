/*
 * Checks that colours and images keep their values when they pass between the GX types and Qt's.
 * Colours are compared by component within a tolerance, images by pixel and colour space. Where
 * both sides are meant to share one buffer, the tests compare the address of the bytes as well.
 * The input is small pictures, written out as bytes or computed by formula.
 */
#include <DKInterface/DKQtConversions.h>

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

namespace {

TEST(QtColorConversion, ColoursCrossTheEdgeKeepingTheirComponents) {
    struct Case {
        const char* name;
        GXColor color;
        double red, green, blue, alpha; // sRGB components expected on the Qt side
        QColor::Spec spec;
    };
    // The expected spec follows the components: 1.25 and -0.5 lie outside 0 to 1, which plain Rgb
    // cannot hold, so those colours need ExtendedRgb.
    const Case cases[] = {
        {"sRGB", GXColor::sRGB(0.2, 0.4, 0.6, 0.5), 0.2, 0.4, 0.6, 0.5, QColor::Rgb},
        {"extended sRGB", GXColor::extendedSRGB(1.25, -0.5, 0.5, 1), 1.25, -0.5, 0.5, 1, QColor::ExtendedRgb},
        // Display P3 red lies outside sRGB: matched, not clipped.
        {"Display P3 red", GXColor::displayP3(1, 0, 0, 1), 1.0931, -0.2267, -0.1501, 1, QColor::ExtendedRgb},
        {"grey", GXColor::genericGray(0, 0.25), 0, 0, 0, 0.25, QColor::Rgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto qt = DKQColorFromGXColor(c.color);
        ASSERT_TRUE(qt);
        EXPECT_EQ(qt->spec(), c.spec);
        // Extended Qt colours keep half floats: three decimals is what they hold.
        EXPECT_NEAR(qt->redF(), c.red, 2e-3);
        EXPECT_NEAR(qt->greenF(), c.green, 2e-3);
        EXPECT_NEAR(qt->blueF(), c.blue, 2e-3);
        EXPECT_NEAR(qt->alphaF(), c.alpha, 2e-3);

        const auto back = DKGXColorFromQColor(*qt);
        ASSERT_TRUE(back);
        // The space that comes back follows Qt's spec and not the colour's first space: Display P3
        // red returns as extended sRGB and the grey as sRGB.
        EXPECT_EQ(back->colorSpace(),
                  c.spec == QColor::ExtendedRgb ? GXColorSpace::extendedSRGB() : GXColorSpace::sRGB());
        EXPECT_NEAR(back->components()[0], c.red, 2e-3);
        EXPECT_NEAR(back->alpha(), c.alpha, 2e-3);
    }
}

TEST(QtColorConversion, AnInvalidQtColourIsNoColour) {
    EXPECT_FALSE(DKGXColorFromQColor(QColor()).has_value());
    // Hue 0 at full saturation and value is pure red, so a colour in another Qt spec must arrive
    // as red 1 and green 0.
    const auto hsv = DKGXColorFromQColor(QColor::fromHsvF(0, 1, 1));
    ASSERT_TRUE(hsv);
    EXPECT_NEAR(hsv->components()[0], 1, 1e-4);
    EXPECT_NEAR(hsv->components()[1], 0, 1e-4);
}

// Two pixels of four bytes make the 8 bytes per row. The half-transparent white tells straight
// from premultiplied storage: premultiplied, its 255 would be stored as 128.
GXImage twoPixelImage(const GXColorSpace& space) {
    // Straight R, G, B, A: opaque red, then half-transparent white.
    return GXImage::makeWithBitmap(2, 1, 8, 8, space, {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                   {255, 0, 0, 255, 255, 255, 255, 128});
}

TEST(QtImageConversion, PixelsAndColourSpaceSurviveTheRoundTrip) {
    for (const auto& space : {GXColorSpace::sRGB(), GXColorSpace::displayP3()}) {
        SCOPED_TRACE(*space.name());
        const QImage qt = DKQImageFromGXImage(twoPixelImage(space));
        ASSERT_EQ(qt.size(), QSize(2, 1));
        EXPECT_EQ(qt.pixelColor(0, 0), QColor(255, 0, 0, 255));
        EXPECT_EQ(qt.pixelColor(1, 0).alpha(), 128);
        // Going through premultiplied storage and back may cost a step of rounding, hence the
        // tolerance of 1.
        EXPECT_NEAR(qt.pixelColor(1, 0).red(), 255, 1);
        EXPECT_EQ(qt.colorSpace(),
                  QColorSpace(space == GXColorSpace::sRGB() ? QColorSpace::SRgb : QColorSpace::DisplayP3));

        const auto back = DKGXImageFromQImage(qt);
        ASSERT_TRUE(back);
        // Display P3 must return as Display P3, not matched to sRGB on the way.
        EXPECT_EQ(back->colorSpace(), space);
        const auto rgba = back->straightRGBA8();
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
        // Byte 7 is the alpha of the second pixel.
        EXPECT_EQ(rgba[7], 128);
    }
}

TEST(QtImageConversion, AnImageForDisplayIsMatchedToSRGBBecauseQtPaintsPixelsAsTheyAre) {
    // One Display P3 pixel and the sRGB colour it is.
    const auto p3 = GXImage::makeWithBitmap(1, 1, 8, 4, GXColorSpace::displayP3(),
                                            {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            {200, 100, 50, 255});
    const QImage shown = DKQImageForDisplay(p3);
    EXPECT_EQ(shown.colorSpace(), QColorSpace(QColorSpace::SRgb));
    const QColor pixel = shown.pixelColor(0, 0);
    // Display P3 has the wider gamut, so the same colour needs more red and less green and blue in
    // sRGB: 200, 100, 50 becomes about 215, 93, 31.
    EXPECT_NEAR(pixel.red(), 215, 2);
    EXPECT_NEAR(pixel.green(), 93, 2);
    EXPECT_NEAR(pixel.blue(), 31, 2);
    // Painted onto a widget's sRGB surface it stays that colour.
    QImage surface(1, 1, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::white);
    // The temporary painter ends with this statement, so the painting is finished before the
    // surface is read. The pixel is opaque and covers the white.
    QPainter(&surface).drawImage(0, 0, shown);
    EXPECT_EQ(surface.pixelColor(0, 0), pixel);
}

// A Qt image of a picture reads the converted pixels the picture keeps, not a copy of
// them; it keeps them alive after the picture is gone, and painting on it never
// reaches the picture's pixels.
TEST(QtImageConversion, AQtImageSharesTheConvertedPixelsAndPaintingOnItCopiesThem) {
    // Premultiplied bytes never exceed their pixel's alpha: 64 beside alpha 128 stands for a
    // straight value of about 128.
    const auto premultipliedFirst = [](const GXColorSpace& space) {
        return GXImage::makeWithBitmap(2, 1, 8, 8, space, GXBitmapInfo{},
                                       std::vector<uint8_t>{0, 0, 255, 255, 64, 64, 64, 128});
    };
    const std::pair<const char*, std::function<GXImage()>> cases[] = {
        {"ScreenReadySRGB", [&] { return premultipliedFirst(GXColorSpace::sRGB()); }},
        {"DisplayP3", [&] { return premultipliedFirst(GXColorSpace::displayP3()); }},
        {"StraightAlpha", [] { return twoPixelImage(GXColorSpace::sRGB()); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::optional<GXImage> picture = make();
        // Names the space the Qt image is expected in: Display P3 stays, anything else becomes
        // sRGB. With another target the addresses compared below would belong to different
        // conversions.
        const GXColorSpace target = picture->colorSpace() == GXColorSpace::displayP3() ? GXColorSpace::displayP3()
                                                                                       : GXColorSpace::sRGB();
        const GXImage converted = picture->convertedTo8BitRGB(GXBitmapInfo{}, target);
        // A copy of the bytes, since converted.data() shows the live buffer and would change along
        // with it.
        const std::vector<uint8_t> before(converted.data().begin(), converted.data().end());

        QImage qt = DKQImageFromGXImage(*picture);
        // Equal addresses prove sharing, where equal pixels would not. constBits is needed because
        // bits() would detach the image and copy it first.
        EXPECT_EQ(qt.constBits(), converted.data().data());
        const QColor first = qt.pixelColor(0, 0);
        picture.reset();
        EXPECT_EQ(qt.pixelColor(0, 0), first); // still readable without the picture

        // Copying a QImage shares its pixels until one side is painted on, so the green must land
        // in a buffer of its own and leave both qt and the picture's bytes as they were.
        QImage painted = qt;
        QPainter(&painted).fillRect(painted.rect(), Qt::green);
        EXPECT_EQ(painted.pixelColor(1, 0), QColor(Qt::green));
        EXPECT_EQ(qt.pixelColor(0, 0), first);
        EXPECT_EQ(std::vector<uint8_t>(converted.data().begin(), converted.data().end()), before);
    }
}

TEST(QtImageConversion, OtherSpacesAreMatchedToSRGBAndANullImageIsNone) {
    const auto gray = GXImage::makeWithBitmap(1, 1, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                              {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, {255});
    // One full-scale grey sample must spread to all three channels, giving 255 in each.
    const QImage qt = DKQImageFromGXImage(gray);
    EXPECT_EQ(qt.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(qt.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_FALSE(DKGXImageFromQImage(QImage()).has_value());
}

} // namespace

namespace {

// Premultiplied Display P3 words over the range, at several alphas.
GXImage displayP3Picture(std::size_t width, std::size_t height, std::uint8_t shade) {
    std::vector<uint8_t> bytes(width * height * 4);
    for (std::size_t i = 0; i < width * height; ++i) {
        // Every fifth pixel is opaque, other multiples of 7 are clear and the rest vary: pixel 0
        // gets 255, pixel 7 gets 0 and pixel 3 gets 3 * 37 = 111.
        const std::uint32_t alpha = i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : (i * 37) % 256;
        // Adding 127 rounds to the nearest value: 200 at alpha 111 gives 22327 / 255 = 87. Even
        // 255 yields just the alpha, so the result stays valid premultiplied data.
        const auto premultiplied = [alpha](std::uint32_t v) { return uint8_t((v % 256 * alpha + 127) / 255); };
        // The shade enters the first byte only, so pictures of one size with different shades
        // differ in a single channel.
        bytes[i * 4] = premultiplied(i * 3 + shade), bytes[i * 4 + 1] = premultiplied(i * 11);
        bytes[i * 4 + 2] = premultiplied(255 - i), bytes[i * 4 + 3] = uint8_t(alpha);
    }
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::displayP3(), GXBitmapInfo{}, bytes);
}

std::vector<QRgb> pixelsOf(const QImage& image) {
    std::vector<QRgb> result;
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one by one because a QImage may pad its lines. Each pixel is read as
        // one 32-bit word, so the image must be in a 32-bit format.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        result.insert(result.end(), row, row + image.width());
    }
    return result;
}

} // namespace

// The picture for display is the sRGB conversion itself: the same pixels a Qt image of
// that conversion shows.
TEST(QtImageConversion, AnImageForDisplayIsItsSRGBConversionAsItStands) {
    const GXImage picture = displayP3Picture(29, 3, 0);
    const GXImage converted = picture.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB());
    const QImage shown = DKQImageForDisplay(picture);
    // The same address shows that the display image uses the conversion the picture keeps and
    // makes no second one.
    EXPECT_EQ(shown.constBits(), converted.data().data());
    EXPECT_EQ(shown.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(pixelsOf(shown), pixelsOf(DKQImageFromGXImage(converted)));
}

// A view's pictures one after another, each converted from the last where they are
// alike, show what each converted alone shows.
TEST(QtImageConversion, PicturesForDisplayInTurnShowWhatEachShowsAlone) {
    // Starts empty; each call reads the picture shown before and leaves the new one in its place.
    std::optional<DKDisplayedPicture> last;
    // The sequence covers equal content in a separate picture, a new shade at the same size, a
    // change of size, and a new shade at the smaller size.
    const GXImage pictures[] = {displayP3Picture(40, 6, 0), displayP3Picture(40, 6, 0), displayP3Picture(40, 6, 9),
                                displayP3Picture(17, 2, 9), displayP3Picture(17, 2, 3)};
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(i);
        const QImage shown = DKQImageForDisplay(pictures[i], last);
        // A copy of the picture, so nothing is taken from a conversion it remembers.
        const GXImage alone =
            GXImage::makeWithBitmap(pictures[i].width(), pictures[i].height(), 8, pictures[i].bytesPerRow(),
                                    GXColorSpace::displayP3(), GXBitmapInfo{},
                                    std::vector<uint8_t>(pictures[i].data().begin(), pictures[i].data().end()));
        EXPECT_EQ(pixelsOf(shown), pixelsOf(DKQImageForDisplay(alone)));
        EXPECT_EQ(shown.colorSpace(), QColorSpace(QColorSpace::SRgb));
        ASSERT_TRUE(last.has_value());
        // The conversion remembered for the next turn must be the very buffer now on show.
        EXPECT_EQ(last->converted.data().data(), shown.constBits());
    }
}
