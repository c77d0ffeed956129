#pragma once

// The device's encoder queue: a serial queue on a thread of its own that records the GPU
// commands of frames that encode asynchronously, in the order their jobs were posted. A
// frame posts each recording job and, before it submits, waits for the queue to have run
// everything posted so far.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace QX::Vulkan {

class EncoderQueue {
public:
    EncoderQueue();
    // Runs what is posted, then ends the thread.
    ~EncoderQueue();
    EncoderQueue(const EncoderQueue&) = delete;
    EncoderQueue& operator=(const EncoderQueue&) = delete;

    // Queues the job after every job posted before it; it runs on the queue's thread.
    void post(std::function<void()> job);
    // Waits until every job posted before the call has run.
    void drain();
    // Whether the calling thread is the queue's.
    bool on_queue() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    uint64_t posted_ = 0, done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace QX::Vulkan
