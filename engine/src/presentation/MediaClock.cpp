/*
 * Keeps one replaceable clock for the process behind a mutex and turns its time points into
 * seconds.
 */
#include "presentation/MediaClock.h"

#include <mutex>

namespace QX::Presentation {

namespace {

std::mutex clock_lock;
std::shared_ptr<dk::Clock>& clock_slot() {
    static std::shared_ptr<dk::Clock> clock = dk::Clock::system();
    return clock;
}

} // namespace

// Hands out a reference of its own, so a clock replaced meanwhile stays alive while the caller
// reads it.
std::shared_ptr<dk::Clock> media_clock() {
    std::lock_guard lock(clock_lock);
    return clock_slot();
}

void set_media_clock(std::shared_ptr<dk::Clock> clock) {
    std::lock_guard lock(clock_lock);
    clock_slot() = clock ? std::move(clock) : dk::Clock::system();
}

double seconds_of(dk::Clock::TimePoint time) { return dk::Clock::Seconds(time.time_since_epoch()).count(); }

double media_time() { return seconds_of(media_clock()->now()); }

} // namespace QX::Presentation
