// Layer filters applied on the processor: each runs its pixel operation on the layer's
// offscreen bitmap once the layer's items are drawn into it.

#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "displaylist/Item.h"
#include "displaylist/filters/BitmapFilters.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "geometry/PlatformGeometry.h"

#include <GXGraphics/GXContext.h>

#include <cstring>
#include <memory>

namespace QX::Filter {

namespace {

std::array<float, 4> control_values(const Curve& curve) { return {curve.p[0], curve.p[1], curve.p[2], curve.p[3]}; }

// A variable blur's mask drawn into an alpha bitmap: the coverage sets the blur's strength
// at each pixel. None without the memory for it.
std::unique_ptr<::GXContext> mask_plane(const DisplayList::Item& mask, size_t width, size_t height,
                                        const AffineTransform& transform, ColorSpace space, float scale) {
    std::unique_ptr<::GXContext> plane = ::GXContext::makeAlphaBitmap(width, height);
    if (!plane) return plane;
    plane->setCTM(to_gx(transform));
    GXContext strength(*plane, space, scale);
    mask.render(strength);
    return plane;
}

} // namespace

void ColorMatrix::render(GXContext& context) const {
    if (!fn) return;
    QX::ColorMatrix matrix;
    fn->color_matrix(matrix, context.color_space(), 0, flags);
    apply_color_matrix(context, matrix, (flags & premultiplied_flag) != 0);
}

void LuminanceCurve::render(GXContext& context) const { apply_luminance_curve(context, control_values(curve), color); }

void RGBACurves::render(GXContext& context) const {
    apply_rgba_curves(context,
                      {control_values(red), control_values(green), control_values(blue), control_values(alpha)},
                      (flags & premultiplied_flag) != 0);
}

void GaussianBlur::render(GXContext& context) const {
    // One sigma for both axes, the radii's mean, in the bitmap's device pixels. Only a blur
    // marked opaque makes its result opaque: transparent surroundings must stay clear.
    const float sigma = context.base_transform().scale() * 0.5f * (radius.x + radius.y);
    const uint32_t blur_flags = (flags & opaque) ? GXContext::blur_opaque : 0;
    if (!mask) {
        context.apply_blur(sigma, blur_flags);
        return;
    }
    // A variable blur: the mask item's coverage, drawn over the layer's pixels, sets the
    // strength of the blur at each of them. Without room for it nothing is blurred.
    ::GXContext& target = context.platform();
    const std::unique_ptr<::GXContext> plane = mask_plane(*mask, target.width(), target.height(),
                                                          context.base_transform(), context.color_space(),
                                                          context.scale());
    if (!plane) return;
    context.apply_variable_blur(sigma, Typed_pixelvecBuffer<uint8_t>(pixelvecBuffer(*plane)), blur_flags);
}

std::vector<uint8_t> GaussianBlur::mask_coverage(uint32_t width, uint32_t height, const AffineTransform& transform,
                                                 ColorSpace space, float scale) const {
    std::vector<uint8_t> coverage;
    if (!mask) return coverage;
    const std::unique_ptr<::GXContext> plane = mask_plane(*mask, width, height, transform, space, scale);
    if (!plane) return coverage;
    plane->flush();
    coverage.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&coverage[size_t(y) * width], plane->data() + size_t(y) * plane->bytesPerRow(), width);
    return coverage;
}

void Distance::render(GXContext& context) const { context.apply_distance_filter(distance, flags); }

} // namespace QX::Filter
