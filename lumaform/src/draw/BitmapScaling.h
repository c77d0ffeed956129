#pragma once

// Enlarging a bitmap element into its box: a separable bicubic filter over the
// bitmap's premultiplied pixels, visiting each source pixel a handful of times,
// where a drawing context's best filter costs many times as much per pixel.

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include "raster/Pixels.h"

namespace lmf {

// Draws the bitmap stretched over `rect` (pixels of the target, y down, top row of
// the bitmap at the top) into transparent target pixels, in Display P3. Only
// enlargements (both sides at least the bitmap's) of bitmaps with colours; false,
// drawing nothing, otherwise.
bool drawEnlargedBitmap(const PixelView& target, const GXImage& bitmap, const GXRect& rect);

} // namespace lmf
