// A window that shows an engine presentation layer: two recordings interpolated back and
// forth on the animation timer, each frame rendered by the layer and shown through its
// DKLayer. With --screenshot <file> the program saves the window's picture after
// --seconds (default 1.5) and quits; --screen-grab <file> saves, at the same moment, what the
// display server shows of the whole screen.

#include <VantrelLayerView/QXLayerBinding.h>

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXLayer.h>

#include <DKInterface/DKLayerView.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

void drawShape(QXDrawingStateRef state, QXShapeRef shape, float r, float g, float b, float a = 1) {
    QXFillRef fill = QXFillCreateColor(QXColorMake(r, g, b, a), 1);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

// The card under the animation, the same in every frame.
void drawCard(QXDrawingStateRef state) {
    drawShape(state, QXShapeCreateRect(GXRect(16, 16, 408, 248), 28), 0.13f, 0.15f, 0.22f);
}

// One end of the animation: a badge, a dot and a bar, at their places for that end.
QXDisplayListContentsRef recordEnd(bool second) {
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    if (!second) {
        drawShape(state, QXShapeCreateRect(GXRect(40, 48, 120, 120), 24), 0.20f, 0.52f, 0.95f);
        drawShape(state, QXShapeCreateEllipse(GXRect(300, 150, 80, 80)), 0.98f, 0.62f, 0.16f);
        drawShape(state, QXShapeCreateRect(GXRect(40, 208, 120, 24), 12), 0.35f, 0.85f, 0.55f);
    } else {
        drawShape(state, QXShapeCreateRect(GXRect(260, 40, 140, 140), 70), 0.90f, 0.28f, 0.48f);
        drawShape(state, QXShapeCreateEllipse(GXRect(56, 120, 120, 120)), 0.98f, 0.84f, 0.20f);
        drawShape(state, QXShapeCreateRect(GXRect(40, 208, 360, 24), 12), 0.35f, 0.85f, 0.55f);
    }
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// Moves the progress back and forth, one way in `period` seconds, and asks the binding to
// display at each refresh.
class PingPong final : public QXAnimationHandler {
public:
    PingPong(QXLayerBinding& binding, double period) : binding_(binding), period_(period) {}
    void start() {
        start_ = mediaTime();
        schedule(binding_.screen(), start_, 400);
    }
    void runAnimationAtTime(double time) override {
        const double phase = std::fmod((time - start_) / period_, 2.0);
        const double linear = phase <= 1 ? phase : 2 - phase;
        progress = float(0.5 - 0.5 * std::cos(linear * M_PI));
        binding_.setNeedsDisplay();
        schedule(binding_.screen(), time + 1.0 / 60.0, 400);
    }
    std::atomic<float> progress{0};

private:
    QXLayerBinding& binding_;
    double period_;
    double start_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DKRunLoopBridge bridge;
    std::string screenshot, screenGrab;
    double seconds = 1.5;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screenshot") screenshot = argv[++i];
        else if (arg == "--seconds") seconds = std::atof(argv[++i]);
        else if (arg == "--screen-grab") screenGrab = argv[++i];
    }

    DKLayerView view;
    view.setWindowTitle("Vantrel presentation layer");
    view.resize(480, 320);
    view.rootLayer()->setBackgroundColor(GXColor::sRGB(0.93, 0.93, 0.95));
    auto hosted = DKLayer::make();
    hosted->setFrame(GXRect(20, 20, 440, 280));
    hosted->setContentsScale(view.devicePixelRatioF());
    view.rootLayer()->addSublayer(hosted);

    QXDisplayListContentsRef from = recordEnd(false), to = recordEnd(true);
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);

    auto layer = QXLayer::make();
    layer->setOpaque(false);
    QXLayerBinding binding(layer, hosted, &view);
    PingPong animation(binding, 1.2);
    layer->setDraw([&](QXLayer&, QXDisplayListRef list) {
        drawCard(QXDisplayListGetState(list));
        QXDisplayListInterpolatorDrawInState(interpolator, QXDisplayListGetState(list), animation.progress);
    });

    view.show();
    binding.update();
    binding.displayNow();
    animation.start();

    if (!screenshot.empty()) {
        QTimer::singleShot(int(seconds * 1000), [&] {
            const QImage picture = view.grab().toImage();
            bool saved = picture.save(QString::fromStdString(screenshot));
            if (!screenGrab.empty()) {
                QScreen* screen = view.screen();
                saved = screen && screen->grabWindow(0).save(QString::fromStdString(screenGrab)) && saved;
            }
            std::printf("frames shown: %d, progress %.3f, %s %s\n", binding.shownFrames(),
                        double(animation.progress.load()), saved ? "saved" : "could not save", screenshot.c_str());
            app.exit(saved ? 0 : 1);
        });
    }
    const int status = app.exec();
    animation.cancel();
    layer->setDraw({});
    QXDisplayListInterpolatorRelease(interpolator);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
    return status;
}
