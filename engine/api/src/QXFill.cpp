// The fill object's setters: thin calls into the engine's fills.

#include <Vantrel/QXFill.h>

#include "PublicFillColor.h"
#include "QXFillObject.h"
#include "color/ColorSpace.h"
#include "color/EnumConverters.h"

#include <cstring>
#include <optional>

namespace {

std::optional<QX::ColorSpace> engine_space(QXColorSpace space) { return QX::engine_color_space(space); }

QX::Fill::Color color_fill(QXColor c, QXColorSpace space) { return QX::public_fill_color(c, space); }

QX::AffineTransform engine_transform(const GXAffineTransform& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

void set_color(QXFillRef fill, QXColor color, QXColorSpace space) {
    fill->data.data = color_fill(color, space);
    fill->headroom = 0;
}

void set_gradient(QXFillRef fill, QX::Fill::Gradient::Type type, size_t count, const QXColor* colors,
                  QXColorSpace space, const double* locations, GXPoint start, GXPoint end, double first, double second,
                  uint32_t flags) {
    if (!fill) return;
    // Fewer than two stops are a plain colour.
    if (count == 0 || !colors) return set_color(fill, QXColorClear, space);
    if (count == 1) return set_color(fill, colors[0], space);
    const float headroom = fill->headroom;
    fill->reset();
    fill->data.data = QX::Fill::Gradient(fill->heap, type, count, colors, engine_space(space), headroom, locations,
                                         {float(start.x), float(start.y)}, {float(end.x), float(end.y)}, float(first),
                                         float(second), flags);
    fill->headroom = 0;
}

void set_image(QXFillRef fill, QXImage image, const QX::Fill::ImageData& data) {
    fill->headroom = 0;
    auto* current = std::get_if<QX::Fill::Image>(&fill->data.data);
    const auto kind_word = uint32_t(image.kind);
    if (current && current->texture.object == image.object && current->texture.kind_word == kind_word) {
        current->data = data;
        return;
    }
    fill->reset();
    const QX::ImageTexture texture(kind_word, image.object);
    fill->data.data = QX::Fill::Image(QX::Fill::Image(texture, data), fill->heap);
}

QX::Fill::ImageData image_data(GXAffineTransform m, QXInterpolationMode interpolation, QXColor tint, QXColorSpace space,
                               uint32_t flags, uint8_t kind) {
    QX::Fill::ImageData data;
    data.matrix =
        QX::ProjectionMatrix{{float(m.a), float(m.b), 0, float(m.c), float(m.d), 0, float(m.tx), float(m.ty), 1}};
    data.tint = color_fill(tint, space);
    data.word = uint16_t(kind | (qx_interpolation_mode(interpolation) << 8) | ((flags & 0xF) << 12));
    return data;
}

} // namespace

extern "C" {

QXFillRef QXFillCreate(void) { return new QXFillObject; }

QXFillRef QXFillCreateColor(QXColor color, QXColorSpace space) {
    QXFillRef fill = QXFillCreate();
    set_color(fill, color, space);
    return fill;
}

void QXFillRelease(QXFillRef fill) { delete fill; }

bool QXFillIsClear(QXFillRef fill) { return fill->data.is_clear(); }

void QXFillSetColor(QXFillRef fill, QXColor color) {
    if (fill) set_color(fill, color, 0);
}

void QXFillSetColorWithSpace(QXFillRef fill, QXColor color, QXColorSpace space) {
    if (fill) set_color(fill, color, space);
}

void QXFillSetAxialGradient(QXFillRef fill, GXPoint start, GXPoint end, size_t count, const QXColor* colors,
                            QXColorSpace space, const double* locations, uint32_t flags) {
    set_gradient(fill, QX::Fill::Gradient::Type::axial, count, colors, space, locations, start, end, 0, 0, flags);
}

void QXFillSetRadialGradient(QXFillRef fill, GXPoint startCenter, double startRadius, GXPoint endCenter,
                             double endRadius, size_t count, const QXColor* colors, QXColorSpace space,
                             const double* locations, uint32_t flags) {
    set_gradient(fill, QX::Fill::Gradient::Type::radial, count, colors, space, locations, startCenter, endCenter,
                 startRadius, endRadius, flags);
}

void QXFillSetConicGradient(QXFillRef fill, GXPoint center, double angle, size_t count, const QXColor* colors,
                            QXColorSpace space, const double* locations, uint32_t flags) {
    set_gradient(fill, QX::Fill::Gradient::Type::conic, count, colors, space, locations, center, GXPoint(0, 0), angle,
                 0, flags);
}

void QXFillSetAngularGradient(QXFillRef fill, GXPoint center, double startAngle, double endAngle, size_t count,
                              const QXColor* colors, QXColorSpace space, const double* locations, uint32_t flags) {
    set_gradient(fill, QX::Fill::Gradient::Type::angular, count, colors, space, locations, center, GXPoint(0, 0),
                 startAngle, endAngle, flags);
}

void QXFillSetAxialGradientStyle(QXFillRef fill, int32_t style, GXPoint start, GXPoint end) {
    if (!fill) return;
    const auto* color = std::get_if<QX::Fill::Color>(&fill->data.data);
    if (!color) return;
    const QXColorSpace space = qx_color_space(color->space ? std::optional(color->space->value) : std::nullopt);
    const QXColor current{float(color->r), float(color->g), float(color->b), float(color->a)};
    QXColor stops[2];
    double locations[2];
    if (!QXColorMakeGradient(space, style, 2, stops, locations, current)) return;
    QXFillSetAxialGradient(fill, start, end, 2, stops, space, locations, 0);
}

void QXFillSetMeshGradient(QXFillRef fill, int32_t type, const float* positions, const float* colors, size_t count,
                           size_t width, QXColor background, QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    fill->reset();
    auto mesh_type = static_cast<QX::Fill::MeshGradient::Type>(uint8_t(type));
    if (!positions || !colors) mesh_type = QX::Fill::MeshGradient::Type::none;
    fill->data.data =
        QX::Fill::MeshGradient(mesh_type, count, width, positions, colors, color_fill(background, space), flags);
    fill->headroom = 0;
}

void QXFillSetImage(QXFillRef fill, QXImage image, GXAffineTransform transform, QXInterpolationMode interpolation,
                    QXColor tint, QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    set_image(fill, image, image_data(transform, interpolation, tint, space, flags, QX::Fill::ImageData::plain));
}

void QXFillSetTiledImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect source,
                         QXInterpolationMode interpolation, QXColor tint, QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    QX::Fill::ImageData data = image_data(transform, interpolation, tint, space, flags, QX::Fill::ImageData::tiled);
    data.rect =
        QX::Rect(float(source.origin.x), float(source.origin.y), float(source.size.width), float(source.size.height));
    data.set_mode(QX::interpolation_mode_without_mipmaps(data.mode()));
    set_image(fill, image, data);
}

void QXFillSet9PartImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect destination,
                         QXEdgeInsets insets, bool repeat, QXInterpolationMode interpolation, QXColor tint,
                         QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    QX::Fill::ImageData data =
        image_data(transform, interpolation, tint, space, flags,
                   repeat ? QX::Fill::ImageData::nine_part_repeated : QX::Fill::ImageData::nine_part);
    data.rect = QX::Rect(float(destination.origin.x), float(destination.origin.y), float(destination.size.width),
                         float(destination.size.height));
    data.insets[0] = float(insets.left);
    data.insets[1] = float(insets.right);
    data.insets[2] = float(insets.top);
    data.insets[3] = float(insets.bottom);
    if (repeat) data.set_mode(QX::interpolation_mode_without_mipmaps(data.mode()));
    set_image(fill, image, data);
}

void QXFillSetHeadroom(QXFillRef fill, float headroom) {
    if (!fill || headroom == fill->headroom) return;
    fill->headroom = headroom;
    fill->data.set_headroom(headroom);
}

float QXFillGetHeadroom(QXFillRef fill) { return fill ? fill->headroom : 0; }

void QXFillConcat(QXFillRef fill, GXAffineTransform transform) {
    if (fill) fill->data.concat(engine_transform(transform), fill->heap);
}

bool QXFillHasGeometry(QXFillRef fill) { return fill && fill->data.has_geometry(); }

} // extern "C"

void QXFillSetGXColor(QXFillRef fill, const GXColor* color) {
    if (!fill) return;
    if (!color) return set_color(fill, QXColorClear, 0);
    set_color(fill, QXColorFromGXColor2(*color, 1), 1);
}
