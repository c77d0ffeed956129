#pragma once

// A thread of its own running a run loop in the default mode, for work posted to it from
// any thread (perform, performAfter, cancelPerform on runLoop()). Destroying it stops the
// loop once the ordered performs posted before have run, and joins the thread; delayed
// performs not yet due then never run, and go with the loop.

#include <DKFoundation/DKFoundationExport.h>
#include <DKFoundation/RunLoop.h>

#include <functional>
#include <thread>

namespace dk {

class DK_FOUNDATION_EXPORT RunLoopThread {
public:
    using Body = std::function<void()>;
    // Starts a thread running the given body, as std::thread's constructor does (and
    // throwing std::system_error as it does when the system has no thread to give).
    using Starter = std::function<std::thread(Body)>;

    // Throws what the starter throws; then there is no thread.
    explicit RunLoopThread(const Starter& start = startThread);
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    RunLoop& runLoop() const { return *loop_; }

    static std::thread startThread(Body body);

private:
    RunLoop* loop_ = nullptr;
    std::thread thread_;
};

} // namespace dk
