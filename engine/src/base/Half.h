#pragma once

// IEEE 754 binary16, converted with round-to-nearest-even; arithmetic happens in float.

#include <cstdint>
#include <cstring>

namespace QX {

uint16_t float_to_half_bits(float value);
float half_bits_to_float(uint16_t bits);

// The fields of a half's bits: sign, five exponent bits, ten significand bits.
inline constexpr uint16_t half_sign_bit = 0x8000, half_magnitude_mask = 0x7FFF;
inline constexpr uint16_t half_exponent_mask = 0x7C00, half_significand_mask = 0x03FF;
inline constexpr unsigned half_exponent_shift = 10;

struct half {
    uint16_t bits = 0;

    half() = default;
    half(float value) : bits(float_to_half_bits(value)) {}
    static half from_bits(uint16_t bits) {
        half h;
        h.bits = bits;
        return h;
    }
    operator float() const { return half_bits_to_float(bits); }

    bool is_nan() const {
        return (bits & half_exponent_mask) == half_exponent_mask && (bits & half_significand_mask) != 0;
    }
    // +0 and -0 are equal; a NaN equals nothing.
    friend bool operator==(half a, half b) { return static_cast<float>(a) == static_cast<float>(b); }
};

// Four halves: a colour or a row of a colour matrix.
struct half4 {
    half r, g, b, a;
    friend bool operator==(const half4& x, const half4& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
};

} // namespace QX
