#include "support/IdleTimer.h"

#include <future>

namespace lmf {

IdleTimer::IdleTimer(dk::RunLoop::Seconds delay, std::function<void()> action)
    : delay_(delay), action_(std::move(action)) {
    std::promise<dk::RunLoop*> started;
    std::future<dk::RunLoop*> loop = started.get_future();
    thread_ = std::jthread([&started] {
        dk::RunLoop& own = dk::RunLoop::current();
        started.set_value(&own);
        own.run();
    });
    loop_ = loop.get();
}

IdleTimer::~IdleTimer() {
    // A stop asked for before the loop runs is kept for its run.
    loop_->stop();
    thread_.join();
}

void IdleTimer::restart() {
    std::lock_guard lock(mutex_);
    if (pending_) loop_->cancelPerform(*pending_);
    pending_ = loop_->performAfter(delay_, {dk::RunLoop::defaultMode}, action_);
}

} // namespace lmf
