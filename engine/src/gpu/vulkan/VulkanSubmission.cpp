/*
 * Carries recorded command buffers to the one GPU queue and waits for each to finish. After start,
 * a caller takes a buffer from begin_commands, records into it and hands it to submit, which
 * blocks on a fence and then frees the buffer or sets it aside if the GPU still holds it. On the
 * way submit runs the frame's scheduled continuations; completed ones run when
 * dispatch_frame_continuation is called for them. The queue, the encoder queue, the continuations
 * and the abandoned work each have their own lock, and a lost device stays lost.
 */
#include "gpu/vulkan/VulkanSubmission.h"

#include "base/Logs.h"
#include "gpu/vulkan/EncoderQueue.h"

namespace QX::Vulkan {

Submission::~Submission() { stop(); }

bool Submission::start(VkDevice device, uint32_t queue_family) {
    device_ = device;
    // Takes queue 0 of the family, so the device must have been created with at least one queue
    // there.
    vkGetDeviceQueue(device_, queue_family, 0, &queue_);
    auto pool = vk_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family;
    VkCommandPool pool_handle;
    if (vkCreateCommandPool(device_, &pool, nullptr, &pool_handle) != VK_SUCCESS) return false;
    command_pool_ = OwnedCommandPool(device_, pool_handle);
    return true;
}

void Submission::stop() {
    // Goes first because frames still queued are recorded as the encoder queue ends, and that
    // needs the command pool alive.
    end_encoder_queue();
    if (device_) {
        std::lock_guard lock(abandoned_lock_);
        // A command buffer may not be freed, nor its fence destroyed, while the GPU is using it,
        // so the device must be idle before the list is emptied. The buffers go before the pool
        // they came from.
        if (!abandoned_.empty()) vkDeviceWaitIdle(device_);
        for (Abandoned& work : abandoned_) vkFreeCommandBuffers(device_, command_pool_.get(), 1, &work.commands);
        abandoned_.clear();
    }
    command_pool_.reset();
}

void Submission::end_encoder_queue() {
    // The queue is taken out under the lock but destroyed outside it, so work that runs during its
    // destruction can take encoder_lock_ without a deadlock.
    std::unique_ptr<EncoderQueue> queue;
    {
        std::lock_guard lock(encoder_lock_);
        queue.swap(encoder_queue_);
    }
    // What frames queued for encoding is recorded as the queue goes.
    queue.reset();
}

// The caller gives the buffer back through submit, which frees or keeps it on every path.
VkCommandBuffer Submission::begin_commands(VkResult& result) {
    auto info = vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    info.commandPool = command_pool_.get();
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    result = vkAllocateCommandBuffers(device_, &info, &commands);
    if (result != VK_SUCCESS) return VK_NULL_HANDLE;
    auto begin = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    return commands;
}

VkResult Submission::submit(VkCommandBuffer commands, uint32_t frame) {
    VkResult result = vkEndCommandBuffer(commands);
    // exchange uses the injected loss up, so it fires once, but lost_ set below makes it last.
    // Changing the result here skips both the fence and the submission, and the buffer is still
    // freed at the end.
    if (result == VK_SUCCESS && (lost_ || inject_loss_.exchange(false))) result = VK_ERROR_DEVICE_LOST;
    OwnedFence fence;
    if (result == VK_SUCCESS) {
        auto fence_info = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        VkFence fence_handle;
        result = vkCreateFence(device_, &fence_info, nullptr, &fence_handle);
        if (result == VK_SUCCESS) fence = OwnedFence(device_, fence_handle);
    }
    if (result == VK_SUCCESS) {
        // Lives until the wait below is over, because the GPU may still be waiting on the
        // semaphore until then. If it cannot be made, the work is submitted without a stall.
        const OwnedSemaphore stall = inject_stall_.exchange(false) ? make_stall() : OwnedSemaphore();
        auto waits = vk_info<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
        waits.semaphore = stall.get();
        waits.value = 1;
        waits.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        auto buffer = vk_info<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
        buffer.commandBuffer = commands;
        auto submit = vk_info<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
        // With a count of 0 the driver ignores the wait entry, so it can be filled in either way.
        submit.waitSemaphoreInfoCount = stall ? 1 : 0;
        submit.pWaitSemaphoreInfos = &waits;
        submit.commandBufferInfoCount = 1;
        submit.pCommandBufferInfos = &buffer;
        {
            // Vulkan wants one thread at a time on a queue. The lock ends before the fence wait,
            // so other threads can submit while this one blocks.
            std::lock_guard lock(queue_lock_);
            result = vkQueueSubmit2(queue_, 1, &submit, fence.get());
        }
        if (result == VK_SUCCESS) {
            // Runs between submission and wait, outside queue_lock_, so the callbacks fire while
            // the GPU may still be working.
            dispatch_frame_continuation(frame, ContinuationType::scheduled, nullptr);
            result = wait(fence.get(), stall.get());
            // After an injected stall, wait has already waited for the fence again, so that
            // timeout falls through to the normal free and leaves lost_ alone.
            if (result == VK_TIMEOUT && !stall) {
                // The GPU still holds the work: its command buffer and fence stay alive.
                lost_ = true;
                std::lock_guard lock(abandoned_lock_);
                abandoned_.push_back({commands, std::move(fence)});
                return result;
            }
        }
    }
    vkFreeCommandBuffers(device_, command_pool_.get(), 1, &commands);
    // Nothing sets lost_ back, so every later submit answers VK_ERROR_DEVICE_LOST without reaching
    // the queue.
    if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
    return result;
}

OwnedSemaphore Submission::make_stall() {
    auto type = vk_info<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    auto info = vk_info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type);
    VkSemaphore handle;
    if (vkCreateSemaphore(device_, &info, nullptr, &handle) != VK_SUCCESS) return {};
    return OwnedSemaphore(device_, handle);
}

