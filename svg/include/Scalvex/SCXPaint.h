#pragma once

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
#include <GXGraphics/GXGeometry.h>
extern "C" {
#endif

typedef enum SCXPaintType {
    kSCXPaintTypeNone = 0,
    kSCXPaintTypeColor = 1,
    kSCXPaintTypeGradient = 2,
    kSCXPaintTypePattern = 3,
    kSCXPaintTypeMinimumValue = -0x7FFFFFFF - 1,  // any int is a value (see SCXColorSpace)
    kSCXPaintTypeMaximumValue = 0x7FFFFFFF,
} SCXPaintType;

DKTypeID SCXPaintGetTypeID(void);
SCXPaintRef SCXPaintCreateNone(void);
SCXPaintRef SCXPaintRetain(SCXPaintRef paint);
void SCXPaintRelease(SCXPaintRef paint);
uint32_t SCXPaintGetType(SCXPaintRef paint);
// The colour, untagged read as sRGB; (0, 0, 0, 0) sRGB for a null handle.
SCXColor SCXPaintGetColor(SCXPaintRef paint);
SCXColor SCXPaintGetColorAllowUntagged(SCXPaintRef paint);
double SCXPaintGetOpacity(SCXPaintRef paint);
void SCXPaintSetOpacity(SCXPaintRef paint, double opacity);
SCXGradientRef SCXPaintGetGradient(SCXPaintRef paint);

DKTypeID SCXGradientStopGetTypeID(void);
SCXGradientStopRef SCXGradientStopRetain(SCXGradientStopRef stop);
void SCXGradientStopRelease(SCXGradientStopRef stop);
SCXLength SCXGradientStopGetOffset(SCXGradientStopRef stop);
double SCXGradientStopGetOpacity(SCXGradientStopRef stop);
SCXColor SCXGradientStopGetColor(SCXGradientStopRef stop);
SCXColor SCXGradientStopGetColorAllowUntagged(SCXGradientStopRef stop);

// Gradient nodes (kind 0 linear, 1 radial; -1, all bits set, for no gradient).
int32_t SCXGradientGetType(SCXGradientRef gradient);
size_t SCXGradientGetNumberOfStops(SCXGradientRef gradient);
SCXGradientStopRef SCXGradientGetStop(SCXGradientRef gradient, size_t index);
SCXPoint SCXGradientGetStart(SCXGradientRef gradient);
SCXPoint SCXGradientGetEnd(SCXGradientRef gradient);
SCXPoint SCXGradientGetCenter(SCXGradientRef gradient);
SCXPoint SCXGradientGetFocal(SCXGradientRef gradient);
SCXLength SCXGradientGetRadius(SCXGradientRef gradient);
uint32_t SCXGradientGetSpreadMethod(SCXGradientRef gradient);

// As SCXColorCreateFromCString with the string's UTF-8 text; opaque black for
// null and for text of 128 bytes or more.
SCXColor SCXColorCreateFromString(DKStringRef text);

GXAffineTransform SCXGradientGetGradientTransform(SCXGradientRef gradient);

#ifdef __cplusplus
}
#endif
