/*
 * Builds the held fill from public colours, gradients and images, keeping side data in the
 * object's own arena. The setters funnel into three writers: set_color(), set_gradient() and
 * set_image_data(). The last two call reset() before storing a new fill, because the old one must
 * be destroyed before the memory it uses is recycled. All three set the stored headroom back to 0.
 */
#include "displaylist/fills/FillObject.h"

#include "base/Sampling.h"
#include "color/EnumConverters.h"
#include "color/PublicColor.h"

namespace QX {

namespace {

AffineTransform engine_transform(const GXAffineTransform& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

} // namespace

// The arena is not restarted here, so memory taken by an earlier fill stays in use until the next
// reset().
void FillObject::set_color(QXColor color, QXColorSpace space) {
    data.data = public_fill_color(color, space);
    headroom = 0;
}

void FillObject::set_axial_gradient_style(int32_t style, GXPoint start, GXPoint end) {
    const auto* color = std::get_if<Fill::Color>(&data.data);
    if (!color) return;
    const QXColorSpace space = qx_color_space(color->space ? std::optional(color->space->value) : std::nullopt);
    // The colour is copied out because set_gradient() destroys the fill that color points into.
    const QXColor current{float(color->r), float(color->g), float(color->b), float(color->a)};
    QXColor stops[2];
    double locations[2];
    // When the style yields no gradient, the plain colour stays as the fill.
    if (!color_gradient(space, style, current, stops, locations)) return;
    set_gradient(Fill::Gradient::Type::axial, 2, stops, space, locations, start, end, 0, 0, 0);
}

void FillObject::set_gx_color(const GXColor* color) {
    if (!color) return set_color(clear_color, 0);
    set_color(color_from_gx_color(*color, 1), 1);
}

void FillObject::set_gradient(Fill::Gradient::Type type, size_t count, const QXColor* colors, QXColorSpace space,
                              const double* locations, GXPoint start, GXPoint end, double first, double second,
                              uint32_t flags) {
    // Both short cases return before reset() and ignore the type, points and flags; a single stop
    // gives its colour whatever its location.
    if (count == 0 || !colors) return set_color(clear_color, space);
    if (count == 1) return set_color(colors[0], space);
    // The stored headroom goes into this gradient and is then zeroed, so the next one does not
    // inherit it.
    const float kept_headroom = headroom;
    // colors and locations are read after this, so they must not point into this object's heap.
    reset();
    data.data = Fill::Gradient(heap, type, count, colors, engine_color_space(space), kept_headroom, locations,
                               {float(start.x), float(start.y)}, {float(end.x), float(end.y)}, float(first),
                               float(second), flags);
    headroom = 0;
}

void FillObject::set_image_data(QXImage image, const Fill::ImageData& values) {
    headroom = 0;
    auto* current = std::get_if<Fill::Image>(&data.data);
    const auto kind_word = uint32_t(image.kind);
    // Both the object and its kind must match. Then just the data is replaced, and neither the
    // texture nor the arena is touched.
    if (current && current->texture.object == image.object && current->texture.kind_word == kind_word) {
        current->data = values;
        return;
    }
    reset();
    const ImageTexture texture(kind_word, image.object);
    // The inner value just joins texture and data; the stored one is made from it with the heap.
    data.data = Fill::Image(Fill::Image(texture, values), heap);
}

Fill::ImageData FillObject::image_data(GXAffineTransform m, QXInterpolationMode interpolation, QXColor tint,
                                       QXColorSpace space, uint32_t flags, uint8_t kind) {
    Fill::ImageData result;
    // The affine values are widened with a third column of 0, 0, 1, which adds no perspective.
    result.matrix =
        ProjectionMatrix{{float(m.a), float(m.b), 0, float(m.c), float(m.d), 0, float(m.tx), float(m.ty), 1}};
    result.tint = public_fill_color(tint, space);
    using D = Fill::ImageData;
    // Caller flags are masked before the shift, so stray bits cannot leave their field. kind and
    // the mode are not masked and must already fit theirs.
    result.word = uint16_t(kind | (qx_interpolation_mode(interpolation) << D::mode_shift) |
                           ((flags & D::caller_flag_mask) << D::flag_shift));
    return result;
}

void FillObject::set_image(QXImage image, GXAffineTransform transform, QXInterpolationMode interpolation, QXColor tint,
                           QXColorSpace space, uint32_t flags) {
    set_image_data(image, image_data(transform, interpolation, tint, space, flags, Fill::ImageData::plain));
}

void FillObject::set_tiled_image(QXImage image, GXAffineTransform transform, GXRect source,
                                 QXInterpolationMode interpolation, QXColor tint, QXColorSpace space, uint32_t flags) {
    Fill::ImageData tiled = image_data(transform, interpolation, tint, space, flags, Fill::ImageData::tiled);
    tiled.rect =
        Rect(float(source.origin.x), float(source.origin.y), float(source.size.width), float(source.size.height));
    // image_data() has already packed the caller's mode, so it is read back and replaced before
    // the data is stored.
    tiled.set_mode(interpolation_mode_without_mipmaps(tiled.mode()));
    set_image_data(image, tiled);
}

void FillObject::concat(const GXAffineTransform& transform) { data.concat(engine_transform(transform), heap); }

} // namespace QX
