#include "base/DefaultDevice.h"

#include <algorithm>
#include <thread>

namespace QX {

const DeviceDescription& default_device() {
    // A machine without a GPU still has a device: the CPU path, spread over every core.
    static const DeviceDescription device{DeviceKind::cpu, "CPU", std::max(1u, std::thread::hardware_concurrency())};
    return device;
}

// The CPU path draws every format of the first family but neither the extended-range 10-bit
// nor the video formats that need family 3 or higher, so it is a device of family 1:
// present, unlike the 0 of a process without a device.
uint32_t default_device_gpu_family() {
    switch (default_device().kind) {
    case DeviceKind::cpu: return 1;
    }
    return 0;
}

} // namespace QX
