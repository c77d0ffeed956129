// A layer-list row redraws on every change of the drag-indicator counter,
// through the invisible pixel the counter toggles behind it.

#include "QtTestApplication.h"

#include <FacetryKitViews/DragIndicatorPixel.h>

#include <QPaintEvent>

#include <gtest/gtest.h>

namespace facetry {
namespace {

class Row : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(DragIndicatorPixel, EachChangeOfTheCounterRedrawsTheRowAndEvenCountsShowThePixel) {
    dk::NotificationCenter center;
    DragIndicatorDrawBugWorkaround workaround(center);
    Row row;
    row.resize(200, 24);
    auto* modifier = new WithDragIndicatorDrawBugWorkaroundPixelModifier(row, workaround);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The paints the row has had once pending updates are done.
    const auto paints = [&row] {
        processEventsUntil([] { return false; }, 3);
        return row.paints;
    };

    // The counter starts odd: nothing behind the row.
    EXPECT_FALSE(modifier->pixel()->isVisible());
    int painted = paints();

    struct Step {
        int nonce;
        bool pixel;
        bool repaints;
    };
    const Step steps[] = {{2, true, true}, {2, true, false}, {3, false, true}, {4, true, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.nonce);
        workaround.setNonce(step.nonce);
        EXPECT_EQ(modifier->pixel()->isVisible(), step.pixel);
        const int now = paints();
        EXPECT_EQ(now > painted, step.repaints);
        painted = now;
    }
    // One point, centred, behind the row's content, and never in the pointer's way.
    EXPECT_EQ(modifier->pixel()->geometry(), QRect(row.rect().center(), QSize(1, 1)));
    EXPECT_TRUE(modifier->pixel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    row.resize(100, 30);
    EXPECT_EQ(modifier->pixel()->pos(), row.rect().center());
    // Drawn so faintly that the row looks the same with it.
    const QImage grabbed = row.grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(row.rect().center()), grabbed.pixelColor(2, 2));
}

} // namespace
} // namespace facetry
