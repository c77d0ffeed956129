#pragma once

// Whether GXGraphics runs its steps built for 256-bit vectors: on processors that have
// them, unless a test has switched them off to compare the narrower steps beside them
// (both give the same results).

#include <GXGraphicsInternal/EightLanes.h>

namespace gxpixel {

bool eightLanesInUse();
void allowEightLanes(bool allow);

} // namespace gxpixel
