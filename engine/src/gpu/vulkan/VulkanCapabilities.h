#pragma once

// What the chosen GPU can do, asked once when the device opens: which of the process's GPUs
// it is, its properties and limits, its memory types, its identity (for shared memory and
// the pipeline cache) and which formats it renders, filters and shares.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace QX::Vulkan {

class Capabilities {
public:
    // Picks the usable GPU numbered `index` in the order the process prefers them (a GPU of
    // its own before one that runs on the processor, then Vulkan's order) and reads what
    // it can do. False with the reason when there is no such GPU; usable_count() then
    // tells how many there are.
    bool choose(VkInstance instance, uint32_t index, std::string& reason);
    uint32_t usable_count() const { return usable_; }

    VkPhysicalDevice physical() const { return physical_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    const std::string& name() const { return name_; }
    uint32_t queue_family() const { return queue_family_; }
    uint64_t max_allocation() const { return max_allocation_; }
    uint64_t max_buffer() const { return max_buffer_; }
    // Where frame regions start: 256 bytes, or more when storage buffer offsets need it.
    uint64_t storage_alignment() const { return storage_alignment_; }
    const std::array<uint8_t, VK_UUID_SIZE>& device_uuid() const { return device_uuid_; }
    const std::array<uint8_t, VK_UUID_SIZE>& driver_uuid() const { return driver_uuid_; }
    // Whether the driver offers memory export and import by file descriptor.
    bool offers_shared_memory() const { return offers_shared_memory_; }
    // Whether a memory type is lazily allocated (exists only while a pass draws).
    bool memoryless() const { return memoryless_; }

    // The first memory type among the bits with all the flags.
    std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const;
    // The size of the heap a memory type lives in.
    uint64_t heap_size(uint32_t type) const;
    // Whether optimally tiled images of the format have all the features.
    bool supports(VkFormat format, VkFormatFeatureFlags features) const;
    // Whether images of the format, usage and creation flags can live in memory exported (or
    // imported) by file descriptor.
    bool shares_format(VkFormat format, VkImageUsageFlags usage, VkImageCreateFlags flags, bool import) const;

private:
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_{};
    std::string name_;
    uint32_t queue_family_ = 0, usable_ = 0;
    uint64_t max_allocation_ = 0, max_buffer_ = 0, storage_alignment_ = 256;
    std::array<uint8_t, VK_UUID_SIZE> device_uuid_{}, driver_uuid_{};
    bool offers_shared_memory_ = false, memoryless_ = false;
    void read_properties();
};

} // namespace QX::Vulkan
