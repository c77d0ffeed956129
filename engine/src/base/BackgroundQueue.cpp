#include "base/BackgroundQueue.h"

#include <DKFoundation/RunLoop.h>

#include <future>
#include <system_error>

namespace QX {

std::thread BackgroundQueue::start_thread(Work work) { return std::thread(std::move(work)); }

BackgroundQueue::BackgroundQueue(const Starter& start) {
    std::promise<dk::RunLoop*> started;
    std::future<dk::RunLoop*> loop = started.get_future();
    try {
        worker_ = start([&started] {
            dk::RunLoop& own = dk::RunLoop::current();
            started.set_value(&own);
            own.run();
        });
    } catch (const std::system_error&) {
        return; // no worker: posts run on their callers
    }
    loop_ = loop.get();
}

BackgroundQueue::~BackgroundQueue() {
    if (!loop_) return;
    // A perform, not stop(): the worker stops only after what was posted before.
    loop_->perform(0, {dk::RunLoop::defaultMode}, [loop = loop_] { loop->stop(); });
    worker_.join();
}

BackgroundQueue& BackgroundQueue::shared() {
    // Never destroyed: work may still be posted while the process exits.
    static auto* const queue = new BackgroundQueue();
    return *queue;
}

void BackgroundQueue::post(Work work) {
    if (!loop_) {
        work();
        return;
    }
    loop_->perform(0, {dk::RunLoop::defaultMode}, std::move(work));
}

} // namespace QX
