// The steps of a pixel pass are written once over the lane width and built twice:
// as they stand for four lanes, and for eight with 256-bit vectors, which run only
// where the processor has them (the caller asks, once, and picks). A header of such
// steps names the lanes it is for GX_LANES (template <GX_LANES L> ...), includes
// nothing and has no include guard; it is built through this header:
//
//     #define GX_LANE_STEPS "raster/CompositeSteps.h"
//     #include <GXGraphicsInternal/EachLaneWidth.h>
//
// Everything the steps use must be included before, or it would be built for the
// wider processors too.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <concepts>

#include <GXGraphicsInternal/EightLanes.h>
#include <GXGraphicsInternal/Lanes4.h>
#include <GXGraphicsInternal/Lanes8.h>

#ifndef GX_EACH_LANE_WIDTH
#define GX_EACH_LANE_WIDTH

namespace gxpixel::lanes {

#if defined(__SSE2__)
template <class L>
concept FourLanes = std::same_as<L, Lanes4>;
#endif
#if defined(__x86_64__)
template <class L>
concept EightLanes = std::same_as<L, Lanes8>;
#endif

} // namespace gxpixel::lanes

#endif

#if defined(__SSE2__)
#define GX_LANES ::gxpixel::lanes::FourLanes
#include GX_LANE_STEPS
#undef GX_LANES
#endif

#if defined(__x86_64__)
GX_BEGIN_EIGHT_LANES
#define GX_LANES ::gxpixel::lanes::EightLanes
#include GX_LANE_STEPS
#undef GX_LANES
GX_END_EIGHT_LANES
#endif

#undef GX_LANE_STEPS
