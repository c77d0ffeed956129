/*
 * Builds zeroed API structures and holds Vulkan handles in a move-only wrapper whose destroy call
 * is fixed as a template argument. A null handle is the empty state, and moving, testing and
 * destroying all turn on it. Each wrapper keeps a plain copy of its device handle, so the device
 * must outlive every wrapper that still holds an object.
 */
#pragma once

// Ownership of Vulkan objects: each wrapper destroys its object with the call that matches
// how it was made, once, and moves like a unique pointer.

#include <vulkan/vulkan.h>

#include <utility>

namespace QX::Vulkan {

// A structure of the API with its type tag and chain set, everything else zero.
template <typename T>
T vk_info(VkStructureType type, const void* next = nullptr) {
    T value{};
    value.sType = type;
    // The chain pointer is void* in some structures and const void* in others, so the casts go
    // through whichever type this one declares.
    value.pNext = const_cast<decltype(value.pNext)>(static_cast<decltype(value.pNext)>(const_cast<void*>(next)));
    return value;
}

// Naming the destroy function keeps wrappers apart even where handles of different kinds share one
// integer type, as on 32-bit platforms.
template <typename T, void (*destroy)(VkDevice, T, const VkAllocationCallbacks*)>
class Owned {
public:
    Owned() = default;
    Owned(VkDevice device, T handle) : device_(device), handle_(handle) {}
    Owned(Owned&& other) noexcept
        : device_(other.device_), handle_(std::exchange(other.handle_, static_cast<T>(VK_NULL_HANDLE))) {}
    Owned& operator=(Owned&& other) noexcept {
        // Without this test a self-move would destroy the handle and then keep nothing. The old
        // object goes first, while device_ still names the device it came from.
        if (this != &other) {
            reset();
            device_ = other.device_;
            handle_ = std::exchange(other.handle_, static_cast<T>(VK_NULL_HANDLE));
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T get() const { return handle_; }
    explicit operator bool() const { return handle_ != VK_NULL_HANDLE; }
    void reset() {
        if (handle_ != VK_NULL_HANDLE) destroy(device_, handle_, nullptr);
        handle_ = static_cast<T>(VK_NULL_HANDLE);
    }

private:
    VkDevice device_ = VK_NULL_HANDLE;
    T handle_ = static_cast<T>(VK_NULL_HANDLE);
};

using OwnedBuffer = Owned<VkBuffer, vkDestroyBuffer>;
using OwnedMemory = Owned<VkDeviceMemory, vkFreeMemory>;
using OwnedImage = Owned<VkImage, vkDestroyImage>;
using OwnedImageView = Owned<VkImageView, vkDestroyImageView>;
using OwnedSampler = Owned<VkSampler, vkDestroySampler>;
using OwnedShaderModule = Owned<VkShaderModule, vkDestroyShaderModule>;
using OwnedPipeline = Owned<VkPipeline, vkDestroyPipeline>;
using OwnedPipelineLayout = Owned<VkPipelineLayout, vkDestroyPipelineLayout>;
using OwnedPipelineCache = Owned<VkPipelineCache, vkDestroyPipelineCache>;
using OwnedSetLayout = Owned<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using OwnedCommandPool = Owned<VkCommandPool, vkDestroyCommandPool>;
using OwnedFence = Owned<VkFence, vkDestroyFence>;
using OwnedSemaphore = Owned<VkSemaphore, vkDestroySemaphore>;

} // namespace QX::Vulkan
