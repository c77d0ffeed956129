// The exported glyph rendering parameters: thin calls into the glyph-run coverage.

#include <Vantrel/QXShape.h>

#include "coverage/GlyphRun.h"
#include "geometry/PlatformGeometry.h"

// Answers questions about how glyphs are positioned and thickened, by converting platform
// transforms, sizes and points to the engine's float types, asking the glyph-run code, and
// converting back.
GXSize QXShapeGetFontQuantizationLevel(GXAffineTransform transform, uint32_t renderingStyle) {
    const QX::Coverage::QuantizationLevel level(QX::from_gx(transform), renderingStyle);
    return GXSize(level.level.x, level.level.y);
}

GXSize QXShapeGetPredictedFontQuantizationError(GXAffineTransform transform, GXSize level, GXPoint position) {
    // A zero in either direction means no prediction is made: a level of 4 by 0 returns a zero
    // error.
    if (level.width == 0 || level.height == 0) return GXSize(0, 0);
    const auto quantization = QX::Coverage::QuantizationLevel::with_level({float(level.width), float(level.height)});
    const QX::Point2f offset = quantization.offset({float(position.x), float(position.y)}, QX::from_gx(transform));
    return GXSize(offset.x, offset.y);
}

GXSize QXShapeGetFontDilationParameters(const void*, GXAffineTransform transform, uint32_t renderingStyle,
                                        GXSize dilation) {
    // Only the scale taken from the transform is passed on, so its translation does not matter;
    // the unnamed first argument is ignored.
    const QX::Point2f d = QX::Coverage::font_dilation_parameters(renderingStyle,
                                                                 {float(dilation.width), float(dilation.height)},
                                                                 QX::from_gx(transform).scale());
    return GXSize(d.x, d.y);
}
