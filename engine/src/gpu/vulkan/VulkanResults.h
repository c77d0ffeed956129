#pragma once

// How the device's parts name what the driver answered: the text of a result and the
// device error it becomes.

#include "gpu/DeviceError.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace QX::Vulkan {

// A few words naming a failed result ("device lost", "out of device memory", …).
const char* result_name(VkResult result);

// The error a failed call becomes: "what: result name", coded as lost device, lack of
// memory or an unsupported request.
DeviceError result_error(VkResult result, const std::string& what);

// Lower-case hexadecimal digits of the value, without leading zeros.
std::string hex(uint64_t value);

} // namespace QX::Vulkan
