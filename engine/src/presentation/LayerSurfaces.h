#pragma once

// The shared surface group of the layers that draw on the processor: the group a device
// keeps for its layers, for the process's one processor "device" (id 0). It packs small
// layers' frames into pool surfaces, places the requests of a transaction when it commits,
// and is pruned a second after it last changed, and again each second while pruning leaves
// work (removed regions waiting for their commits, sparse surfaces to empty).

#include "surface/SharedSurfaceGroup.h"

namespace QX::Presentation {

// Made on first use, kept for the life of the process.
SharedSurfaceGroup& processor_surface_group();

} // namespace QX::Presentation
