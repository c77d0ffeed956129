/*
 * Declares the C functions through which a caller holds, inspects and changes paints, gradients
 * and gradient stops by handle. A paint is read by first asking its type and then taking the
 * colour or the gradient that goes with it. A gradient in turn gives a stop count, and its stops
 * are fetched one by one by index.
 */
#pragma once

#include <Scalvex/ScalvexExport.h>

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
    // Written as a subtraction because 0x80000000 does not fit a 32-bit int, so negating that
    // literal would give an unsigned value.
    kSCXPaintTypeMinimumValue = -0x7FFFFFFF - 1, // any int is a value (see SCXColorSpace)
    kSCXPaintTypeMaximumValue = 0x7FFFFFFF,
} SCXPaintType;

SCALVEX_EXPORT DKTypeID SCXPaintGetTypeID(void);
SCALVEX_EXPORT SCXPaintRef SCXPaintCreateNone(void);
SCALVEX_EXPORT SCXPaintRef SCXPaintRetain(SCXPaintRef paint);
SCALVEX_EXPORT void SCXPaintRelease(SCXPaintRef paint);
// The result is a plain integer: it compares directly with the SCXPaintType constants, but C++
// needs a cast to store it as an SCXPaintType.
SCALVEX_EXPORT uint32_t SCXPaintGetType(SCXPaintRef paint);
// The colour, untagged read as sRGB; (0, 0, 0, 0) sRGB for a null handle.
SCALVEX_EXPORT SCXColor SCXPaintGetColor(SCXPaintRef paint);
SCALVEX_EXPORT SCXColor SCXPaintGetColorAllowUntagged(SCXPaintRef paint);
SCALVEX_EXPORT double SCXPaintGetOpacity(SCXPaintRef paint);
SCALVEX_EXPORT void SCXPaintSetOpacity(SCXPaintRef paint, double opacity);
SCALVEX_EXPORT SCXGradientRef SCXPaintGetGradient(SCXPaintRef paint);

SCALVEX_EXPORT DKTypeID SCXGradientStopGetTypeID(void);
SCALVEX_EXPORT SCXGradientStopRef SCXGradientStopRetain(SCXGradientStopRef stop);
SCALVEX_EXPORT void SCXGradientStopRelease(SCXGradientStopRef stop);
// The offset carries its unit, so read value together with type: 50 as a percentage and 0.5 as a
// number mean the same place. SCXLengthScaledLength with a reference of 1 gives 0.5 for both.
SCALVEX_EXPORT SCXLength SCXGradientStopGetOffset(SCXGradientStopRef stop);
SCALVEX_EXPORT double SCXGradientStopGetOpacity(SCXGradientStopRef stop);
SCALVEX_EXPORT SCXColor SCXGradientStopGetColor(SCXGradientStopRef stop);
SCALVEX_EXPORT SCXColor SCXGradientStopGetColorAllowUntagged(SCXGradientStopRef stop);

// Gradient nodes (kind 0 linear, 1 radial; -1, all bits set, for no gradient).
SCALVEX_EXPORT int32_t SCXGradientGetType(SCXGradientRef gradient);
SCALVEX_EXPORT size_t SCXGradientGetNumberOfStops(SCXGradientRef gradient);
SCALVEX_EXPORT SCXGradientStopRef SCXGradientGetStop(SCXGradientRef gradient, size_t index);
// Each coordinate has its own unit, so x may be a percentage while y is a number.
SCALVEX_EXPORT SCXPoint SCXGradientGetStart(SCXGradientRef gradient);
SCALVEX_EXPORT SCXPoint SCXGradientGetEnd(SCXGradientRef gradient);
SCALVEX_EXPORT SCXPoint SCXGradientGetCenter(SCXGradientRef gradient);
SCALVEX_EXPORT SCXPoint SCXGradientGetFocal(SCXGradientRef gradient);
SCALVEX_EXPORT SCXLength SCXGradientGetRadius(SCXGradientRef gradient);
SCALVEX_EXPORT uint32_t SCXGradientGetSpreadMethod(SCXGradientRef gradient);

// As SCXColorCreateFromCString with the string's UTF-8 text; opaque black for
// null and for text of 128 bytes or more.
SCALVEX_EXPORT SCXColor SCXColorCreateFromString(DKStringRef text);

SCALVEX_EXPORT GXAffineTransform SCXGradientGetGradientTransform(SCXGradientRef gradient);

#ifdef __cplusplus
}
#endif
