/*
 * Picks the physical device to draw with and answers questions about it. choose sorts the devices,
 * puts each to refusal until it reaches the usable one asked for, stores its handle, properties
 * and queue family, and then has read_properties gather the memory types, limits and identifiers.
 * memory_type and heap_size answer from that stored table, while supports and shares_format ask
 * the driver about the stored handle, so all four need a choose that returned true.
 */
#include "gpu/vulkan/VulkanCapabilities.h"

#include "gpu/vulkan/Handles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QX::Vulkan {

namespace {

// The first call gets no array and only writes the count, which sizes the array the second call
// fills.
std::vector<VkExtensionProperties> extensions_of(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    return extensions;
}

bool offers(const std::vector<VkExtensionProperties>& extensions, const char* name) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [name](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Why drawing cannot use the GPU, or none when it can; the graphics queue family it would use.
std::optional<std::string> refusal(VkPhysicalDevice candidate, const VkPhysicalDeviceProperties& props,
                                   uint32_t& family_index) {
    // Tested before the features, since the 1.2 and 1.3 feature structs below may only be asked of
    // a device that knows those versions.
    if (props.apiVersion < VK_API_VERSION_1_3) return "not Vulkan 1.3";
    // The structs are chained, features to f13 to f12, so the single query below fills all three;
    // they must outlive that call.
    auto f12 = vk_info<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    auto f13 = vk_info<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, &f12);
    auto features = vk_info<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f13);
    vkGetPhysicalDeviceFeatures2(candidate, &features);
    if (!f13.dynamicRendering || !f13.synchronization2) return "no dynamic rendering or synchronization2";
    if (!f12.timelineSemaphore) return "no timeline semaphores";
    if (!offers(extensions_of(candidate), VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) return "no push descriptors";
    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
    // Takes the first family with the graphics bit. family_index is written only on success, so a
    // refused device leaves the caller's value alone.
    const auto family = std::find_if(families.begin(), families.end(), [](const VkQueueFamilyProperties& f) {
        return (f.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    });
    if (family == families.end()) return "no graphics queue";
    family_index = static_cast<uint32_t>(family - families.begin());
    return std::nullopt;
}

} // namespace

// Counts on physical_ being null and usable_ being zero on entry, as neither is reset here. On
// failure reason holds the message and read_properties has not run.
bool Capabilities::choose(VkInstance instance, uint32_t index, std::string& reason) {
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    if (devices.empty()) {
        reason = "Vulkan lists no device";
        return false;
    }
    // A GPU of its own is preferred to one that runs on the processor.
    std::stable_sort(devices.begin(), devices.end(), [](VkPhysicalDevice a, VkPhysicalDevice b) {
        VkPhysicalDeviceProperties pa, pb;
        vkGetPhysicalDeviceProperties(a, &pa);
        vkGetPhysicalDeviceProperties(b, &pb);
        // Only the processor type ranks behind; integrated and discrete GPUs tie, and the stable
        // sort leaves them in the driver's order. A list of processor, integrated, discrete
        // becomes integrated, discrete, processor.
        auto rank = [](VkPhysicalDeviceType t) { return t == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0; };
        return rank(pa.deviceType) < rank(pb.deviceType);
    });
    std::string refusals;
    // Refused devices take no number. With A refused and B and C usable, index 1 passes over B,
    // which raises usable_ to 1, and opens C.
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(candidate, &props);
        uint32_t family = 0;
        if (const std::optional<std::string> why = refusal(candidate, props, family)) {
            if (!refusals.empty()) refusals += "; ";
            // Collected for the case where no device is usable, so that the message gives each
            // device's own reason.
            refusals += std::string(props.deviceName) + ": " + *why;
            continue;
        }
        // The usable GPUs are numbered in the order of preference; the one asked for is
        // opened.
        if (usable_++ != index) continue;
        physical_ = candidate;
        properties_ = props;
        queue_family_ = family;
        break;
    }
    // Here the loop has gone through all devices, so usable_ is their full usable count. The
    // message counts from one: index 2 with two usable devices reads "2 usable devices, not 3".
    if (!physical_) {
        if (usable_ == 0) reason = "no usable Vulkan device (" + refusals + ")";
        else reason = "Vulkan lists " + std::to_string(usable_) + " usable devices, not " + std::to_string(index + 1);
        return false;
    }
    // Needs physical_ and properties_, both set in the loop above.
    read_properties();
    return true;
}

