#include "context/SolidSpanPainter.h"

#include <GXGraphicsInternal/PixelMath.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gxraster {

namespace {

using gxpixel::scalePixel;
using gxpixel::sourceOver;

// An opaque run: plain stores, at the speed of clearing memory.
void fillRun(uint32_t* p, int count, uint32_t color) {
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(int(color));
    for (; count >= 16; count -= 16, p += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), c);
    }
    for (; count >= 4; count -= 4, p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), c);
#endif
    for (; count > 0; --count) *p++ = color;
}

// source over each of count pixels, the source's alpha being 255 - inverseAlpha.
void blendRun(uint32_t* p, int count, uint32_t source, uint32_t inverseAlpha) {
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(source));
    const __m128i k = _mm_set1_epi16(short(inverseAlpha));
    const __m128i half = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    // Per channel: d * k / 255 rounded, as (t + (t >> 8)) >> 8 with t = d * k + 128.
    const auto scaled = [&](__m128i d) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, k), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; count >= 4; count -= 4, p += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = scaled(_mm_unpacklo_epi8(d, zero));
        const __m128i high = scaled(_mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(_mm_packus_epi16(low, high), s));
    }
#endif
    for (; count > 0; --count, ++p) *p = source + scalePixel(*p, inverseAlpha);
}

// source over each pixel with the colour at that pixel's coverage.
void blendCoverages(uint32_t* p, const uint8_t* coverages, int count, uint32_t color) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i colorChannels = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
    const auto divide255 = [&](__m128i t) {
        t = _mm_add_epi16(t, half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    // Two pixels in 16-bit channels: the colour at coverages c (one per pixel,
    // repeated over its channels) over d.
    const auto blendTwo = [&](__m128i d, __m128i c) {
        const __m128i source = divide255(_mm_mullo_epi16(colorChannels, c));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
        return _mm_add_epi16(source, divide255(_mm_mullo_epi16(d, _mm_sub_epi16(full, alpha))));
    };
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        __builtin_memcpy(&four, coverages + i, 4);
        if (four == 0) continue;
        __m128i c = _mm_cvtsi32_si128(int(four));
        c = _mm_unpacklo_epi8(c, c);
        c = _mm_unpacklo_epi16(c, c); // each pixel's coverage in its four bytes
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i low = blendTwo(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high = blendTwo(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(low, high));
    }
    if (i + 2 <= count) {
        const uint32_t two = uint32_t(coverages[i]) | uint32_t(coverages[i + 1]) << 8;
        if (two) {
            __m128i c = _mm_cvtsi32_si128(int(two));
            c = _mm_unpacklo_epi8(c, c);
            c = _mm_unpacklo_epi16(c, c);
            const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
            const __m128i low = blendTwo(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(low, zero));
        }
        i += 2;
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
