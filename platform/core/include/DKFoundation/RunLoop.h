#pragma once

// One run loop per thread. A pass of the run loop, in one mode, goes through the
// activities in this order, telling the observers of each:
//   entry, before timers (then the due delayed performs run), before sources (then
//   the ordered performs that were pending when the pass began run, lowest order
//   first), and, only when nothing ran and the deadline lies ahead, before waiting,
//   the wait, after waiting (then what became due or arrived runs), and exit.
// A work item registered for some modes runs only in passes of one of those modes.
//
// Everything but the posting of performs (perform, performAfter, cancelPerform,
// stop) belongs to the run loop's own thread. Performs posted from elsewhere wake
// the loop, and the wake-up handler, so that a foreign event loop driving this one
// through runOnce() and nextTimerDeadline() learns that work arrived.

#include <DKFoundation/DKFoundationExport.h>

#include <DKFoundation/Clock.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dk {

class DK_FOUNDATION_EXPORT RunLoop : public std::enable_shared_from_this<RunLoop> {
    struct Key {
        explicit Key() = default;
    };

public:
    using Mode = std::string;
    using TimePoint = Clock::TimePoint;
    using Seconds = Clock::Seconds;
    using PerformID = std::uint64_t;

    // Plain text constants, so that static initialisers elsewhere may use them.
    // The mode of ordinary event handling.
    static constexpr const char* defaultMode = "dk.runloop.default";
    // The mode a view runs while it tracks the mouse by itself.
    static constexpr const char* eventTrackingMode = "dk.runloop.eventTracking";
    // Not a mode to run in: work registered for it runs in every common mode
    // (at first the default and the event-tracking mode).
    static constexpr const char* commonModes = "dk.runloop.common";

    enum class Activity : unsigned {
        entry = 0x01,
        beforeTimers = 0x02,
        beforeSources = 0x04,
        beforeWaiting = 0x20,
        afterWaiting = 0x40,
        exit = 0x80,
    };
    using Activities = unsigned;
    static constexpr Activities allActivities = 0x01 | 0x02 | 0x04 | 0x20 | 0x40 | 0x80;

    enum class RunResult {
        handled,  // the pass ran at least one perform
        timedOut, // the deadline came (or lay behind) with nothing to run
        stopped,  // stop() was called
        idle,     // the clock does not advance by itself and nothing was left to run
    };

    class Observer;
    class Observation;
    class Token;
    class Coalescer;

    // Made only by current() and main(), the key being private.
    explicit RunLoop(Key);
    RunLoop(Key, std::thread::id owner);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The run loop of the calling thread, made on first use.
    static RunLoop& current();
    // The run loop of the main thread, from any thread.
    static RunLoop& main();
    // Whether this is the calling thread's run loop.
    bool isCurrent() const;

    // The clock starts as the system clock.
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    TimePoint now() const;

    void addCommonMode(const Mode& mode);
    bool isCommonMode(const Mode& mode) const;
    // The mode of the innermost pass under way, if any.
    std::optional<Mode> currentMode() const;

    // One pass in `mode`. It waits, at most until `deadline` or the next timer of
    // the mode, only when it found nothing to run; a deadline at or before now
    // never waits, which is how a foreign event loop drives this one.
    RunResult runOnce(const Mode& mode, TimePoint deadline);
    // Passes in `mode` until `until` comes, stop() is called, or, on a clock that
    // does not advance by itself, a pass finds nothing to run. At least one pass.
    RunResult run(const Mode& mode, TimePoint until);
    // Passes in the default mode until stop().
    RunResult run();
    // Passes in `mode` that never wait, until one finds nothing to run. Returns how
    // many passes ran something. With a manual clock: advance it, then call this.
    std::size_t runPending(const Mode& mode = defaultMode);
    // Makes the innermost run() return after its current pass and ends a wait.
    // Without a run() under way it is kept for the next one, and passes do not
    // wait meanwhile. Any thread.
    void stop();

    // Runs `action` once on a coming pass in one of `modes`, ordered among the
    // pending performs by `order` (lower first, then by posting). Any thread.
    PerformID perform(int order, std::vector<Mode> modes, std::function<void()> action);
    // Runs `action` once on the first pass in one of `modes` at least `delay`
    // after now. Any thread.
    PerformID performAfter(Seconds delay, std::vector<Mode> modes, std::function<void()> action);
    // Withdraws a perform that has not started; false when there is none. Any thread.
    bool cancelPerform(PerformID id);

    // For a foreign driver: when the earliest delayed perform of `mode` falls due.
    std::optional<TimePoint> nextTimerDeadline(const Mode& mode = defaultMode) const;
    // For a foreign driver: whether ordered performs of `mode` wait for a pass.
    bool hasPendingPerforms(const Mode& mode = defaultMode) const;
    // Called, on the posting thread and outside any lock, whenever work is posted
    // or stop() is called, so a foreign event loop can schedule a pass.
    void setWakeUpHandler(std::function<void()> handler);

    // Observers, on the run loop's thread. An observer is added once per mode.
    void addObserver(const std::shared_ptr<Observer>& observer, const Mode& mode);
    void removeObserver(const std::shared_ptr<Observer>& observer, const Mode& mode);
    // Makes an observer, adds it in `mode` and returns its registration, which
    // must be cancelled before it is released.
    std::shared_ptr<Observation> observe(Activities activities, bool repeats, int order, const Mode& mode,
                                         std::function<void(Activity)> callback);

private:
    struct PendingPerform {
        int order;
        std::vector<Mode> modes;
        std::function<void()> action;
    };
    struct PendingTimer {
        TimePoint fireDate;
        std::vector<Mode> modes;
        std::function<void()> action;
    };
    struct ObserverEntry {
        std::shared_ptr<Observer> observer;
        std::uint64_t sequence;
        std::shared_ptr<bool> registered;
    };

