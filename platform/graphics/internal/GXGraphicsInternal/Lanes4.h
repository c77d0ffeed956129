#pragma once

// The primitive operations of pixel loops four lanes wide, over 128-bit vectors that
// every x86-64 processor has: the one place vector instructions are named. Steps
// written once over the lane width (PixelLanes.h, and the passes of the libraries
// that use this) take Lanes4 or Lanes8, which holds the same operations eight lanes
// wide; loops that are only ever four wide use Lanes4 directly.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gxpixel {

// The four channels of one pixel as floats, in memory order (blue, green, red,
// alpha): a pass that does the same to every channel does it to all four at once.
using Components = float __attribute__((vector_size(16)));

} // namespace gxpixel

#if defined(__SSE2__)

#include <emmintrin.h>

#define GX_LANE [[gnu::always_inline]] static inline

namespace gxpixel::lanes {

struct Lanes4 {
    static constexpr std::size_t width = 4;
    using Floats = __m128;
    // All ones in the lanes where a condition holds.
    using Mask = __m128;
    // 32-bit lanes, or bytes, or 16-bit lanes, as each operation says.
    using Ints = __m128i;
    // One byte a lane.
    using Bytes = std::uint32_t;

    GX_LANE Floats zeros() { return _mm_setzero_ps(); }
    GX_LANE Floats splat(float v) { return _mm_set1_ps(v); }
    GX_LANE Floats load(const float* p) { return _mm_loadu_ps(p); }
    GX_LANE void store(float* p, Floats v) { _mm_storeu_ps(p, v); }
    GX_LANE Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    GX_LANE Floats sub(Floats a, Floats b) { return _mm_sub_ps(a, b); }
    GX_LANE Floats mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    GX_LANE Floats min(Floats a, Floats b) { return _mm_min_ps(a, b); }
    GX_LANE Floats max(Floats a, Floats b) { return _mm_max_ps(a, b); }
    GX_LANE Floats bitAnd(Floats a, Floats b) { return _mm_and_ps(a, b); }
    GX_LANE Floats bitOr(Floats a, Floats b) { return _mm_or_ps(a, b); }
    // Not a, and b.
    GX_LANE Floats andNot(Floats a, Floats b) { return _mm_andnot_ps(a, b); }
    GX_LANE Mask greater(Floats a, Floats b) { return _mm_cmpgt_ps(a, b); }
    GX_LANE bool any(Mask m) { return _mm_movemask_ps(m) != 0; }
    GX_LANE Floats toFloats(Ints v) { return _mm_cvtepi32_ps(v); }
    GX_LANE Ints truncated(Floats v) { return _mm_cvttps_epi32(v); }
    GX_LANE Ints asInts(Mask m) { return _mm_castps_si128(m); }
    GX_LANE Mask asMask(Ints v) { return _mm_castsi128_ps(v); }

    // One byte a lane, as floats.
    GX_LANE Floats bytesAsFloats(Bytes bytes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_cvtsi32_si128(int(bytes));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
    }

    // Floats truncated towards zero, each then held within a byte: four bytes, one a
    // lane (what bytesAsFloats reads).
    GX_LANE Bytes truncatedBytes(Floats v) {
        const __m128i words = _mm_cvttps_epi32(v);
        const __m128i shorts = _mm_packs_epi32(words, words);
        return Bytes(_mm_cvtsi128_si32(_mm_packus_epi16(shorts, shorts)));
    }

    // One Components a lane (blue, green, red, alpha), turned into one vector a channel.
    GX_LANE void transposed(const Components* lanes, Floats (&c)[4]) {
        Floats b = Floats(lanes[0]), g = Floats(lanes[1]), r = Floats(lanes[2]), a = Floats(lanes[3]);
        _MM_TRANSPOSE4_PS(b, g, r, a);
        c[0] = b, c[1] = g, c[2] = r, c[3] = a;
    }

