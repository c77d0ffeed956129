// The interpolator handle: a plan between two finished recordings, what it tells about
// itself, and the in-between recordings it draws.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXDisplayListInterpolator.h>

#include <GXGraphics/GXContext.h>

#include "DisplayListInterpolator.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using qxtest::describe;

namespace {

QXDisplayListContentsRef record(std::initializer_list<GXRect> rects) { return qxtest::record_rects(rects); }

// Squares drawn with the normal blend mode, which cross-fade as one group.
QXDisplayListContentsRef record_normal(std::initializer_list<GXRect> rects) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXFillRef fill = QXFillCreateColor(QXColorMake(0.2f, 0.4f, 0.8f, 1), 1);
    for (const GXRect& r : rects) {
        QXShapeRef shape = QXShapeCreateRect(r, 0);
        QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
        QXShapeRelease(shape);
    }
    QXFillRelease(fill);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// Opaque pixels left of and right of x = 150 once the in-between is drawn on a bitmap.
std::pair<size_t, size_t> opaque_pixels(QXInterpolatedDisplayListContentsRef contents) {
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(300, 40, GXColorSpace::sRGB());
    std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
    QXInterpolatedDisplayListContentsRenderInContext(contents, *context, nullptr);
    std::pair<size_t, size_t> counts{0, 0};
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x)
            if (bitmap->data()[y * bitmap->bytesPerRow() + 4 * x + 3] == 255)
                ++(x < 150 ? counts.first : counts.second);
    return counts;
}

} // namespace

TEST(DisplayListInterpolator, MovingRectangle) {
    QXDisplayListContentsRef from = record({{0, 0, 10, 10}}), to = record({{20, 0, 10, 10}});
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
    EXPECT_FALSE(QXDisplayListInterpolatorIsIdentity(interpolator));
    EXPECT_FALSE(QXDisplayListInterpolatorOnlyFades(interpolator));
    EXPECT_DOUBLE_EQ(QXDisplayListInterpolatorGetActiveDuration(interpolator), 1.0);
    const GXRect half = QXDisplayListInterpolatorGetBoundingRect(interpolator, 0.5f);
    EXPECT_DOUBLE_EQ(half.origin.x, 10);
    EXPECT_DOUBLE_EQ(half.size.width, 10);
    // The union of both ends is 30 wide, covered once per unit of time.
    EXPECT_DOUBLE_EQ(QXDisplayListInterpolatorGetMaxAbsoluteVelocity(interpolator, 0.5f), 30);

    QXDisplayListInterpolatorRef copy = QXDisplayListInterpolatorCopy(interpolator);
    QXDisplayListInterpolatorRelease(interpolator);
    for (float t : {0.0f, 1.0f}) {
        QXDisplayListContentsRef at = QXDisplayListInterpolatorCopyContents(copy, t);
        EXPECT_EQ(describe(at),
                  describe(t == 0 ? QXDisplayListInterpolatorGetFrom(copy) : QXDisplayListInterpolatorGetTo(copy)));
        QXDisplayListContentsRelease(at);
    }

    // Drawn into a display list under its transform.
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXDrawingStateTranslateCTM(state, 0, 100);
    QXDisplayListInterpolatorDrawInState(copy, state, 0.5f);
    QXDisplayListContentsRef drawn = QXDisplayListMoveContents(list);
    EXPECT_NE(describe(drawn).find("(CTM [1 0; 0 1; 0 100]) (rect \"10 0 10 10\")"), std::string::npos)
        << describe(drawn);
    QXDisplayListContentsRelease(drawn);
    QXDisplayListRelease(list);
    QXDisplayListInterpolatorRelease(copy);
}

TEST(DisplayListInterpolator, IdentityAndEmptyLists) {
    QXDisplayListContentsRef a = record({{0, 0, 10, 10}}), b = record({{0, 0, 10, 10}});
    QXDisplayListInterpolatorRef same = QXDisplayListInterpolatorCreate(a, b);
    EXPECT_TRUE(QXDisplayListInterpolatorIsIdentity(same));
    EXPECT_DOUBLE_EQ(QXDisplayListInterpolatorGetMaxAbsoluteVelocity(same, 0.5f), 0);
    QXDisplayListInterpolatorRelease(same);
    QXDisplayListContentsRelease(a);
    QXDisplayListContentsRelease(b);

    QXDisplayListInterpolatorRef empty = QXDisplayListInterpolatorCreate(nullptr, nullptr);
    EXPECT_FALSE(QXDisplayListInterpolatorIsIdentity(empty));
    EXPECT_TRUE(QXDisplayListInterpolatorOnlyFades(empty));
    QXDisplayListContentsRef nothing = QXDisplayListInterpolatorCopyContents(empty, 0.5f);
    EXPECT_EQ(describe(nothing).find("draw"), std::string::npos);
    QXDisplayListContentsRelease(nothing);
    QXDisplayListInterpolatorRelease(empty);
}

TEST(DisplayListInterpolator, InactiveTransitionOptionFallsBackToTheDefault) {
    QXDisplayListContentsRef a = record({{0, 0, 10, 10}, {20, 0, 10, 10}}), b = record({{0, 0, 10, 10}});
    QX::DisplayListInterpolatorOptions options;
    auto* inactive = new QX::Transition(); // method 0: not active
    options.transition = QX::refcounted_ptr<const QX::Transition>::adopt(inactive);
    QX::DisplayListInterpolator interpolator(reinterpret_cast<QX::DisplayList::Contents*>(a),
                                             reinterpret_cast<QX::DisplayList::Contents*>(b), std::move(options));
    // Binary matching of lists of different lengths pairs nothing.
    EXPECT_TRUE(interpolator.only_fades());
    QXDisplayListContentsRelease(a);
    QXDisplayListContentsRelease(b);
}

// Lists of different lengths pair nothing: the new list, as a group, carries the old one
// in a cross-fade. At either end the in-between shows that end whole, wherever it lies,
// also when the two lie apart.
TEST(DisplayListInterpolator, CrossFadeShowsBothEndsWhole) {
    QXDisplayListContentsRef from = record_normal({{10, 10, 20, 20}, {40, 10, 20, 20}});
    QXDisplayListContentsRef to =
        record_normal({{160, 10, 20, 20}, {190, 10, 20, 20}, {220, 10, 20, 20}, {250, 10, 20, 20}});
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    EXPECT_TRUE(QXDisplayListInterpolatorOnlyFades(interpolator));
    const struct {
        float t;
        std::pair<size_t, size_t> opaque;
    } ends[] = {{0.0f, {800, 0}}, {1.0f, {0, 1600}}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.t);
        QXInterpolatedDisplayListContentsRef at =
            QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, end.t);
        EXPECT_EQ(opaque_pixels(at), end.opaque);
        // The recorded in-between holds both ends, and its bounds say so.
        QXDisplayListContentsRef recorded = QXInterpolatedDisplayListContentsCopyContents(at, 1);
        const GXRect bounds = QXDisplayListContentsGetBounds(recorded);
        EXPECT_EQ(bounds.origin.x, 10);
        EXPECT_EQ(bounds.origin.x + bounds.size.width, 270);
        QXDisplayListContentsRelease(recorded);
        QXInterpolatedDisplayListContentsRelease(at);
    }
    QXDisplayListInterpolatorRelease(interpolator);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
}
