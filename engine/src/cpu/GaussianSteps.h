// The inner loops of the processor's Gaussian blur for one lane width (built through
// EachLaneWidth.h by GaussianPasses.cpp).

namespace QX::gaussian_steps {

// out[i] = sum over k < taps of weights[k] x in[i + k x stride], for i in 0 ..< count:
// one output row, or one strip of it, of a convolution whose taps lie stride floats
// apart (a pixel's channels along a row, a row's floats down a column). Eight vectors
// of outputs are summed at once, each input vector read once per tap.
template <GX_LANES L>
void convolve_strided(const float* in, std::ptrdiff_t stride, const float* weights, unsigned taps, float* out,
                      size_t count) {
    using Floats = typename L::Floats;
    constexpr size_t lanes = L::width, vectors = 8, block = vectors * lanes;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        // Eight sums in flight hide the latency of each addition.
        Floats a[vectors];
        for (size_t v = 0; v < vectors; ++v) a[v] = L::zeros();
        const float* p = in + i;
        for (unsigned k = 0; k < taps; ++k, p += stride) {
            const Floats w = L::splat(weights[k]);
            for (size_t v = 0; v < vectors; ++v) a[v] = L::add(a[v], L::mul(w, L::load(p + v * lanes)));
        }
        std::memcpy(out + i, a, sizeof a);
    }
    for (; i + lanes <= count; i += lanes) {
        Floats a = L::zeros();
        const float* p = in + i;
        for (unsigned k = 0; k < taps; ++k, p += stride) a = L::add(a, L::mul(L::splat(weights[k]), L::load(p)));
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < count; ++i) {
        float a = 0;
        const float* p = in + i;
        for (unsigned k = 0; k < taps; ++k, p += stride) a += weights[k] * *p;
        out[i] = a;
    }
}

} // namespace QX::gaussian_steps

namespace QX::gaussian_steps {

// The full-resolution passes in 16-bit fixed point: a level v is held as v x 128 (at most
// 32,640, so that two of them still fit 16 bits) and a weight w as w x 65,536. The weights
// are symmetric, so the two pixels a tap pair reaches are added before their one product.
// Per lane: out[i] = the nearest level (at most 255) of
//     in[i + half s] x folded[half] + sum over k < half of (in[i + k s] + in[i + (2 half - k) s]) x folded[k],
// shifted back up by shift (7: held for the next pass, 0: a plain level). Each product is
// rounded to the nearest 128th of a level, from its upper 16 bits and the top bit of its
// lower 16: truncated, the products would lose half a 128th each, and a faint tail would
// round to other levels than the float convolution gives, which dividing by alpha magnifies.
template <GX_LANES L>
void convolve_levels(const uint16_t* in, std::ptrdiff_t stride, const uint16_t* folded, unsigned half, uint16_t* out,
                     size_t count, unsigned shift) {
    // As many 16-bit lanes as the float lanes' bytes hold.
    constexpr size_t lanes = 2 * L::width, vectors = 4, block = vectors * lanes;
    using Shorts = uint16_t __attribute__((vector_size(lanes * sizeof(uint16_t))));
    using Wide = uint32_t __attribute__((vector_size(lanes * sizeof(uint32_t))));
    // Each product's upper half (one instruction where the processor has it), rounded.
    const auto scaled = [](Shorts v, Shorts w) {
        const Shorts high =
            __builtin_convertvector((__builtin_convertvector(v, Wide) * __builtin_convertvector(w, Wide)) >> 16,
                                    Shorts);
        return high + ((v * w) >> 15);
    };
    const auto load = [](const uint16_t* p) {
        Shorts v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const uint16_t rounding = uint16_t(64);
    const auto finish = [&](Shorts a, uint16_t* to) {
        Shorts level = (a + rounding) >> 7;
        level = level > 255 ? Shorts{} + 255 : level;
        level <<= shift;
        std::memcpy(to, &level, sizeof level);
    };
    const std::ptrdiff_t far = 2 * std::ptrdiff_t(half) * stride;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        Shorts a[vectors];
        const uint16_t* p = in + i;
        const Shorts centre = Shorts{} + folded[half];
        for (size_t v = 0; v < vectors; ++v) a[v] = scaled(load(p + half * stride + v * lanes), centre);
        for (unsigned k = 0; k < half; ++k, p += stride) {
            const Shorts w = Shorts{} + folded[k];
            const uint16_t* q = p + far - 2 * std::ptrdiff_t(k) * stride;
            for (size_t v = 0; v < vectors; ++v) a[v] += scaled(load(p + v * lanes) + load(q + v * lanes), w);
        }
        for (size_t v = 0; v < vectors; ++v) finish(a[v], out + i + v * lanes);
    }
    for (; i < count; ++i) {
        const uint16_t* p = in + i;
        uint32_t a = (uint32_t(p[half * stride]) * folded[half] + 32768) >> 16;
        for (unsigned k = 0; k < half; ++k)
            a += (uint32_t(uint16_t(p[k * stride] + p[(2 * half - k) * stride])) * folded[k] + 32768) >> 16;
        out[i] = uint16_t(std::min<uint32_t>((uint16_t(a) + rounding) >> 7, 255) << shift);
    }
}

} // namespace QX::gaussian_steps
