#pragma once

// Eight premultiplied pixel words at once, as PixelLanes.h does with four: the same
// integer formulas in 16-bit lanes, giving the same bytes. Only for code built for
// processors with 256-bit vectors (chosen at run time).

#if defined(__x86_64__)

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#define LMF_WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace lmf::lanes8 {

using Pixels8 = __m256i;

LMF_WIDE Pixels8 load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
LMF_WIDE void store(std::uint32_t* p, Pixels8 v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Eight bytes, one per pixel, each repeated into all four bytes of its pixel's word.
LMF_WIDE Pixels8 spreadBytes(const std::uint8_t* bytes) {
    std::int64_t eight;
    std::memcpy(&eight, bytes, 8);
    return _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight)), _mm256_set1_epi32(0x01010101));
}

// Each pixel's alpha repeated into all four bytes of its word.
LMF_WIDE Pixels8 spreadAlpha(Pixels8 pixels) {
    __m256i a = _mm256_srli_epi32(pixels, 24);
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 8));
    return _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
}

// x * y / 255 rounded as multiplyBytes rounds it, in 16-bit lanes of bytes.
LMF_WIDE __m256i multiplyLanes(__m256i x, __m256i y) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Every byte of `pixels` times the byte in the same place of `factors`. The
// unpacking and packing both work within each half, so the order comes back.
LMF_WIDE Pixels8 scale(Pixels8 pixels, Pixels8 factors) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = multiplyLanes(_mm256_unpacklo_epi8(pixels, zero), _mm256_unpacklo_epi8(factors, zero));
    const __m256i high = multiplyLanes(_mm256_unpackhi_epi8(pixels, zero), _mm256_unpackhi_epi8(factors, zero));
    return _mm256_packus_epi16(low, high);
}

// Source over destination, as over() gives it.
LMF_WIDE Pixels8 over(Pixels8 source, Pixels8 destination) {
    const __m256i rest = _mm256_sub_epi8(_mm256_set1_epi8(char(255)), spreadAlpha(source));
    return _mm256_add_epi32(source, scale(destination, rest));
}

LMF_WIDE bool allZero(Pixels8 v) { return _mm256_testz_si256(v, v) != 0; }

// True when all eight words have an alpha of 255.
LMF_WIDE bool allOpaque(Pixels8 v) {
    return (std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(255))))) & 0x88888888u) ==
           0x88888888u;
}

// True when all eight bytes are 255.
LMF_WIDE bool allFull(const std::uint8_t* bytes) {
    std::uint64_t eight;
    std::memcpy(&eight, bytes, 8);
    return eight == ~std::uint64_t(0);
}

} // namespace lmf::lanes8

#undef LMF_WIDE

#endif
