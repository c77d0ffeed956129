#include "raster/SolidSpanPainter.h"

#include <GXGraphicsInternal/PixelLanes.h>
#include <GXGraphicsInternal/PixelMath.h>

namespace gxraster {

namespace {

using gxpixel::scalePixel;
using gxpixel::sourceOver;

// An opaque run: plain stores, at the speed of clearing memory.
void fillRun(uint32_t* p, int count, uint32_t color) {
#if defined(__SSE2__)
    using gxpixel::lanes::Lanes4;
    const Lanes4::Ints c = Lanes4::splat32(int32_t(color));
    for (; count >= 16; count -= 16, p += 16) {
        Lanes4::store(p, c);
        Lanes4::store(p + 4, c);
        Lanes4::store(p + 8, c);
        Lanes4::store(p + 12, c);
    }
    for (; count >= 4; count -= 4, p += 4) Lanes4::store(p, c);
#endif
    for (; count > 0; --count) *p++ = color;
}

// source over each of count pixels, the source's alpha being 255 - inverseAlpha.
void blendRun(uint32_t* p, int count, uint32_t source, uint32_t inverseAlpha) {
#if defined(__SSE2__)
    using gxpixel::lanes::Lanes4;
    const Lanes4::Ints s = Lanes4::splat32(int32_t(source));
    const Lanes4::Ints k = Lanes4::splat8(char(inverseAlpha));
    for (; count >= 4; count -= 4, p += 4)
        Lanes4::store(p, Lanes4::addSaturated8(gxpixel::lanes::scale<Lanes4>(Lanes4::load(p), k), s));
#endif
    for (; count > 0; --count, ++p) *p = source + scalePixel(*p, inverseAlpha);
}

// source over each pixel with the colour at that pixel's coverage.
void blendCoverages(uint32_t* p, const uint8_t* coverages, int count, uint32_t color) {
    int i = 0;
#if defined(__SSE2__)
    using gxpixel::lanes::Lanes4;
    const Lanes4::Ints colors = Lanes4::splat32(int32_t(color));
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        __builtin_memcpy(&four, coverages + i, 4);
        if (four == 0) continue;
        // Each pixel's coverage in its four bytes scales the colour, which goes over it.
        const Lanes4::Ints source = gxpixel::lanes::scale<Lanes4>(colors, Lanes4::spreadBytes(coverages + i));
        Lanes4::store(p + i, gxpixel::lanes::over<Lanes4>(source, Lanes4::load(p + i)));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t c = coverages[i];
        if (c == 0) continue;
        const uint32_t source = c == 255 ? color : scalePixel(color, c);
        p[i] = sourceOver(source, p[i]);
    }
}

} // namespace

// Rows ahead whose pixels are requested before they are painted.
constexpr int kPrefetchRows = 12;

SolidSpanPainter::SolidSpanPainter(uint8_t* pixels, size_t bytesPerRow, int rowCount, int offsetX, int offsetY,
                                   uint32_t color)
    : pixels_(pixels), bytesPerRow_(bytesPerRow), rowCount_(rowCount), offsetX_(offsetX), offsetY_(offsetY),
      color_(color) {}

void SolidSpanPainter::rows(int firstY, int endY, std::span<const CoverageSpan> spans) {
    const size_t wordsPerRow = bytesPerRow_ / 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels_ + size_t(firstY + offsetY_) * bytesPerRow_) + offsetX_;
    for (int y = firstY; y < endY; ++y, row += wordsPerRow) {
        // Each row lies in other memory pages than the last, where the processor
        // does not look ahead by itself. Asking for a row a few rows down early
        // (where its first span will likely start) has the page's address ready
        // by then; the rest of a row's lines the processor streams in itself.
        if (y + offsetY_ + kPrefetchRows < rowCount_)
            __builtin_prefetch(row + kPrefetchRows * wordsPerRow + spans.front().x, 1);
        for (const CoverageSpan& span : spans) paint(row + span.x, span);
    }
}

inline void SolidSpanPainter::paint(uint32_t* p, const CoverageSpan& span) const {
    if (span.coverages) {
        blendCoverages(p, span.coverages, span.length, color_);
    } else if (span.coverage == 255 && (color_ >> 24) == 255) {
        fillRun(p, span.length, color_);
    } else {
        const uint32_t source = span.coverage == 255 ? color_ : scalePixel(color_, span.coverage);
        blendRun(p, span.length, source, 255 - (source >> 24));
    }
}

} // namespace gxraster
