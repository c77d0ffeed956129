#pragma once

// Public colour values of the engine's interface: four floats in a colour space the
// caller names (a QXColorSpace, "sRGB" when unknown), and the colour-mode value.

#include <Vantrel/VantrelExport.h>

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

typedef int32_t QXColorSpace;     // 1 "sRGB" ... 17 "Gray Linear"; 0 none
typedef int32_t QXColorComponent; // 1 to 6
typedef uint32_t QXColorMode;     // a simple mode 0-17, or 0x80 | component << 8 | space << 16

extern VANTREL_EXPORT const QXColor QXColorClear;
extern VANTREL_EXPORT const QXColor QXColorBlack;
extern VANTREL_EXPORT const QXColor QXColorWhite;
extern VANTREL_EXPORT const QXColor QXColorNull;
extern VANTREL_EXPORT const float QXColorInvalidComponent;

VANTREL_EXPORT QXColorMode QXColorModeMake(QXColorComponent component, QXColorSpace space);
VANTREL_EXPORT QXColorSpace QXColorModeWorkingColorSpace(QXColorMode mode);
VANTREL_EXPORT bool QXColorModeHasExtendedRange(QXColorMode mode);

VANTREL_EXPORT QXColor QXColorMake(float red, float green, float blue, float alpha);
VANTREL_EXPORT QXColor QXColorMakeLinear(float red, float green, float blue, float alpha);
VANTREL_EXPORT QXColor QXColorToLinear(QXColor color);
VANTREL_EXPORT QXColor QXColorFromLinear(QXColor color);
VANTREL_EXPORT QXColor QXColorConvert(QXColor color, QXColorSpace source, QXColorSpace destination);
VANTREL_EXPORT void QXColorConvertArray(QXColor* colors, size_t count, QXColorSpace source, float source_headroom,
                                        QXColorSpace destination, float destination_headroom);
// interpolation: 0 the space, 1 its primaries with the sRGB curve, 2 linear, 3 OKLab.
VANTREL_EXPORT QXColor QXColorAdd(QXColor a, QXColor b, float weight_a, float weight_b, QXColorSpace space,
                                  int32_t interpolation);
VANTREL_EXPORT bool QXColorEqualToColor(QXColor a, QXColor b);
// Two stops derived from one colour; false (nothing written) without outputs or room for two.
VANTREL_EXPORT bool QXColorMakeGradient(QXColorSpace space, int32_t style, size_t capacity, QXColor* colors,
                                        double* locations, QXColor color);

#ifdef __cplusplus
}

// Colours from and to the platform's colours.
VANTREL_EXPORT QXColor QXColorFromComponents2(const GXColorSpace& space, const double* components, QXColorSpace target);
VANTREL_EXPORT QXColor QXColorFromComponents(const GXColorSpace& space, const double* components, bool linear);
VANTREL_EXPORT QXColor QXColorFromGXColor(const GXColor& color, bool linear);
VANTREL_EXPORT QXColor QXColorFromGXColor2(const GXColor& color, QXColorSpace target);
// None when the space has no platform colour space.
VANTREL_EXPORT std::optional<GXColor> QXColorCopyGXColor(QXColor color, QXColorSpace space);
#endif
