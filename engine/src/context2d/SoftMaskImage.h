#pragma once

// A soft mask rendered to coverage pixels, for the delegates that cannot draw it as vectors.

#include <Vantrel/QXContext2D.h>

#include <optional>

namespace QX {

// The mask over the pixel rectangle (whole pixels) of the space that to_pixels maps the
// mask's space into: its content drawn over the background as grey levels, or without
// one as alpha, then put through the transfer. None when the bitmap cannot be made.
std::optional<GXImage> soft_mask_image(const QXContext2DSoftMask& mask, const GXRect& pixels,
                                       const GXAffineTransform& to_pixels);

} // namespace QX