VkResult Submission::wait(VkFence fence, VkSemaphore stall) {
    const VkResult result = vkWaitForFences(device_, 1, &fence, VK_TRUE, fence_timeout_ns_.load());
    if (result != VK_TIMEOUT || !stall) return result;
    // The injected stall ends once the wait timed out: the work then runs, and the fence
    // is waited for before its command buffer goes.
    auto signal = vk_info<VkSemaphoreSignalInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO);
    signal.semaphore = stall;
    signal.value = 1;
    vkSignalSemaphore(device_, &signal);
    // This wait has no time limit, unlike the first. The answer stays VK_TIMEOUT even though the
    // work has finished by now, so the caller sees the timeout that was asked for.
    vkWaitForFences(device_, 1, &fence, VK_TRUE, UINT64_MAX);
    return VK_TIMEOUT;
}

void Submission::wait_idle() {
    // Waiting for the device needs its queues left alone by other threads, so submissions block
    // until it is idle.
    std::lock_guard lock(queue_lock_);
    vkDeviceWaitIdle(device_);
}

EncoderQueue& Submission::encoder_queue() {
    std::lock_guard lock(encoder_lock_);
    // Made on first use. The reference holds until end_encoder_queue, after which the next call
    // makes a new queue.
    if (!encoder_queue_) encoder_queue_ = std::make_unique<EncoderQueue>();
    return *encoder_queue_;
}

void Submission::add_frame_continuation(uint32_t frame, ContinuationType type, Continuation callback) {
    // A continuation added after its frame and type were dispatched is not run by that dispatch;
    // it stays in the list until the same pair is dispatched again.
    std::lock_guard lock(continuation_lock_);
    continuations_.push_back({frame, type, std::move(callback)});
}

void Submission::dispatch_frame_continuation(uint32_t frame, ContinuationType type, const DeviceError* error) {
    std::vector<Continuation> due;
    {
        std::lock_guard lock(continuation_lock_);
        // The signed difference keeps the number from going back and survives wrapping: after 7,
        // frame 5 gives -2 and is ignored, while after 0xFFFFFFFE, frame 2 gives 4 and counts as
        // newer.
        if (type == ContinuationType::completed && int32_t(frame - completed_frame_.load()) > 0)
            completed_frame_ = frame;
        // The index stays put after a removal, since the entry moved into the gap has yet to be
        // checked. This can change the order: with A, B and C all due, they run as A, C, B.
        for (size_t i = 0; i < continuations_.size();) {
            if (continuations_[i].frame != frame || continuations_[i].type != type) {
                ++i;
                continue;
            }
            due.push_back(std::move(continuations_[i].callback));
            // The last entry takes the place of the one gone.
            if (i + 1 != continuations_.size()) continuations_[i] = std::move(continuations_.back());
            continuations_.pop_back();
        }
    }
    // Outside the lock: a continuation may add another.
    for (const Continuation& callback : due) callback(type == ContinuationType::completed ? error : nullptr);
}

size_t Submission::continuation_count() const {
    std::lock_guard lock(continuation_lock_);
    return continuations_.size();
}

namespace {

// The process's default priorities; -1 where unset.
std::atomic<int> default_priority_value{-1}, default_background_priority_value{-1};

// Priority 0 is a valid setting, so unset needs a value outside 0-255; an int holds both in one
// atomic.
std::optional<uint8_t> stored(int value) { return value < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(value)); }

} // namespace

std::optional<uint8_t> Submission::priority() const { return stored(priority_.load()); }
std::optional<uint8_t> Submission::background_priority() const { return stored(background_priority_.load()); }
void Submission::set_default_priority(std::optional<uint8_t> priority) {
    default_priority_value = priority ? int(*priority) : -1;
}
void Submission::set_default_background_priority(std::optional<uint8_t> priority) {
    default_background_priority_value = priority ? int(*priority) : -1;
}
std::optional<uint8_t> Submission::default_priority() { return stored(default_priority_value.load()); }
std::optional<uint8_t> Submission::default_background_priority() {
    return stored(default_background_priority_value.load());
}

// Resolves each priority from the first source that is set: the argument, this object's value, the
// process default, then the built-in one. With no argument, 5 set here and a default of 9, the
// result is 5. The outcome is recorded and logged; no Vulkan call is made.
void Submission::will_submit(std::optional<uint8_t> priority, std::optional<uint8_t> background_priority) {
    // The queue's own priorities, as the device was made with them.
    constexpr uint64_t queue_priority = 1, queue_background_priority = 2;
    const uint64_t wanted = priority             ? *priority
                            : this->priority()   ? *this->priority()
                            : default_priority() ? *default_priority()
                                                 : queue_priority;
    const uint64_t wanted_background = background_priority             ? *background_priority
                                       : this->background_priority()   ? *this->background_priority()
                                       : default_background_priority() ? *default_background_priority()
                                                                       : queue_background_priority;
    // Logs changes only. The recorded values start at 1 and 2, so a first call with nothing set
    // logs nothing.
    if (wanted != current_priority_) {
        current_priority_ = wanted;
        error_log().log(DKLogLevel::info, "QXDevice: set GPU priority " + std::to_string(wanted));
    }
    if (wanted_background != current_background_priority_) {
        current_background_priority_ = wanted_background;
        error_log().log(DKLogLevel::info, "QXDevice: set bg GPU priority " + std::to_string(wanted_background));
    }
}

} // namespace QX::Vulkan
