// The interpolator handle: a plan between two finished recordings, what it tells about
// itself, and the in-between recordings it draws.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>

#include "DisplayListInterpolator.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using qxtest::describe;

namespace {

QXDisplayListContentsRef record(std::initializer_list<GXRect> rects) { return qxtest::record_rects(rects); }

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
