// Composing highlights by bytes gives each byte of a premultiplied pixel times its share
// over 255, rounded to the nearest, whatever the width of the row (whole lanes of pixels
// and the rest one at a time) and wherever the pictures are clear.
#include "../src/canvas/CanvasOverlay.h"
#include "../src/canvas/HighlightPixels.h"

#include "../../tests/KitTestSupport.h"

#include <DKInterface/DKQtConversions.h>
#include <GXGraphics/GXColorSpace.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using namespace facetry;

namespace {

std::uint8_t scaled(std::uint8_t value, std::uint8_t share) { return std::uint8_t(std::lround(value * share / 255.0)); }

// Premultiplied pixels, a third of them clear in runs, so that whole lanes of clear pixels
// and lanes that are partly clear both occur.
QImage picture(QSize size, std::mt19937& random) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool clear = (x / 5 + y) % 3 == 0;
            const int alpha = clear ? 0 : int(random() % 256);
            const auto channel = [&] { return alpha == 0 ? 0 : int(random() % unsigned(alpha + 1)); };
            row[x] = qRgba(channel(), channel(), channel(), alpha);
        }
    }
    return image;
}

std::uint8_t byteOf(const QImage& image, int x, int y, int byte) { return image.constScanLine(y)[x * 4 + byte]; }

TEST(HighlightPixels, KeptOfScalesEveryByteByWhatBothMasksKeep) {
    std::mt19937 random(7);
    for (const int width : {1, 3, 4, 7, 13, 64}) {
        const QImage ring = picture({width, 5}, random);
        const QImage first = picture({width + 3, 7}, random), second = picture({width + 2, 6}, random);
        const KeptShare firstShare{&first, {2, 1}}, secondShare{&second, {1, 0}};
        for (const bool both : {false, true}) {
            const QImage kept = keptOf(ring, firstShare, both ? std::optional(secondShare) : std::nullopt);
            for (int y = 0; y < ring.height(); ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint8_t share = std::uint8_t(qAlpha(firstShare.row(y)[x]));
                    if (both) share = scaled(share, std::uint8_t(qAlpha(secondShare.row(y)[x])));
                    for (int byte = 0; byte < 4; ++byte) {
                        ASSERT_EQ(byteOf(kept, x, y, byte), scaled(byteOf(ring, x, y, byte), share))
                            << "width " << width << " at " << x << "," << y << " byte " << byte << " both " << both;
                    }
                }
            }
        }
    }
}

