/*
 * Paints an image through an affine map onto 32-bit pixels, limited to spans of coverage. For each
 * covered device pixel it finds the matching image point, blends the four image pixels around it,
 * scales the result by coverage and overall alpha, and composites it over the destination.
 * Positions are stepped along a span in 16.16 fixed point. The blend has an SSE2 and a plain
 * integer form that round at the same stages.
 */
#include "context/ImageSpanPainter.h"

#include <GXGraphicsInternal/PixelMath.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gxraster {

namespace {

// Points outside the image take its nearest edge pixel. The size must be at least 1, or the result
// is -1.
inline int64_t clampIndex(int64_t index, int64_t size) { return index < 0 ? 0 : index >= size ? size - 1 : index; }

// Image coordinates in 1/65536 pixels; far outside the image they only need to
// stay outside, so they are held well within the integer range.
inline int64_t fixed(double value) { return int64_t(std::clamp(value, -1e12, 1e12) * 65536); }

#if defined(__SSE2__)
// Between the four pixels by the weights (0 to 256) across and down, rounded.
inline uint32_t bilinear(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, uint32_t wx,
                         uint32_t wy) {
    const __m128i zero = _mm_setzero_si128();
    // Left pixels in the low half, right pixels in the high half, 16-bit channels.
    const __m128i top =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(topLeft)), _mm_cvtsi32_si128(int(topRight))), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bottomLeft)), _mm_cvtsi32_si128(int(bottomRight))),
                          zero);
    const __m128i down = _mm_set1_epi16(short(wy)), up = _mm_set1_epi16(short(256 - wy));
    // Down first (both columns at once), then across.
    const __m128i half = _mm_set1_epi16(128);
    // The weights add up to 256, so a channel reaches at most 255 * 256 + 128 = 65408, which fits
    // 16 unsigned bits; the shift must therefore be the logical one.
    const __m128i column =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, up), _mm_mullo_epi16(bottom, down)), half), 8);
    const __m128i across = _mm_set_epi16(short(wx), short(wx), short(wx), short(wx), short(256 - wx), short(256 - wx),
                                         short(256 - wx), short(256 - wx));
    const __m128i weighted = _mm_mullo_epi16(column, across);
    // Adds the right column's weighted channels, moved down eight bytes, to the left column's.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), half);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(sum, 8), zero)));
}
#else
// Two channels share a word, 16 bits apart, and neither sum can carry into the other. Channels 100
// and 200 at weight 64 give (19200 + 12800 + 128) >> 8 = 125.
inline uint32_t mixPairs(uint32_t a, uint32_t b, uint32_t weight) {
    return ((a * (256 - weight) + b * weight + 0x00800080) >> 8) & 0x00FF00FF;
}

inline uint32_t mixPixels(uint32_t a, uint32_t b, uint32_t weight) {
    return mixPairs(a & 0x00FF00FF, b & 0x00FF00FF, weight) | mixPairs(a >> 8 & 0x00FF00FF, b >> 8 & 0x00FF00FF, weight)
                                                                  << 8;
}

inline uint32_t bilinear(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, uint32_t wx,
                         uint32_t wy) {
    // Down before across, as in the SSE2 form: each stage rounds, so the other order could give
    // different bytes.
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
    // The map is affine, so one device pixel to the right is a constant step in the image. The
    // step's truncation adds up only within a span, as each span starts afresh from doubles.
    const int64_t du = fixed(m.a), dv = fixed(m.b);
    for (int y = firstY; y < endY; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels_ + size_t(y + offsetY_) * bytesPerRow_) + offsetX_;
        for (const CoverageSpan& span : spans) {
            // The image point under the centre of the span's first pixel, less half
            // a pixel: the four pixels around it have their centres there.
            const double cx = span.x + 0.5, cy = y + 0.5;
            // At half scale without translation, x = 10 gives 10.5 * 0.5 - 0.5 = 4.75: image
            // columns 4 and 5, with weight 192 of 256 on column 5.
            int64_t u = fixed(m.a * cx + m.c * cy + m.tx - 0.5), v = fixed(m.b * cx + m.d * cy + m.ty - 0.5);
            uint32_t* p = out + span.x;
            // The position advances in the loop header, so pixels skipped for zero coverage still
            // move it.
            for (int i = 0; i < span.length; ++i, u += du, v += dv) {
                const uint32_t coverage = span.coverages ? span.coverages[i] : span.coverage;
                if (coverage == 0) continue;
                // The shift rounds down for negatives too: -0.25 gives index -1 and weight 192,
                // and both neighbours then clamp to column 0.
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
