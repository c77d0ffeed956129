#pragma once

// What the presentation tests share: recordings of coloured rectangles through the public
// interface, pixel probes of images (first row at the top), a manual media clock that
// also drives the calling thread's run loop, a layer context the test answers for, and a host
// that counts what a layer asks of it.

#include "color/ColorSpace.h"
#include "displaylist/List.h"
#include "presentation/AnimationTimer.h"
#include "presentation/Layer.h"
#include "presentation/MediaClock.h"

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>

#include <DKFoundation/Clock.h>
#include <DKFoundation/RunLoop.h>

#include <GXGraphics/GXImage.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace qxtest {

// Whether done() became true within ten seconds: work another thread finishes (on the real
// clock) is waited for this long, so a loaded machine cannot fail a test.
inline bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Draws a rectangle of an sRGB colour into the state.
inline void draw_rect(QXDrawingStateRef state, GXRect rect, float r, float g, float b, float a = 1) {
    QXShapeRef shape = QXShapeCreateRect(rect, 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(r, g, b, a), 1);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

// Draws a rectangle of a colour in a public colour space (1 sRGB, 3 Display P3) that stands
// for the headroom (0: none).
inline void draw_color_rect(QXDrawingStateRef state, GXRect rect, QXColor color, QXColorSpace space,
                            float headroom = 0) {
    QXShapeRef shape = QXShapeCreateRect(rect, 0);
    QXFillRef fill = QXFillCreateColor(color, space);
    if (headroom != 0) QXFillSetHeadroom(fill, headroom);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

// What an extended frame must keep, side by side over 8 x 4 pixels: a colour 1.8 times as
// bright as white (linear; its red given with the sRGB curve), standing for headroom 2, and
// Display P3's red, beyond sRGB.
inline constexpr float bright_linear_red = 1.8f;
inline void draw_bright_and_wide(QXDrawingStateRef state) {
    draw_color_rect(state, GXRect(0, 0, 4, 4), QXColorMake(QX::srgb_encode(bright_linear_red), 0.5f, 0.25f, 1), 1, 2);
    draw_color_rect(state, GXRect(4, 0, 4, 4), QXColorMake(1, 0, 0, 1), 3);
}

inline QXDrawingStateRef state_of(QX::DisplayList::List& list) { return QX::DisplayList::handle(list.state()); }

// Premultiplied red, green, blue, alpha at (x, y), y down from the top row.
inline std::array<int, 4> image_pixel(const GXImage& image, size_t x, size_t y) {
    const uint8_t* p = image.data().data() + y * image.bytesPerRow() + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

inline bool near(const std::array<int, 4>& a, const std::array<int, 4>& b, int tolerance = 6) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// A layer context whose commit number and displayed answer the test sets.
class TestLayerContext final : public QX::Presentation::LayerContext {
public:
    uint32_t current_commit_id() const override { return commit; }
    bool wait_for_commit(uint32_t, double) override { return displayed; }
    uint32_t commit = 7;
    bool displayed = false;
};

// Puts a manual clock under the media clock and the thread's run loop; the animation
// timer's threads attach to that run loop. Undone on destruction.
class ManualPresentationClock {
public:
    ManualPresentationClock()
        : clock(std::make_shared<dk::ManualClock>(dk::Clock::TimePoint{} + std::chrono::seconds(1000))),
          loop(dk::RunLoop::current()) {
        QX::Presentation::set_media_clock(clock);
        loop.setClock(clock);
        QX::Presentation::AnimationTimer::Environment environment;
        environment.start_thread = [this](const std::shared_ptr<QX::Presentation::AnimationThread>& thread) {
            thread->attach(loop);
        };
        environment.fallback_loop = &loop;
        QX::Presentation::AnimationTimer::shared().set_environment(environment);
    }
    ~ManualPresentationClock() {
        // Links attached to this loop wind down here, not on whichever test runs it next.
        auto& timer = QX::Presentation::AnimationTimer::shared();
        for (int i = 0; i < 64 && timer.link_count() > 0; ++i) step(1.0 / 48);
        QX::Presentation::AnimationTimer::shared().set_environment({});
        loop.setClock(dk::Clock::system());
        QX::Presentation::set_media_clock(nullptr);
    }
    // Moves the clock one step and runs what fell due.
    void step(double seconds) {
        clock->advance(dk::Clock::Seconds(seconds));
        loop.runPending(dk::RunLoop::defaultMode);
    }

    std::shared_ptr<dk::ManualClock> clock;
    dk::RunLoop& loop;
};

class CountingHost final : public QX::Presentation::LayerHost {
public:
    QX::Presentation::Screen* screen() override { return screen_; }
    void frame_inserted() override { ++inserted; }
    void set_needs_display() override { ++display_requests; }
    void observe_display_headroom(bool start) override { observing = start; }

    QX::Presentation::Screen* screen_ = nullptr;
    std::atomic<int> inserted{0};
    std::atomic<int> display_requests{0};
    bool observing = false;
};

} // namespace qxtest
