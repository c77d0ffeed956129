#pragma once

// Paints one premultiplied colour through coverage spans onto 32-bit
// premultiplied pixels (alpha in the high byte of the native-endian word), with
// source-over: the result is what Cairo's own compositing gives for the same
// coverage.

#include "raster/CoverageRasterizer.h"

#include <cstddef>
#include <cstdint>

namespace gxraster {

class SolidSpanPainter final : public CoverageSink {
public:
    // Device pixel (x, y) is the word at pixels + (y + offsetY) * bytesPerRow +
    // (x + offsetX) * 4, for rows 0 to rowCount - 1 of pixels; color is premultiplied.
    SolidSpanPainter(uint8_t* pixels, size_t bytesPerRow, int rowCount, int offsetX, int offsetY, uint32_t color);

    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override;

private:
    // The span's pixels, from p on.
    void paint(uint32_t* p, const CoverageSpan& span) const;

    uint8_t* pixels_;
    size_t bytesPerRow_;
    int rowCount_;
    int offsetX_, offsetY_;
    uint32_t color_;
};

} // namespace gxraster
