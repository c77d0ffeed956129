#pragma once

// Process-wide shader tables, built once: the sRGB curve in half precision, both ways,
// indexed by bits 3-14 of a half's pattern.

#include "base/Half.h"

namespace QX::Shader {

struct Tables {
    half linear_to_srgb[4096];
    half srgb_to_linear[4096];

    static const Tables& shared();

    // The table's entry for the half's magnitude, with the half's sign put back.
    half decode(half value) const { return lookup(srgb_to_linear, value); }
    half encode(half value) const { return lookup(linear_to_srgb, value); }

private:
    static half lookup(const half* table, half value) {
        const half entry = table[(value.bits & half_magnitude_mask) >> 3];
        return half::from_bits(static_cast<uint16_t>(entry.bits | (value.bits & half_sign_bit)));
    }
};

} // namespace QX::Shader
