#pragma once

// Premultiplied pixel words, four or eight at once in a vector register (see
// LaneWidth.h): the same integer formulas as the one-pixel helpers of
// Compositing.h, giving the same bytes, for the long runs of a row that compositing
// visits. Each 8-bit channel is widened to a 16-bit lane, where x * y + 128 and its
// rounding cannot overflow.

#if defined(__SSE2__)

#include <cstdint>
#include <cstring>

#include "raster/Lanes4.h"
#include "raster/Lanes8.h"

#define LMF_LANE_STEPS "raster/PixelSteps.h"
#include "raster/EachLaneWidth.h"

#endif
