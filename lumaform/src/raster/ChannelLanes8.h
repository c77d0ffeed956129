#pragma once

// Eight pixel words as four vectors of floats, as ChannelLanes.h does with four:
// the very same operations lane by lane, so the bytes come out the same. Only for
// code built for processors with 256-bit vectors (chosen at run time); no fused
// multiply-add, which would round differently.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "raster/Pixels.h"

#define LMF_WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace lmf::lanes8 {

using Floats8 = __m256;
// All ones in the lanes where a condition holds.
using Lanes8 = __m256;

struct Channels8 {
    // Memory order, as in Components: blue, green, red, alpha.
    Floats8 c[4];
};

// Eight bytes as eight floats.
LMF_WIDE Floats8 bytesAsFloats(std::uint64_t eight) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(std::int64_t(eight))));
}

LMF_WIDE Channels8 channels(__m256i words) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    return {{_mm256_cvtepi32_ps(_mm256_and_si256(words, byte)),
             _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8), byte)),
             _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 16), byte)),
             _mm256_cvtepi32_ps(_mm256_srli_epi32(words, 24))}};
}

// Eight Components (one per pixel) turned into four channels.
LMF_WIDE Channels8 channels(const Components* eight) {
    __m128 b0 = __m128(eight[0]), g0 = __m128(eight[1]), r0 = __m128(eight[2]), a0 = __m128(eight[3]);
    __m128 b1 = __m128(eight[4]), g1 = __m128(eight[5]), r1 = __m128(eight[6]), a1 = __m128(eight[7]);
    _MM_TRANSPOSE4_PS(b0, g0, r0, a0);
    _MM_TRANSPOSE4_PS(b1, g1, r1, a1);
    return {{_mm256_set_m128(b1, b0), _mm256_set_m128(g1, g0), _mm256_set_m128(r1, r0), _mm256_set_m128(a1, a0)}};
}

LMF_WIDE Floats8 select(Lanes8 where, Floats8 yes, Floats8 no) {
    return _mm256_or_ps(_mm256_and_ps(where, yes), _mm256_andnot_ps(where, no));
}

LMF_WIDE Channels8 select(Lanes8 where, const Channels8& yes, const Channels8& no) {
    return {{select(where, yes.c[0], no.c[0]), select(where, yes.c[1], no.c[1]), select(where, yes.c[2], no.c[2]),
             select(where, yes.c[3], no.c[3])}};
}

// The lanes of the columns x ..< x + 8 that lie in begin ..< end.
LMF_WIDE Lanes8 within(std::size_t x, std::size_t begin, std::size_t end) {
    const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(int(x)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i before = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(begin)), columns);
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(end)), columns);
    return _mm256_castsi256_ps(_mm256_andnot_si256(before, inside));
}

LMF_WIDE bool any(Lanes8 lanes) { return _mm256_movemask_ps(lanes) != 0; }

LMF_WIDE Lanes8 greater(Floats8 a, Floats8 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }

// withinAlpha lane by lane, as the four-lane one.
LMF_WIDE Channels8 withinAlpha(const Channels8& v) {
    const Floats8 zero = _mm256_setzero_ps();
    const Floats8 alpha = _mm256_and_ps(greater(v.c[3], zero), _mm256_min_ps(v.c[3], _mm256_set1_ps(255.f)));
    Channels8 out;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) out.c[i] = _mm256_min_ps(_mm256_max_ps(v.c[i], zero), alpha);
    return out;
}

// pixelWord lane by lane.
LMF_WIDE __m256i pixelWords(const Channels8& v) {
    const Channels8 held = withinAlpha(v);
    const Floats8 half = _mm256_set1_ps(0.5f);
    const __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(held.c[0], half));
    const __m256i g = _mm256_cvttps_epi32(_mm256_add_ps(held.c[1], half));
    const __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(held.c[2], half));
    const __m256i a = _mm256_cvttps_epi32(_mm256_add_ps(held.c[3], half));
    return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
}

} // namespace lmf::lanes8

#undef LMF_WIDE

#endif
