#include <DKInterface/DKRunLoopBridge.h>

#include <DKFoundation/DKError.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

// What the run loop's wake-up handler reaches from any thread. The bridge may be
// gone by the time another thread posts; the flag, under the mutex, tells.
struct DKRunLoopBridge::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    bool passQueued = false;
    DKRunLoopBridge* bridge = nullptr;

    void requestPass() {
        std::lock_guard lock(mutex);
        if (!receiver || passQueued) return;
        passQueued = true;
        // Queued: the pass runs on the receiver's thread on a coming turn of its
        // loop. Posted events die with the receiver, so none outlives the bridge.
        QMetaObject::invokeMethod(
            receiver,
            [this] {
                {
                    std::lock_guard inner(mutex);
                    passQueued = false;
                }
                bridge->runPass();
            },
            Qt::QueuedConnection);
    }
};

// Asks for a pass after every event but the bridge's own, so the passes do not
// feed themselves.
class DKRunLoopBridge::EventFilter : public QObject {
public:
    explicit EventFilter(DKRunLoopBridge& bridge) : bridge_(bridge) {}
    bool eventFilter(QObject* watched, QEvent*) override {
        if (watched != bridge_.receiver_.get() && watched != bridge_.timer_.get()) bridge_.schedulePass();
        return false;
    }

private:
    DKRunLoopBridge& bridge_;
};

DKRunLoopBridge::DKRunLoopBridge(dk::RunLoop& loop)
    : loop_(loop), receiver_(std::make_unique<QObject>()), timer_(std::make_unique<QTimer>()),
      shared_(std::make_shared<Shared>()) {
    DK_ASSERT(loop.isCurrent(), "A run loop is bridged on its own thread");
    shared_->receiver = receiver_.get();
    shared_->bridge = this;
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, receiver_.get(), [this] { runPass(); });
    loop_.setWakeUpHandler([shared = shared_] { shared->requestPass(); });
    if (auto* application = QCoreApplication::instance()) {
        eventFilter_ = std::make_unique<EventFilter>(*this);
        application->installEventFilter(eventFilter_.get());
    }
    // Work posted before the bridge existed must not wait for the next post.
    schedulePass();
}

DKRunLoopBridge::~DKRunLoopBridge() {
    if (eventFilter_) {
        if (auto* application = QCoreApplication::instance()) application->removeEventFilter(eventFilter_.get());
    }
    loop_.setWakeUpHandler({});
    std::lock_guard lock(shared_->mutex);
    shared_->receiver = nullptr;
    shared_->bridge = nullptr;
}

void DKRunLoopBridge::schedulePass() { shared_->requestPass(); }

std::optional<int> DKRunLoopBridge::armedTimerInterval() const {
    if (!timer_->isActive()) return std::nullopt;
    return timer_->interval();
}

void DKRunLoopBridge::runPass() {
    const dk::RunLoop::Mode mode = loop_.currentMode().value_or(dk::RunLoop::defaultMode);
    // A deadline in the past: the pass runs what is ready and never blocks Qt.
    const auto result = loop_.runOnce(mode, dk::Clock::distantPast());
    if (result == dk::RunLoop::RunResult::handled || loop_.hasPendingPerforms(mode)) {
        schedulePass();
    }
    armTimer();
}

void DKRunLoopBridge::armTimer() {
    const auto deadline = loop_.nextTimerDeadline(dk::RunLoop::defaultMode);
    if (!deadline) {
        timer_->stop();
        return;
    }
    const auto remaining = std::chrono::duration<double, std::milli>(*deadline - loop_.now()).count();
    // Qt timers take whole milliseconds; rounding up never fires early.
    const double clamped = std::clamp(std::ceil(remaining), 0.0, double(std::numeric_limits<int>::max()));
    timer_->start(static_cast<int>(clamped));
}
