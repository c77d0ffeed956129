#pragma once

// Two lists of terms mix when they have as many terms and each pair in order mixes; the
// answer is the weakest pair's.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX::DisplayList {

template <typename Terms, typename PairMixability>
Mixable can_mix_terms(const Terms& a, const Terms& b, PairMixability&& pair_mixability) {
    if (a.size() != b.size()) return Mixable::none;
    Mixable result = Mixable::equal;
    for (uint32_t i = 0; i < a.size(); ++i) {
        const Mixable pair = a[i].kind != b[i].kind ? Mixable::none : pair_mixability(a[i], b[i]);
        if (pair == Mixable::none) return Mixable::none;
        result = min(result, pair);
    }
    return result;
}

} // namespace QX::DisplayList
