/*
 * Runs animation handlers once their time is within half a frame. set_handler files a handler
 * under lock_; the first for a screen starts an AnimationThread, whose display link calls
 * dispatch_handlers at each refresh, and one without such a link relies on a fallback timer. Both
 * routes end in dispatch, which takes due handlers off the list, runs them unlocked and commits
 * the current transaction. A handler that wants another frame has to be set again, and a thread
 * that finds the list empty for idle_refreshes refreshes in a row retires.
 */
#include "presentation/AnimationTimer.h"

#include "base/BackgroundQueue.h"
#include "presentation/MediaClock.h"
#include "presentation/Transaction.h"

#include <DKFoundation/RunLoopThread.h>

#include <cmath>
#include <limits>

#include <pthread.h>
#include <sched.h>

namespace QX::Presentation {

// The fallback timer's queue: a run loop thread of its own, made when first needed.
class FallbackQueue {
public:
    dk::RunLoopThread thread;
};

namespace {

// Serves as the frame duration of a fallback dispatch too, and as the least lead that justifies
// another fallback timer.
constexpr double fallback_interval = 1.0 / 60.0;
constexpr uint32_t high_frame_rate_reason_code = 0x270058;

} // namespace

// ---- Display links over run loops

RunLoopDisplayLink::RunLoopDisplayLink(Callback callback) : callback_(std::move(callback)) {}

RunLoopDisplayLink::~RunLoopDisplayLink() {
    *alive_ = false;
    remove_from_run_loop();
}

void RunLoopDisplayLink::add_to_run_loop(dk::RunLoop& loop) {
    // Leaving the old loop first cancels its pending refresh, so a link added twice does not fire
    // twice per period.
    remove_from_run_loop();
    loop_ = &loop;
    next_ = loop.now();
    schedule();
}

void RunLoopDisplayLink::remove_from_run_loop() {
    if (loop_ && pending_) loop_->cancelPerform(pending_);
    pending_ = 0;
    loop_ = nullptr;
}

void RunLoopDisplayLink::schedule() {
    const int rate = range_.preferred > 0 ? range_.preferred : 60;
    // Steps from the previous planned time, not from now, so lateness does not add up: at 60 Hz a
    // callback 3 ms late is followed by a wait of about 13.7 ms instead of 16.7 ms.
    next_ = dk::Clock::offset(next_, dk::Clock::Seconds(1.0 / rate));
    const auto delay = dk::Clock::Seconds(next_ - loop_->now());
    std::weak_ptr<bool> alive = alive_;
    pending_ = loop_->performAfter(delay, {dk::RunLoop::commonModes}, [this, alive] {
        if (auto live = alive.lock(); live && *live) fire();
    });
}

void RunLoopDisplayLink::fire() {
    pending_ = 0;
    // The target has to be read before schedule() moves next_ on to the following refresh.
    target_ = seconds_of(next_);
    // The next refresh is asked for first, so the callback may remove the link; it may
    // even release the link, so it runs from a copy.
    schedule();
    const Callback callback = callback_;
    // Has to stay the last statement, as the link may no longer exist when the call returns.
    callback(*this);
}

Screen::~Screen() { AnimationTimer::shared().forget_screen(this); }

std::unique_ptr<DisplayLink> Screen::make_display_link(DisplayLink::Callback callback) {
    return std::make_unique<RunLoopDisplayLink>(std::move(callback));
}

// ---- Animation threads

std::shared_ptr<AnimationThread> AnimationThread::make(AnimationTimer& timer, Screen* screen) {
    if (!screen) return nullptr;
    std::shared_ptr<AnimationThread> thread(new AnimationThread(timer));
    std::weak_ptr<AnimationThread> weak = thread;
    // The thread owns the link and the link owns this callback, so a strong reference here would
    // be a cycle that keeps both alive.
    thread->link_ = screen->make_display_link([weak](DisplayLink& link) {
        // This reference is the last one once the thread stopped: it is handed on, never
        // dropped on the thread it would have to join.
        auto self = weak.lock();
        if (self && self->dispatch_handlers(link)) retire(std::move(self));
    });
    if (!thread->link_) return nullptr;
    return thread;
}

AnimationThread::~AnimationThread() {
    if (link_) link_->remove_from_run_loop();
}

void AnimationThread::start_thread() {
    // Holds the object through the failure path below, where remove_links drops the list's
    // reference to it.
    auto self = shared_from_this();
    if (timer_.environment_.start_thread) {
        timer_.environment_.start_thread(self);
        return;
    }
    try {
        worker_ = std::make_unique<dk::RunLoopThread>([](dk::RunLoopThread::Body body) {
            return std::thread([body = std::move(body)] {
                init_thread();
                body();
            });
        });
    } catch (const std::system_error&) {
        // No thread to give: the handlers of this screen wait for the next schedule.
        std::lock_guard lock(timer_.lock_);
        timer_.remove_links(this);
        return;
    }
    // The queued task holds a weak reference, so a thread released before its loop gets there is
    // not revived. Attaching on the worker makes the link fire on the worker's own run loop.
    std::weak_ptr<AnimationThread> weak = self;
    worker_->runLoop().perform(0, {dk::RunLoop::commonModes}, [weak] {
        if (auto thread = weak.lock()) thread->attach(dk::RunLoop::current());
    });
}

bool AnimationThread::init_thread() {
    pthread_setname_np(pthread_self(), "vantrel-animate");
    // A fixed-priority real-time policy needs a privilege most sessions lack; the thread
    // then keeps the ordinary policy.
    sched_param param{};
    param.sched_priority = std::min(54, sched_get_priority_max(SCHED_RR));
    // Reports whether the real-time policy was granted; start_thread carries on either way.
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

void AnimationThread::attach(dk::RunLoop& loop) {
    loop_ = &loop;
    empty_ttl_ = idle_refreshes;
    link_->add_to_run_loop(loop);
}

void AnimationThread::stop_link() { link_->remove_from_run_loop(); }

// Folded over the handlers, starting at 48, this keeps the highest rate a velocity calls for,
// whatever their order: velocities 170 and 110 give 80, then max(80, 60) = 80.
int AnimationThread::pending_rate_for(float v, int rate) {
    if (v >= 320) return 120;
    if (v >= 160) return std::max(rate, 80);
    if (v >= 100) return std::max(rate, 60);
    return rate;
}

DisplayLink::Range AnimationThread::range_for(int r) {
    if (r >= 115) return {80, 120, 120};
    if (r >= 75) return {80, 80, 80};
    if (r >= 55) return {60, 60, 60};
    return {48, 60, 48};
}

void AnimationThread::retire(std::shared_ptr<AnimationThread> last) {
    // The thread cannot join itself: its last reference goes on the background queue, which
    // joins it once this refresh has returned. Without a queue worker the post would run
    // here: then the object stays. A link on a loop of someone else's has no thread to join.
    if (!last->worker_) return;
    if (BackgroundQueue::shared().has_worker()) BackgroundQueue::shared().post([last = std::move(last)] {});
    else new std::shared_ptr<AnimationThread>(std::move(last));
}

// One refresh of the link, run with lock_ held except while handlers run. True means the thread
// has left the timer's list and the caller must hand its reference to retire.
bool AnimationThread::dispatch_handlers(DisplayLink& link) {
    std::unique_lock lock(timer_.lock_);
    int pending = 48;
    // The rate is worked out before dispatch, which removes the due handlers and their velocities
    // from the list.
    for (const auto& handler : timer_.handlers_) pending = pending_rate_for(handler.max_velocity, pending);
    pending_frame_rate_ = pending;
    timer_.dispatch(lock, link.target_timestamp(), 1.0 / frame_rate_);
    // Looked at after dispatch, so a handler that set itself again while running keeps the thread
    // going and restarts the countdown below.
    if (timer_.handlers_.empty()) {
        if (--empty_ttl_ == 0) {
            stop_link();
            timer_.remove_links(this);
            return true;
        }
        return false;
    }
    empty_ttl_ = idle_refreshes;
    // The link's range is touched only when the rate changes; the new rate counts as frame
    // duration from the next refresh.
    if (pending_frame_rate_ != frame_rate_) {
        frame_rate_ = pending_frame_rate_;
        const auto range = range_for(frame_rate_);
        link.set_preferred_range(range);
        if (range.preferred > 60) link.set_high_frame_rate_reason(high_frame_rate_reason_code);
    }
    return false;
}

// ---- The timer

AnimationTimer::AnimationTimer() : AnimationTimer(Environment{}) {}

AnimationTimer::AnimationTimer(Environment environment)
    : fallback_time_(std::numeric_limits<double>::infinity()), environment_(std::move(environment)) {}

AnimationTimer::~AnimationTimer() {
    // Pending fallback closures test this token and do nothing once it is gone.
    alive_.reset();
    std::vector<Link> links;
    {
        std::lock_guard lock(lock_);
        // The links are moved out so that they are stopped and released without the lock, which a
        // worker being joined may itself be waiting for.
        links.swap(links_);
    }
    for (auto& link : links) link.thread->stop_link();
}

AnimationTimer& AnimationTimer::shared() {
    // Allocated and not deleted, so a Screen destroyed during static destruction can still call
    // forget_screen.
    static AnimationTimer* timer = new AnimationTimer();
    return *timer;
}

void AnimationTimer::set_environment(Environment environment) {
    std::lock_guard lock(lock_);
    environment_ = std::move(environment);
}

// Creates the queue on first use without locking; its caller set_handler already holds lock_.
dk::RunLoop& AnimationTimer::fallback_loop() {
    if (environment_.fallback_loop) return *environment_.fallback_loop;
    if (!fallback_queue_) fallback_queue_ = std::make_unique<FallbackQueue>();
    return fallback_queue_->thread.runLoop();
}

void AnimationTimer::set_handler(Screen* screen, double time, float max_velocity,
                                 const std::shared_ptr<AnimationHandler>& handler) {
    std::shared_ptr<AnimationThread> started;
    {
        std::lock_guard lock(lock_);
        // Removing the old entry first leaves a handler with at most one place in the list, so
        // setting it again moves it. An infinite or NaN time stops after this step, which is how
        // cancel works.
        std::erase_if(handlers_, [&](const Handler& h) { return h.handler == handler; });
        if (!std::isfinite(time) || !handler) return;
        handlers_.push_back({screen, time, handler, max_velocity});
        // A screen that already has a link needs nothing more, as its next refresh looks through
        // the list.
        for (const auto& link : links_)
            if (screen && link.thread && link.screen == screen) return;
        if (auto thread = AnimationThread::make(*this, screen)) {
            links_.push_back({thread, screen});
            // fallback_time_ is infinite while no timer is pending, so a finite time passes.
            // Otherwise only a clearly earlier one does: with 10.0 pending, 9.9 sets another timer
            // and 9.99 does not.
            started = thread;
        } else if (fallback_time_ - time >= fallback_interval) {
            fallback_time_ = time;
            const double now = media_time();
            const double delay = std::max(0.0, std::min(time - now, fallback_interval));
            std::weak_ptr<bool> alive = alive_;
            fallback_loop().performAfter(dk::Clock::Seconds(delay), {dk::RunLoop::defaultMode}, [this, alive] {
                if (alive.lock()) fallback_fired();
            });
        }
    }
    // Started after the lock is released, because start_thread takes lock_ itself when no thread
    // can be made.
    if (started) started->start_thread();
}

void AnimationTimer::cancel(const std::shared_ptr<AnimationHandler>& handler) {
    set_handler(nullptr, std::numeric_limits<double>::infinity(), 0, handler);
}

void AnimationTimer::forget_screen(const Screen* screen) {
    // Its place before the lock matters: locals are destroyed in reverse order, so the mutex is
    // free by the time the handlers go.
    std::vector<Handler> dropped; // released unlocked: a handler's end may call the timer
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < handlers_.size();) {
        if (handlers_[i].screen != screen) {
            ++i;
            continue;
        }
        dropped.push_back(std::move(handlers_[i]));
        handlers_.erase(handlers_.begin() + std::ptrdiff_t(i));
    }
    // The thread is not joined here: it may be dispatching, waiting for this lock.
    for (auto& link : links_)
        if (link.screen == screen) link.screen = nullptr;
}

void AnimationTimer::fallback_fired() {
    std::unique_lock lock(lock_);
    fallback_time_ = std::numeric_limits<double>::infinity();
    dispatch(lock, media_time(), fallback_interval);
}

// Enters and returns with the lock held but gives it up in between, so callers must not rely on
// the list being unchanged. It takes due handlers of any screen, not just the caller's.
void AnimationTimer::dispatch(std::unique_lock<std::mutex>& lock, double now, double frame_duration) {
    std::vector<std::shared_ptr<AnimationHandler>> taken;
    for (size_t i = 0; i < handlers_.size();) {
        // Overdue handlers qualify as well as those less than half a frame ahead: at 60 Hz, 8 ms
        // ahead runs now and 9 ms waits.
        if (handlers_[i].time - now < frame_duration * 0.5) {
            taken.push_back(std::move(handlers_[i].handler));
            handlers_[i] = std::move(handlers_.back());
            handlers_.pop_back();
            continue; // the moved handler is examined at this place
        }
        ++i;
    }
    if (taken.empty()) return;
    // A handler may call set_handler or cancel while it runs, and both take this mutex.
    lock.unlock();
    for (auto& handler : taken) {
        handler->run_animation_at_time(now);
        // Each reference is dropped while still unlocked, since a handler's destructor may call
        // the timer as well.
        handler.reset();
    }
    Transaction::current().commit();
    lock.lock();
}

void AnimationTimer::remove_links(const AnimationThread* thread) {
    std::erase_if(links_, [&](const Link& link) { return link.thread.get() == thread; });
}

// Hands out a copy, which also shares ownership of the handlers until the caller drops it.
std::vector<AnimationTimer::Handler> AnimationTimer::handlers() const {
    std::lock_guard lock(lock_);
    return handlers_;
}

// Links whose screen has gone still count until their thread retires.
size_t AnimationTimer::link_count() const {
    std::lock_guard lock(lock_);
    return links_.size();
}

double AnimationTimer::fallback_time() const {
    std::lock_guard lock(lock_);
    return fallback_time_;
}

} // namespace QX::Presentation