void Capabilities::read_properties() {
    name_ = properties_.deviceName;
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    // One lazily allocated type is enough: attachments that live only within a pass can use such
    // memory without the device necessarily backing it.
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if (memory_.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) memoryless_ = true;
    // Chained as in refusal: one query through props2 fills ids, m3 and p13.
    auto p13 = vk_info<VkPhysicalDeviceVulkan13Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES);
    auto m3 =
        vk_info<VkPhysicalDeviceMaintenance3Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES,
                                                        &p13);
    auto ids = vk_info<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, &m3);
    auto props2 = vk_info<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &ids);
    vkGetPhysicalDeviceProperties2(physical_, &props2);
    max_allocation_ = m3.maxMemoryAllocationSize;
    max_buffer_ = p13.maxBufferSize;
    // Frame regions are aligned as the shared buffers ask (256 bytes) and never less than
    // the device needs for storage buffer offsets.
    storage_alignment_ = std::max<uint64_t>(256, properties_.limits.minStorageBufferOffsetAlignment);
    // Memory passed as an opaque file descriptor can be imported only where both the device and
    // the driver UUID match those of its exporter.
    std::copy(std::begin(ids.deviceUUID), std::end(ids.deviceUUID), device_uuid_.begin());
    std::copy(std::begin(ids.driverUUID), std::end(ids.driverUUID), driver_uuid_.begin());
    // Memory shared by file descriptor is asked for only where the driver offers it;
    // without it surfaces copy their pixels.
    offers_shared_memory_ = offers(extensions_of(physical_), VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
}

// Bit i of bits allows memory type i, and a type must have all of flags, though it may have more.
// With bits 0b1010 only types 1 and 3 are tried, and the lower one that fits wins; flags of 0
// accept the first allowed type.
std::optional<uint32_t> Capabilities::memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return std::nullopt;
}

// The type must be an index such as memory_type returns, since it is not checked here. Several
// types can share one heap, so sizes added up over types would count it twice.
uint64_t Capabilities::heap_size(uint32_t type) const {
    return memory_.memoryHeaps[memory_.memoryTypes[type].heapIndex].size;
}

// Asks about optimal tiling only, so the answer does not hold for linear images or buffers; each
// bit of features must be present.
bool Capabilities::supports(VkFormat format, VkFormatFeatureFlags features) const {
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physical_, format, &p);
    return (p.optimalTilingFeatures & features) == features;
}

bool Capabilities::shares_format(VkFormat format, VkImageUsageFlags usage, VkImageCreateFlags flags,
                                 bool import) const {
    // The driver says whether images of the format can live in memory it exports and imports.
    auto external_format =
        vk_info<VkPhysicalDeviceExternalImageFormatInfo>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO);
    // The kind of handle asked about must be the kind the memory is later exported or imported
    // with, as the driver answers for each kind separately.
    external_format.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    auto format_info = vk_info<VkPhysicalDeviceImageFormatInfo2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2,
                                                                 &external_format);
    format_info.format = format;
    format_info.type = VK_IMAGE_TYPE_2D;
    format_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    format_info.usage = usage;
    format_info.flags = flags;
    // Hung on the result struct, so the query below fills it along with the ordinary format
    // properties.
    auto external_properties =
        vk_info<VkExternalImageFormatProperties>(VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES);
    auto properties =
        vk_info<VkImageFormatProperties2>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &external_properties);
    const VkExternalMemoryFeatureFlags needed = import ? VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT
                                                       : VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT;
    // The driver reports an unsupported combination of format, usage and flags as an error, so the
    // external features are looked at only after success.
    return vkGetPhysicalDeviceImageFormatProperties2(physical_, &format_info, &properties) == VK_SUCCESS &&
           (external_properties.externalMemoryProperties.externalMemoryFeatures & needed) != 0;
}

} // namespace QX::Vulkan
