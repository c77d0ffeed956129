#pragma once

// A particle stroke's coverage on the processor: each particle stamps its frame of the
// stroke's image, rotated along its up axis, stretched across it and faded by its alpha, into
// an alpha mask of device pixels, the stamps adding up by the stroke's blend. It samples the
// frame the way the GPU's particle program does (between the four nearest texels, clear
// beyond the frame), so both draw the same stroke.

#include "base/BlendMode.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace QX::Coverage {

class CustomStroke;

// The mask of the particle stroke under the transform (to device pixels), over the device
// rectangle it covers within `within`; none when it is no particle stroke with an image or
// covers no pixel there. Masks are bounded in size; particles beyond the bound are left out.
std::optional<std::pair<Rect, GXImage>> particle_mask(const CustomStroke& stroke, const AffineTransform& transform,
                                                      const Rect& within);

} // namespace QX::Coverage
