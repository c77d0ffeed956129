#pragma once

// The plate's fill when it changes only from row to row (a solid colour, or a
// gradient running straight down or up, as every plate of the render model does):
// one colour a row, put on through the plate's coverage.

#include <Lumaform/Icon.h>

#include "draw/Canvas.h"
#include "raster/Compositing.h"

namespace lmf {

// False, drawing nothing, for any other fill: the caller draws it through a context.
bool fillPlateByRows(const PixelView& picture, const CoverageMask& plate, const CanvasMapping& mapping,
                     const Icon::Fill& fill, double dimming);

} // namespace lmf
