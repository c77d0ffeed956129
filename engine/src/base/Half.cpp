#include "base/Half.h"

namespace QX {

uint16_t float_to_half_bits(float value) {
    uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const uint32_t sign = (f >> 16) & 0x8000;
    const uint32_t magnitude = f & 0x7FFFFFFF;
    if (magnitude >= 0x7F800000) {
        // Infinity stays infinity; a NaN stays a (quiet) NaN with its top payload bits.
        if (magnitude == 0x7F800000) return static_cast<uint16_t>(sign | 0x7C00);
        return static_cast<uint16_t>(sign | 0x7E00 | ((magnitude >> 13) & 0x03FF));
    }
    // At or above 65520 the value rounds to infinity.
    if (magnitude >= 0x477FF000) return static_cast<uint16_t>(sign | 0x7C00);
    if (magnitude < 0x38800000) {
        // Subnormal half (or zero): shift the full significand into place, rounding to even.
        if (magnitude < 0x33000000) return static_cast<uint16_t>(sign);
        const uint32_t exponent = magnitude >> 23;
        const uint32_t significand = (magnitude & 0x007FFFFF) | 0x00800000;
        // value = significand x 2^(exponent - 150); a subnormal half counts units of 2^-24.
        const uint32_t drop = 126 - exponent;
        const uint32_t kept = significand >> drop;
        const uint32_t remainder = significand & ((1u << drop) - 1);
        const uint32_t halfway = 1u << (drop - 1);
        uint32_t result = kept;
        if (remainder > halfway || (remainder == halfway && (kept & 1))) ++result;
        return static_cast<uint16_t>(sign | result);
    }
    // Normal: rebias the exponent and round the 13 dropped bits to even.
    uint32_t result = ((magnitude - 0x38000000) >> 13);
    const uint32_t remainder = magnitude & 0x1FFF;
    if (remainder > 0x1000 || (remainder == 0x1000 && (result & 1))) ++result;
    return static_cast<uint16_t>(sign | result);
}

float half_bits_to_float(uint16_t bits) {
    const uint32_t sign = static_cast<uint32_t>(bits & half_sign_bit) << 16;
    const uint32_t exponent = (bits & half_exponent_mask) >> half_exponent_shift;
    uint32_t significand = bits & half_significand_mask;
    uint32_t f;
    if (exponent == 0x1F) {
        f = sign | 0x7F800000 | (significand << 13);
    } else if (exponent != 0) {
        f = sign | ((exponent + 112) << 23) | (significand << 13);
    } else if (significand == 0) {
        f = sign;
    } else {
        // Subnormal half: normalise into a float.
        int e = -1;
        do {
            ++e;
            significand <<= 1;
        } while ((significand & 0x0400) == 0);
        f = sign | (static_cast<uint32_t>(112 - e) << 23) | ((significand & 0x03FF) << 13);
    }
    float value;
    std::memcpy(&value, &f, sizeof value);
    return value;
}

} // namespace QX
