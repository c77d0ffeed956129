// The inner loops of the processor's Gaussian blur for one lane width (built through
// EachLaneWidth.h by GaussianPasses.cpp).
//
// Every loop holds a level v as v x 64 in a signed 16-bit lane (at most 16,320, so that two
// of them still fit, with room below zero and above 255 for the cubic's overshoot) and a
// weight w as w x 32,768, and takes each product rounded to the nearest 64th of a level:
// one instruction where the processor has it, and twice as many lanes as floats.

namespace QX::gaussian_steps {

template <GX_LANES L>
struct Fixed<L> {
    // As many 16-bit lanes as the float lanes' bytes hold.
    static constexpr size_t lanes = 2 * L::width;
    using Shorts = int16_t __attribute__((vector_size(lanes * sizeof(int16_t))));
    using Wide = int32_t __attribute__((vector_size(lanes * sizeof(int32_t))));
    using Bytes = uint8_t __attribute__((vector_size(lanes)));

    static Shorts load(const int16_t* p) {
        Shorts v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static Shorts splat(int16_t v) { return Shorts{} + v; }
    // v x w / 32,768, rounded to the nearest: what one instruction of the 256-bit lanes
    // does, built from the high and low halves of the product on the narrower ones.
    static Shorts product(Shorts v, Shorts w) {
        if constexpr (lanes == 16) {
            return Shorts(_mm256_mulhrs_epi16(__m256i(v), __m256i(w)));
        } else {
            using Unsigned = uint16_t __attribute__((vector_size(lanes * sizeof(uint16_t))));
            const Shorts high =
                __builtin_convertvector((__builtin_convertvector(v, Wide) * __builtin_convertvector(w, Wide)) >> 16,
                                        Shorts);
            const Unsigned low = Unsigned(v * w);
            return (high << 1) + Shorts(((low >> 14) + 1) >> 1);
        }
    }
    // The same for one value.
    static int32_t product(int32_t v, int32_t w) { return (((v * w) >> 14) + 1) >> 1; }
    static Shorts clamp(Shorts v, int16_t low, int16_t high) {
        v = v < low ? splat(low) : v;
        return v > high ? splat(high) : v;
    }
    // The nearest whole level, within 0 ... 255.
    static Shorts nearest_level(Shorts v) { return clamp((v + 32) >> 6, 0, 255); }
    // Each pixel's alpha (its fourth lane) in all four of its lanes.
    static Shorts alpha_of_each_pixel(Shorts v) {
        if constexpr (lanes == 16)
            return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        else return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
    }
};

// The levels of a row added to 16-bit sums (sums[i] += row[i] for i < count), or starting
// them when start.
template <GX_LANES L>
void add_row(const uint8_t* row, uint16_t* sums, size_t count, bool start) {
    constexpr size_t lanes = Fixed<L>::lanes;
    using Bytes = typename Fixed<L>::Bytes;
    using Sums = uint16_t __attribute__((vector_size(lanes * sizeof(uint16_t))));
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Bytes b;
        std::memcpy(&b, row + i, sizeof b);
        Sums v = __builtin_convertvector(b, Sums);
        if (!start) {
            Sums s;
            std::memcpy(&s, sums + i, sizeof s);
            v += s;
        }
        std::memcpy(sums + i, &v, sizeof v);
    }
    for (; i < count; ++i) sums[i] = uint16_t((start ? 0 : sums[i]) + row[i]);
}

// Per lane: the sum
//     in[i + half s] x folded[half] + sum over k < half of (in[i + k s] + in[i + (2 half - k) s]) x folded[k]
// (the weights are symmetric, so the two pixels a tap pair reaches are added before their
// one product), written to out as written says: into 16-bit lanes, or as bytes (whole levels).
template <GX_LANES L, class Out>
void convolve_levels(const int16_t* in, std::ptrdiff_t stride, const int16_t* folded, unsigned half, Out* out,
                     size_t count, Written written) {
    using F = Fixed<L>;
    using Shorts = typename F::Shorts;
    constexpr size_t lanes = F::lanes, vectors = 4, block = vectors * lanes;
    const auto finish = [&](Shorts a, Out* to) {
        if constexpr (sizeof(Out) == 1) {
            const typename F::Bytes level = __builtin_convertvector(F::nearest_level(a), typename F::Bytes);
            std::memcpy(to, &level, sizeof level);
        } else {
            const Shorts held = written == Written::in_64ths ? F::clamp(a, 0, 255 * 64) : F::nearest_level(a) << 6;
            std::memcpy(to, &held, sizeof held);
        }
    };
    const std::ptrdiff_t far = 2 * std::ptrdiff_t(half) * stride;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        Shorts a[vectors];
        const int16_t* p = in + i;
        const Shorts centre = F::splat(folded[half]);
        for (size_t v = 0; v < vectors; ++v) a[v] = F::product(F::load(p + half * stride + v * lanes), centre);
        for (unsigned k = 0; k < half; ++k, p += stride) {
            const Shorts w = F::splat(folded[k]);
            const int16_t* q = p + far - 2 * std::ptrdiff_t(k) * stride;
            for (size_t v = 0; v < vectors; ++v) a[v] += F::product(F::load(p + v * lanes) + F::load(q + v * lanes), w);
        }
        for (size_t v = 0; v < vectors; ++v) finish(a[v], out + i + v * lanes);
    }
    for (; i < count; ++i) {
        const int16_t* p = in + i;
        int32_t a = F::product(p[half * stride], folded[half]);
        for (unsigned k = 0; k < half; ++k)
            a += F::product(int16_t(p[k * stride] + p[(2 * half - k) * stride]), folded[k]);
        const int32_t level = std::clamp((a + 32) >> 6, 0, 255);
        if constexpr (sizeof(Out) == 1) out[i] = uint8_t(level);
        else out[i] = int16_t(written == Written::in_64ths ? std::clamp(a, 0, 255 * 64) : level << 6);
    }
}

