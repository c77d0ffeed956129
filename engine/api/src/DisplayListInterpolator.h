#pragma once

// The interpolator behind a public handle, and its drawing into a public drawing state.

#include "displaylist/interpolation/DisplayListInterpolator.h"

#include <Vantrel/QXDisplayList.h>

namespace QX {

// Draws the interpolator into the state's display list, mirrored into the list's XML
// description when it keeps one and both recordings have one.
void draw_in_state(const DisplayListInterpolator& interpolator, QXDrawingStateRef state, float alpha, float progress,
                   double device_scale = 1);

} // namespace QX
