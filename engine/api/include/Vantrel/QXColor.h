#pragma once

// Public colour values of the engine's interface: four floats in a colour space the
// caller names (a QXColorSpace, "sRGB" when unknown), and the colour-mode value.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <GXGraphics/GXColor.h>
#include <optional>
extern "C" {
#endif

typedef struct QXColor {
    float red, green, blue, alpha;
} QXColor;

typedef int32_t QXColorSpace;      // 1 "sRGB" ... 17 "Gray Linear"; 0 none
typedef int32_t QXColorComponent;  // 1 to 6
typedef uint32_t QXColorMode;      // a simple mode 0-17, or 0x80 | component << 8 | space << 16

extern const QXColor QXColorClear;
extern const QXColor QXColorBlack;
extern const QXColor QXColorWhite;
extern const QXColor QXColorNull;
extern const float QXColorInvalidComponent;

QXColorMode QXColorModeMake(QXColorComponent component, QXColorSpace space);
QXColorSpace QXColorModeWorkingColorSpace(QXColorMode mode);
bool QXColorModeHasExtendedRange(QXColorMode mode);

QXColor QXColorMake(float red, float green, float blue, float alpha);
QXColor QXColorMakeLinear(float red, float green, float blue, float alpha);
QXColor QXColorToLinear(QXColor color);
QXColor QXColorFromLinear(QXColor color);
QXColor QXColorConvert(QXColor color, QXColorSpace source, QXColorSpace destination);
void QXColorConvertArray(QXColor* colors, size_t count, QXColorSpace source, float source_headroom,
                         QXColorSpace destination, float destination_headroom);
// interpolation: 0 the space, 1 its primaries with the sRGB curve, 2 linear, 3 OKLab.
QXColor QXColorAdd(QXColor a, QXColor b, float weight_a, float weight_b, QXColorSpace space, int32_t interpolation);
bool QXColorEqualToColor(QXColor a, QXColor b);
// Two stops derived from one colour; false (nothing written) without outputs or room for two.
bool QXColorMakeGradient(QXColorSpace space, int32_t style, size_t capacity, QXColor* colors, double* locations,
                         QXColor color);

#ifdef __cplusplus
}

// Colours from and to the platform's colours.
QXColor QXColorFromComponents2(const GXColorSpace& space, const double* components, QXColorSpace target);
QXColor QXColorFromComponents(const GXColorSpace& space, const double* components, bool linear);
QXColor QXColorFromGXColor(const GXColor& color, bool linear);
QXColor QXColorFromGXColor2(const GXColor& color, QXColorSpace target);
// None when the space has no platform colour space.
std::optional<GXColor> QXColorCopyGXColor(QXColor color, QXColorSpace space);
#endif
