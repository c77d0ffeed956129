#pragma once

// The tinted and clear renderings: how a member's pixels and the plate change.

#include <optional>

#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

#include "raster/Pixels.h"

namespace lmf {

// Tinted: each pixel becomes its luminance coloured by the tint colour (the tint's
// alpha says how much colour against grey). Clear: white with alpha from the
// luminance. The colour mode leaves the pixels as they are.
void convertForMode(const PixelView& pixels, const IconStyle::RenderingMode& mode);

// The plate of the tinted and clear modes: a dark version of the tint, or a frosted
// neutral grey; none in the colour mode.
std::optional<Icon::Fill> modePlate(const IconStyle& style);

} // namespace lmf
