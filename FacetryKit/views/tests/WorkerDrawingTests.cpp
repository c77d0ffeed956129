// Pictures drawn on a worker for one owner: one drawing at a time, only the
// newest waiting, handed back on the main thread, dropped once the owner is gone.
#include "QtTestApplication.h"

#include <FacetryKitViews/WorkerDrawing.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

using namespace facetry;

namespace {

// A picture of one colour, drawn once `gate` opens (at once without one).
WorkerDrawing::Drawing coloured(QColor colour, std::shared_future<void> gate = {}) {
    return [colour, gate] {
        if (gate.valid()) gate.wait();
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(colour);
        return std::optional<QImage>(image);
    };
}

} // namespace

TEST(WorkerDrawing, OnlyTheNewestWaitingDrawingIsDrawnAndInTheOrderAskedFor) {
    std::vector<QColor> shown;
    bool onMainThread = true;
    std::unique_ptr<WorkerDrawing> drawing;
    drawing = std::make_unique<WorkerDrawing>([&](std::optional<QImage> image) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        shown.push_back(image ? image->pixelColor(0, 0) : QColor());
        // Asked for while the first picture is shown: it comes after the one that waited.
        if (shown.size() == 1) drawing->draw(coloured(Qt::yellow));
    });
    std::promise<void> gate;
    drawing->draw(coloured(Qt::red, gate.get_future().share()));
    drawing->draw(coloured(Qt::green));
    drawing->draw(coloured(Qt::blue));
    EXPECT_TRUE(drawing->isDrawing());
    gate.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drawing->isDrawing(); }, 20000));
    EXPECT_EQ(shown, (std::vector<QColor>{Qt::red, Qt::blue, Qt::yellow}));
    EXPECT_TRUE(onMainThread);
}

TEST(WorkerDrawing, APictureFinishedAfterItsOwnerWentIsDropped) {
    int shown = 0;
    auto drawing = std::make_unique<WorkerDrawing>([&](std::optional<QImage>) { ++shown; });
    std::promise<void> gate;
    drawing->draw(coloured(Qt::red, gate.get_future().share()));
    drawing->draw(coloured(Qt::green));
    drawing.reset();
    gate.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
}
