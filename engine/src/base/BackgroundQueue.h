#pragma once

// The engine's one queue for work that need not hold up its caller, such as freeing the
// arena of a large recording: a single worker thread running a run loop, made on first
// use and kept for the life of the process. Work runs in the order it was posted, one
// item at a time. When the system cannot start the worker, posted work runs at once on
// the posting thread instead: a post never fails and never throws for want of a thread.

#include <DKFoundation/RunLoopThread.h>

#include <functional>
#include <memory>

namespace QX {

class BackgroundQueue {
public:
    using Work = std::function<void()>;
    using Starter = dk::RunLoopThread::Starter;

    explicit BackgroundQueue(const Starter& start = dk::RunLoopThread::startThread);
    // Stops the worker after the work already posted and waits for it.
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // The process's queue.
    static BackgroundQueue& shared();

    void post(Work work);
    // Whether a worker runs the posted work (false: it runs on the posting thread).
    bool has_worker() const { return worker_ != nullptr; }

private:
    std::unique_ptr<dk::RunLoopThread> worker_;
};

} // namespace QX
