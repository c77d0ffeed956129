// The binding of presentation layers to DKLayer trees: frames reach the DKLayer and the
// view's picture, geometry and visibility reach the layer, and an animation on the
// public timer, under a manual clock, repaints the view at each refresh.

#include <VantrelLayerView/QXLayerBinding.h>

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>

#include <DKInterface/DKLayerView.h>

#include <DKFoundation/Clock.h>
#include <DKFoundation/RunLoop.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "VantrelLayerViewTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void fillRect(QXDisplayListRef list, GXRect rect, float r, float g, float b) {
    QXShapeRef shape = QXShapeCreateRect(rect, 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(r, g, b, 1), 1);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

bool near(QRgb pixel, int r, int g, int b) {
    return std::abs(qRed(pixel) - r) <= 6 && std::abs(qGreen(pixel) - g) <= 6 && std::abs(qBlue(pixel) - b) <= 6;
}

class QXLayerBindingTest : public ::testing::Test {
protected:
    QXLayerBindingTest() : app(application()) {}
    void SetUp() override {
        view.resize(100, 60);
        // The root spans the view once it is laid out; the view is never shown here.
        view.rootLayer()->setFrame(GXRect(0, 0, 100, 60));
        view.rootLayer()->setBackgroundColor(GXColor::sRGB(1, 1, 1));
        hosted->setFrame(GXRect(10, 10, 40, 20));
        view.rootLayer()->addSublayer(hosted);
    }

    QApplication& app;
    DKLayerView view;
    std::shared_ptr<DKLayer> hosted = DKLayer::make();
    std::shared_ptr<QXLayer> layer = QXLayer::make();
};

TEST_F(QXLayerBindingTest, FramesReachTheDKLayerAndTheViewsPicture) {
    layer->setDraw([](QXLayer&, QXDisplayListRef list) {
        fillRect(list, GXRect(0, 0, 20, 20), 1, 0, 0);
        fillRect(list, GXRect(20, 0, 20, 20), 0, 0, 1);
    });
    QXLayerBinding binding(layer, hosted, &view);
    EXPECT_EQ(layer->bounds().size.width, 40);
    // Outside a shown window there is no screen.
    EXPECT_EQ(binding.screen(), nullptr);
    EXPECT_EQ(layer->displayID(), 0u);

    binding.displayNow();
    ASSERT_TRUE(hosted->contents().has_value());
    EXPECT_EQ(hosted->contents()->width(), 40u);
    EXPECT_EQ(binding.shownFrames(), 1);
    const QImage picture = view.renderedImage(1);
    EXPECT_TRUE(near(picture.pixel(15, 20), 255, 0, 0));
    EXPECT_TRUE(near(picture.pixel(45, 20), 0, 0, 255));
    EXPECT_TRUE(near(picture.pixel(5, 5), 255, 255, 255));
    EXPECT_TRUE(near(picture.pixel(55, 20), 255, 255, 255));
}

TEST_F(QXLayerBindingTest, SmallLayersSharingASurfaceReachTheViewUprightFrameAfterFrame) {
    // Portrait, so stored turned a quarter in the shared surface and turned back for the view.
    hosted->setFrame(GXRect(10, 10, 20, 40));
    float green = 0;
    layer->setDraw([&](QXLayer&, QXDisplayListRef list) {
        fillRect(list, GXRect(0, 0, 20, 10), 1, green, 0);
        fillRect(list, GXRect(0, 10, 5, 30), 0, 0, 1);
    });
    QXLayerBinding binding(layer, hosted, &view);
    for (int frame = 0; frame < 6; ++frame) {
        green = frame % 2 ? 1.0f : 0.0f;
        binding.displayNow();
        ASSERT_EQ(binding.shownFrames(), frame + 1);
        ASSERT_TRUE(hosted->contents().has_value());
        EXPECT_EQ(hosted->contents()->width(), 20u);
        EXPECT_EQ(hosted->contents()->height(), 40u);
        const QImage picture = view.renderedImage(1);
        EXPECT_TRUE(near(picture.pixel(25, 15), 255, frame % 2 ? 255 : 0, 0)) << frame;
        EXPECT_TRUE(near(picture.pixel(12, 45), 0, 0, 255)) << frame;
        EXPECT_TRUE(near(picture.pixel(25, 45), 0, 0, 0)) << frame;
    }
}

