#pragma once

// Many small coverage masks drawn in one instanced draw: one quad per mask over its pixel
// rectangle, whose coverage the fragment reads from the mask bytes. The masks either add
// into the pass's coverage target (to be painted once by a fill over all of them) or are
// painted straight with a colour, a gradient or an image, or as coverage alone.
//
// A draw binds the mask records (MaskRecord, 16 bytes each) as the segment buffer and the
// whole mask data buffer as the extra buffer, its parameters being the map from pass pixels
// to clip space (MaskGlobals) followed by the fill's own record; the bindings it made are
// cleared after it. With a null data buffer or no masks a draw records and binds nothing.

#include "color/FillColor.h"
#include "geometry/Bounds.h"
#include "gpu/Frame.h"

#include <cstdint>

namespace QX {
namespace Fill {
struct Gradient;
}
namespace Shader {
struct ImageGlobals;
}
} // namespace QX

namespace QX::GPURender {

// One mask: its pixel rectangle in the pass, then where its bytes (one a pixel, rows of
// width bytes) lie in the mask data buffer.
struct MaskRecord {
    int16_t x = 0, y = 0, width = 0, height = 0;
    uint32_t offset = 0, length = 0;
};
static_assert(sizeof(MaskRecord) == 16);

// Pass pixels to clip space (the axes and origin of a plane of one pixel), then the pass's
// draw depth.
struct MaskGlobals {
    float axis_x[2];
    float axis_y[2];
    float origin[2];
    float depth;
};
static_assert(sizeof(MaskGlobals) == 28);
MaskGlobals mask_globals(const RenderPass& pass);

// The masks' coverage into the coverage target, each over the coverage before it: where
// masks a and b meet the pixel is covered by a + b - ab.
void render_masks_accumulate(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks,
                             Buffer* data);
// The masks' coverage times alpha as coverage of the blend mode (a clip mode writes the
// clip mask).
void render_masks_coverage(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks,
                           Buffer* data, float alpha, uint8_t blend);
// The colour through each mask.
void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const Fill::Color& color, bool clip, uint8_t blend);
// The gradient under m (its space to pass pixels) through each mask.
void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const AffineTransform& m, const Fill::Gradient& gradient, bool clip, float alpha, uint8_t blend);
// The image of the globals (filled by Fill::set_image, which bound its texture to slot 0)
// through each mask; texture slot 0 is let go after.
void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const Shader::ImageGlobals& image, bool clip, uint8_t blend);

} // namespace QX::GPURender
