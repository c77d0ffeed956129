// Layer filters applied on the processor: each runs its pixel operation on the layer's
// offscreen bitmap once the layer's items are drawn into it.

#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "displaylist/Item.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "geometry/PlatformGeometry.h"

#include <GXGraphics/GXContext.h>

#include <memory>

namespace QX::Filter {

namespace {

std::array<float, 4> control_values(const Curve& curve) { return {curve.p[0], curve.p[1], curve.p[2], curve.p[3]}; }

} // namespace

void ColorMatrix::render(GXContext& context) const {
    if (!fn) return;
    QX::ColorMatrix matrix;
    fn->color_matrix(matrix, context.color_space(), 0, flags);
    context.apply_color_matrix(matrix, (flags & premultiplied_flag) != 0);
}

void LuminanceCurve::render(GXContext& context) const { context.apply_luminance_curve(control_values(curve), color); }

void RGBACurves::render(GXContext& context) const {
    context.apply_rgba_curves({control_values(red), control_values(green), control_values(blue), control_values(alpha)},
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
    const std::unique_ptr<::GXContext> plane = ::GXContext::makeAlphaBitmap(target.width(), target.height());
    if (!plane) return;
    plane->setCTM(to_gx(context.base_transform()));
    {
        GXContext strength(*plane, context.color_space(), context.scale());
        mask->render(strength);
    }
    context.apply_variable_blur(sigma, Typed_pixelvecBuffer<uint8_t>(pixelvecBuffer(*plane)), blur_flags);
}

void Distance::render(GXContext& context) const { context.apply_distance_filter(distance, flags); }

} // namespace QX::Filter