TEST_F(QXLayerBindingTest, GeometryAndVisibilityReachTheLayer) {
    int draws = 0;
    layer->setDraw([&](QXLayer&, QXDisplayListRef) { ++draws; });
    hosted->setContentsScale(2);
    QXLayerBinding binding(layer, hosted, &view);
    EXPECT_EQ(layer->contentsScale(), 2);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(draws, 1); // the size given asked for a display
    ASSERT_TRUE(hosted->contents().has_value());
    EXPECT_EQ(hosted->contents()->width(), 80u);

    hosted->setFrame(GXRect(10, 10, 30, 20));
    binding.update();
    dk::RunLoop::main().runPending();
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(hosted->contents()->width(), 60u);

    // Hidden: nothing is drawn until it is shown again.
    hosted->setHidden(true);
    binding.update();
    layer->display();
    EXPECT_EQ(draws, 2);
    hosted->setHidden(false);
    binding.update();
    dk::RunLoop::main().runPending();
    EXPECT_EQ(draws, 3);
}

TEST_F(QXLayerBindingTest, ScreenChangesReachTheLayerWhileItFollowsTheHeadroom) {
    view.winId(); // a window, and so a screen
    QXLayerBinding binding(layer, hosted, &view);
    auto* screen = static_cast<QXQtScreen*>(binding.screen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(layer->displayHeadroom(), 1.0f);
    screen->setMaximumHeadroom(2.5f);
    EXPECT_EQ(layer->displayHeadroom(), 2.5f);
    dk::RunLoop::main().runPending();

    // The layer starts following: the next change is passed on, and the layer, which shows
    // no extended range, answers that it no longer needs to be told.
    binding.observeDisplayHeadroom(true);
    EXPECT_TRUE(binding.isObservingDisplayHeadroom());
    screen->setMaximumHeadroom(1.5f);
    EXPECT_TRUE(binding.isObservingDisplayHeadroom()) << "told on the main run loop";
    dk::RunLoop::main().runPending();
    EXPECT_FALSE(binding.isObservingDisplayHeadroom());

    // Stopping from another thread takes effect on the main run loop.
    binding.observeDisplayHeadroom(true);
    std::thread([&] { binding.observeDisplayHeadroom(false); }).join();
    EXPECT_TRUE(binding.isObservingDisplayHeadroom());
    dk::RunLoop::main().runPending();
    EXPECT_FALSE(binding.isObservingDisplayHeadroom());
    screen->setMaximumHeadroom(1.0f);
    dk::RunLoop::main().runPending();
}

// Under a manual clock the animation timer refreshes on the test's run loop.
class Sweep final : public QXAnimationHandler {
public:
    Sweep(QXLayerBinding& binding, double start) : binding_(binding), start_(start) {}
    void runAnimationAtTime(double time) override {
        x = std::min(20.0, (time - start_) * 60.0); // one point per refresh
        binding_.setNeedsDisplay();
        if (x < 20) schedule(nullptr, time + 1.0 / 60.0, 60);
    }
    double x = 0;

private:
    QXLayerBinding& binding_;
    double start_;
};

TEST_F(QXLayerBindingTest, AnimationRepaintsAtEachRefreshOfTheManualClock) {
    auto clock = std::make_shared<dk::ManualClock>(dk::Clock::TimePoint{} + std::chrono::seconds(50));
    dk::RunLoop& loop = dk::RunLoop::main();
    loop.setClock(clock);
    QXAnimationHandler::setMediaClock(clock);
    QXAnimationHandler::attachAnimationThreadsTo(&loop);
    {
        QXLayerBinding binding(layer, hosted, &view);
        Sweep sweep(binding, QXAnimationHandler::mediaTime());
        layer->setDraw([&](QXLayer&, QXDisplayListRef list) { fillRect(list, GXRect(sweep.x, 0, 20, 20), 0, 1, 0); });
        loop.runPending();
        sweep.schedule(nullptr, QXAnimationHandler::mediaTime(), 60);
        // Without a screen the fallback timer drives it, once per sixtieth of a second.
        const int before = binding.shownFrames();
        for (int i = 0; i < 5; ++i) {
            clock->advance(dk::Clock::Seconds(1.0 / 60.0));
            loop.runPending();
        }
        EXPECT_EQ(binding.shownFrames(), before + 5);
        EXPECT_NEAR(sweep.x, 5, 1e-6);
        const QImage picture = view.renderedImage(1);
        // The square's left edge is 5 points into the layer: 15 in the view.
        EXPECT_TRUE(near(picture.pixel(13, 20), 0, 0, 0));
        EXPECT_TRUE(near(picture.pixel(16, 20), 0, 255, 0));
        sweep.cancel();
    }
    QXAnimationHandler::attachAnimationThreadsTo(nullptr);
    QXAnimationHandler::setMediaClock(nullptr);
    loop.setClock(dk::Clock::system());
}

} // namespace
