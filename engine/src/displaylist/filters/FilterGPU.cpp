// The GPU halves of the layer filters: the passes or multipass renderers a layer's render
// task draws them with, in the pixels of the layer texture.

#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "gpu/ColorFilterDraws.h"
#include "shaders/VulkanCustomFilter.h"

#include <algorithm>

namespace QX::Filter {

namespace {

// Copies the curve's four control points into the plain array that the draw functions take.
std::array<float, 4> control_values(const Curve& curve) { return {curve.p[0], curve.p[1], curve.p[2], curve.p[3]}; }

} // namespace

// Gives the low and high corners of the area the blur may fill, in pixels of the pass. Without a
// crop that is the whole pass.
std::array<std::array<float, 2>, 2> GaussianBlur::gpu_crop(Int2 pass_origin, Int2 pass_size, Int2 render_offset) const {
    std::array<float, 2> low{0, 0}, high{float(pass_size.x), float(pass_size.y)};
    if (flags & has_crop) {
        // The crop in the pass's pixels, kept inside the pass.
        const float x = crop.origin.x + float(render_offset.x - pass_origin.x);
        const float y = crop.origin.y + float(render_offset.y - pass_origin.y);
        // With a crop at x 10 and 100 wide, a render offset of 5 and a pass origin of 3, x is 12.
        // In a pass 64 wide, low becomes 12 and high becomes 64, since 112 lies past the edge.
        low = {std::max(x, 0.0f), std::max(y, 0.0f)};
        high = {std::min(x + crop.size.x, high[0]), std::min(y + crop.size.y, high[1])};
    }
    return {low, high};
}

std::unique_ptr<MultipassRenderer> GaussianBlur::gpu_renderer(Int2 pass_origin, Int2 pass_size,
                                                              Int2 render_offset) const {
    // A masked blur is turned away here, because its strength varies by pixel and
    // gpu_variable_renderer handles it. Null also comes back when the radii are judged to draw no
    // blur, so the caller must test the result.
    if (mask || !blur_draws(radius.x, radius.y)) return nullptr;
    const auto [low, high] = gpu_crop(pass_origin, pass_size, render_offset);
    BlurSettings settings;
    settings.radius_x = radius.x;
    settings.radius_y = radius.y;
    settings.opaque = flags & opaque;
    settings.quality = quality();
    return std::make_unique<BlurRenderer>(settings, pass_size, low, high);
}

std::unique_ptr<MultipassRenderer> GaussianBlur::gpu_variable_renderer(Int2 pass_origin, Int2 pass_size,
                                                                       Int2 render_offset, const Texture* mask_texture,
                                                                       Int2 mask_origin) const {
    // The mirror of gpu_renderer's test: this one needs both a mask item and the texture it was
    // drawn into. For one blur, at most one of the two methods gives a renderer.
    if (!mask || !mask_texture || !variable_blur_draws(radius.x, radius.y)) return nullptr;
    const auto [low, high] = gpu_crop(pass_origin, pass_size, render_offset);
    // The two radii are reduced to a single sigma here, while the plain blur keeps one radius for
    // each axis.
    return std::make_unique<VariableBlurRenderer>(variable_blur_sigma(radius.x, radius.y), (flags & opaque) != 0,
                                                  pass_size, low, high, mask_texture, mask_origin);
}

std::unique_ptr<MultipassRenderer> Distance::gpu_renderer(Int2 pass_size) const {
    const DistanceSettings settings = gpu_settings();
    // The test runs on the very settings the renderer would receive, so the choice and the drawing
    // cannot disagree.
    if (settings.trivial()) return nullptr;
    return std::make_unique<DistanceRenderer>(settings, pass_size);
}

// Takes no source texture: the constant variant does not depend on the layer's pixels. Meant for
// the case where gpu_renderer returns null.
FilterDraw Distance::gpu_constant_draw(const Bounds& rect) const {
    FilterDraw draw;
    draw.state = distance_state(DistanceVariant::constant);
    draw.rect = rect;
    return draw;
}

std::optional<FilterDraw> ColorMatrix::gpu_draw(ColorSpace space, const Bounds& rect, Int2 source_origin,
                                                const Texture* source) const {
    // A filter without functions draws nothing.
    if (!fn) return std::nullopt;
    QX::ColorMatrix matrix;
    // The matrix is worked out for the colour space of the pass, as render does with that of its
    // context, so it has to be built again when the space differs.
    fn->color_matrix(matrix, space, 0, flags);
    return color_matrix_draw(matrix, (flags & premultiplied_flag) != 0, rect, source_origin, source);
}

std::optional<FilterDraw> LuminanceCurve::gpu_draw(ColorSpace space, const Bounds& rect, Int2 source_origin,
                                                   const Texture* source) const {
    // A tint with zero alpha yields no draw at all.
    if (float(color.a) == 0) return std::nullopt;
    // Converted on a copy, since the method is const and the filter's own colour must stay usable
    // for passes in other spaces.
    Fill::Color tint = color;
    tint.convert(space, 0);
    return luminance_curve_draw(control_values(curve), {float(tint.r), float(tint.g), float(tint.b), float(tint.a)},
                                rect, source_origin, source);
}

// The colour space is ignored: the curves' control values are handed over unconverted, in the
// order red, green, blue, alpha.
std::optional<FilterDraw> RGBACurves::gpu_draw(ColorSpace, const Bounds& rect, Int2 source_origin,
                                               const Texture* source) const {
    return rgba_curves_draw({control_values(red), control_values(green), control_values(blue), control_values(alpha)},
                            (flags & premultiplied_flag) != 0, rect, source_origin, source);
}

std::optional<Vulkan::CustomFilterDraw> Custom::gpu_draw(Vulkan::Frame& frame, ColorSpace space, const Bounds& rect,
                                                         Int2 source_origin, const Texture* source,
                                                         Int2 render_offset) const {
    // Only the filter's own transform goes into the settings; the layer's position travels
    // separately as render_offset. An empty result from custom_filter_draw is passed on unchanged,
    // so the caller must check it.
    Vulkan::CustomFilterSettings settings;
    settings.flags = flags;
    settings.transform = transform;
    settings.bounds = bounds;
    return Vulkan::custom_filter_draw(frame, closure, settings, space, rect, source_origin, source, render_offset);
}

} // namespace QX::Filter
