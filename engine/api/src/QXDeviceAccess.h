#pragma once

// What the engine and its tests reach of a public device: the Vulkan device behind it.

#include <Vantrel/QXDevice.h>

#include <cstdint>
#include <optional>

namespace QX::Vulkan {
class Device;
}

struct QXDeviceAccess {
    // The GPU behind the device (deciding the default device first), or null for the CPU.
    static QX::Vulkan::Device* vulkan(const QXDevice& device);
    // The family of the device's GPU (QXDevice::tessalyGPUFamily), none for the CPU.
    static std::optional<uint32_t> gpu_family(const QXDevice& device);
};

// A Vulkan GPU's family from what it says of itself (VkPhysicalDeviceType and the Vulkan
// version, as Vulkan numbers them): 1 a driver running on the processor, 2 a GPU in the
// processor's package, 3 any other, each one less below Vulkan 1.3 (no lower than 1).
uint32_t vulkan_gpu_family(uint32_t device_type, uint32_t api_version);
// Whether such a GPU draws at low power: one in the processor's package or on the processor.
bool vulkan_low_power(uint32_t device_type);
