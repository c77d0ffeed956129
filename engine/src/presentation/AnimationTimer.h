#pragma once

// The process's animation timer. A client asks to be called once, at a time on the media
// clock, on the screen that shows a layer; each screen gets an animation thread running a
// run loop with the screen's display-refresh timer (a display link), which calls the
// handlers that are due at each refresh. The refresh rate follows the fastest motion the
// handlers report. Without a display link (no screen) a fallback timer calls them.

#include <DKFoundation/RunLoop.h>
#include <DKFoundation/RunLoopThread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QX::Presentation {

class AnimationHandler {
public:
    virtual ~AnimationHandler() = default;
    virtual void run_animation_at_time(double time) = 0;
};

// A refresh-synchronised timer: it calls its callback on the run loop it was added to,
// once per refresh at its preferred rate, with the time the refresh targets.
class DisplayLink {
public:
    struct Range {
        int minimum = 0, maximum = 0, preferred = 0;
        bool operator==(const Range&) const = default;
    };
    using Callback = std::function<void(DisplayLink&)>;

    virtual ~DisplayLink() = default;
    virtual void add_to_run_loop(dk::RunLoop& loop) = 0;
    virtual void remove_from_run_loop() = 0;
    virtual double target_timestamp() const = 0;
    virtual void set_preferred_range(Range range) = 0;
    virtual Range preferred_range() const = 0;
    virtual void set_high_frame_rate_reason(uint32_t reason) = 0;
    virtual uint32_t high_frame_rate_reason() const = 0;
};

// A display link over a run loop's delayed performs: refreshes fall on multiples of the
// period (1 / preferred rate, 1/60 s while none is set) from the time it was added, and
// the target timestamp is the time of the refresh on the run loop's clock.
class RunLoopDisplayLink final : public DisplayLink {
public:
    explicit RunLoopDisplayLink(Callback callback);
    ~RunLoopDisplayLink() override;

    void add_to_run_loop(dk::RunLoop& loop) override;
    void remove_from_run_loop() override;
    double target_timestamp() const override { return target_; }
    void set_preferred_range(Range range) override { range_ = range; }
    Range preferred_range() const override { return range_; }
    void set_high_frame_rate_reason(uint32_t reason) override { reason_ = reason; }
    uint32_t high_frame_rate_reason() const override { return reason_; }

private:
    void schedule();
    void fire();

    Callback callback_;
    dk::RunLoop* loop_ = nullptr;
    dk::RunLoop::PerformID pending_ = 0;
    dk::Clock::TimePoint next_{};
    double target_ = 0;
    Range range_;
    uint32_t reason_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A screen layers are shown on, as the window system describes it.
class Screen {
public:
    // A screen that goes takes its handlers with it and leaves its link to wind down alone,
    // so a later screen at the same address never finds it.
    virtual ~Screen();
    // None when the screen cannot drive a refresh timer.
    virtual std::unique_ptr<DisplayLink> make_display_link(DisplayLink::Callback callback);
    virtual uint32_t display_id() const { return 0; }
    // The largest colour component value the screen can show (1 for standard range).
    virtual float maximum_headroom() const { return 1; }
};

class AnimationTimer;

// One screen's thread: its run loop carries the screen's display link, whose refreshes
// dispatch the timer's handlers.
class AnimationThread : public std::enable_shared_from_this<AnimationThread> {
public:
    static constexpr uint32_t idle_refreshes = 10;
    static constexpr const char* thread_name = "com.tessaly.vantrel.animation-thread";

    // None when the screen gives no display link.
    static std::shared_ptr<AnimationThread> make(AnimationTimer& timer, Screen* screen);
    ~AnimationThread();

    // Runs the link: on a run loop thread of its own at a raised priority, or where the
    // timer's environment says.
    void start_thread();
    // Attaches the link to a run loop (its own thread's, or one a test drives).
    void attach(dk::RunLoop& loop);
    // Best effort: a fixed high priority where the system grants it.
    static bool init_thread();

    DisplayLink& link() { return *link_; }
    int frame_rate() const { return frame_rate_; }
    int pending_frame_rate() const { return pending_frame_rate_; }
    uint32_t empty_ttl() const { return empty_ttl_; }

    // The display link's callback: true when the thread went idle and stopped its link.
    bool dispatch_handlers(DisplayLink& link);

    // The rates of the table the handlers' motion picks from.
    static int pending_rate_for(float velocity, int rate);
    static DisplayLink::Range range_for(int rate);

private:
    friend class AnimationTimer;
    explicit AnimationThread(AnimationTimer& timer) : timer_(timer) {}
    void stop_link();
    // Lets go of the last reference to a thread that stopped, from its own thread.
    static void retire(std::shared_ptr<AnimationThread> last);

    AnimationTimer& timer_;
    std::unique_ptr<DisplayLink> link_;
    dk::RunLoop* loop_ = nullptr;
    uint32_t empty_ttl_ = idle_refreshes;
    int frame_rate_ = 60;
    int pending_frame_rate_ = 0;
    // Last, so it is joined before the link goes.
    std::unique_ptr<dk::RunLoopThread> worker_;
};

class AnimationTimer {
public:
    struct Environment {
        // Starts a thread's body; the default runs it on a new platform thread.
        std::function<void(const std::shared_ptr<AnimationThread>&)> start_thread;
        // Where the fallback timer runs; the default is a run loop thread of its own.
        dk::RunLoop* fallback_loop = nullptr;
    };
    struct Handler {
        Screen* screen;
        double time;
        std::shared_ptr<AnimationHandler> handler;
        float max_velocity;
    };
    struct Link {
        std::shared_ptr<AnimationThread> thread;
        Screen* screen;
    };

    AnimationTimer();
    explicit AnimationTimer(Environment environment);
    ~AnimationTimer();

    // The process's timer, made on first use.
    static AnimationTimer& shared();
    void set_environment(Environment environment);

    // Calls the handler once at the time (media clock); a non-finite time only cancels
    // what the handler had scheduled.
    void set_handler(Screen* screen, double time, float max_velocity, const std::shared_ptr<AnimationHandler>& handler);
    void cancel(const std::shared_ptr<AnimationHandler>& handler);
    // Drops the screen's handlers; its link, if any, stops after its idle refreshes.
    void forget_screen(const Screen* screen);

    std::vector<Handler> handlers() const;
    size_t link_count() const;
    double fallback_time() const;

private:
    friend class AnimationThread;

    // Takes and runs the due handlers; the lock is held on entry and on exit.
    void dispatch(std::unique_lock<std::mutex>& lock, double now, double frame_duration);
    void remove_links(const AnimationThread* thread);
    void fallback_fired();
    dk::RunLoop& fallback_loop();

    mutable std::mutex lock_;
    std::vector<Handler> handlers_;
    std::vector<Link> links_;
    double fallback_time_;
    Environment environment_;
    std::unique_ptr<class FallbackQueue> fallback_queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace QX::Presentation
