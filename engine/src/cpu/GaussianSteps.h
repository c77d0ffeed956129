// The inner loop of the processor's Gaussian blur for one lane width (built through
// EachLaneWidth.h by GaussianPasses.cpp).

namespace QX::gaussian_steps {

// out[i] = sum over k < taps of weights[k] x in[i + k x stride], for i in 0 ..< count:
// one output row, or one strip of it, of a convolution whose taps lie stride floats
// apart (a pixel's channels along a row, a row's floats down a column). Four vectors
// of outputs are summed at once, each input vector read once per tap.
template <GX_LANES L>
void convolve_strided(const float* in, std::ptrdiff_t stride, const float* weights, unsigned taps, float* out,
                      size_t count) {
    using Floats = typename L::Floats;
    constexpr size_t lanes = L::width, block = 4 * lanes;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        Floats a0 = L::zeros(), a1 = L::zeros(), a2 = L::zeros(), a3 = L::zeros();
        const float* p = in + i;
        for (unsigned k = 0; k < taps; ++k, p += stride) {
            const Floats w = L::splat(weights[k]);
            a0 = L::add(a0, L::mul(w, L::load(p)));
            a1 = L::add(a1, L::mul(w, L::load(p + lanes)));
            a2 = L::add(a2, L::mul(w, L::load(p + 2 * lanes)));
            a3 = L::add(a3, L::mul(w, L::load(p + 3 * lanes)));
        }
        std::memcpy(out + i, &a0, sizeof a0);
        std::memcpy(out + i + lanes, &a1, sizeof a1);
        std::memcpy(out + i + 2 * lanes, &a2, sizeof a2);
        std::memcpy(out + i + 3 * lanes, &a3, sizeof a3);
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