    static std::shared_ptr<RunLoop> makeMain();

    void requireOwnThread(const char* what) const;
    bool matches(const std::vector<Mode>& modes, const Mode& mode) const;
    PerformID post(std::optional<int> order, std::optional<TimePoint> fireDate, std::vector<Mode> modes,
                   std::function<void()> action);
    // `announce`: tell the before-timers or before-sources observers first; the
    // round after a wait runs what became ready without telling them again.
    bool fireTimers(const Mode& mode, bool announce);
    bool runPerforms(const Mode& mode, PerformID limit, bool announce);
    void notify(Activity activity, const Mode& mode);

    const std::thread::id owner_;

    // Shared with posting threads, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wakeCondition_;
    std::shared_ptr<Clock> clock_;
    std::map<PerformID, PendingPerform> performs_;
    std::map<PerformID, PendingTimer> timers_;
    PerformID nextID_ = 1;
    bool wakeUpPending_ = false;
    bool stopRequested_ = false;
    std::function<void()> wakeUpHandler_;

    // The run loop's own thread only.
    std::set<Mode> commonModeSet_;
    std::map<Mode, std::vector<ObserverEntry>> observers_;
    std::uint64_t observerSequence_ = 0;
    std::vector<Mode> modeStack_;
};

// One observer of run-loop activities. A one-shot observer is invalidated just
// before its callback runs, which removes it from every run loop and mode.
class DK_FOUNDATION_EXPORT RunLoop::Observer {
public:
    using Callback = std::function<void(Observer&, Activity)>;

    Observer(Activities activities, bool repeats, int order, Callback callback);

    Activities activities() const { return activities_; }
    bool repeats() const { return repeats_; }
    int order() const { return order_; }
    bool isValid() const { return valid_; }
    void invalidate();

private:
    friend class RunLoop;
    Activities activities_;
    bool repeats_;
    int order_;
    bool valid_ = true;
    Callback callback_;
};

// The registration of one observer with one run loop in one mode. Its user makes
// it right after adding the observer, and must cancel it, on that run loop's
// thread and once, before the last reference goes.
class DK_FOUNDATION_EXPORT RunLoop::Observation {
public:
    Observation(RunLoop& runLoop, std::shared_ptr<Observer> observer, Mode mode);
    ~Observation();
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    // Removes the observer from the run loop in the mode.
    void cancel();

    RunLoop& runLoop() const { return *runLoop_; }
    const std::shared_ptr<Observer>& observer() const { return observer_; }
    const Mode& mode() const { return mode_; }
    bool stopped() const { return stopped_; }

private:
    std::shared_ptr<RunLoop> runLoop_;
    std::shared_ptr<Observer> observer_;
    Mode mode_;
    bool stopped_ = false;
};

// One requested run of a callback on the run loop that was current when the token
// was made, in the default mode: on a coming pass at an order, or after a delay.
class DK_FOUNDATION_EXPORT RunLoop::Token : public std::enable_shared_from_this<Token> {
public:
    enum class Kind { order, time };

    Token(Kind kind, std::function<void()> body);

    // Asks the token's run loop to call fire() on a coming pass at `order` (kind
    // order) or after `delay` (kind time). `keepAlive` is held until the call has
    // run or been withdrawn. The token must be owned by a shared pointer.
    void requestOrdered(int order, std::shared_ptr<const void> keepAlive = nullptr);
    void requestAfter(Seconds delay, std::shared_ptr<const void> keepAlive = nullptr);

    // The callback the run loop calls: runs the body unless cancelled. A second
    // call is a programming error.
    void fire();
    // Withdraws the pending request. Only on the token's own run loop.
    void cancel();

    bool ran() const { return ran_; }
    bool canceled() const { return canceled_; }
    Kind kind() const { return kind_; }
    std::shared_ptr<RunLoop> runLoop() const { return runLoop_.lock(); }

private:
    void request(std::optional<int> order, std::optional<Seconds> delay, std::shared_ptr<const void> keepAlive);

    bool ran_ = false;
    bool canceled_ = false;
    std::weak_ptr<RunLoop> runLoop_;
    const RunLoop* runLoopIdentity_;
    std::function<void()> body_;
    Kind kind_;
    std::optional<PerformID> request_;
};

// Merges bursts of requests into one run of a block, on a coming pass of the
// current run loop or after a delay, in the default mode only.
class DK_FOUNDATION_EXPORT RunLoop::Coalescer : public std::enable_shared_from_this<Coalescer> {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    struct Delay {
        Token::Kind kind;
        int orderValue = 0; // kind order: the order among the run loop's performs
        double seconds = 0; // kind time: the delay

        static Delay order(int value) { return {Token::Kind::order, value, 0}; }
        static Delay time(double seconds) { return {Token::Kind::time, 0, seconds}; }
    };

    enum class Status { idle = 0, scheduled = 1, running = 2 };

    static std::shared_ptr<Coalescer> make(Delay delay, std::function<void()> block);
    Coalescer(MakeKey, Delay delay, std::function<void()> block);

    const Delay& delay() const { return delay_; }
    Status status() const { return status_; }
    const std::shared_ptr<Token>& scheduledPerformer() const { return scheduledPerformer_; }

    // Requests one run; a pending run serves every further request.
    void scheduleCoalescing();
    // Withdraws the pending run, if any; the status becomes idle.
    void cancelCoalescing();
    // Withdraws the pending run and requests a new one, so the delay starts again.
    void rescheduleCoalescing();

private:
    void fire();

    Delay delay_;
    std::shared_ptr<Token> scheduledPerformer_;
    std::function<void()> block_;
    Status status_ = Status::idle;
};

} // namespace dk
