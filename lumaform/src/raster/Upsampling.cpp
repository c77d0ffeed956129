#include "raster/Upsampling.h"

namespace lmf {

#if defined(__x86_64__)
// Each entry as a sample mixed alone gives it: a + (b - a) x t, rounded step by step.
[[gnu::target("avx2")]] std::size_t mixRowsEight(const float* top, const float* bottom, float t, float* mixed,
                                                 std::size_t i, std::size_t end) {
    using lanes::Lanes8;
    const Lanes8::Floats weight = Lanes8::splat(t);
    for (; i + Lanes8::width <= end; i += Lanes8::width) {
        const Lanes8::Floats a = Lanes8::load(top + i - 1), b = Lanes8::load(bottom + i - 1);
        Lanes8::store(mixed + i, Lanes8::add(a, Lanes8::mul(Lanes8::sub(b, a), weight)));
    }
    return i;
}

// Each lane takes its own two samples: at the small factors the glass reads its planes
// back at, four columns seldom share them, and one column at a time would be the rule.
// Eight columns read at most eight samples side by side from the first's, so they are
// picked out of one load; near the row's end, where that load would run past the
// mixed row, they are gathered.
[[gnu::target("avx2")]] std::size_t readColumnsEight(const float* mixed, std::size_t mixedCount,
                                                     const std::uint32_t* index, const float* weight, float* out,
                                                     std::size_t k, std::size_t last) {
    using lanes::Lanes8;
    const Lanes8::Ints one = Lanes8::splat32(1);
    for (; k + Lanes8::width <= last; k += Lanes8::width) {
        const std::uint32_t first = index[k];
        const Lanes8::Ints at = Lanes8::load(index + k);
        Lanes8::Floats a, b;
        if (index[k + Lanes8::width - 1] - first < Lanes8::width && first + Lanes8::width + 1 <= mixedCount) {
            const Lanes8::Ints offsets = Lanes8::add32(at, Lanes8::splat32(-std::int32_t(first)));
            a = Lanes8::permute(Lanes8::load(mixed + first), offsets);
            b = Lanes8::permute(Lanes8::load(mixed + first + 1), offsets);
        } else {
            a = Lanes8::gather(mixed, at);
            b = Lanes8::gather(mixed, Lanes8::add32(at, one));
        }
        // As one column at a time: a + (b - a) x weight, rounded step by step.
        Lanes8::store(out + k, Lanes8::add(a, Lanes8::mul(Lanes8::sub(b, a), Lanes8::load(weight + k))));
    }
    return k;
}
#endif

} // namespace lmf
