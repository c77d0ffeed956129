#pragma once

// Four pixel words as four vectors of floats, one per channel (blue, green, red,
// alpha), each lane one pixel: a pass that works out each pixel in floats works out
// four side by side, with the very operations of the one-pixel helpers of Pixels.h
// lane by lane, so the bytes come out the same.

#if defined(__SSE2__)

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "raster/Pixels.h"

namespace lmf::lanes {

using Floats4 = __m128;
// All ones in the lanes where a condition holds.
using Lanes4 = __m128;

struct Channels4 {
    // Memory order, as in Components: blue, green, red, alpha.
    Floats4 c[4];
};

// Four bytes as four floats.
inline Floats4 bytesAsFloats(std::uint32_t four) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(four));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

inline Channels4 channels(__m128i words) {
    const __m128i byte = _mm_set1_epi32(0xff);
    return {
        {_mm_cvtepi32_ps(_mm_and_si128(words, byte)), _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), byte)),
         _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), byte)), _mm_cvtepi32_ps(_mm_srli_epi32(words, 24))}};
}

// Four Components (one per pixel) turned into four channels.
inline Channels4 channels(const Components* four) {
    Floats4 b = Floats4(four[0]), g = Floats4(four[1]), r = Floats4(four[2]), a = Floats4(four[3]);
    _MM_TRANSPOSE4_PS(b, g, r, a);
    return {{b, g, r, a}};
}

inline Floats4 select(Lanes4 where, Floats4 yes, Floats4 no) {
    return _mm_or_ps(_mm_and_ps(where, yes), _mm_andnot_ps(where, no));
}

inline Channels4 select(Lanes4 where, const Channels4& yes, const Channels4& no) {
    return {{select(where, yes.c[0], no.c[0]), select(where, yes.c[1], no.c[1]), select(where, yes.c[2], no.c[2]),
             select(where, yes.c[3], no.c[3])}};
}

// The lanes of the columns x ..< x + 4 that lie in begin ..< end.
inline Lanes4 within(std::size_t x, std::size_t begin, std::size_t end) {
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(int(x)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i before = _mm_cmplt_epi32(columns, _mm_set1_epi32(int(begin)));
    const __m128i inside = _mm_cmplt_epi32(columns, _mm_set1_epi32(int(end)));
    return _mm_castsi128_ps(_mm_andnot_si128(before, inside));
}

inline bool any(Lanes4 lanes) { return _mm_movemask_ps(lanes) != 0; }

// withinAlpha lane by lane: alpha in 0...255, each colour in 0...alpha (not a
// number gives 0, as there).
inline Channels4 withinAlpha(const Channels4& v) {
    const Floats4 zero = _mm_setzero_ps();
    const Floats4 alpha = _mm_and_ps(_mm_cmpgt_ps(v.c[3], zero), _mm_min_ps(v.c[3], _mm_set1_ps(255.f)));
    Channels4 out;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) out.c[i] = _mm_min_ps(_mm_max_ps(v.c[i], zero), alpha);
    return out;
}

// pixelWord lane by lane.
inline __m128i pixelWords(const Channels4& v) {
    const Channels4 held = withinAlpha(v);
    const Floats4 half = _mm_set1_ps(0.5f);
    const __m128i b = _mm_cvttps_epi32(_mm_add_ps(held.c[0], half));
    const __m128i g = _mm_cvttps_epi32(_mm_add_ps(held.c[1], half));
    const __m128i r = _mm_cvttps_epi32(_mm_add_ps(held.c[2], half));
    const __m128i a = _mm_cvttps_epi32(_mm_add_ps(held.c[3], half));
    return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                        _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
}

} // namespace lmf::lanes

#endif
