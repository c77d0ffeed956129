#pragma once

// Pixel words as four vectors of floats, one per channel (blue, green, red, alpha),
// each lane one pixel: a pass that works out each pixel in floats works out four or
// eight side by side (see GXGraphicsInternal/EightLanes.h), with the very operations of the one-pixel
// helpers of Pixels.h lane by lane, so the bytes come out the same.

#if defined(__SSE2__)

#include <cstddef>

#include "raster/Lanes.h"
#include "raster/Pixels.h"

namespace lmf::lanes {

template <class L>
struct Channels {
    // Memory order, as in Components: blue, green, red, alpha.
    typename L::Floats c[4];
};

} // namespace lmf::lanes

#define GX_LANE_STEPS "raster/ChannelSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

#endif
