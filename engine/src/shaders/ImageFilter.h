#pragma once

// A filter a 2-D context applies to its own pixels: what a custom shader becomes where
// there is no GPU. Clients supply their own through a closure's provider; the system
// library's functions have built-in forms.

#include "geometry/Geometry.h"
#include "shaders/CustomShader.h"

#include <memory>

namespace QX {

class GXContext;

class ImageFilter {
public:
    virtual ~ImageFilter() = default;
    // Draws over the context's pixels; the transform maps the filter's space to the
    // context's user space, and with_input says the filter reads the pixels it replaces.
    virtual void apply(GXContext& context, const AffineTransform& transform, bool with_input) const = 0;
};

// Applies the filter to the context's pixels, where it has any the filter can change.
void apply_imagefilter(GXContext& context, const ImageFilter& filter, const AffineTransform& transform,
                       bool with_input);

namespace CustomShader {
// The built-in 2-D form of a system function for an effect kind, or none (other
// libraries, colour and filter kinds, arguments that do not fit the function).
std::shared_ptr<ImageFilter> make_system_imagefilter(const Closure& closure, Type type,
                                                     const AffineTransform& transform);
} // namespace CustomShader

} // namespace QX
