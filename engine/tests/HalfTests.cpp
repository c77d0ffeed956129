/*
 * Checks the conversions between 16-bit half patterns and 32-bit floats against the compiler's
 * own. Widening is tried on each of the 65536 patterns, narrowing on values around each rounding
 * boundary, then on random and special floats. The helpers copy raw bits with memcpy, so results
 * are compared as patterns and not as numbers. The last test needs no reference type and is built
 * either way.
 */
#include "base/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

// The compiler's own binary16 is the reference: `_Float16` where the compiler has it, and
// clang's storage-only `__fp16` where it has not (clang 14 on x86) and the build links the
// run-time library that converts it. Otherwise the comparisons are skipped.

#if defined(__FLT16_MANT_DIG__)
#define HALF_TESTS_HAVE_REFERENCE 1
using ReferenceHalf = _Float16;
#elif defined(__clang__) && defined(VANTREL_TESTS_HAVE_FP16_CONVERSIONS)
#define HALF_TESTS_HAVE_REFERENCE 1
using ReferenceHalf = __fp16;
#endif

#ifdef HALF_TESTS_HAVE_REFERENCE

namespace {

uint16_t reference_bits(float value) {
    const ReferenceHalf h = static_cast<ReferenceHalf>(value);
    uint16_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    return bits;
}

float reference_float(uint16_t bits) {
    ReferenceHalf h;
    std::memcpy(&h, &bits, sizeof h);
    return static_cast<float>(h);
}

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The sign is ignored: 0x7E00 and 0xFE00 are both NaN, while 0x7C00, with an empty fraction, is
// infinity.
bool is_half_nan(uint16_t bits) { return (bits & 0x7C00) == 0x7C00 && (bits & 0x3FF) != 0; }

} // namespace

TEST(Half, EveryPatternWidensLikeTheCompiler) {
    // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const float mine = QX::half_bits_to_float(static_cast<uint16_t>(bits));
        const float reference = reference_float(static_cast<uint16_t>(bits));
        if (std::isnan(reference)) {
            ASSERT_TRUE(std::isnan(mine)) << std::hex << bits;
            ASSERT_EQ(std::signbit(mine), std::signbit(reference)) << std::hex << bits;
        } else {
            // Comparing bits tells -0 from +0, which a float comparison would treat as equal.
            ASSERT_EQ(float_bits(mine), float_bits(reference)) << std::hex << bits;
        }
    }
}

TEST(Half, EveryPatternAndItsRoundingNeighboursNarrowLikeTheCompiler) {
    // For each half value: the value itself, the midpoint to the next half value and the
    // floats one step either side of it, which decide round-to-nearest-even.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        if (is_half_nan(static_cast<uint16_t>(bits))) continue;
        const float value = reference_float(static_cast<uint16_t>(bits));
        const float next = reference_float(static_cast<uint16_t>(bits + 1));
        float probes[5] = {value, value, value, value, value};
        if ((bits & 0x7FFF) < 0x7C00 && !std::isnan(next)) {
            // The midpoint is exact in a float. For 0x3C00 (1.0) it is 1 + 2^-11, a tie that goes
            // to the even 0x3C00, while one float step higher gives 0x3C01.
            const float midpoint = value + (next - value) / 2;
            probes[1] = midpoint;
            probes[2] = std::nextafter(midpoint, -INFINITY);
            probes[3] = std::nextafter(midpoint, INFINITY);
            probes[4] = std::nextafter(value, next);
        }
        for (float probe : probes) {
            ASSERT_EQ(QX::float_to_half_bits(probe), reference_bits(probe))
                << std::hex << "half " << bits << " probe " << float_bits(probe);
        }
    }
}

TEST(Half, RandomFloatsAndSpecialValuesNarrowLikeTheCompiler) {
    std::mt19937 random(2026);
    for (int i = 0; i < 1000000; ++i) {
        const float value = from_bits(random());
        const uint16_t mine = QX::float_to_half_bits(value);
        const uint16_t reference = reference_bits(value);
        if (std::isnan(value)) {
            // NaN payloads may differ from the compiler's, so being some NaN is enough.
            ASSERT_TRUE(is_half_nan(mine));
        } else {
            ASSERT_EQ(mine, reference) << std::hex << float_bits(value);
        }
    }
    // Above 65504 the loop over patterns gets an infinite midpoint, so the overflow tie is tried
    // here: 65519.99 rounds down to 65504 and 65520 goes to infinity. Likewise 2^-25 ties to zero,
    // and the next float up gives the smallest subnormal.
    const float specials[] = {65504.0f,  65519.99f,     65520.0f,      1e10f,         -1e10f, INFINITY,
                              -INFINITY, 5.9604645e-8f, 2.9802322e-8f, 2.9802326e-8f, -0.0f,  6.1035156e-5f};
    for (float value : specials) EXPECT_EQ(QX::float_to_half_bits(value), reference_bits(value)) << value;
}

#else

TEST(Half, EveryPatternWidensLikeTheCompiler) { GTEST_SKIP() << "this compiler has no _Float16"; }

#endif

TEST(Half, ValueSemantics) {
    // -32768 is -2^15: sign bit 0x8000 plus biased exponent 30 shifted by 10, 0x7800.
    EXPECT_EQ(QX::half(-32768.0f).bits, 0xF800);
    EXPECT_EQ(static_cast<float>(QX::half(-32768.0f)), -32768.0f);
    EXPECT_TRUE(QX::half(0.0f) == QX::half(-0.0f));
    const QX::half nan(NAN);
    EXPECT_TRUE(nan.is_nan());
    EXPECT_FALSE(nan == nan);
}
