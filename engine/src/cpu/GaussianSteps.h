// The inner loop of the processor's Gaussian blur for one lane width (built through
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
