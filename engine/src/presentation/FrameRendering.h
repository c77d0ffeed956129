#pragma once

// Recordings drawn into frame surfaces and contexts: the recording's space has its origin
// at the top-left corner, y down, one unit per pixel; the bitmaps are y up.

#include "presentation/FrameSurface.h"

#include <array>

namespace QX::DisplayList {
class Contents;
}

namespace QX::Presentation {

// Initial states: 0 leave the pixels as they are (do not care), 1 load them, 2 clear to
// the premultiplied colour. A recording made for another target is drawn through
// `recorded_for`, which maps its space back to the frame's.
void render_frame(const DisplayList::Contents* contents, FrameSurface& surface, int initial_state,
                  const std::array<float, 4>& clear_premultiplied, const GXAffineTransform* recorded_for = nullptr);

// Draws the recording into the context's current space, whose y axis points down.
void render_contents(const DisplayList::Contents* contents, ::GXContext& context);

// Fills the rectangle with a premultiplied colour, replacing what was there.
void fill_replacing(::GXContext& context, const GXRect& rect, const std::array<float, 4>& premultiplied);

} // namespace QX::Presentation
