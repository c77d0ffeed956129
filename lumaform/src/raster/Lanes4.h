#pragma once

// The primitive operations of the pixel steps four lanes wide, over 128-bit vectors
// that every x86-64 processor has. The steps themselves are written once over the
// lane width (ChannelLanes.h, PixelLanes.h); Lanes8.h holds the same operations
// eight lanes wide.

#if defined(__SSE2__)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "raster/Pixels.h"

#define LMF_LANE [[gnu::always_inline]] static inline

namespace lmf::lanes {

struct Lanes4 {
    static constexpr std::size_t width = 4;
    using Floats = __m128;
    // All ones in the lanes where a condition holds.
    using Mask = __m128;
    // 32-bit lanes, or bytes, or 16-bit lanes, as each operation says.
    using Ints = __m128i;
    // One byte a lane.
    using Bytes = std::uint32_t;

    LMF_LANE Floats zeros() { return _mm_setzero_ps(); }
    LMF_LANE Floats splat(float v) { return _mm_set1_ps(v); }
    LMF_LANE Floats load(const float* p) { return _mm_loadu_ps(p); }
    LMF_LANE Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    LMF_LANE Floats sub(Floats a, Floats b) { return _mm_sub_ps(a, b); }
    LMF_LANE Floats mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    LMF_LANE Floats min(Floats a, Floats b) { return _mm_min_ps(a, b); }
    LMF_LANE Floats max(Floats a, Floats b) { return _mm_max_ps(a, b); }
    LMF_LANE Floats bitAnd(Floats a, Floats b) { return _mm_and_ps(a, b); }
    LMF_LANE Floats bitOr(Floats a, Floats b) { return _mm_or_ps(a, b); }
    // Not a, and b.
    LMF_LANE Floats andNot(Floats a, Floats b) { return _mm_andnot_ps(a, b); }
    LMF_LANE Mask greater(Floats a, Floats b) { return _mm_cmpgt_ps(a, b); }
    LMF_LANE bool any(Mask m) { return _mm_movemask_ps(m) != 0; }
    LMF_LANE Floats toFloats(Ints v) { return _mm_cvtepi32_ps(v); }
    LMF_LANE Ints truncated(Floats v) { return _mm_cvttps_epi32(v); }
    LMF_LANE Ints asInts(Mask m) { return _mm_castps_si128(m); }
    LMF_LANE Mask asMask(Ints v) { return _mm_castsi128_ps(v); }

    // One byte a lane, as floats.
    LMF_LANE Floats bytesAsFloats(Bytes bytes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_cvtsi32_si128(int(bytes));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
    }

    // One Components a lane (blue, green, red, alpha), turned into one vector a channel.
    LMF_LANE void transposed(const Components* lanes, Floats (&c)[4]) {
        Floats b = Floats(lanes[0]), g = Floats(lanes[1]), r = Floats(lanes[2]), a = Floats(lanes[3]);
        _MM_TRANSPOSE4_PS(b, g, r, a);
        c[0] = b, c[1] = g, c[2] = r, c[3] = a;
    }

    LMF_LANE Ints load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    LMF_LANE void store(std::uint32_t* p, Ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    LMF_LANE Ints zeroInts() { return _mm_setzero_si128(); }
    LMF_LANE Ints splat32(std::int32_t v) { return _mm_set1_epi32(v); }
    LMF_LANE Ints splat16(std::int16_t v) { return _mm_set1_epi16(v); }
    LMF_LANE Ints splat8(char v) { return _mm_set1_epi8(v); }
    // 0, 1, 2, 3.
    LMF_LANE Ints laneIndices() { return _mm_setr_epi32(0, 1, 2, 3); }
    LMF_LANE Ints bitAnd(Ints a, Ints b) { return _mm_and_si128(a, b); }
    LMF_LANE Ints bitOr(Ints a, Ints b) { return _mm_or_si128(a, b); }
    LMF_LANE Ints andNot(Ints a, Ints b) { return _mm_andnot_si128(a, b); }
    LMF_LANE Ints shiftRight32(Ints v, int n) { return _mm_srli_epi32(v, n); }
    LMF_LANE Ints shiftLeft32(Ints v, int n) { return _mm_slli_epi32(v, n); }
    LMF_LANE Ints shiftRight16(Ints v, int n) { return _mm_srli_epi16(v, n); }
    LMF_LANE Ints add32(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    LMF_LANE Ints add16(Ints a, Ints b) { return _mm_add_epi16(a, b); }
    LMF_LANE Ints multiply16(Ints a, Ints b) { return _mm_mullo_epi16(a, b); }
    LMF_LANE Ints sub8(Ints a, Ints b) { return _mm_sub_epi8(a, b); }
    LMF_LANE Ints addSaturated8(Ints a, Ints b) { return _mm_adds_epu8(a, b); }
    LMF_LANE Ints less32(Ints a, Ints b) { return _mm_cmplt_epi32(a, b); }
    LMF_LANE Ints equal32(Ints a, Ints b) { return _mm_cmpeq_epi32(a, b); }
    LMF_LANE Ints equal8(Ints a, Ints b) { return _mm_cmpeq_epi8(a, b); }
    // The bytes of the low (high) half of each 128-bit block, each widened to 16 bits
    // with the byte of b above it.
    LMF_LANE Ints interleaveLow8(Ints a, Ints b) { return _mm_unpacklo_epi8(a, b); }
    LMF_LANE Ints interleaveHigh8(Ints a, Ints b) { return _mm_unpackhi_epi8(a, b); }
    // The 16-bit lanes of a then b (block by block), each held within a byte.
    LMF_LANE Ints packBytes(Ints a, Ints b) { return _mm_packus_epi16(a, b); }
    // The top bit of every byte.
    LMF_LANE std::uint32_t byteSigns(Ints v) { return std::uint32_t(_mm_movemask_epi8(v)); }
    LMF_LANE bool allZero(Ints v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }

    // One byte a lane, each repeated into all four bytes of its lane.
    LMF_LANE Ints spreadBytes(const std::uint8_t* bytes) {
        std::int32_t four;
        std::memcpy(&four, bytes, 4);
        const __m128i b = _mm_cvtsi32_si128(four);
        const __m128i pairs = _mm_unpacklo_epi8(b, b);
        return _mm_unpacklo_epi16(pairs, pairs);
    }
};

} // namespace lmf::lanes

#undef LMF_LANE

#endif
