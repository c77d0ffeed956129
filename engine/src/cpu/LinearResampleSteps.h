// The inner loops of the linear resampling for one lane width (built through
// EachLaneWidth.h by LinearResample.cpp).
//
// Levels and weights are 16-bit lanes, twice as many as the float lanes' bytes hold; their
// products are summed in 32 bits, exactly, and rounded as the scalar tails round them.

namespace QX::resample_steps {

// The vectors of a step. Those wider than the lanes' registers are held only inside a step,
// never passed to or returned from a function, whose calling convention would change.
template <GX_LANES L>
struct Fixed<L> {
    static constexpr size_t lanes = 2 * L::width;
    using Pairs = int16_t __attribute__((vector_size(2 * lanes * sizeof(int16_t))));
    using Wide = int32_t __attribute__((vector_size(lanes * sizeof(int32_t))));
    using WidePairs = int32_t __attribute__((vector_size(2 * lanes * sizeof(int32_t))));
    using Unsigned = uint16_t __attribute__((vector_size(lanes * sizeof(uint16_t))));
    using Bytes = uint8_t __attribute__((vector_size(lanes)));
};

// out[i] = (pairs[2 i] x weights[2 i] + pairs[2 i + 1] x weights[2 i + 1] + 1) >> 1, for the
// whole vectors of count; the number of values done.
template <GX_LANES L>
size_t blend_across(const int16_t* pairs, const int16_t* weights, uint16_t* out, size_t count) {
    using F = Fixed<L>;
    size_t i = 0;
    for (; i + F::lanes <= count; i += F::lanes) {
        typename F::Pairs p, w;
        std::memcpy(&p, pairs + 2 * i, sizeof p);
        std::memcpy(&w, weights + 2 * i, sizeof w);
        // Each pair of neighbouring lanes' products added: one multiply-add instruction.
        using WidePairs = typename F::WidePairs;
        const WidePairs products = __builtin_convertvector(p, WidePairs) * __builtin_convertvector(w, WidePairs);
        typename F::Wide sums;
        if constexpr (F::lanes == 16)
            sums =
                __builtin_shufflevector(products, products, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30) +
                __builtin_shufflevector(products, products, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        else
            sums = __builtin_shufflevector(products, products, 0, 2, 4, 6, 8, 10, 12, 14) +
                   __builtin_shufflevector(products, products, 1, 3, 5, 7, 9, 11, 13, 15);
        const typename F::Unsigned v = __builtin_convertvector((sums + 1) >> 1, typename F::Unsigned);
        std::memcpy(out + i, &v, sizeof v);
    }
    return i;
}

// out[i] = the nearest level of (upper[i] x (256 - t) + lower[i] x t + 128) >> 8, a value in
// 128ths, for the whole vectors of count; the number of values done. The blend is taken as
// upper[i] + ((lower[i] - upper[i]) x t + 128) >> 8, the same number (upper[i] x 256 leaves
// the shift whole), with one product instead of two.
template <GX_LANES L>
size_t blend_down(const uint16_t* upper, const uint16_t* lower, uint32_t t, uint8_t* out, size_t count) {
    using F = Fixed<L>;
    using Wide = typename F::Wide;
    const Wide share = Wide{} + int32_t(t);
    size_t i = 0;
    for (; i + F::lanes <= count; i += F::lanes) {
        typename F::Unsigned u, l;
        std::memcpy(&u, upper + i, sizeof u);
        std::memcpy(&l, lower + i, sizeof l);
        const Wide from = __builtin_convertvector(u, Wide);
        const Wide blended = from + (((__builtin_convertvector(l, Wide) - from) * share + 128) >> 8);
        const typename F::Bytes level = __builtin_convertvector((blended + 64) >> 7, typename F::Bytes);
        std::memcpy(out + i, &level, sizeof level);
    }
    return i;
}

} // namespace QX::resample_steps