TEST(HighlightPixels, TakeOutLeavesWhatTheMemberDoesNotHideAndOnlyWhereItLies) {
    std::mt19937 random(11);
    for (const int width : {2, 5, 8, 19}) {
        for (const std::uint8_t strength : {std::uint8_t(255), std::uint8_t(128), std::uint8_t(0)}) {
            const QImage before = picture({width + 4, 6}, random);
            const QImage member = picture({width, 4}, random);
            QImage after = before;
            PaintedPixels target(after, {10, 20});
            // The member reaches past the target's left and top edges.
            const QPoint at(8, 19);
            takeOut(target, member, at, strength);
            for (int y = 0; y < before.height(); ++y) {
                for (int x = 0; x < before.width(); ++x) {
                    const QPoint inMember = QPoint(x + 10, y + 20) - at;
                    const bool covered = QRect(QPoint(), member.size()).contains(inMember);
                    const std::uint8_t hidden = covered ? scaled(std::uint8_t(qAlpha(member.pixel(inMember))), strength)
                                                        : 0;
                    for (int byte = 0; byte < 4; ++byte) {
                        ASSERT_EQ(byteOf(after, x, y, byte), scaled(byteOf(before, x, y, byte), 255 - hidden))
                            << "width " << width << " strength " << int(strength) << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// A member's picture comes from a conversion elsewhere: one of another layout is read as
// what it shows, never as four bytes a pixel past its rows.
TEST(HighlightPixels, PicturesOfOtherLayoutsAreReadAsWhatTheyShow) {
    std::mt19937 random(5);
    const QImage target = picture({9, 3}, random);
    QImage grey(QSize(7, 2), QImage::Format_Grayscale8);
    grey.fill(200);
    QImage taken = target;
    PaintedPixels pixels(taken, {0, 0});
    takeOut(pixels, grey, {1, 1}, 255);
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const bool hidden = QRect(1, 1, 7, 2).contains(x, y);
            EXPECT_EQ(reinterpret_cast<const QRgb*>(taken.constScanLine(y))[x],
                      hidden ? 0u : reinterpret_cast<const QRgb*>(target.constScanLine(y))[x])
                << x << "," << y;
        }
    }
    const QImage ring = picture({6, 4}, random).convertToFormat(QImage::Format_ARGB32);
    const QImage mask = picture({6, 4}, random);
    const QImage fromOther = keptOf(ring, {&mask, {0, 0}}, std::nullopt);
    const QImage fromWords =
        keptOf(ring.convertToFormat(QImage::Format_ARGB32_Premultiplied), {&mask, {0, 0}}, std::nullopt);
    EXPECT_EQ(fromOther, fromWords);
}

// What a member hides is its alpha as the view shows the picture, whatever the picture's
// layout and colour space: taken by bytes where it has four 8-bit channels, converted whole
// where it has not.
TEST(HighlightPixels, AMembersAlphaIsTheAlphaOfThePictureAsTheViewShowsIt) {
    std::mt19937 random(11);
    constexpr std::size_t width = 5, height = 3;
    // Whichever byte a layout takes for alpha, some pixels are clear and some opaque.
    std::vector<std::uint8_t> bytes(width * height * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : std::uint8_t(random());
    const struct {
        const char* name;
        GXBitmapInfo info;
        std::size_t bitsPerComponent, channels;
    } layouts[] = {
        {"premultiplied words", {GXImageAlphaInfo::premultipliedFirst, GXImageByteOrder::little32}, 8, 4},
        {"premultiplied last", {GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder}, 8, 4},
        {"straight last", {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, 8, 4},
        {"straight first", {GXImageAlphaInfo::first, GXImageByteOrder::defaultOrder}, 8, 4},
        {"straight words", {GXImageAlphaInfo::last, GXImageByteOrder::little32}, 8, 4},
        {"grey with alpha", {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, 8, 2},
        {"no alpha", {GXImageAlphaInfo::noneSkipLast, GXImageByteOrder::defaultOrder}, 8, 4},
    };
    for (const auto& layout : layouts) {
        for (const GXColorSpace& space : {GXColorSpace::displayP3(), GXColorSpace::sRGB()}) {
            SCOPED_TRACE(layout.name);
            const std::size_t bytesPerRow = width * layout.channels * layout.bitsPerComponent / 8;
            const std::vector<std::uint8_t> data(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytesPerRow * height));
            const GXImage image =
                GXImage::makeWithBitmap(width, height, layout.bitsPerComponent, bytesPerRow,
                                        layout.channels == 2 ? GXColorSpace::genericGrayGamma2_2() : space, layout.info,
                                        data);
            const QImage alpha = facetry::alphaOf(image), shown = DKQImageFromGXImage(image);
            ASSERT_EQ(alpha.size(), shown.size());
            for (int y = 0; y < int(height); ++y) {
                for (int x = 0; x < int(width); ++x) {
                    EXPECT_EQ(qAlpha(alpha.pixel(x, y)), qAlpha(shown.pixel(x, y))) << x << "," << y;
                }
            }
        }
    }
}

// What a member in front hides is its picture drawn at the size it is shown, not at its
// asset's own size: the shape lies where the picture shows it, on either side of the pixel
// grid, and a bitmap is scaled to the size asked.
TEST(OverlayPictureCache, AMembersPictureHidesWhatItShowsAtTheSizeItIsShown) {
    OverlayPictureCache pictures;
    const auto context = AssetFile::ResolutionContext::unqualified(AssetFileType::svg);
    // A 400-unit document whose top-left quarter and nothing else is covered.
    const AssetFile corner(facetry::testing::bytes("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='400'>"
                                                   "<rect width='200' height='200' fill='red'/></svg>"));
    const auto image = corner.image(context);
    ASSERT_TRUE(image && image->svgDocument());
    for (const int side : {40, 17}) {
        SCOPED_TRACE(side);
        const QImage alpha = pictures.alphaAt(*image, QSize(side, side), 2)->alpha;
        ASSERT_EQ(alpha.size(), QSize(side, side));
        EXPECT_EQ(alpha.devicePixelRatio(), 2);
        EXPECT_EQ(qAlpha(alpha.pixel(0, 0)), 255);
        EXPECT_EQ(qAlpha(alpha.pixel(side / 2 - 2, side / 2 - 2)), 255);
        EXPECT_EQ(qAlpha(alpha.pixel(side - 1, 0)), 0);
        EXPECT_EQ(qAlpha(alpha.pixel(0, side - 1)), 0);
        EXPECT_EQ(qAlpha(alpha.pixel(side - 1, side - 1)), 0);
    }
    // A disc's edge is antialiased at the size shown.
    const auto disc = facetry::testing::svgAsset(400, "blue", "circle").image(context);
    ASSERT_TRUE(disc);
    const QImage round = pictures.alphaAt(*disc, QSize(40, 40), 1)->alpha;
    EXPECT_EQ(qAlpha(round.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    const int edge = qAlpha(round.pixel(5, 5));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);

    const auto bitmap = facetry::testing::pngAsset(8, 4, {10, 20, 30, 255})
                            .image(AssetFile::ResolutionContext::unqualified(AssetFileType::png));
    ASSERT_TRUE(bitmap && bitmap->bitmap());
    const QImage stretched = pictures.alphaAt(*bitmap, QSize(16, 8), 1)->alpha;
    ASSERT_EQ(stretched.size(), QSize(16, 8));
    EXPECT_EQ(qAlpha(stretched.pixel(15, 7)), 255);
}

} // namespace
