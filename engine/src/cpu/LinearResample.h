#pragma once

// Draws a bitmap's pixels onto a rectangle of another bitmap, interpolated linearly between
// the source's pixel centres and clamped at its edge, each value rounded to the nearest level
// and scaled by how much of its pixel the rectangle covers. The platform's own linear filter
// rounds its values down, which drops a level from a fair share of a blurred layer's pixels
// drawn back up from a reduced scale (up to 1.4 % of its alpha from under half the scale);
// this keeps the alpha and draws what the GPU's linear sampling draws.

#include <GXGraphics/GXGeometry.h>

class GXContext;

namespace QX {

// from and to hold bytes of channels (1 or 4, premultiplied) each a pixel, to as yet
// transparent; rect lies in to's user space, the first of from's rows at its top, as the
// platform draws an image. False, with nothing drawn, when the channels are neither or the
// rectangle does not lie along to's axes.
bool draw_resampled_linearly(::GXContext& from, ::GXContext& to, const GXRect& rect, unsigned channels);

} // namespace QX
