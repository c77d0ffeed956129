// The surface object: its picture's size and read-back layout, opacity, which changes drop
// the picture, and updates that draw only what changed (new items of a list that grew, or a
// dirty rectangle of a new list), probed by a marker pixel the update must leave alone.

#include "PixelProbes.h"
#include "QXSurfaceState.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXSurface.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A list the test keeps drawing into.
class SurfaceList {
public:
    // The wrapper owns the reference it creates and gives it up in the destructor.
    SurfaceList() : list_(QXDisplayListCreate(false)) {}
    ~SurfaceList() { QXDisplayListRelease(list_); }
    // Appends one rectangle to the same list, so calling it between two updates makes the list
    // grow. The shape and fill are created for this one draw and released right after it.
    void fill(GXRect rect, QXColor color) {
        QXShapeRef shape = QXShapeCreateRect(rect, 0);
        QXFillRef fill = QXFillCreateColor(color, 1);
        QXDrawingStateDrawShape(QXDisplayListGetState(list_), shape, fill, 1, 0);
        QXShapeRelease(shape);
        QXFillRelease(fill);
    }
    // Lends the reference without passing on ownership. The tests declare the list before the
    // surface, so it outlives the surface that shows it.
    QXDisplayListRef get() const { return list_; }

private:
    QXDisplayListRef list_;
};

constexpr QXColor surface_red{1, 0, 0, 1}, surface_green{0, 1, 0, 1}, surface_blue{0, 0, 1, 1};
using SurfacePixel = std::array<int, 4>;

// The processor's device: these cases probe and mark the surface's bitmap, which a surface
// keeps there alone (a GPU keeps its picture as a texture: QXSurfaceTextureTests.cpp).
QXDevice* device() { return QXNullDevice::sharedDevice(); }

// Needs a bitmap to read, so call it only after an update that succeeded and before a change that
// drops the picture.
SurfacePixel probe(const QXSurface& surface, size_t x, size_t y) {
    return qxtest::pixel(*surface.state().bitmap, x, y);
}

// Writes a pixel no drawing of the tests makes, so that a redraw of it shows.
void mark(const QXSurface& surface, size_t x, size_t y) {
    ::GXContext& bitmap = *surface.state().bitmap;
    // Rows are stored from the top while y counts from the bottom: in a picture 40 high, y = 35 is
    // row 4. The row stride may be wider than the pixels, so it comes from the bitmap.
    uint8_t* p = bitmap.data() + (bitmap.height() - 1 - y) * bitmap.bytesPerRow() + 4 * x;
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
}
// The bytes lie blue first and a probe returns red first, so 10, 20, 30 reads back as 30, 20, 10.
const SurfacePixel marked{30, 20, 10, 255};

} // namespace

TEST(QXSurface, APictureOfFractionalSizeIsTruncatedAndReadBackWithPaddedRows) {
    SurfaceList list;
    list.fill(GXRect{0, 0, 50, 50}, surface_red);
    QXSurface surface;
    surface.setSize({100.7, 50.2});
    surface.setDisplayList(list.get());
    QXGXImageRef copy = surface.copyGXImageUsingDevice(device());
    ASSERT_NE(copy, nullptr);
    const GXImage& image = QXGXImageGetImage(copy);
    EXPECT_EQ(image.width(), 100u);
    EXPECT_EQ(image.height(), 50u);
    // 100 pixels take 400 bytes, and the row is padded to 448, which is 7 times 64.
    EXPECT_EQ(image.bytesPerRow(), 448u);
    EXPECT_EQ(image.bitmapInfo(), GXBitmapInfo{});
    const auto bytes = image.data();
    EXPECT_EQ(bytes[2], 255); // the top-left pixel is red
    EXPECT_EQ(bytes[3], 255);
    // Pixel 75 of the top row lies right of the 50-wide rectangle; offset 3 is its alpha.
    EXPECT_EQ(bytes[4 * 75 + 3], 0) << "the right half is clear";
    // The image is reached through the copy, so the release comes after the last look at its
    // bytes.
    QXGXImageRelease(copy);
}

TEST(QXSurface, IsOpaqueWhenSaidSoOrClearedToAnOpaqueColour) {
    QXSurface surface;
    EXPECT_FALSE(QXSurfaceIsOpaque(&surface));
    surface.setClearColor({0.2f, 0.3f, 0.4f, 1});
    EXPECT_TRUE(QXSurfaceIsOpaque(&surface));
    // Without clearing, the clear colour no longer fills the picture, so its alpha of 1 proves
    // nothing.
    surface.setClearsBackground(false);
    EXPECT_FALSE(QXSurfaceIsOpaque(&surface));
    surface.setOpaque(true);
    EXPECT_TRUE(QXSurfaceIsOpaque(&surface));
    EXPECT_FALSE(QXSurfaceIsOpaque(nullptr));
}

