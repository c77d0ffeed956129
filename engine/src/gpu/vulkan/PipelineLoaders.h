#pragma once

// Specialised pipelines built away from the drawing thread. One worker serves the whole
// process and builds one pipeline at a time, so a burst of new states never competes with
// the frames for more than one core; what it finishes goes back to its owner, which swaps
// it in where it encodes draws.

#include "gpu/DeviceError.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <vulkan/vulkan.h>

namespace QX::Vulkan {

class PipelineLoad {
public:
    enum class State : uint8_t { idle, queued, loading, finished, cancelled };

    // owner: whose loads they are (to cancel or wait for them together). build runs on the
    // worker and gives the pipeline (null when it failed, with its reports in errors);
    // finished then hands the load back to the owner, still on the worker.
    PipelineLoad(const void* owner, std::function<VkPipeline(std::vector<DeviceError>& errors)> build,
                 std::function<void(std::shared_ptr<PipelineLoad>)> finished)
        : owner_(owner), build_(std::move(build)), finished_(std::move(finished)) {}

    State state() const { return state_.load(); }
    const void* owner() const { return owner_; }
    // Set once the load finished.
    VkPipeline result() const { return result_; }
    const std::vector<DeviceError>& errors() const { return errors_; }

private:
    friend class PipelineLoaders;
    const void* owner_;
    std::function<VkPipeline(std::vector<DeviceError>&)> build_;
    std::function<void(std::shared_ptr<PipelineLoad>)> finished_;
    std::atomic<State> state_{State::idle};
    VkPipeline result_ = VK_NULL_HANDLE;
    std::vector<DeviceError> errors_;
};

class PipelineLoaders {
public:
    // The process's one queue and worker.
    static PipelineLoaders& shared();
    ~PipelineLoaders();

    // Queues an idle load (one in any other state is left alone).
    void enqueue(const std::shared_ptr<PipelineLoad>& load);
    // Cancels the owner's queued loads; one already loading goes on.
    void cancel(const void* owner);
    // Returns once none of the owner's loads is queued or loading.
    void wait_for(const void* owner);
    // Whether the calling thread is the worker.
    bool on_worker() const { return std::this_thread::get_id() == worker_id_.load(); }

private:
    PipelineLoaders() = default;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<PipelineLoad>> queue_;
    std::shared_ptr<PipelineLoad> loading_;
    std::thread worker_;
    std::atomic<std::thread::id> worker_id_{};
    bool stopping_ = false;

    void run();
};

} // namespace QX::Vulkan
