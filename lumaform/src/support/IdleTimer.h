#pragma once

// An action run once things have been quiet for a while: each restart() puts it off
// until `delay` after that call. It runs on a run loop of the timer's own thread, which
// the timer stops and joins when it is destroyed (an action not yet due then never runs).

#include <DKFoundation/RunLoopThread.h>

#include <functional>
#include <mutex>
#include <optional>

namespace lmf {

class IdleTimer {
public:
    IdleTimer(dk::RunLoop::Seconds delay, std::function<void()> action);
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;

    // The action runs `delay` from now, unless another restart() comes first. Any thread.
    void restart();

private:
    const dk::RunLoop::Seconds delay_;
    const std::function<void()> action_;
    std::mutex mutex_;
    std::optional<dk::RunLoop::PerformID> pending_;
    // Last: stopped and joined before the action goes.
    dk::RunLoopThread thread_;
};

} // namespace lmf
