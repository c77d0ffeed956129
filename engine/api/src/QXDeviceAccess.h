#pragma once

// What the engine and its tests reach of a public device: the Vulkan device behind it.

#include <Vantrel/QXDevice.h>

namespace QX::Vulkan {
class Device;
}

struct QXDeviceAccess {
    // The GPU behind the device (deciding the default device first), or null for the CPU.
    static QX::Vulkan::Device* vulkan(const QXDevice& device);
};
