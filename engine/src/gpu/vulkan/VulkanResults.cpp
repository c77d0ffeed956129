/*
 * Puts Vulkan result codes into short English text and into a coded DeviceError, and formats
 * 64-bit values as hexadecimal digits.
 */
#include "gpu/vulkan/VulkanResults.h"

#include <cstdio>

namespace QX::Vulkan {

const char* result_name(VkResult result) {
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
    case VK_ERROR_UNKNOWN: return "unknown error";
    case VK_TIMEOUT: return "timed out";
    // Any code not listed lands here, VK_SUCCESS included, so the text means something only for a
    // result that failed.
    default: return "error";
    }
}

DeviceError result_error(VkResult result, const std::string& what) {
    // For example, VK_ERROR_DEVICE_LOST with "submit" gives the code device_lost and the text
    // "submit: device lost", while VK_TIMEOUT is coded unsupported.
    const int32_t code = result == VK_ERROR_DEVICE_LOST ? DeviceError::device_lost
                         : (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY)
                             ? DeviceError::out_of_memory
                             : DeviceError::unsupported;
    return {code, what + ": " + result_name(result)};
}

std::string hex(uint64_t value) {
    // A 64-bit value takes at most 16 digits and a terminator, so 32 characters hold it.
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace QX::Vulkan
