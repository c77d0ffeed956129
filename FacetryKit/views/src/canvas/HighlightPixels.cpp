#include "HighlightPixels.h"

#include <DKInterface/DKQtConversions.h>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetry {
namespace {

// `value` times `share` / 255, rounded to the nearest: in sixteen bits, so that the lanes
// below give the same bytes.
std::uint8_t timesShare(std::uint32_t value, std::uint32_t share) {
    const auto product = std::uint16_t(value * share + 128);
    return std::uint8_t(std::uint16_t(product + (product >> 8)) >> 8);
}

// Pixel x's bytes scaled by `share`.
void keepPixel(const std::uint8_t* from, std::uint8_t* to, std::uint32_t share) {
    for (int byte = 0; byte < 4; ++byte) to[byte] = timesShare(from[byte], share);
}

#if defined(__SSE2__)
// timesShare() on eight sixteen-bit lanes: a product is at most 255 × 255 + 128 and the
// rounding adds at most 254, so nothing overflows sixteen bits.
__m128i timesShares(__m128i values, __m128i shares) {
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(values, shares), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
}

// Four pixels' bytes scaled by the share in the lowest byte of each one's lane.
__m128i keepFour(__m128i pixels, __m128i shares) {
    shares = _mm_or_si128(shares, _mm_slli_epi32(shares, 8));
    shares = _mm_or_si128(shares, _mm_slli_epi32(shares, 16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = timesShares(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(shares, zero));
    const __m128i high = timesShares(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(shares, zero));
    return _mm_packus_epi16(low, high);
}

bool allZero(__m128i value) { return _mm_movemask_epi8(_mm_cmpeq_epi8(value, _mm_setzero_si128())) == 0xffff; }

__m128i alphas(const QRgb* pixels) {
    return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), 24);
}
#endif

// Row y of a picture as premultiplied pixels.
const QRgb* pixelsOf(const QImage& picture, int y) { return reinterpret_cast<const QRgb*>(picture.constScanLine(y)); }

// The picture as premultiplied words, which the loops read four bytes a pixel: a member's
// picture comes from a conversion elsewhere, and one of fewer bytes a pixel would be read
// past its rows' ends. The same picture, shared, when it is so already.
QImage asPremultipliedWords(const QImage& picture) {
    return picture.format() == QImage::Format_ARGB32_Premultiplied
               ? picture
               : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage keptOf(const QImage& given, const KeptShare& first, const std::optional<KeptShare>& second) {
    const QImage picture = asPremultipliedWords(given);
    QImage kept(picture.size(), QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(picture.devicePixelRatio());
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* from = pixelsOf(picture, y);
        auto* to = reinterpret_cast<QRgb*>(kept.scanLine(y));
        const QRgb* firstMask = first.row(y);
        const QRgb* secondMask = second ? second->row(y) : nullptr;
        int x = 0;
#if defined(__SSE2__)
        // Most of a ring's picture is clear, which no share changes.
        for (; x + 4 <= width; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            if (allZero(pixels)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), pixels);
                continue;
            }
            __m128i shares = alphas(firstMask + x);
            if (secondMask) shares = timesShares(shares, alphas(secondMask + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), keepFour(pixels, shares));
        }
#endif
        for (; x < width; ++x) {
            std::uint32_t share = qAlpha(firstMask[x]);
            if (secondMask) share = timesShare(share, qAlpha(secondMask[x]));
            keepPixel(reinterpret_cast<const std::uint8_t*>(from + x), reinterpret_cast<std::uint8_t*>(to + x), share);
        }
    }
    return kept;
}

namespace {

// Which byte of a pixel of four 8-bit channels holds its alpha; none for other layouts.
std::optional<std::size_t> alphaByte(const GXImage& picture) {
    if (picture.bitsPerComponent() != 8 || picture.bitsPerPixel() != 32 || picture.channelsPerPixel() != 4)
        return std::nullopt;
    const bool words = picture.byteOrder() == GXImageByteOrder::little32;
    switch (picture.alphaInfo()) {
    case GXImageAlphaInfo::premultipliedFirst:
    case GXImageAlphaInfo::first: return words ? 3 : 0;
    case GXImageAlphaInfo::premultipliedLast:
    case GXImageAlphaInfo::last: return words ? 0 : 3;
    default: return std::nullopt;
    }
}

} // namespace

QImage alphaOf(const GXImage& picture) {
    const auto at = alphaByte(picture);
    if (!at) return DKQImageFromGXImage(picture);
    const int width = int(picture.width()), height = int(picture.height());
    QImage alpha(width, height, QImage::Format_ARGB32_Premultiplied);
    if (alpha.isNull()) return alpha;
    const std::uint8_t* bytes = picture.data().data() + *at;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = bytes + std::size_t(y) * picture.bytesPerRow();
        auto* to = reinterpret_cast<QRgb*>(alpha.scanLine(y));
        for (int x = 0; x < width; ++x) to[x] = QRgb(from[std::size_t(x) * 4]) << 24;
    }
    return alpha;
}

void takeOut(PaintedPixels& target, const QImage& given, QPoint at, std::uint8_t strength) {
    const QRect shared = target.pixels & QRect(at, given.size());
    if (shared.isEmpty()) return;
    const QImage picture = asPremultipliedWords(given);
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        const QRgb* hiding = pixelsOf(picture, y - at.y()) + (shared.left() - at.x());
        auto* row = reinterpret_cast<QRgb*>(target.bits + (y - target.pixels.top()) * target.bytesPerLine) +
                    (shared.left() - target.pixels.left());
        int x = 0;
#if defined(__SSE2__)
        const __m128i strengths = _mm_set1_epi32(strength);
        // Where the member is clear it hides nothing.
        for (; x + 4 <= shared.width(); x += 4) {
            const __m128i hidden = alphas(hiding + x);
            if (allZero(hidden)) continue;
            const __m128i shares = _mm_sub_epi32(_mm_set1_epi32(255), timesShares(hidden, strengths));
            auto* pixels = reinterpret_cast<__m128i*>(row + x);
            _mm_storeu_si128(pixels, keepFour(_mm_loadu_si128(pixels), shares));
        }
#endif
        for (; x < shared.width(); ++x) {
            auto* pixel = reinterpret_cast<std::uint8_t*>(row + x);
            keepPixel(pixel, pixel, 255 - timesShare(qAlpha(hiding[x]), strength));
        }
    }
}

} // namespace facetry
