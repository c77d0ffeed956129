#include "base/DefaultDevice.h"

#include "base/Config.h"
#include "base/Logs.h"

#include <algorithm>
#include <thread>

namespace QX {

const DeviceDescription& cpu_device() {
    static const DeviceDescription device{DeviceKind::cpu, "CPU", std::max(1u, std::thread::hardware_concurrency())};
    return device;
}

std::optional<DeviceKind> forced_device_kind() {
    static const std::optional<DeviceKind> forced = []() -> std::optional<DeviceKind> {
        const std::optional<std::string> choice = debug_string("QX_DEVICE");
        if (!choice || choice->empty()) return std::nullopt;
        if (*choice == "cpu") return DeviceKind::cpu;
        if (*choice == "vulkan") return DeviceKind::vulkan;
        error_log().log(DKLogLevel::error, "QX_DEVICE is \"" + *choice +
                                               "\", neither \"cpu\" nor \"vulkan\": the device is chosen as usual");
        return std::nullopt;
    }();
    return forced;
}

// The CPU path draws every format of the first family but neither the extended-range 10-bit
// nor the video formats that need family 3 or higher, so it is a device of family 1:
// present, unlike the 0 of a process without a device.
uint32_t default_device_gpu_family() { return 1; }

} // namespace QX
