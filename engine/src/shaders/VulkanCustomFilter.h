#pragma once

// A client's function as a layer filter on the Vulkan device: the function made for the
// frame as a colour filter (it takes the pixel's position and its premultiplied colour
// and gives the new colour), compiled behind a program that reads the layer pixel by
// pixel, its arguments packed into the draw's argument block, arrays and textures.

#include "gpu/vulkan/VulkanFilters.h"
#include "shaders/CustomShader.h"

#include <optional>
#include <string>

namespace QX {

class Function;

namespace Vulkan {

// The fragment program of a custom filter for a function of the colour-filter kind: its
// custom_fn called with the position the draw's globals map the pixel to and the layer's
// pixel there. linear: the colour is decoded from the sRGB curve before the call and
// encoded after it; dither: the result is dithered by the noise texture within a step of
// an 8-bit target and never past its alpha. None for other kinds or without text.
std::optional<std::string> custom_filter_fragment(Function& function, bool linear, bool dither);

// The custom filter's settings as the draw takes them: its flags (1 linear, 8 dither), the
// transform from its space to the layer's and the bounds it is defined over (empty: none).
struct CustomFilterSettings {
    static constexpr uint32_t linear = 1, dither = 8;
    uint32_t flags = 0;
    AffineTransform transform;
    Rect bounds;
};

// The draw of the closure's function over rect of a pass in the colour space space,
// reading the layer from source at source_origin (the pixel at rect's origin), the layer's
// own origin at render_offset in the target. None, drawing nothing, when the closure has
// no function, the device cannot make it (the library's handlers hear why) or its
// arguments do not fit it; a program that does not compile fails the frame at the pass's
// end with the device's report.
std::optional<CustomFilterDraw> custom_filter_draw(Frame& frame, const CustomShader::Closure& closure,
                                                   const CustomFilterSettings& settings, ColorSpace space,
                                                   const Bounds& rect, Filter::Int2 source_origin,
                                                   const Texture* source, Filter::Int2 render_offset);

} // namespace Vulkan
} // namespace QX
