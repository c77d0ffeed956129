#pragma once

// Whether the pixel passes work eight pixels at a time: GXGraphics' one switch for the
// steps built on its lanes (where the processor has 256-bit vectors, unless turned off).
// Both widths give the same bytes, which tests check by turning the wider one off.

#include <GXGraphicsInternal/EightLanes.h>

namespace lmf {

inline bool eightLanes() { return gxpixel::eightLanesInUse(); }
inline void allowEightLanes(bool allowed) { gxpixel::allowEightLanes(allowed); }

} // namespace lmf
