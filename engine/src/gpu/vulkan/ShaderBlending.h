#pragma once

// The blend modes no fixed blend can do, done by the program itself: a plane of an image
// drawn with one of them reads the backdrop (what the target held before the draw, copied
// into backdrop_texture_slot, since the device's passes read no attachment) at the pixel it
// writes, and writes the blended colour with fixed blending off.

#include "gpu/DrawFormats.h"
#include "gpu/Frame.h"

#include <string>

namespace QX::Vulkan {

// Whether the program blends the mode with the backdrop: the separable and the hue,
// saturation, colour and luminosity modes, plus-lighter and plus-darker.
bool blends_with_backdrop(uint8_t blend_mode);

// Whether a state's program reads the backdrop texture and blends: an image plane drawn
// without a coverage target in one of those modes.
bool reads_backdrop_texture(RenderState state);

// GLSL of blend_with_backdrop(source, backdrop): the premultiplied result of the mode over
// premultiplied colours.
std::string backdrop_blend_functions(uint8_t blend_mode);

} // namespace QX::Vulkan
