#pragma once

// The shared surface groups layers pack their small frames into: one for the layers that
// draw on the processor (the process's one processor "device", id 0), and one for each GPU
// device, whose pool surfaces are made for that device and whose updates it draws. A group
// packs small layers' frames into pool surfaces, places the requests of a transaction when
// it commits, and is pruned a second after it last changed, and again each second while
// pruning leaves work (removed regions waiting for their commits, sparse surfaces to empty).

#include "surface/SharedSurfaceGroup.h"

namespace QX::Vulkan {
class Device;
}

namespace QX::Presentation {

// Made on first use, kept for the life of the process.
SharedSurfaceGroup& processor_surface_group();

// The device's group, made at its first request. The device owns it: the device's prunes
// prune it (the device's collection runs them), and it goes with the device, so layers
// that use it go first.
SharedSurfaceGroup& device_surface_group(Vulkan::Device& device);

} // namespace QX::Presentation
