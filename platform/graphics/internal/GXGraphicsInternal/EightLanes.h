#pragma once

// Code built a second time for processors with 256-bit vectors: what stands between
// GX_BEGIN_EIGHT_LANES and GX_END_EIGHT_LANES is compiled for them, and runs only where
// `eightLanesInUse` says (the caller asks, once, and picks).
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <GXGraphics/GXGraphicsExport.h>

#if defined(__clang__)
#define GX_BEGIN_EIGHT_LANES _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define GX_END_EIGHT_LANES _Pragma("clang attribute pop")
#else
#define GX_BEGIN_EIGHT_LANES _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define GX_END_EIGHT_LANES _Pragma("GCC pop_options")
#endif

namespace gxpixel {

// Whether the processor has 256-bit vectors (asked once).
GX_GRAPHICS_EXPORT bool processorHasEightLanes();

// Whether the steps built for 256-bit vectors run, in GXGraphics and in the libraries
// built on its lanes: on processors that have them, unless a test has switched them off
// to compare the narrower steps beside them (both give the same results). One switch
// for all, so that a test comparing the widths compares every step of a drawing.
GX_GRAPHICS_EXPORT bool eightLanesInUse();
GX_GRAPHICS_EXPORT void allowEightLanes(bool allow);

} // namespace gxpixel
