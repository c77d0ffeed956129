#pragma once

// Premultiplied pixel words, four or eight at once in a vector register: the same
// integer formulas as PixelMath.h, giving the same bytes, for the long runs of a
// row that compositing visits. Each 8-bit channel is widened to a 16-bit lane,
// where x * y + 128 and its rounding cannot overflow.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#if defined(__SSE2__)

#include <cstdint>
#include <cstring>

#include <GXGraphicsInternal/Lanes4.h>
#include <GXGraphicsInternal/Lanes8.h>

#define GX_LANE_STEPS "GXGraphicsInternal/PixelLaneSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

#endif
