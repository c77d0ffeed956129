/*
 * Puts off an action by replacing its pending run with a new one.
 */
#include "support/IdleTimer.h"

namespace lmf {

IdleTimer::IdleTimer(dk::RunLoop::Seconds delay, std::function<void()> action)
    : delay_(delay), action_(std::move(action)) {}

void IdleTimer::restart() {
    dk::RunLoop& loop = thread_.runLoop();
    // Without the lock, concurrent restarts could each leave a run scheduled.
    std::lock_guard lock(mutex_);
    if (pending_) loop.cancelPerform(*pending_);
    pending_ = loop.performAfter(delay_, {dk::RunLoop::defaultMode}, action_);
}

} // namespace lmf
