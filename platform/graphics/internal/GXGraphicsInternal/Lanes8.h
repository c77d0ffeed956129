#pragma once

// The primitive operations of Lanes4.h eight lanes wide, over 256-bit vectors: only
// for code built for processors that have them (see EachLaneWidth.h), chosen at run
// time. No fused multiply-add, which would round differently from four lanes.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include <GXGraphicsInternal/Lanes4.h>

#define GX_LANE [[gnu::target("avx2"), gnu::always_inline]] static inline

namespace gxpixel::lanes {

struct Lanes8 {
    static constexpr std::size_t width = 8;
    using Floats = __m256;
    // All ones in the lanes where a condition holds.
    using Mask = __m256;
    // 32-bit lanes, or bytes, or 16-bit lanes, as each operation says.
    using Ints = __m256i;
    // One byte a lane.
    using Bytes = std::uint64_t;

    GX_LANE Floats zeros() { return _mm256_setzero_ps(); }
    GX_LANE Floats splat(float v) { return _mm256_set1_ps(v); }
    GX_LANE Floats load(const float* p) { return _mm256_loadu_ps(p); }
    GX_LANE void store(float* p, Floats v) { _mm256_storeu_ps(p, v); }
    // base[indices[k]] in lane k, the indices signed.
    GX_LANE Floats gather(const float* base, Ints indices) { return _mm256_i32gather_ps(base, indices, 4); }
    // v[indices[k]] in lane k, each index 0 ... 7.
    GX_LANE Floats permute(Floats v, Ints indices) { return _mm256_permutevar8x32_ps(v, indices); }
    GX_LANE Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    GX_LANE Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
    GX_LANE Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    GX_LANE Floats min(Floats a, Floats b) { return _mm256_min_ps(a, b); }
    GX_LANE Floats max(Floats a, Floats b) { return _mm256_max_ps(a, b); }
    GX_LANE Floats bitAnd(Floats a, Floats b) { return _mm256_and_ps(a, b); }
    GX_LANE Floats bitOr(Floats a, Floats b) { return _mm256_or_ps(a, b); }
    // Not a, and b.
    GX_LANE Floats andNot(Floats a, Floats b) { return _mm256_andnot_ps(a, b); }
    GX_LANE Mask greater(Floats a, Floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    GX_LANE bool any(Mask m) { return _mm256_movemask_ps(m) != 0; }
    GX_LANE Floats toFloats(Ints v) { return _mm256_cvtepi32_ps(v); }
    GX_LANE Ints truncated(Floats v) { return _mm256_cvttps_epi32(v); }
    GX_LANE Ints asInts(Mask m) { return _mm256_castps_si256(m); }
    GX_LANE Mask asMask(Ints v) { return _mm256_castsi256_ps(v); }

    // One byte a lane, as floats.
    GX_LANE Floats bytesAsFloats(Bytes bytes) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(std::int64_t(bytes))));
    }

    // One Components a lane (blue, green, red, alpha), turned into one vector a channel.
    GX_LANE void transposed(const Components* lanes, Floats (&c)[4]) {
        __m128 b0 = __m128(lanes[0]), g0 = __m128(lanes[1]), r0 = __m128(lanes[2]), a0 = __m128(lanes[3]);
        __m128 b1 = __m128(lanes[4]), g1 = __m128(lanes[5]), r1 = __m128(lanes[6]), a1 = __m128(lanes[7]);
        _MM_TRANSPOSE4_PS(b0, g0, r0, a0);
        _MM_TRANSPOSE4_PS(b1, g1, r1, a1);
        c[0] = _mm256_set_m128(b1, b0), c[1] = _mm256_set_m128(g1, g0);
        c[2] = _mm256_set_m128(r1, r0), c[3] = _mm256_set_m128(a1, a0);
    }

    GX_LANE Ints load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // base[indices[k]] in lane k, the indices signed.
    GX_LANE Ints gather32(const std::uint32_t* base, Ints indices) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), indices, 4);
    }
    // table[indices[k]] in lane k. Each lane reads four bytes from its index, so the table
    // holds three bytes more beyond its last entry.
    GX_LANE Ints gatherBytes(const std::uint8_t* table, Ints indices) {
        return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), indices, 1),
                                _mm256_set1_epi32(0xff));
    }
    GX_LANE void store(std::uint32_t* p, Ints v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    GX_LANE Ints zeroInts() { return _mm256_setzero_si256(); }
    GX_LANE Ints splat32(std::int32_t v) { return _mm256_set1_epi32(v); }
    GX_LANE Ints splat16(std::int16_t v) { return _mm256_set1_epi16(v); }
    GX_LANE Ints splat8(char v) { return _mm256_set1_epi8(v); }
    // 0, 1, ... 7.
    GX_LANE Ints laneIndices() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    GX_LANE Ints bitAnd(Ints a, Ints b) { return _mm256_and_si256(a, b); }
    GX_LANE Ints bitOr(Ints a, Ints b) { return _mm256_or_si256(a, b); }
    GX_LANE Ints andNot(Ints a, Ints b) { return _mm256_andnot_si256(a, b); }
    GX_LANE Ints shiftRight32(Ints v, int n) { return _mm256_srli_epi32(v, n); }
    GX_LANE Ints shiftLeft32(Ints v, int n) { return _mm256_slli_epi32(v, n); }
    GX_LANE Ints shiftRight16(Ints v, int n) { return _mm256_srli_epi16(v, n); }
    GX_LANE Ints add32(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
    GX_LANE Ints add16(Ints a, Ints b) { return _mm256_add_epi16(a, b); }
    GX_LANE Ints multiply16(Ints a, Ints b) { return _mm256_mullo_epi16(a, b); }
    GX_LANE Ints sub8(Ints a, Ints b) { return _mm256_sub_epi8(a, b); }
    GX_LANE Ints addSaturated8(Ints a, Ints b) { return _mm256_adds_epu8(a, b); }
    GX_LANE Ints less32(Ints a, Ints b) { return _mm256_cmpgt_epi32(b, a); }
    GX_LANE Ints equal32(Ints a, Ints b) { return _mm256_cmpeq_epi32(a, b); }
    GX_LANE Ints equal8(Ints a, Ints b) { return _mm256_cmpeq_epi8(a, b); }
    // Within each 128-bit block, as Lanes4's: the unpacking and the packing both stay
    // in their block, so the order comes back.
    GX_LANE Ints interleaveLow8(Ints a, Ints b) { return _mm256_unpacklo_epi8(a, b); }
    GX_LANE Ints interleaveHigh8(Ints a, Ints b) { return _mm256_unpackhi_epi8(a, b); }
    GX_LANE Ints packBytes(Ints a, Ints b) { return _mm256_packus_epi16(a, b); }
    // The top bit of every byte.
    GX_LANE std::uint32_t byteSigns(Ints v) { return std::uint32_t(_mm256_movemask_epi8(v)); }
    GX_LANE bool allZero(Ints v) { return _mm256_testz_si256(v, v) != 0; }

    // One byte a lane, each repeated into all four bytes of its lane.
    GX_LANE Ints spreadBytes(const std::uint8_t* bytes) {
        std::int64_t eight;
        std::memcpy(&eight, bytes, 8);
        return _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight)), _mm256_set1_epi32(0x01010101));
    }

    // Four doubles, as Lanes4's two.
    using Doubles = __m256d;
    static constexpr std::size_t doubleWidth = 4;
    GX_LANE Doubles splatDouble(double v) { return _mm256_set1_pd(v); }
    GX_LANE Doubles loadDoubles(const double* p) { return _mm256_loadu_pd(p); }
    GX_LANE void storeDoubles(double* p, Doubles v) { _mm256_storeu_pd(p, v); }
    GX_LANE Doubles loadFloatsAsDoubles(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    GX_LANE void storeDoublesAsFloats(float* p, Doubles v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    GX_LANE Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    GX_LANE Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    GX_LANE Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    GX_LANE void differencesAcrossRows(const float* const* rows, std::ptrdiff_t entering, std::ptrdiff_t leaving,
                                       Doubles (&columns)[doubleWidth]) {
        __m128 d0 = _mm_sub_ps(_mm_loadu_ps(rows[0] + entering), _mm_loadu_ps(rows[0] + leaving));
        __m128 d1 = _mm_sub_ps(_mm_loadu_ps(rows[1] + entering), _mm_loadu_ps(rows[1] + leaving));
        __m128 d2 = _mm_sub_ps(_mm_loadu_ps(rows[2] + entering), _mm_loadu_ps(rows[2] + leaving));
        __m128 d3 = _mm_sub_ps(_mm_loadu_ps(rows[3] + entering), _mm_loadu_ps(rows[3] + leaving));
        _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
        columns[0] = _mm256_cvtps_pd(d0), columns[1] = _mm256_cvtps_pd(d1);
        columns[2] = _mm256_cvtps_pd(d2), columns[3] = _mm256_cvtps_pd(d3);
    }
    GX_LANE void storeAcrossRows(float* const* rows, std::ptrdiff_t at, const Doubles (&columns)[doubleWidth]) {
        __m128 c0 = _mm256_cvtpd_ps(columns[0]), c1 = _mm256_cvtpd_ps(columns[1]);
        __m128 c2 = _mm256_cvtpd_ps(columns[2]), c3 = _mm256_cvtpd_ps(columns[3]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(rows[0] + at, c0), _mm_storeu_ps(rows[1] + at, c1);
        _mm_storeu_ps(rows[2] + at, c2), _mm_storeu_ps(rows[3] + at, c3);
    }
};

} // namespace gxpixel::lanes

#undef GX_LANE

#endif
