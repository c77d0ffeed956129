// The running sums of a box pass for one lane width (built through
// GXGraphicsInternal/EachLaneWidth.h, after kSumChains): the same operations in the
// same order as one sample at a time, so the same samples.

namespace lmf {

// One box pass along kSumChains * L::doubleWidth rows from column `from` while whole vectors
// of columns remain: row k is read from sources[k] (padded, so that it reads radius + 1
// samples before and after without testing) and written to targets[k], its running
// sum starting at sums[k] (the samples from from - radius to from + radius) and left there for
// the columns after. Rows go L::doubleWidth to a vector of sums, kSumChains vectors
// at once, so that the additions of one wait on none of the others. Returns the
// first column not written.
template <GX_LANES L>
[[gnu::always_inline]] inline std::size_t slideRowsTogether(const float* const* sources, float* const* targets,
                                                            double* sums, std::size_t from, std::size_t width,
                                                            long radius, double scale) {
    using Doubles = typename L::Doubles;
    constexpr std::size_t across = L::doubleWidth;
    const Doubles scales = L::splatDouble(scale);
    Doubles running[kSumChains];
    for (std::size_t c = 0; c < kSumChains; ++c) running[c] = L::loadDoubles(sums + c * across);
    std::size_t x = from;
    for (; x + across <= width; x += across) {
        const auto entering = std::ptrdiff_t(x) + radius + 1, leaving = std::ptrdiff_t(x) - radius;
#pragma GCC unroll 4
        for (std::size_t c = 0; c < kSumChains; ++c) {
            Doubles differences[across], written[across];
            L::differencesAcrossRows(sources + c * across, entering, leaving, differences);
            for (std::size_t j = 0; j < across; ++j) {
                written[j] = L::mul(running[c], scales);
                running[c] = L::add(running[c], differences[j]);
            }
            L::storeAcrossRows(targets + c * across, std::ptrdiff_t(x), written);
        }
    }
    for (std::size_t c = 0; c < kSumChains; ++c) L::storeDoubles(sums + c * across, running[c]);
    return x;
}

// One row of a box pass down the columns, from column 0 while whole vectors remain:
// each column's running sum is written (scaled) to out, then takes in the row
// entering and gives up the row leaving (either may be absent). Returns the first
// column not done.
template <GX_LANES L>
[[gnu::always_inline]] inline std::size_t slideColumnSums(double* sums, float* out, const float* entering,
                                                          const float* leaving, std::size_t columns, double scale) {
    using Doubles = typename L::Doubles;
    const Doubles scales = L::splatDouble(scale);
    std::size_t x = 0;
    for (; x + L::doubleWidth <= columns; x += L::doubleWidth) {
        Doubles s = L::loadDoubles(sums + x);
        L::storeDoublesAsFloats(out + x, L::mul(s, scales));
        if (entering) s = L::add(s, L::loadFloatsAsDoubles(entering + x));
        if (leaving) s = L::sub(s, L::loadFloatsAsDoubles(leaving + x));
        L::storeDoubles(sums + x, s);
    }
    return x;
}

} // namespace lmf
