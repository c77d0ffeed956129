#pragma once

// Four premultiplied pixel words at once in a vector register: the same integer
// formulas as the one-pixel helpers of Compositing.h, giving the same bytes, for the
// long runs of a row that compositing visits. Each 8-bit channel is widened to a
// 16-bit lane, where x * y + 128 and its rounding cannot overflow.

#if defined(__SSE2__)

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace lmf::lanes {

using Pixels4 = __m128i;

inline Pixels4 load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::uint32_t* p, Pixels4 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four bytes, one per pixel, each repeated into all four bytes of its pixel's word.
inline Pixels4 spreadBytes(const std::uint8_t* bytes) {
    std::int32_t four;
    std::memcpy(&four, bytes, 4);
    const __m128i b = _mm_cvtsi32_si128(four);
    const __m128i pairs = _mm_unpacklo_epi8(b, b);
    return _mm_unpacklo_epi16(pairs, pairs);
}

// Each pixel's alpha repeated into all four bytes of its word.
inline Pixels4 spreadAlpha(Pixels4 pixels) {
    __m128i a = _mm_srli_epi32(pixels, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

// x * y / 255 rounded as multiplyBytes rounds it, in 16-bit lanes of bytes.
inline __m128i multiplyLanes(__m128i x, __m128i y) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Every byte of `pixels` times the byte in the same place of `factors`, as
// multiplyBytes rounds it.
inline Pixels4 scale(Pixels4 pixels, Pixels4 factors) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = multiplyLanes(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(factors, zero));
    const __m128i high = multiplyLanes(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(factors, zero));
    return _mm_packus_epi16(low, high);
}

// Source over destination, as over() gives it (the words added whole, as there).
inline Pixels4 over(Pixels4 source, Pixels4 destination) {
    const __m128i rest = _mm_sub_epi8(_mm_set1_epi8(char(255)), spreadAlpha(source));
    return _mm_add_epi32(source, scale(destination, rest));
}

// Source plus destination, each byte at most 255, as addSaturated gives it.
inline Pixels4 addSaturated(Pixels4 source, Pixels4 destination) { return _mm_adds_epu8(source, destination); }

inline bool allZero(Pixels4 v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }

// True when all four words have an alpha of 255.
inline bool allOpaque(Pixels4 v) {
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(255)))) & 0x8888) == 0x8888;
}

// True when all four bytes are 255.
inline bool allFull(const std::uint8_t* bytes) {
    std::uint32_t four;
    std::memcpy(&four, bytes, 4);
    return four == 0xffffffffu;
}

} // namespace lmf::lanes

#endif
