#pragma once

// Matching 8-bit colours between the named RGB spaces that share the sRGB
// curve (sRGB and Display P3): each channel decoded by table, one matrix,
// each channel encoded back, rounded to the nearest. It stands in for an lcms2
// transform, whose making alone (about 3 ms) costs more than matching a
// bitmap of a quarter of a million pixels this way.

#include <GXGraphics/GXColorSpace.h>

#include <array>
#include <cstddef>
#include <cstdint>

class GXNamedRGBMatch {
public:
    // The match from one space into the other, made once per process; null
    // unless both are such spaces and they differ.
    static const GXNamedRGBMatch* between(const GXColorSpace& from, const GXColorSpace& to);

    // count pixels of red, green and blue bytes into out (which may be rgb).
    void match(const uint8_t* rgb, uint8_t* out, size_t count) const;

    // Public for the instances made once; use between().
    explicit GXNamedRGBMatch(const std::array<std::array<double, 3>, 3>& linearMatrix);

private:
    uint8_t encode(float linear) const;

    std::array<std::array<float, 3>, 3> matrix_;
    std::array<float, 256> decoded_;
    // The linear value from which each byte is the nearest encoding (index 0
    // unused, 256 beyond every value), and the byte at the start of each of
    // kCoarseSteps equal steps of linear light, which is at most the byte for
    // any value within the step.
    static constexpr size_t kCoarseSteps = 4096;
    std::array<float, 257> from_;
    std::array<uint8_t, kCoarseSteps + 1> coarse_;
};
