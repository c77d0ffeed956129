#include "gpu/vulkan/EncoderQueue.h"

namespace QX::Vulkan {

EncoderQueue::EncoderQueue() : thread_([this] { run(); }) {}

EncoderQueue::~EncoderQueue() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void EncoderQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(lock_);
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    changed_.notify_all();
}

void EncoderQueue::drain() {
    // A job that waits for its own queue would wait for ever: on the queue, everything
    // posted before it already ran.
    if (on_queue()) return;
    std::unique_lock lock(lock_);
    const uint64_t target = posted_;
    changed_.wait(lock, [&] { return done_ >= target; });
}

void EncoderQueue::run() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        ++done_;
        changed_.notify_all();
    }
}

} // namespace QX::Vulkan
