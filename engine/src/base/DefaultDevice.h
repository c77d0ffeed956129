#pragma once

// The process's default drawing device as the engine knows it. The public device object
// is made from this description, and the engine's own tables (the surface formats it
// accepts) follow the family it gives.

#include <cstdint>
#include <string>

namespace QX {

enum class DeviceKind {
    cpu, // drawing runs on the processor, over the 2-D graphics library
};

struct DeviceDescription {
    DeviceKind kind;
    std::string name;     // for diagnostics
    unsigned concurrency; // drawing threads, at least 1
};

// The default device of the process, decided once.
const DeviceDescription& default_device();

// The capability level of the default device, compared with the least family of each pixel
// format.
uint32_t default_device_gpu_family();

} // namespace QX
