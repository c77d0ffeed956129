#include "DKFoundation/Clock.h"

#include "DKFoundation/DKError.h"

#include <cmath>

namespace dk {

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

Clock::TimePoint Clock::offset(TimePoint start, Seconds interval) {
    double seconds = interval.count();
    if (std::isnan(seconds)) return start;
    // Compare in floating point first so that huge or infinite intervals cannot
    // overflow the integer ticks; the margin of a second absorbs rounding.
    const auto secondsOf = [](TimePoint t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    const double target = secondsOf(start) + seconds;
    if (target >= secondsOf(TimePoint::max()) - 1) return TimePoint::max();
    if (target <= secondsOf(TimePoint::min()) + 1) return TimePoint::min();
    return start + std::chrono::duration_cast<Duration>(interval);
}

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

void SystemClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                       const std::function<bool()>& woken) {
    if (deadline == TimePoint::max()) condition.wait(lock, woken);
    else condition.wait_until(lock, deadline, woken);
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

void ManualClock::wait(std::unique_lock<std::mutex>&, std::condition_variable&, TimePoint,
                       const std::function<bool()>&) {
    // Time only moves through advance(), so there is nothing to wait for.
}

void ManualClock::advance(Seconds interval) {
    DK_ASSERT(!(interval.count() < 0), "A manual clock cannot go back in time");
    std::lock_guard guard(mutex_);
    now_ = offset(now_, interval);
}

} // namespace dk
