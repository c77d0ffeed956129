#pragma once

// The sRGB transfer curve, written once: a straight segment near black and a power
// curve above it, in the standard's own constants, as functions and as the
// parametric curve a colour-management profile takes.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <cmath>

namespace gxcolor {

inline constexpr double sRGBGamma = 2.4;
// Added to an encoded value before the power, and 1 plus it, which divides.
inline constexpr double sRGBOffset = 0.055;
inline constexpr double sRGBScale = 1.055;
// The straight segment's slope, and where it meets the power curve in encoded
// values and in linear light.
inline constexpr double sRGBLinearSlope = 12.92;
inline constexpr double sRGBEncodedKnee = 0.04045;
inline constexpr double sRGBLinearKnee = 0.0031308;

// The curve as lcms2's parametric curve of type 4 takes it: Y = (aX + b)^g from
// X = d on, Y = cX below, as {g, a, b, c, d}.
inline constexpr double sRGBParametricCurve[5] = {sRGBGamma, 1 / sRGBScale, sRGBOffset / sRGBScale, 1 / sRGBLinearSlope,
                                                  sRGBEncodedKnee};

// An encoded value of 0 or more in linear light.
inline double sRGBDecode(double encoded) {
    return encoded <= sRGBEncodedKnee ? encoded / sRGBLinearSlope
                                      : std::pow((encoded + sRGBOffset) / sRGBScale, sRGBGamma);
}

// A linear value of 0 or more encoded.
inline double sRGBEncode(double linear) {
    return linear <= sRGBLinearKnee ? linear * sRGBLinearSlope
                                    : sRGBScale * std::pow(linear, 1 / sRGBGamma) - sRGBOffset;
}

} // namespace gxcolor