    GX_LANE Ints load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    GX_LANE void store(std::uint32_t* p, Ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // Sixteen bytes.
    GX_LANE void storeBytes(std::uint8_t* p, Ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // Two words: a in the first lane, b in the second, the rest zero.
    GX_LANE Ints twoWords(std::uint32_t a, std::uint32_t b) {
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
    }
    // The first lane's word.
    GX_LANE std::uint32_t firstWord(Ints v) { return std::uint32_t(_mm_cvtsi128_si32(v)); }
    GX_LANE Ints zeroInts() { return _mm_setzero_si128(); }
    GX_LANE Ints splat32(std::int32_t v) { return _mm_set1_epi32(v); }
    GX_LANE Ints splat16(std::int16_t v) { return _mm_set1_epi16(v); }
    GX_LANE Ints splat8(char v) { return _mm_set1_epi8(v); }
    // 16-bit lanes: `low` in the four of the lower half, `high` in the four of the upper.
    GX_LANE Ints halves16(std::int16_t low, std::int16_t high) {
        return _mm_set_epi16(high, high, high, high, low, low, low, low);
    }
    // 0, 1, 2, 3.
    GX_LANE Ints laneIndices() { return _mm_setr_epi32(0, 1, 2, 3); }
    GX_LANE Ints bitAnd(Ints a, Ints b) { return _mm_and_si128(a, b); }
    GX_LANE Ints bitOr(Ints a, Ints b) { return _mm_or_si128(a, b); }
    GX_LANE Ints andNot(Ints a, Ints b) { return _mm_andnot_si128(a, b); }
    GX_LANE Ints shiftRight32(Ints v, int n) { return _mm_srli_epi32(v, n); }
    GX_LANE Ints shiftLeft32(Ints v, int n) { return _mm_slli_epi32(v, n); }
    GX_LANE Ints shiftRight16(Ints v, int n) { return _mm_srli_epi16(v, n); }
    // The whole register moved down by n bytes, zeros coming in at the top.
    template <int n>
    GX_LANE Ints shiftBytesRight(Ints v) {
        return _mm_srli_si128(v, n);
    }
    GX_LANE Ints add32(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    GX_LANE Ints add16(Ints a, Ints b) { return _mm_add_epi16(a, b); }
    GX_LANE Ints multiply16(Ints a, Ints b) { return _mm_mullo_epi16(a, b); }
    GX_LANE Ints sub8(Ints a, Ints b) { return _mm_sub_epi8(a, b); }
    GX_LANE Ints addSaturated8(Ints a, Ints b) { return _mm_adds_epu8(a, b); }
    GX_LANE Ints less32(Ints a, Ints b) { return _mm_cmplt_epi32(a, b); }
    GX_LANE Ints equal32(Ints a, Ints b) { return _mm_cmpeq_epi32(a, b); }
    GX_LANE Ints equal8(Ints a, Ints b) { return _mm_cmpeq_epi8(a, b); }
    // True when every 32-bit lane of a comparison's result holds.
    GX_LANE bool allTrue(Ints mask) { return _mm_movemask_epi8(mask) == 0xffff; }
    // The bytes of the low (high) half of each 128-bit block, each widened to 16 bits
    // with the byte of b above it.
    GX_LANE Ints interleaveLow8(Ints a, Ints b) { return _mm_unpacklo_epi8(a, b); }
    GX_LANE Ints interleaveHigh8(Ints a, Ints b) { return _mm_unpackhi_epi8(a, b); }
    // The same for 16-bit lanes, each widened to 32 bits.
    GX_LANE Ints interleaveLow16(Ints a, Ints b) { return _mm_unpacklo_epi16(a, b); }
    GX_LANE Ints interleaveHigh16(Ints a, Ints b) { return _mm_unpackhi_epi16(a, b); }
    // Words 0 and 2 of a, then words 0 and 2 of b.
    GX_LANE Ints evenWords(Ints a, Ints b) {
        return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
    }
    // The 16-bit lanes of a then b (block by block), each held within a byte.
    GX_LANE Ints packBytes(Ints a, Ints b) { return _mm_packus_epi16(a, b); }
    // The 32-bit lanes of a then b, each held within a signed 16-bit lane.
    GX_LANE Ints packShorts(Ints a, Ints b) { return _mm_packs_epi32(a, b); }
    // The top bit of every byte.
    GX_LANE std::uint32_t byteSigns(Ints v) { return std::uint32_t(_mm_movemask_epi8(v)); }
    GX_LANE bool allZero(Ints v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }

    // Two doubles, for sums that floats would round: running sums along columns.
    using Doubles = __m128d;
    static constexpr std::size_t doubleWidth = 2;
    GX_LANE Doubles splatDouble(double v) { return _mm_set1_pd(v); }
    GX_LANE Doubles loadDoubles(const double* p) { return _mm_loadu_pd(p); }
    GX_LANE void storeDoubles(double* p, Doubles v) { _mm_storeu_pd(p, v); }
    // Two floats widened, and two doubles rounded to floats and stored.
    GX_LANE Doubles loadFloatsAsDoubles(const float* p) {
        return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
    }
    GX_LANE void storeDoublesAsFloats(float* p, Doubles v) {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
    }
    GX_LANE Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    GX_LANE Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    GX_LANE Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    // Across doubleWidth rows, doubleWidth samples each: column j of the result holds,
    // in lane k, row k's float difference rows[k][entering + j] - rows[k][leaving + j],
    // widened (for running sums of rows side by side).
    GX_LANE void differencesAcrossRows(const float* const* rows, std::ptrdiff_t entering, std::ptrdiff_t leaving,
                                       Doubles (&columns)[doubleWidth]) {
        const __m128 first = _mm_sub_ps(loadTwo(rows[0] + entering), loadTwo(rows[0] + leaving));
        const __m128 second = _mm_sub_ps(loadTwo(rows[1] + entering), loadTwo(rows[1] + leaving));
        const __m128 across = _mm_unpacklo_ps(first, second);
        columns[0] = _mm_cvtps_pd(across), columns[1] = _mm_cvtps_pd(_mm_movehl_ps(across, across));
    }
    // Column j's lane k rounded to a float and stored at rows[k][at + j], for every j and k.
    GX_LANE void storeAcrossRows(float* const* rows, std::ptrdiff_t at, const Doubles (&columns)[doubleWidth]) {
        const __m128 across = _mm_unpacklo_ps(_mm_cvtpd_ps(columns[0]), _mm_cvtpd_ps(columns[1]));
        _mm_storel_pi(reinterpret_cast<__m64*>(rows[0] + at), across);
        _mm_storeh_pi(reinterpret_cast<__m64*>(rows[1] + at), across);
    }
    GX_LANE __m128 loadTwo(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }

    // One byte a lane, each repeated into all four bytes of its lane.
    GX_LANE Ints spreadBytes(const std::uint8_t* bytes) {
        std::int32_t four;
        std::memcpy(&four, bytes, 4);
        const __m128i b = _mm_cvtsi32_si128(four);
        const __m128i pairs = _mm_unpacklo_epi8(b, b);
        return _mm_unpacklo_epi16(pairs, pairs);
    }
};

} // namespace gxpixel::lanes

#undef GX_LANE

#endif
