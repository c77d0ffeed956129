// The steps of a pixel pass are written once over the lane width and built twice:
// as they stand for four lanes, and for eight with 256-bit vectors, which run only
// where eightLanes() says the processor has them. A header of such steps names the
// lanes it is for LMF_LANES (template <LMF_LANES L> ...), includes nothing and has
// no include guard; it is built through this header:
//
//     #define LMF_LANE_STEPS "raster/PixelSteps.h"
//     #include "raster/EachLaneWidth.h"
//
// Everything the steps use must be included before, or it would be built for the
// wider processors too.

#include <concepts>

#include "raster/Lanes4.h"
#include "raster/Lanes8.h"

#ifndef LMF_EACH_LANE_WIDTH
#define LMF_EACH_LANE_WIDTH

namespace lmf::lanes {

#if defined(__SSE2__)
template <class L>
concept FourLanes = std::same_as<L, Lanes4>;
#endif
#if defined(__x86_64__)
template <class L>
concept EightLanes = std::same_as<L, Lanes8>;
#endif

} // namespace lmf::lanes

#if defined(__clang__)
#define LMF_BEGIN_EIGHT_LANES _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define LMF_END_EIGHT_LANES _Pragma("clang attribute pop")
#else
#define LMF_BEGIN_EIGHT_LANES _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define LMF_END_EIGHT_LANES _Pragma("GCC pop_options")
#endif

#endif

#if defined(__SSE2__)
#define LMF_LANES FourLanes
#include LMF_LANE_STEPS
#undef LMF_LANES
#endif

#if defined(__x86_64__)
LMF_BEGIN_EIGHT_LANES
#define LMF_LANES EightLanes
#include LMF_LANE_STEPS
#undef LMF_LANES
LMF_END_EIGHT_LANES
#endif

#undef LMF_LANE_STEPS
