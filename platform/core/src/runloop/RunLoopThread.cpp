#include <DKFoundation/RunLoopThread.h>

#include <future>

namespace dk {

std::thread RunLoopThread::startThread(Body body) { return std::thread(std::move(body)); }

RunLoopThread::RunLoopThread(const Starter& start) {
    std::promise<RunLoop*> started;
    std::future<RunLoop*> loop = started.get_future();
    thread_ = start([&started] {
        RunLoop& own = RunLoop::current();
        started.set_value(&own);
        own.run();
    });
    loop_ = loop.get();
}

RunLoopThread::~RunLoopThread() {
    // A perform, not stop(): the loop stops only after what was posted before.
    loop_->perform(0, {RunLoop::defaultMode}, [loop = loop_] { loop->stop(); });
    thread_.join();
}

} // namespace dk
