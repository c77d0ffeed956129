#pragma once

// The time source of a run loop. The run loop asks its clock for "now" and lets it
// do the waiting, so tests can swap in a clock that only moves when told to.

#include <DKFoundation/DKFoundationExport.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace dk {

class DK_FOUNDATION_EXPORT Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    using Seconds = std::chrono::duration<double>;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Whether time passes without anyone moving it. A run loop told to run until a
    // date keeps going on such a clock; on one that does not, it returns as soon as
    // a pass finds nothing to do, because waiting would never end.
    virtual bool advancesByItself() const = 0;

    // Blocks the calling thread until `woken` returns true or the clock reaches
    // `deadline`. `lock` holds the mutex that `condition` is notified under.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                      const std::function<bool()>& woken) = 0;

    // The shared clock of the real, monotonic time.
    static std::shared_ptr<Clock> system();

    static constexpr TimePoint distantFuture() { return TimePoint::max(); }
    static constexpr TimePoint distantPast() { return TimePoint::min(); }

    // `start` plus `interval`, saturating at the distant past and future; a NaN
    // interval counts as zero.
    static TimePoint offset(TimePoint start, Seconds interval);
};

// Real time from the monotonic clock; waiting sleeps on the condition variable.
class DK_FOUNDATION_EXPORT SystemClock final : public Clock {
public:
    TimePoint now() const override;
    bool advancesByItself() const override { return true; }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
              const std::function<bool()>& woken) override;
};

// A clock for tests: it stands still until advance() moves it, and waiting on it
// returns at once, so nothing ever sleeps. Safe to read from any thread.
class DK_FOUNDATION_EXPORT ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});

    TimePoint now() const override;
    bool advancesByItself() const override { return false; }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
              const std::function<bool()>& woken) override;

    // Moves the time forward; a negative interval is a programming error.
    void advance(Seconds interval);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

} // namespace dk
