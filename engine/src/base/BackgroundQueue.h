#pragma once

// The engine's one queue for work that need not hold up its caller, such as freeing the
// arena of a large recording: a single worker thread running a run loop, made on first
// use and kept for the life of the process. Work runs in the order it was posted, one
// item at a time. When the system cannot start the worker, posted work runs at once on
// the posting thread instead: a post never fails and never throws for want of a thread.

#include <functional>
#include <memory>
#include <thread>

namespace dk {
class RunLoop;
}

namespace QX {

class BackgroundQueue {
public:
    using Work = std::function<void()>;
    // Starts a thread running the given work, as std::thread's constructor does (and
    // throwing std::system_error as it does when the system has no thread to give).
    using Starter = std::function<std::thread(Work)>;

    explicit BackgroundQueue(const Starter& start = start_thread);
    // Stops the worker after the work already posted and waits for it.
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // The process's queue.
    static BackgroundQueue& shared();

    void post(Work work);
    // Whether a worker runs the posted work (false: it runs on the posting thread).
    bool has_worker() const { return loop_ != nullptr; }

private:
    static std::thread start_thread(Work work);

    dk::RunLoop* loop_ = nullptr;
    std::thread worker_;
};

} // namespace QX
