#include "raster/Upsampling.h"

namespace lmf {

#if defined(__x86_64__)
// Each lane gathers its own two samples: at the small factors the glass reads its planes
// back at, four columns seldom share them, and one column at a time would be the rule.
[[gnu::target("avx2")]] std::size_t readColumnsEight(const float* mixed, const std::uint32_t* index,
                                                     const float* weight, float* out, std::size_t k,
                                                     std::size_t last) {
    using lanes::Lanes8;
    const Lanes8::Ints one = Lanes8::splat32(1);
    for (; k + Lanes8::width <= last; k += Lanes8::width) {
        const Lanes8::Ints at = Lanes8::load(index + k);
        const Lanes8::Floats a = Lanes8::gather(mixed, at);
        const Lanes8::Floats b = Lanes8::gather(mixed, Lanes8::add32(at, one));
        // As one column at a time: a + (b - a) x weight, rounded step by step.
        Lanes8::store(out + k, Lanes8::add(a, Lanes8::mul(Lanes8::sub(b, a), Lanes8::load(weight + k))));
    }
    return k;
}
#endif

} // namespace lmf
