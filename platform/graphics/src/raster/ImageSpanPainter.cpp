#include "raster/ImageSpanPainter.h"

#include <GXGraphicsInternal/Lanes4.h>
#include <GXGraphicsInternal/PixelMath.h>

#include <algorithm>

namespace gxraster {

namespace {

inline int64_t clampIndex(int64_t index, int64_t size) { return index < 0 ? 0 : index >= size ? size - 1 : index; }

// Image coordinates in 1/65536 pixels; far outside the image they only need to
// stay outside, so they are held well within the integer range.
inline int64_t fixed(double value) { return int64_t(std::clamp(value, -1e12, 1e12) * 65536); }

#if defined(__SSE2__)
// Between the four pixels by the weights (0 to 256) across and down, rounded.
inline uint32_t bilinear(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, uint32_t wx,
                         uint32_t wy) {
    using L = gxpixel::lanes::Lanes4;
    const L::Ints zero = L::zeroInts();
    // Left pixels in the low half, right pixels in the high half, 16-bit channels.
    const L::Ints top = L::interleaveLow8(L::twoWords(topLeft, topRight), zero);
    const L::Ints bottom = L::interleaveLow8(L::twoWords(bottomLeft, bottomRight), zero);
    const L::Ints down = L::splat16(int16_t(wy)), up = L::splat16(int16_t(256 - wy));
    // Down first (both columns at once), then across.
    const L::Ints half = L::splat16(128);
    const L::Ints column =
        L::shiftRight16(L::add16(L::add16(L::multiply16(top, up), L::multiply16(bottom, down)), half), 8);
    const L::Ints weighted = L::multiply16(column, L::halves16(int16_t(256 - wx), int16_t(wx)));
    const L::Ints sum = L::add16(L::add16(weighted, L::shiftBytesRight<8>(weighted)), half);
    return L::firstWord(L::packBytes(L::shiftRight16(sum, 8), zero));
}
#else
inline uint32_t mixPairs(uint32_t a, uint32_t b, uint32_t weight) {
    return ((a * (256 - weight) + b * weight + 0x00800080) >> 8) & 0x00FF00FF;
}

inline uint32_t mixPixels(uint32_t a, uint32_t b, uint32_t weight) {
    return mixPairs(a & 0x00FF00FF, b & 0x00FF00FF, weight) | mixPairs(a >> 8 & 0x00FF00FF, b >> 8 & 0x00FF00FF, weight)
                                                                  << 8;
}

inline uint32_t bilinear(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, uint32_t wx,
                         uint32_t wy) {
    return mixPixels(mixPixels(topLeft, bottomLeft, wy), mixPixels(topRight, bottomRight, wy), wx);
}
#endif

} // namespace

ImageSpanPainter::ImageSpanPainter(uint8_t* pixels, size_t bytesPerRow, int offsetX, int offsetY,
                                   const SourcePixels& source, const GXAffineTransform& deviceToImage, uint32_t alpha)
    : pixels_(pixels), bytesPerRow_(bytesPerRow), offsetX_(offsetX), offsetY_(offsetY), source_(source),
      deviceToImage_(deviceToImage), alpha_(alpha) {}

void ImageSpanPainter::rows(int firstY, int endY, std::span<const CoverageSpan> spans) {
    const GXAffineTransform& m = deviceToImage_;
    const int64_t width = source_.width, height = source_.height;
    const auto row = [&](int64_t y) {
        return reinterpret_cast<const uint32_t*>(source_.pixels + size_t(y) * source_.bytesPerRow);
    };
    const int64_t du = fixed(m.a), dv = fixed(m.b);
    for (int y = firstY; y < endY; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels_ + size_t(y + offsetY_) * bytesPerRow_) + offsetX_;
        for (const CoverageSpan& span : spans) {
            // The image point under the centre of the span's first pixel, less half
            // a pixel: the four pixels around it have their centres there.
            const double cx = span.x + 0.5, cy = y + 0.5;
            int64_t u = fixed(m.a * cx + m.c * cy + m.tx - 0.5), v = fixed(m.b * cx + m.d * cy + m.ty - 0.5);
            uint32_t* p = out + span.x;
            for (int i = 0; i < span.length; ++i, u += du, v += dv) {
                const uint32_t coverage = span.coverages ? span.coverages[i] : span.coverage;
                if (coverage == 0) continue;
                const int64_t x0 = u >> 16, y0 = v >> 16;
                const int64_t left = clampIndex(x0, width), right = clampIndex(x0 + 1, width);
                const uint32_t* top = row(clampIndex(y0, height));
                const uint32_t* bottom = row(clampIndex(y0 + 1, height));
                uint32_t source = bilinear(top[left], top[right], bottom[left], bottom[right], uint32_t(u >> 8 & 0xFF),
                                           uint32_t(v >> 8 & 0xFF));
                const uint32_t k = gxpixel::multiplyBytes(coverage, alpha_);
                if (k != 255) source = gxpixel::scalePixel(source, k);
                p[i] = gxpixel::sourceOver(source, p[i]);
            }
        }
    }
}

} // namespace gxraster
