#pragma once

// Paints an image through coverage spans onto 32-bit premultiplied pixels
// (alpha in the high byte of the native-endian word) with source-over,
// sampling it bilinearly at each device pixel's centre: between the four image
// pixels around the point, the edge pixels repeating outside the image, so an
// image drawn into a rectangle keeps its colour up to the rectangle's
// (antialiased) border.

#include <GXGraphics/GXGeometry.h>

#include "raster/CoverageRasterizer.h"

#include <cstddef>
#include <cstdint>

namespace gxraster {

// Premultiplied 32-bit pixels of an image, rows top-down.
struct SourcePixels {
    const uint8_t* pixels = nullptr;
    size_t bytesPerRow = 0;
    int width = 0, height = 0;
};

class ImageSpanPainter final : public CoverageSink {
public:
    // Device pixel (x, y) is the word at pixels + (y + offsetY) * bytesPerRow +
    // (x + offsetX) * 4; deviceToImage maps device space into image pixels
    // (the image's first pixel spans 0...1 on both axes); alpha (0 to 255)
    // scales the whole image.
    ImageSpanPainter(uint8_t* pixels, size_t bytesPerRow, int offsetX, int offsetY, const SourcePixels& source,
                     const GXAffineTransform& deviceToImage, uint32_t alpha);

    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override;

private:
    uint8_t* pixels_;
    size_t bytesPerRow_;
    int offsetX_, offsetY_;
    SourcePixels source_;
    GXAffineTransform deviceToImage_;
    uint32_t alpha_;
};

} // namespace gxraster
