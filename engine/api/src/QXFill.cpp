// The fill object's setters: thin calls into the engine's fills.

#include <Vantrel/QXFill.h>

#include "QXFillObject.h"
#include "color/EnumConverters.h"
#include "color/PublicColor.h"

#include <optional>

namespace {

QX::Fill::Color color_fill(QXColor c, QXColorSpace space) { return QX::public_fill_color(c, space); }

} // namespace

extern "C" {

QXFillRef QXFillCreate(void) { return new QXFillObject; }

// The new fill starts as QXFillCreate makes it and takes its color straight away. The caller owns
// the result and ends it with QXFillRelease, which deletes the object.
QXFillRef QXFillCreateColor(QXColor color, QXColorSpace space) {
    QXFillRef fill = QXFillCreate();
    fill->set_color(color, space);
    return fill;
}

void QXFillRelease(QXFillRef fill) { delete fill; }

bool QXFillIsClear(QXFillRef fill) { return fill->data.is_clear(); }

// Passes 0 as the color space. QXFillSetColorWithSpace is the same call with the space chosen by
// the caller.
void QXFillSetColor(QXFillRef fill, QXColor color) {
    if (fill) fill->set_color(color, 0);
}

void QXFillSetColorWithSpace(QXFillRef fill, QXColor color, QXColorSpace space) {
    if (fill) fill->set_color(color, space);
}

void QXFillSetAxialGradient(QXFillRef fill, GXPoint start, GXPoint end, size_t count, const QXColor* colors,
                            QXColorSpace space, const double* locations, uint32_t flags) {
    // An axial gradient has two points and no radii, so both scalar slots of set_gradient are 0.
    // The four gradient setters share that one signature and differ in what they put into the
    // points and scalars.
    if (fill)
        fill->set_gradient(QX::Fill::Gradient::Type::axial, count, colors, space, locations, start, end, 0, 0, flags);
}

void QXFillSetRadialGradient(QXFillRef fill, GXPoint startCenter, double startRadius, GXPoint endCenter,
                             double endRadius, size_t count, const QXColor* colors, QXColorSpace space,
                             const double* locations, uint32_t flags) {
    if (fill)
        fill->set_gradient(QX::Fill::Gradient::Type::radial, count, colors, space, locations, startCenter, endCenter,
                           startRadius, endRadius, flags);
}

void QXFillSetConicGradient(QXFillRef fill, GXPoint center, double angle, size_t count, const QXColor* colors,
                            QXColorSpace space, const double* locations, uint32_t flags) {
    // The angle travels in the slot where the radial setter puts its start radius. The second
    // point and the second scalar have no meaning for this type and are passed as zero.
    if (fill)
        fill->set_gradient(QX::Fill::Gradient::Type::conic, count, colors, space, locations, center, GXPoint(0, 0),
                           angle, 0, flags);
}

void QXFillSetAngularGradient(QXFillRef fill, GXPoint center, double startAngle, double endAngle, size_t count,
                              const QXColor* colors, QXColorSpace space, const double* locations, uint32_t flags) {
    // The start and end angles take the two slots that hold radii in a radial gradient. Swapping
    // them compiles without complaint, since both are plain doubles.
    if (fill)
        fill->set_gradient(QX::Fill::Gradient::Type::angular, count, colors, space, locations, center, GXPoint(0, 0),
                           startAngle, endAngle, flags);
}

void QXFillSetAxialGradientStyle(QXFillRef fill, int32_t style, GXPoint start, GXPoint end) {
    if (fill) fill->set_axial_gradient_style(style, start, end);
}

void QXFillSetMeshGradient(QXFillRef fill, int32_t type, const float* positions, const float* colors, size_t count,
                           size_t width, QXColor background, QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    // Clears what the fill held before the mesh is written straight into its data below, as this
    // setter does not go through one of the object's own setters.
    fill->reset();
    // Narrowing to eight bits comes before the cast, so just the low byte of the type counts: 257
    // is read as 1.
    auto mesh_type = static_cast<QX::Fill::MeshGradient::Type>(uint8_t(type));
    // A mesh needs both arrays. If either is null the type becomes none, whatever the caller asked
    // for, while count, width and background are still passed on.
    if (!positions || !colors) mesh_type = QX::Fill::MeshGradient::Type::none;
    fill->data.data =
        QX::Fill::MeshGradient(mesh_type, count, width, positions, colors, color_fill(background, space), flags);
    // Keeps the stored headroom in step with the new data. Were it still 2 from an earlier fill,
    // QXFillSetHeadroom(fill, 2) would return at its equality test and the mesh would not receive
    // the value.
    fill->headroom = 0;
}

void QXFillSetImage(QXFillRef fill, QXImage image, GXAffineTransform transform, QXInterpolationMode interpolation,
                    QXColor tint, QXColorSpace space, uint32_t flags) {
    if (fill) fill->set_image(image, transform, interpolation, tint, space, flags);
}

void QXFillSetTiledImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect source,
                         QXInterpolationMode interpolation, QXColor tint, QXColorSpace space, uint32_t flags) {
    if (fill) fill->set_tiled_image(image, transform, source, interpolation, tint, space, flags);
}

void QXFillSet9PartImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect destination,
                         QXEdgeInsets insets, bool repeat, QXInterpolationMode interpolation, QXColor tint,
                         QXColorSpace space, uint32_t flags) {
    if (!fill) return;
    // The shared helper fills in transform, interpolation, tint and flags. The nine-part fields
    // are added to its result afterwards, and set_image_data then stores the finished value
    // together with the image.
    QX::Fill::ImageData data =
        QX::FillObject::image_data(transform, interpolation, tint, space, flags,
                                   repeat ? QX::Fill::ImageData::nine_part_repeated : QX::Fill::ImageData::nine_part);
    data.rect = QX::Rect(float(destination.origin.x), float(destination.origin.y), float(destination.size.width),
                         float(destination.size.height));
    // The order in the array is left, right, top, bottom, which code reading the insets by index
    // has to follow.
    data.insets[0] = float(insets.left);
    data.insets[1] = float(insets.right);
    data.insets[2] = float(insets.top);
    data.insets[3] = float(insets.bottom);
    // The repeated form swaps its interpolation mode for the matching one without mipmaps. This
    // starts from the mode the helper has already stored, so it must come after image_data and
    // before set_image_data.
    if (repeat) data.set_mode(QX::interpolation_mode_without_mipmaps(data.mode()));
    fill->set_image_data(image, data);
}

void QXFillSetHeadroom(QXFillRef fill, float headroom) {
    // An unchanged value ends here, so fill->headroom must mirror what the data was last told.
    // Code that replaces the data has to bring this field up to date too.
    if (!fill || headroom == fill->headroom) return;
    fill->headroom = headroom;
    fill->data.set_headroom(headroom);
}

// A null fill reports 0, the same value a mesh gradient leaves behind.
float QXFillGetHeadroom(QXFillRef fill) { return fill ? fill->headroom : 0; }

void QXFillConcat(QXFillRef fill, GXAffineTransform transform) {
    if (fill) fill->concat(transform);
}

bool QXFillHasGeometry(QXFillRef fill) { return fill && fill->data.has_geometry(); }

} // extern "C"

void QXFillSetGXColor(QXFillRef fill, const GXColor* color) {
    if (fill) fill->set_gx_color(color);
}
