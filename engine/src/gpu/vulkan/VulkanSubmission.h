#pragma once

// How the device's work reaches the GPU: the one queue and its command pool, command buffers
// submitted and waited for, the frame numbers and what completed, the continuations that wait
// for frames, the GPU priorities submissions resolve, and the encoder queue of frames that
// record asynchronously.

#include "gpu/DeviceError.h"
#include "gpu/vulkan/Handles.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QX::Vulkan {

class EncoderQueue;

class Submission {
public:
    Submission() = default;
    ~Submission();
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;

    // Takes the device's queue of the family and makes the command pool; false when it
    // cannot.
    bool start(VkDevice device, uint32_t queue_family);
    // Runs out the encoder queue and destroys the pool.
    void stop();

    // A command buffer begun for one submission, or null with the failed result.
    VkCommandBuffer begin_commands(VkResult& result);
    // Ends, submits and waits for the command buffer, running the frame's scheduled
    // continuations once the GPU took it; what the GPU answered. A lost device (or one an
    // injected loss left so) answers VK_ERROR_DEVICE_LOST without submitting. A wait longer
    // than the fence timeout answers VK_TIMEOUT: the work the GPU still holds is left to it
    // (its command buffer and fence are kept until the device goes) and the device counts as
    // lost, so later frames do not queue behind it.
    VkResult submit(VkCommandBuffer commands, uint32_t frame);
    // How long a submission waits for its fence: 30 seconds unless set.
    std::chrono::nanoseconds fence_timeout() const { return std::chrono::nanoseconds(fence_timeout_ns_.load()); }
    void set_fence_timeout(std::chrono::nanoseconds timeout) { fence_timeout_ns_ = uint64_t(timeout.count()); }
    // The injection point for a GPU that does not finish in time: the next submission waits
    // on the GPU for a signal given only once its fence wait timed out, after which its work
    // runs and the device stays usable.
    void inject_stall() { inject_stall_ = true; }
    // Waits until the queue ran everything submitted.
    void wait_idle();

    uint32_t next_frame_number() { return ++frame_counter_; }
    uint32_t completed_frame() const { return completed_frame_.load(); }
    EncoderQueue& encoder_queue();
    // Runs the encoder queue out and lets it go.
    void end_encoder_queue();

    bool is_lost() const { return lost_; }
    void inject_device_loss() { inject_loss_ = true; }

    // ---- frame continuations ----
    enum class ContinuationType : uint32_t { scheduled = 0, completed = 1 };
    using Continuation = std::function<void(const DeviceError* error)>;
    void add_frame_continuation(uint32_t frame, ContinuationType type, Continuation callback);
    void dispatch_frame_continuation(uint32_t frame, ContinuationType type, const DeviceError* error);
    size_t continuation_count() const;

    // ---- GPU priorities: 0-255, none where unset ----
    void set_priority(std::optional<uint8_t> priority) { priority_ = priority ? int(*priority) : -1; }
    void set_background_priority(std::optional<uint8_t> priority) {
        background_priority_ = priority ? int(*priority) : -1;
    }
    std::optional<uint8_t> priority() const;
    std::optional<uint8_t> background_priority() const;
    static void set_default_priority(std::optional<uint8_t> priority);
    static void set_default_background_priority(std::optional<uint8_t> priority);
    static std::optional<uint8_t> default_priority();
    static std::optional<uint8_t> default_background_priority();
    uint64_t current_priority() const { return current_priority_; }
    uint64_t current_background_priority() const { return current_background_priority_; }
    void will_submit(std::optional<uint8_t> priority, std::optional<uint8_t> background_priority);

private:
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::mutex queue_lock_;
    OwnedCommandPool command_pool_;
    uint32_t frame_counter_ = 0;
    std::mutex encoder_lock_;
    std::unique_ptr<EncoderQueue> encoder_queue_;
    // Written under the continuation lock, read anywhere.
    std::atomic<uint32_t> completed_frame_{0};
    struct FrameContinuation {
        uint32_t frame;
        ContinuationType type;
        Continuation callback;
    };
    mutable std::mutex continuation_lock_;
    std::vector<FrameContinuation> continuations_;
    std::atomic<bool> lost_{false}, inject_loss_{false}, inject_stall_{false};
    std::atomic<uint64_t> fence_timeout_ns_{30'000'000'000ull};
    // Work whose wait timed out, kept until the device is idle.
    struct Abandoned {
        VkCommandBuffer commands;
        OwnedFence fence;
    };
    std::mutex abandoned_lock_;
    std::vector<Abandoned> abandoned_;
    // A timeline semaphore whose value 1 the host signals (the injected stall), or null.
    OwnedSemaphore make_stall();
    VkResult wait(VkFence fence, VkSemaphore stall);
    std::atomic<int> priority_{-1}, background_priority_{-1};
    uint64_t current_priority_ = 1, current_background_priority_ = 2;
};

} // namespace QX::Vulkan
