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

// Matches a bitmap with colours into the picture's space (Display P3, premultiplied words)
// as drawEnlargedBitmap and a drawing context do when they draw it (unless it is in that
// space and layout already). The matched pixels and the colour transform behind them live
// as long as the bitmap: made before a drawing's first picture-sized buffer, they stay out
// of the memory such buffers hand round, where a small block left behind would keep a
// freed large one from serving the next buffer.
void matchIntoPictureSpace(const GXImage& bitmap);

} // namespace lmf
