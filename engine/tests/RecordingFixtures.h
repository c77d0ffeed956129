#pragma once

// Content the GPU tests record in several places: a line of text placed from its em-unit
// positions, and a small opaque image of smooth colours.

#include "ShapeRecording.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXShape.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qxtest {

// A line of text from em-unit positions at the size (points) from the baseline point in the
// rendering style, handed to use (which draws or clips with it) while the state's transform
// places it; set, when given, readies the shape before it takes the glyphs.
inline void with_text(ShapeRecording& r, QXDrawingStateRef state, const char* text, double size, GXPoint at,
                      uint32_t style, const std::function<void(QXShapeRef)>& use,
                      const std::function<void(QXShapeRef)>& set = {}) {
    const GXFont font = GXFont::named("DejaVu Sans", size);
    std::vector<uint16_t> glyphs;
    std::vector<GXPoint> em;
    for (const GXShapedGlyph& g : font.shape(text).glyphs) {
        glyphs.push_back(uint16_t(g.glyph));
        em.push_back(GXPoint(g.position.x / size, g.position.y / size));
    }
    const GXAffineTransform saved = QXDrawingStateGetCTM(state);
    QXDrawingStateTranslateCTM(state, at.x, at.y);
    QXDrawingStateScaleCTM(state, size, size);
    QXShapeRef shape = r.shape(QXShapeCreate());
    if (set) set(shape);
    QXShapeSetGlyphs(shape, glyphs.data(), em.data(), em.size(), font, style);
    use(shape);
    QXDrawingStateSetCTM(state, &saved);
}

// An opaque 16 x 16 sRGB image of smooth colours, without alpha; the caller releases it.
inline QXGXImageRef make_opaque_image() {
    constexpr uint32_t side = 16;
    std::vector<uint8_t> bytes(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &bytes[(size_t(y) * side + x) * 4];
            p[0] = uint8_t(30 + x * 13);
            p[1] = uint8_t(220 - y * 11);
            p[2] = uint8_t(90 + (x + y) * 5);
        }
    return QXGXImageCreate(GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(),
                                                   {GXImageAlphaInfo::noneSkipLast, GXImageByteOrder::defaultOrder},
                                                   bytes));
}

} // namespace qxtest
