#include "base/BackgroundQueue.h"

#include <system_error>

namespace QX {

BackgroundQueue::BackgroundQueue(const Starter& start) {
    try {
        worker_ = std::make_unique<dk::RunLoopThread>(start);
    } catch (const std::system_error&) {
        // no worker: posts run on their callers
    }
}

BackgroundQueue::~BackgroundQueue() = default;

BackgroundQueue& BackgroundQueue::shared() {
    // Never destroyed: work may still be posted while the process exits.
    static auto* const queue = new BackgroundQueue();
    return *queue;
}

void BackgroundQueue::post(Work work) {
    if (!worker_) {
        work();
        return;
    }
    worker_->runLoop().perform(0, {dk::RunLoop::defaultMode}, std::move(work));
}

} // namespace QX