// One row of blurred samples (C channels a pixel) brought back to every pixel along it:
// out[x] = sum over k < 4 of weights[x mod f][k] x samples[first[x mod f] + x div f + k].
// The pixels a factor f apart share their weights and their place between the samples, so
// each such phase runs as a plain four-tap filter over the samples, several pixels a vector.
template <GX_LANES L, size_t C>
void interpolate_across(const int16_t* samples, const size_t* first, const std::array<int16_t, 4>* weights,
                        size_t factor, int16_t* out, size_t width) {
    using F = Fixed<L>;
    using Shorts = typename F::Shorts;
    constexpr size_t pixels = F::lanes / C;
    for (size_t r = 0; r < factor && r < width; ++r) {
        const int16_t* from = samples + first[r] * C;
        const std::array<int16_t, 4>& w = weights[r];
        const Shorts w0 = F::splat(w[0]), w1 = F::splat(w[1]), w2 = F::splat(w[2]), w3 = F::splat(w[3]);
        const size_t count = (width - r + factor - 1) / factor;
        size_t j = 0;
        for (; j + pixels <= count; j += pixels) {
            const int16_t* p = from + j * C;
            int16_t v[F::lanes];
            const Shorts sum = F::product(F::load(p), w0) + F::product(F::load(p + C), w1) +
                               F::product(F::load(p + 2 * C), w2) + F::product(F::load(p + 3 * C), w3);
            std::memcpy(v, &sum, sizeof v);
            for (size_t k = 0; k < pixels; ++k)
                std::memcpy(out + ((j + k) * factor + r) * C, v + k * C, C * sizeof(int16_t));
        }
        for (; j < count; ++j)
            for (size_t c = 0; c < C; ++c) {
                const int16_t* p = from + j * C + c;
                out[(j * factor + r) * C + c] = int16_t(F::product(p[0], w[0]) + F::product(p[C], w[1]) +
                                                        F::product(p[2 * C], w[2]) + F::product(p[3 * C], w[3]));
            }
    }
}

// One row of a reduced blur brought back down the columns to a row of pixels: per value, the
// nearest level within 0 ... 255 of sum over k < 4 of weights[k] x rows[k][i]. In colour
// (four values a pixel, alpha last) no channel is left above its pixel's alpha: the cubic
// may overshoot a little where the blur is steep, and premultiplied colour stays within its
// alpha.
template <GX_LANES L>
void interpolate_down(const int16_t* const (&rows)[4], const std::array<int16_t, 4>& weights, uint8_t* out,
                      size_t count, bool colour) {
    using F = Fixed<L>;
    using Shorts = typename F::Shorts;
    constexpr size_t lanes = F::lanes;
    const Shorts w0 = F::splat(weights[0]), w1 = F::splat(weights[1]), w2 = F::splat(weights[2]),
                 w3 = F::splat(weights[3]);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Shorts v = F::product(F::load(rows[0] + i), w0) + F::product(F::load(rows[1] + i), w1) +
                   F::product(F::load(rows[2] + i), w2) + F::product(F::load(rows[3] + i), w3);
        if (colour) {
            const Shorts alpha = F::alpha_of_each_pixel(v);
            v = v < alpha ? v : alpha;
        }
        const typename F::Bytes levels = __builtin_convertvector(F::nearest_level(v), typename F::Bytes);
        std::memcpy(out + i, &levels, sizeof levels);
    }
    // What is left is whole pixels, fewer than a vector's.
    const size_t step = colour ? 4 : 1;
    for (; i + step <= count; i += step) {
        int32_t v[4];
        for (size_t k = 0; k < step; ++k)
            v[k] = int16_t(F::product(rows[0][i + k], weights[0]) + F::product(rows[1][i + k], weights[1]) +
                           F::product(rows[2][i + k], weights[2]) + F::product(rows[3][i + k], weights[3]));
        for (size_t k = 0; k < step; ++k) {
            const int32_t capped = colour ? std::min(v[k], v[3]) : v[k];
            out[i + k] = uint8_t(std::clamp((capped + 32) >> 6, 0, 255));
        }
    }
}

} // namespace QX::gaussian_steps