TEST(QXSurface, OpacityKeepsThePictureAndEveryOtherPropertyDropsIt) {
    SurfaceList list;
    list.fill(GXRect{0, 0, 10, 10}, surface_red);
    QXSurface surface;
    surface.setSize({20, 20});
    surface.setDisplayList(list.get());
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    // Kept only to compare addresses: the same pointer after the next update means the bitmap was
    // not replaced.
    const ::GXContext* picture = surface.state().bitmap.get();
    surface.setOpaque(true);
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    EXPECT_EQ(surface.state().bitmap.get(), picture);
    surface.setSize({20, 20}); // unchanged: kept
    // Transparent black is the clear colour the surface already has, so setting it counts as no
    // change.
    surface.setClearColor({0, 0, 0, 0});
    EXPECT_NE(surface.state().bitmap, nullptr);

    // The changes pile up on one surface, so each must differ from what the earlier ones left, or
    // the setter would see nothing new and keep the picture.
    const std::function<void(QXSurface&)> changes[] = {
        [](QXSurface& s) {
            s.setSize({21, 20});
        },
        [](QXSurface& s) { s.setScale(2); },
        [](QXSurface& s) { s.setColorMode(2); },
        [](QXSurface& s) { s.setClearsBackground(false); },
        [](QXSurface& s) {
            s.setClearColor({0, 0, 0, 0.5f});
        },
        [](QXSurface& s) { s.invalidate(); },
    };
    for (const auto& change : changes) {
        // Makes a new picture before each change, so that a missing bitmap afterwards is the work
        // of that change alone.
        ASSERT_TRUE(surface.updateUsingDevice(device()));
        change(surface);
        EXPECT_EQ(surface.state().bitmap, nullptr);
    }
}

TEST(QXSurface, AListThatOnlyGrewDrawsJustItsNewItems) {
    SurfaceList list;
    list.fill(GXRect{0, 0, 20, 40}, surface_red);
    QXSurface surface;
    surface.setSize({40, 40});
    surface.setClearColor(surface_blue);
    surface.setDisplayList(list.get());
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    EXPECT_EQ(probe(surface, 5, 5), (SurfacePixel{255, 0, 0, 255}));
    EXPECT_EQ(probe(surface, 35, 5), (SurfacePixel{0, 0, 255, 255}));
    // Placed after the first update and outside the rectangle added next, which covers x 20 to 40
    // and y 0 to 20. A full redraw would paint it blue again.
    mark(surface, 35, 35);
    list.fill(GXRect{20, 0, 20, 20}, surface_green);
    // The list is not set again: the update itself has to notice that it grew.
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    EXPECT_EQ(probe(surface, 35, 5), (SurfacePixel{0, 255, 0, 255})) << "the new item";
    EXPECT_EQ(probe(surface, 35, 35), marked) << "nothing cleared, nothing else drawn";
}

TEST(QXSurface, ANewListWithADirtyRectangleRedrawsOnlyThatRectangle) {
    SurfaceList first, second;
    first.fill(GXRect{0, 0, 40, 40}, surface_red);
    second.fill(GXRect{0, 0, 40, 40}, surface_green);
    QXSurface surface;
    surface.setSize({40, 40});
    surface.setDisplayList(first.get());
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    mark(surface, 35, 35);
    // This mark lies inside both rectangles used below, so it survives the first update and must
    // vanish in the second.
    mark(surface, 5, 5);

    surface.setDisplayList(first.get(), GXRect{0, 0, 10, 10}); // the same list: nothing
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    EXPECT_EQ(probe(surface, 5, 5), marked);

    surface.setDisplayList(second.get(), GXRect{0.5, 0.5, 9, 9}); // whole pixels 0-9
    ASSERT_TRUE(surface.updateUsingDevice(device()));
    EXPECT_EQ(probe(surface, 5, 5), (SurfacePixel{0, 255, 0, 255}));
    // The rectangle ends at 9.5 and covers only part of pixel 9, yet that pixel is redrawn in
    // full, with no blend of old and new.
    EXPECT_EQ(probe(surface, 9, 9), (SurfacePixel{0, 255, 0, 255}));
    EXPECT_EQ(probe(surface, 10, 10), (SurfacePixel{255, 0, 0, 255})) << "outside the rectangle: the old picture";
    EXPECT_EQ(probe(surface, 35, 35), marked);
}

TEST(QXSurface, AbsurdSizesAndMissingDevicesGiveNoPicture) {
    SurfaceList list;
    list.fill(GXRect{0, 0, 5, 5}, surface_red);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A height of 0.9 truncates to 0. The last size has only 80000 pixels, so it is refused for
    // the length of its side and not for its area.
    const GXSize sizes[] = {{0, 10}, {10, 0.9}, {-4, 10}, {nan, 10}, {10, inf}, {1e12, 1e12}, {40000, 2}};
    for (const GXSize size : sizes) {
        QXSurface surface;
        surface.setSize(size);
        surface.setDisplayList(list.get());
        EXPECT_FALSE(surface.updateUsingDevice(device())) << size.width << " x " << size.height;
        EXPECT_EQ(surface.copyGXImageUsingDevice(device()), nullptr);
    }
    QXSurface surface;
    surface.setSize({10, 10});
    EXPECT_FALSE(surface.updateUsingDevice(nullptr));
    EXPECT_TRUE(surface.updateUsingDevice(device())) << "without a list: cleared";
    EXPECT_EQ(probe(surface, 5, 5), (SurfacePixel{0, 0, 0, 0}));
    // NaN and infinite edges must not make the next update fail; what it redraws is left open.
    surface.invalidateInRect(GXRect{nan, 0, inf, -inf});
    EXPECT_TRUE(surface.updateUsingDevice(device()));
}
