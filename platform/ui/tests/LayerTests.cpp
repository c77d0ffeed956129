/*
 * Checks how layers are painted and how their pictures are converted for the screen. The first
 * tests hang small layer trees under a view's root layer, render them to an image and read single
 * pixels, or count redraws and update requests. The later ones pass pictures to
 * DKLayer::preparedContents, which yields 8-bit sRGB in the default bitmap layout, and compare the
 * bytes. There a shortcut, such as stretching one pixel or converting only what changed, is held
 * to the result of the plain full route.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKLayerView.h>

#include <QPainter>

#include <gtest/gtest.h>

#include <array>

namespace {

// Takes the position in points and multiplies it by the image's pixel ratio, so one pair of
// coordinates serves every scale: (17, 12) reads pixel (34, 24) at ratio 2. The casts truncate,
// which picks the pixel containing the point.
QColor probe(const QImage& image, double x, double y) {
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

const GXColor red = GXColor::sRGB(1, 0, 0);
const GXColor blue = GXColor::sRGB(0, 0, 1);

// The layer comes back without a parent. Its frame is read in the coordinates of whichever layer
// it is later added to.
std::shared_ptr<DKLayer> filledLayer(const GXRect& frame, const GXColor& color) {
    auto layer = DKLayer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

TEST(LayerView, SublayersDrawAtTheirFramesTopDownAndClipWhenAsked) {
    DKLayerView view;
    view.resize(40, 30);
    // The parent covers x 10 to 20 and y 5 to 15 in the view. The child's frame starts from the
    // parent's corner, so it covers x 15 to 35 and y 10 to 30. Point (11, 6) is thus in the parent
    // only, (17, 12) in both and (30, 20) in the child only.
    auto parent = filledLayer(GXRect(10, 5, 10, 10), red);
    auto child = filledLayer(GXRect(5, 5, 20, 20), blue); // reaches outside its parent
    parent->addSublayer(child);
    view.rootLayer()->addSublayer(parent);

    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Set again on each pass, because the pass before left clipping switched on.
        parent->setMasksToBounds(false);
        QImage image = view.renderedImage(ratio);
        EXPECT_EQ(probe(image, 11, 6), QColor(Qt::red));
        EXPECT_EQ(probe(image, 17, 12), QColor(Qt::blue)); // the child is above
        EXPECT_EQ(probe(image, 30, 20), QColor(Qt::blue)); // outside the parent
        EXPECT_EQ(probe(image, 2, 2).alpha(), 0);
        parent->setMasksToBounds(true);
        image = view.renderedImage(ratio);
        EXPECT_EQ(probe(image, 17, 12), QColor(Qt::blue));
        EXPECT_EQ(probe(image, 30, 20).alpha(), 0);
    }
}

TEST(LayerView, ContentsShowUprightAndTheFilterDecidesHowTheyMagnify) {
    DKLayerView view;
    view.resize(20, 20);
    // Two rows: red on top, blue below.
    const GXImage image = GXImage::makeWithBitmap(1, 2, 8, 4, GXColorSpace::sRGB(),
                                                  {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                  {255, 0, 0, 255, 0, 0, 255, 255});
    auto layer = DKLayer::make();
    layer->setFrame(GXRect(0, 0, 20, 20));
    layer->setContents(image);
    view.rootLayer()->addSublayer(layer);

    // Each of the two source pixels is stretched over 10 points, with the seam at y = 10. Nearest
    // sampling must switch colour there at once, so y = 9 is pure red and y = 11 pure blue.
    layer->setMagnificationFilter(DKLayer::Filter::nearest);
    QImage shown = view.renderedImage(1);
    EXPECT_EQ(probe(shown, 10, 2), QColor(Qt::red));
    EXPECT_EQ(probe(shown, 10, 9), QColor(Qt::red)); // still the top pixel, unblended
    EXPECT_EQ(probe(shown, 10, 11), QColor(Qt::blue));
    layer->setMagnificationFilter(DKLayer::Filter::linear);
    shown = view.renderedImage(1);
    // Linear sampling mixes the two rows near the seam. The limits only ask for a clear share of
    // both colours, so they don't depend on the exact weights.
    const QColor middle = probe(shown, 10, 10);
    EXPECT_GT(middle.red(), 40);
    EXPECT_GT(middle.blue(), 40);
}

TEST(LayerView, DrawnContentsFollowTheContentsScaleAndRedrawOnlyWhenAsked) {
    DKLayerView view;
    view.resize(8, 8);
    auto layer = DKLayer::make();
    layer->setFrame(GXRect(0, 0, 8, 8));
    layer->setMagnificationFilter(DKLayer::Filter::nearest);
    int draws = 0;
    // The callback draws in points and the layer applies its contents scale. The 0.5 point stripe
    // fills one whole pixel row at scale 2, but only half of a row at scale 1.
    layer->setDrawContents([&](GXContext& context, const GXRect& bounds) {
        ++draws;
        // A half-point stripe at the top: only a backing store of scale 2 holds it.
        context.setFillColor(red);
        context.fillRect(GXRect(0, 0, bounds.size.width, 0.5));
    });
    view.rootLayer()->addSublayer(layer);

    layer->setContentsScale(2);
    // Contents scale and render ratio are both 2, so backing pixels and image pixels match one to
    // one. Row 0 is read as solid red and row 1 as empty, in raw pixels and without probe().
    QImage shown = view.renderedImage(2);
    EXPECT_EQ(shown.pixelColor(4, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(4, 1).alpha(), 0);
    // Nothing has changed since the last render, so the stored drawing is used again and the count
    // stays at 1.
    view.renderedImage(2);
    EXPECT_EQ(draws, 1);
    layer->setNeedsDisplay();
    view.renderedImage(2);
    EXPECT_EQ(draws, 2);
    // A new scale makes the stored drawing useless, so it must cause a redraw by itself, without
    // setNeedsDisplay().
    layer->setContentsScale(1);
    shown = view.renderedImage(2);
    EXPECT_EQ(draws, 3);
    // At scale 1 the half-point stripe covers half a pixel, drawn two screen pixels tall.
    EXPECT_EQ(shown.pixelColor(4, 0).alpha(), shown.pixelColor(4, 1).alpha());
    EXPECT_GT(shown.pixelColor(4, 1).alpha(), 0);
}

TEST(LayerTransaction, ChangesInsideATransactionReachTheHostOnce) {
    DKLayerView view;
    auto layer = DKLayer::make();
    view.rootLayer()->addSublayer(layer);
    // Adding the layer may already have asked for updates, so the later counts are taken relative
    // to this one.
    const int before = view.requestedUpdates();
    layer->setOpacity(0.5);
    layer->setHidden(true);
    // Outside a transaction each of the two changes makes its own request.
    EXPECT_EQ(view.requestedUpdates(), before + 2);

    // Transactions nest. The inner commit sends nothing, and only the outer one passes on the
    // three changes, as a single request: the count goes from before + 2 to before + 3.
    DKTransaction::begin();
    DKTransaction::begin();
    layer->setHidden(false);
    layer->setFrame(GXRect(1, 1, 2, 2));
    DKTransaction::commit();
    EXPECT_EQ(view.requestedUpdates(), before + 2);
    // The layer leaves the tree while the transaction is still open. The view must hear of it all
    // the same, although the layer no longer leads up to its root at commit time.
    layer->removeFromSuperlayer();
    DKTransaction::commit();
    EXPECT_EQ(view.requestedUpdates(), before + 3);
    EXPECT_TRUE(view.rootLayer()->sublayers().empty());
    EXPECT_EQ(layer->superlayer(), nullptr);
}

TEST(LayerView, OpacityFadesALayerWithItsSublayersAsOne) {
    DKLayerView view;
    view.resize(10, 10);
    auto layer = filledLayer(GXRect(0, 0, 10, 10), red);
    auto child = filledLayer(GXRect(0, 0, 10, 10), blue);
    layer->addSublayer(child);
    layer->setOpacity(0.5);
    view.rootLayer()->addSublayer(layer);
    // Half of 255 is about 128. Fading each layer separately would put half-clear blue over
    // half-clear red, giving an alpha near 191 and some red in the result.
    const QColor shown = view.renderedImage(1).pixelColor(5, 5);
    // Blue over red first, then faded: no red shows through the child.
    EXPECT_NEAR(shown.alpha(), 128, 2);
    EXPECT_EQ(shown.red(), 0);
}

} // namespace

namespace {

TEST(LayerView, ARasterizedLayerMagnifiesItsSublayersWithItsOwnFilter) {
    DKLayerView view;
    view.resize(20, 20);
    const GXImage twoRows = GXImage::makeWithBitmap(1, 2, 8, 4, GXColorSpace::sRGB(),
                                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                    {255, 0, 0, 255, 0, 0, 255, 255});
    auto parent = DKLayer::make();
    parent->setFrame(GXRect(0, 0, 20, 20));
    auto child = DKLayer::make();
    child->setFrame(GXRect(0, 0, 20, 20));
    child->setContents(twoRows);
    child->setMagnificationFilter(DKLayer::Filter::linear);
    parent->addSublayer(child);
    view.rootLayer()->addSublayer(parent);

    // Parent and child ask for different filters, so the pixel at y = 9 shows whose is used.
    // Rasterized, the parent's nearest filter keeps it pure red; otherwise the child's linear
    // filter mixes in blue from across the seam at y = 10.
    parent->setMagnificationFilter(DKLayer::Filter::nearest);
    parent->setShouldRasterize(true);
    EXPECT_EQ(probe(view.renderedImage(1), 10, 9), QColor(Qt::red));
    parent->setShouldRasterize(false);
    const QColor blended = probe(view.renderedImage(1), 10, 9);
    EXPECT_GT(blended.blue(), 40);
}

TEST(LayerContents, PicturesAreKeptInTheScreensLayoutAndConvertedOnlyWhenTheyAreNot) {
    const GXImage screenReady = GXImage::makeWithBitmap(2, 1, 8, 8, GXColorSpace::sRGB(), GXBitmapInfo{},
                                                        std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255});
    // Compares addresses and not contents: a picture that already has the screen's layout must
    // come back with the same storage, without a copy.
    EXPECT_EQ(DKLayer::preparedContents(screenReady).data().data(), screenReady.data().data());

    // Pure Display P3 red lies outside sRGB: converted, it is clipped to sRGB red.
    const GXImage wideRed = GXImage::makeWithBitmap(1, 1, 8, 4, GXColorSpace::displayP3(),
                                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                    {255, 0, 0, 255});
    const GXImage prepared = DKLayer::preparedContents(wideRed);
    EXPECT_EQ(prepared.colorSpace(), GXColorSpace::sRGB());
    EXPECT_EQ(prepared.bitmapInfo(), GXBitmapInfo{});
    DKLayerView view;
    view.resize(4, 4);
    auto layer = DKLayer::make();
    layer->setFrame(GXRect(0, 0, 4, 4));
    // The unprepared picture is given to the layer on purpose, to show that painting copes with
    // wide-gamut contents as well.
    layer->setContents(wideRed);
    view.rootLayer()->addSublayer(layer);
    const QColor shown = probe(view.renderedImage(1), 2, 2);
    EXPECT_GE(shown.red(), 250);
    EXPECT_LE(shown.green(), 5);
}

// A plain fill may be shown as one pixel stretched over the layer instead of a
// picture of the layer's size: both must paint the very same pixels wherever the
// layer lies, however it is magnified and sampled, at its edges too.
TEST(LayerContents, APlainPictureAndOneOfItsPixelsStretchedPaintTheSamePixels) {
    // The frame is in the parent's coordinates, `zoom` is a scale set on the painter, and `ratio`
    // is the number of image pixels per point. One point of the layer therefore spans zoom times
    // ratio pixels: 1.25 times 2, or 2.5, in the last placement.
    struct Placement {
        const char* name;
        GXRect frame;
        double zoom;
        double ratio;
        DKLayer::Filter filter;
        bool clippedByParent;
    };
    const Placement placements[] = {
        {"PixelAligned", GXRect(3, 4, 40, 30), 1, 1, DKLayer::Filter::linear, false},
        {"FractionalFrame", GXRect(2.5, 3.25, 37.5, 28.75), 1, 1, DKLayer::Filter::linear, false},
        {"Magnified", GXRect(1.5, 2, 20, 15), 2.5, 1, DKLayer::Filter::linear, true},
        {"MagnifiedAsSquares", GXRect(1, 1.5, 20, 15), 3, 1, DKLayer::Filter::nearest, true},
        {"Reduced", GXRect(0.5, 0.75, 90, 70), 0.5, 2, DKLayer::Filter::linear, false},
        {"TwiceTheScreensPixels", GXRect(3.3, 1.7, 30, 22), 1.25, 2, DKLayer::Filter::linear, true},
    };
    // One colour is opaque and has to be converted from Display P3, the other is half transparent
    // and already sRGB. The bytes are premultiplied, so no colour byte may exceed the alpha: 90
    // stays below 128.
    for (const auto& [colorSpace, pixel] :
         {std::pair{GXColorSpace::displayP3(), std::array<uint8_t, 4>{40, 90, 160, 255}},
          std::pair{GXColorSpace::sRGB(), std::array<uint8_t, 4>{20, 60, 90, 128}}}) {
        constexpr std::size_t width = 64, height = 48;
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < width * height; ++i) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
        const GXImage whole =
            GXImage::makeWithBitmap(width, height, 8, width * 4, colorSpace, GXBitmapInfo{}, std::move(bytes));
        const GXImage one = *whole.cropped(GXRect(0, 0, 1, 1));
        for (const Placement& placement : placements) {
            SCOPED_TRACE(placement.name);
            // Builds a new tree for each picture and paints it straight through a QPainter, with
            // no view involved. The two results can then differ only through the picture passed
            // in.
            const auto painted = [&](const GXImage& contents) {
                auto parent = DKLayer::make();
                parent->setFrame(GXRect(4, 5, 30, 25));
                parent->setMasksToBounds(placement.clippedByParent);
                auto layer = DKLayer::make();
                layer->setFrame(placement.frame);
                layer->setMagnificationFilter(placement.filter);
                layer->setContents(DKLayer::preparedContents(contents));
                parent->addSublayer(layer);
                QImage image(QSize(120, 100) * placement.ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(placement.ratio);
                // A new QImage starts with undefined memory, so without this the exact comparison
                // would also read pixels that were never painted.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.scale(placement.zoom, placement.zoom);
                parent->paint(painter);
                return image;
            };
            const QImage expected = painted(whole);
            EXPECT_EQ(painted(one), expected);
            // Two blank images would be equal too. This point lies within the layer in each
            // placement, so a pixel of zero means that nothing was drawn.
            EXPECT_NE(expected.pixel(QPoint(25, 25) * placement.ratio), 0u); // the layer shows there
        }
    }
}

TEST(LayerContents, DisplayP3PicturesInTheScreensLayoutMatchTheGeneralColourTransform) {
    // Premultiplied pixels over the range, in and out of the sRGB gamut, at several alphas.
    std::vector<uint8_t> bytes;
    std::size_t count = 0;
    // Six alphas, six reds, four greens and four blues make 576 pixels in a single row.
    for (int a : {0, 1, 37, 128, 254, 255}) {
        for (int r = 0; r <= 255; r += 51) {
            for (int g = 0; g <= 255; g += 85) {
                for (int b : {0, 3, 140, 255}) {
                    // Adding 127 before the division rounds to the nearest value: 140 at alpha 128
                    // gives 18047 / 255, which is 70. A full 255 gives exactly the alpha, so no
                    // colour byte goes above it.
                    const auto premultiplied = [a](int v) { return uint8_t((v * a + 127) / 255); };
                    bytes.insert(bytes.end(), {premultiplied(b), premultiplied(g), premultiplied(r), uint8_t(a)});
                    ++count;
                }
            }
        }
    }
    const GXImage picture =
        GXImage::makeWithBitmap(count, 1, 8, count * 4, GXColorSpace::displayP3(), GXBitmapInfo{}, bytes);
    const GXImage fast = DKLayer::preparedContents(picture);
    const GXImage general = picture.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB());
    // Bytes can only be compared when both pictures share colour space and layout, so a mismatch
    // ends the test here.
    ASSERT_EQ(fast.colorSpace(), GXColorSpace::sRGB());
    ASSERT_EQ(fast.bitmapInfo(), GXBitmapInfo{});
    const auto ours = fast.data(), theirs = general.data();
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    // Keeps the largest difference over all the channels, alpha included. The two routes may round
    // differently, by at most 2 steps out of 255.
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LE(worst, 2);
}

TEST(LayerContents, AReplacingPictureIsConvertedWhereItDiffersAndEqualsAFullConversion) {
    // Pictures of the same size differ only in the red byte of two pixels, (4, 3) and (5, 4). Blue
    // and green come from the pixel's index and wrap at 256, and alpha is full, so any byte value
    // is valid premultiplied data.
    const auto picture = [](uint8_t red, std::size_t side) {
        std::vector<uint8_t> bytes(side * side * 4);
        for (std::size_t i = 0; i < side * side; ++i) {
            bytes[i * 4 + 0] = uint8_t(i * 7), bytes[i * 4 + 1] = uint8_t(i * 3), bytes[i * 4 + 2] = 200;
            bytes[i * 4 + 3] = 255;
        }
        // A block that moved: two pixels in the middle rows take another colour.
        bytes[(3 * side + 4) * 4 + 2] = red;
        bytes[(4 * side + 5) * 4 + 2] = red;
        return GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::displayP3(), GXBitmapInfo{}, bytes);
    };
    const GXImage before = picture(10, 9), after = picture(250, 9);
    const GXImage beforePrepared = DKLayer::preparedContents(before);
    // Takes the new picture, the previous one and the previous one's prepared form. The last two
    // must belong together, since unchanged pixels can be taken from the prepared form.
    const GXImage updated = DKLayer::preparedContents(after, before, beforePrepared);
    const GXImage whole = DKLayer::preparedContents(after);
    EXPECT_TRUE(std::equal(updated.data().begin(), updated.data().end(), whole.data().begin(), whole.data().end()));
    // The update needs storage of its own: writing into the earlier prepared picture would change
    // an image that others may still hold.
    EXPECT_NE(updated.data().data(), beforePrepared.data().data());

    // A previous picture of another size is no start: the new one is converted whole.
    const GXImage other = picture(10, 7);
    const GXImage fromOther = DKLayer::preparedContents(after, other, DKLayer::preparedContents(other));
    EXPECT_TRUE(std::equal(fromOther.data().begin(), fromOther.data().end(), whole.data().begin(), whole.data().end()));
}

TEST(LayerContents, APicturesPixelsBecomeWhatEachBecomesAlone) {
    // Runs of one colour, opaque and not, between pixels that differ in alpha only.
    const std::vector<std::array<uint8_t, 4>> pixels = {{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255},
                                                        {10, 20, 30, 128}, {10, 20, 30, 128}, {0, 0, 0, 0},
                                                        {0, 0, 0, 0},      {9, 200, 4, 255},  {9, 200, 4, 254},
                                                        {1, 1, 1, 1},      {1, 1, 1, 1},      {255, 0, 0, 255},
                                                        {0, 0, 255, 255},  {0, 0, 255, 255},  {3, 2, 1, 3}};
    std::vector<uint8_t> bytes;
    for (const auto& pixel : pixels) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    const GXImage picture =
        GXImage::makeWithBitmap(pixels.size(), 1, 8, bytes.size(), GXColorSpace::displayP3(), GXBitmapInfo{}, bytes);
    const GXImage prepared = DKLayer::preparedContents(picture);
    const auto whole = prepared.data();
    // Converts each pixel again as a 1 by 1 picture and compares it with its four bytes in the
    // row. Reusing a neighbour's result is right only if all four bytes match: {9, 200, 4, 255}
    // and {9, 200, 4, 254} share their colour bytes but must be converted separately.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const GXImage alone = GXImage::makeWithBitmap(1, 1, 8, 4, GXColorSpace::displayP3(), GXBitmapInfo{},
                                                      std::vector<uint8_t>(pixels[i].begin(), pixels[i].end()));
        const GXImage preparedAlone = DKLayer::preparedContents(alone);
        const auto expected = preparedAlone.data();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin() + i * 4)) << "pixel " << i;
    }
}

// Where a replacing picture differs from the last one, and how its rows are laid out.
struct ReplacingPictureCase {
    const char* name;
    std::size_t width, height;
    std::size_t rowPadding;                                   // bytes past each row of both Display P3 pictures
    std::vector<std::pair<std::size_t, std::size_t>> changed; // x, y; empty with `everyPixel`
    bool everyPixel = false;
};

class ReplacingPictures : public testing::TestWithParam<ReplacingPictureCase> {};

TEST_P(ReplacingPictures, EqualAFullConversionWhereverThePicturesDiffer) {
    const ReplacingPictureCase& c = GetParam();
    // The stride includes the padding: 19 pixels with 12 extra bytes make rows of 88 bytes. Pixels
    // must be found by stride, not by width times 4.
    const std::size_t rowBytes = c.width * 4 + c.rowPadding;
    // Premultiplied pixels of many colours and alphas, transparent ones among them.
    const auto picture = [&](bool edited) {
        // Padding keeps the value 0xEE, so taking it for pixels would bring a foreign colour into
        // the result.
        std::vector<uint8_t> bytes(rowBytes * c.height, 0xEE);
        for (std::size_t y = 0; y < c.height; ++y) {
            for (std::size_t x = 0; x < c.width; ++x) {
                const std::size_t i = y * c.width + x;
                const bool moved = c.everyPixel ||
                                   std::find(c.changed.begin(), c.changed.end(), std::pair{x, y}) != c.changed.end();
                // Every fifth pixel is fully transparent, and the others have an alpha from 159 to
                // 255. The colour bytes below are capped at this value to stay valid premultiplied
                // data.
                const uint8_t alpha = uint8_t(i % 5 == 0 ? 0 : 255 - i % 97);
                uint8_t* px = bytes.data() + y * rowBytes + x * 4;
                const uint8_t red = uint8_t(edited && moved ? 255 - i % 200 : i * 7);
                px[0] = uint8_t(std::min<int>(alpha, int(i * 3 % 256)));
                px[1] = uint8_t(std::min<int>(alpha, int(i * 11 % 256)));
                px[2] = std::min(alpha, red);
                // A changed pixel that was transparent has its colours capped at 0, so a new red
                // would not show. Its alpha goes to 200 instead, which turns it into visible black
                // and makes the two pictures really differ there.
                px[3] = edited && moved && alpha == 0 ? 200 : alpha;
            }
        }
        return GXImage::makeWithBitmap(c.width, c.height, 8, rowBytes, GXColorSpace::displayP3(), GXBitmapInfo{},
                                       bytes);
    };
    const GXImage before = picture(false), after = picture(true);
    const GXImage updated = DKLayer::preparedContents(after, before, DKLayer::preparedContents(before));
    const GXImage whole = DKLayer::preparedContents(after);
    ASSERT_EQ(updated.width(), c.width);
    // Equal strides are required first, because the comparison below runs over the whole buffers.
    ASSERT_EQ(updated.bytesPerRow(), whole.bytesPerRow());
    EXPECT_TRUE(std::equal(updated.data().begin(), updated.data().end(), whole.data().begin(), whole.data().end()));
}

// The cases place changes where a partial conversion could miss them: nowhere, in the first and
// last columns (x = 36 of 37), on both sides of multiples of 16 (15 and 16, 31 and 32), far apart,
// and in rows with padding. The names become part of the test names, so they must be unique and
// contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Changes, ReplacingPictures,
    testing::Values(ReplacingPictureCase{"Unchanged", 20, 6, 0, {}},
                    ReplacingPictureCase{"RowEnds", 37, 5, 0, {{0, 1}, {36, 1}, {36, 4}}},
                    ReplacingPictureCase{"AroundARunsEdge", 40, 4, 0, {{15, 2}, {16, 2}, {31, 3}, {32, 0}}},
                    ReplacingPictureCase{"FarApart", 64, 64, 0, {{3, 2}, {60, 61}}},
                    ReplacingPictureCase{"TransparentPixelsMadeVisible", 21, 3, 0, {{0, 0}, {10, 0}, {20, 2}}},
                    ReplacingPictureCase{"PaddedRows", 19, 7, 12, {{18, 0}, {2, 6}}},
                    ReplacingPictureCase{"EveryPixel", 33, 9, 8, {}, true}),
    [](const testing::TestParamInfo<ReplacingPictureCase>& info) { return std::string(info.param.name); });
} // namespace
