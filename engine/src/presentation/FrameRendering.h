#pragma once

// Recordings drawn into frame surfaces and contexts: the recording's space has its origin
// at the top-left corner, y down, one unit per pixel; the bitmaps are y up.

#include "presentation/FrameSurface.h"
#include "surface/SharedSurfaceGroup.h"

#include <array>

namespace QX::DisplayList {
class Contents;
}
namespace QX::Vulkan {
class Device;
}
namespace QX {
class Surface;
}
namespace QX::GPURender {
struct FrameResult;
}

namespace QX::Presentation {

// Whether the device took the frame and could not finish it (the renderer then drew it on
// the processor): a failure the device reports, which drawing again may not meet. Memory
// that cannot be had, or contents the device has no path for, are no such failure.
bool failed_on_device(const GPURender::FrameResult& frame);

// Initial states: 0 leave the pixels as they are (do not care), 1 load them, 2 clear to
// the premultiplied colour. A recording made for another target is drawn through
// `recorded_for`, which maps its space back to the frame's.
void render_frame(const DisplayList::Contents* contents, FrameSurface& surface, int initial_state,
                  const std::array<float, 4>& clear_premultiplied, const GXAffineTransform* recorded_for = nullptr);

// The same on the device when there is one (the renderer falls back to the processor's
// pixels for a frame it cannot draw), except for a recording made for another target, which
// the processor draws (render_frame). A frame that keeps values above white is drawn in
// half floats, which keep them (and the components below 0 of colours beyond the drawing
// space); where the device cannot draw it, the processor does, as render_frame does. The
// picture is drawn transparent, placed over the clear colour (initial state 2) or the
// transparent pixels a frame starts with, and stored in the frame's format.
void render_frame_on_device(Vulkan::Device* device, const DisplayList::Contents* contents, FrameSurface& surface,
                            int initial_state, const std::array<float, 4>& clear_premultiplied,
                            const GXAffineTransform* recorded_for = nullptr);

// Draws a shared surface's update (SharedSurfaceGroup's drawer for a device's group) on the
// device: its contents, recorded y up as the shared surfaces are, drawn on the device (the
// processor's pixels where the device cannot), over the update's clear colour or over what
// its rectangle holds, stored in the surface's format. False when the surface has no pixels
// of a format frames are stored in.
bool draw_subsurface_on_device(Vulkan::Device* device, const SharedSurface::Update& update, Surface& target);

// Draws the recording into the context's current space, whose y axis points down.
void render_contents(const DisplayList::Contents* contents, ::GXContext& context);

// Fills the rectangle with a premultiplied colour, replacing what was there.
void fill_replacing(::GXContext& context, const GXRect& rect, const std::array<float, 4>& premultiplied);

} // namespace QX::Presentation
