#pragma once

// The process's drawing devices as the engine knows them: the CPU path, which every process
// has, the switch that forces the choice of the default device, and the family the
// engine's own tables (the surface formats it accepts) follow. The public device object
// picks the default device from these; the Vulkan device above this layer says whether a
// GPU can be used.

#include <cstdint>
#include <optional>
#include <string>

namespace QX {

enum class DeviceKind {
    cpu,    // drawing runs on the processor, over the 2-D graphics library
    vulkan, // a GPU (or a driver standing in for one) through Vulkan
};

struct DeviceDescription {
    DeviceKind kind;
    std::string name;     // for diagnostics
    unsigned concurrency; // drawing threads, at least 1
};

// The CPU path, spread over every core; present on every machine.
const DeviceDescription& cpu_device();

// What the switch QX_DEVICE forces: "cpu" or "vulkan"; none when it is unset. A value
// naming neither is logged once and forces nothing.
std::optional<DeviceKind> forced_device_kind();

// The capability level of the surfaces the engine draws, compared with the least family of
// each pixel format. A GPU's pictures are stored by the processor into the same pool
// surfaces the CPU path maps (frames, or regions of the device's packed shared surfaces),
// and a format the GPU has no image format for is drawn by the CPU path, so the formats a
// surface may take are the CPU path's: this is its family, decided without opening a GPU.
uint32_t default_device_gpu_family();

} // namespace QX
