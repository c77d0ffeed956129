#pragma once

// Lengths, points and colours; making attributes, attribute maps, paths, paints,
// gradients and stops in code.

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

SCALVEX_EXPORT SCXLength SCXLengthMake(double value);
SCALVEX_EXPORT SCXLength SCXLengthMakeWithType(double value, int32_t unit);
// Same unit and values within single-precision epsilon.
SCALVEX_EXPORT bool SCXLengthEqualToLength(SCXLength a, SCXLength b);
// A percentage of the reference, or the plain value.
SCALVEX_EXPORT double SCXLengthScaledLength(SCXLength length, double reference);
SCALVEX_EXPORT SCXPoint SCXPointMake(double x, double y);
SCALVEX_EXPORT SCXPoint SCXPointMakeWithTypes(double x, int32_t xUnit, double y, int32_t yUnit);
SCALVEX_EXPORT SCXPoint SCXPointMakeWithPoint(GXPoint point);
SCALVEX_EXPORT bool SCXPointEqualToPoint(SCXPoint a, SCXPoint b);
SCALVEX_EXPORT GXPoint SCXPointScaledPoint(SCXPoint point, double width, double height);

SCALVEX_EXPORT SCXColor SCXColorCreateRGBA(double red, double green, double blue, double alpha);
SCALVEX_EXPORT SCXColor SCXColorCreateWithRGBA(SCXColorSpace space, double red, double green, double blue,
                                               double alpha);
SCALVEX_EXPORT SCXColor SCXColorCreateDisplayP3(double red, double green, double blue, double alpha);
// An SVG colour text; opaque black for null or text that is no colour.
SCALVEX_EXPORT SCXColor SCXColorCreateFromCString(const char* text);

SCALVEX_EXPORT SCXAtom SCXAtomFromCString(const char* name);
SCALVEX_EXPORT const char* SCXAtomGetCString(SCXAtom atom);
SCALVEX_EXPORT DKStringRef SCXAtomCopyString(SCXAtom atom);

// Attributes. Create functions return an owned attribute, null when an argument
// does not resolve. SCXAttributeCreateWithPath takes over the caller's reference.
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithCString(SCXAtom name, const char* text);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithString(SCXAtom name, DKStringRef text);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithAtom(SCXAtom name, SCXAtom value);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithFloat(SCXAtom name, double value);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithFloats(SCXAtom name, const double* values, size_t count);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithLength(SCXAtom name, int32_t unit, double value);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithPoint(SCXAtom name, double x, double y);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithRect(SCXAtom name, GXRect rect);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithTransform(SCXAtom name, GXAffineTransform transform);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithColor(SCXAtom name, SCXColor color);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithFilter(SCXAtom name, SCXNodeRef filter);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithMask(SCXAtom name, SCXNodeRef mask);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithGradient(SCXAtom name, SCXGradientRef gradient);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithClipPath(SCXAtom name, SCXNodeRef clipPath);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithPaint(SCXAtom name, SCXPaintRef paint);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeCreateWithPath(SCXAtom name, SCXPathRef path);
SCALVEX_EXPORT bool SCXAttributeGetLength(SCXAttributeRef attribute, SCXLength* length);
SCALVEX_EXPORT bool SCXAttributeGetRect(SCXAttributeRef attribute, GXRect* rect);
SCALVEX_EXPORT bool SCXAttributeGetPoint(SCXAttributeRef attribute, GXPoint* point);
SCALVEX_EXPORT bool SCXAttributeGetTransform(SCXAttributeRef attribute, GXAffineTransform* transform);
SCALVEX_EXPORT bool SCXAttributeGetFilter(SCXAttributeRef attribute, SCXNodeRef* filter);
SCALVEX_EXPORT bool SCXAttributeGetMask(SCXAttributeRef attribute, SCXNodeRef* mask);
SCALVEX_EXPORT bool SCXAttributeGetClipPath(SCXAttributeRef attribute, SCXNodeRef* clipPath);
SCALVEX_EXPORT bool SCXAttributeGetPath(SCXAttributeRef attribute, SCXPathRef* path);

SCALVEX_EXPORT SCXAttributeMapRef SCXAttributeMapCreate(void);
// A new map sharing the attribute objects.
SCALVEX_EXPORT SCXAttributeMapRef SCXAttributeMapCopy(SCXAttributeMapRef map);
SCALVEX_EXPORT void SCXAttributeMapSetAttribute(SCXAttributeMapRef map, SCXAttributeRef attribute);
SCALVEX_EXPORT void SCXAttributeMapRemoveAttribute(SCXAttributeMapRef map, SCXAtom name);
typedef void (*SCXAttributeMapEnumerateCallback)(SCXAtom name, SCXAttributeRef attribute, bool* stop, void* context);
// In ascending atom order until the callback sets stop.
SCALVEX_EXPORT void SCXAttributeMapEnumerate(SCXAttributeMapRef map, SCXAttributeMapEnumerateCallback callback,
                                             void* context);

SCALVEX_EXPORT SCXPathRef SCXPathCreate(void);
// A new command of that letter, held by the path (borrowed).
SCALVEX_EXPORT SCXPathCommandRef SCXPathAppendCommand(SCXPathRef path, uint32_t type);
// Path data text; null for null or empty text and for data whose numbers do not read.
SCALVEX_EXPORT SCXPathRef SCXPathCreateWithPathDescription(DKStringRef description);
SCALVEX_EXPORT DKStringRef SCXPathCreatePathDescription(SCXPathRef path);
SCALVEX_EXPORT void SCXPathCommandAppendFloats(SCXPathCommandRef command, const double* values, size_t count);
SCALVEX_EXPORT void SCXPathCommandAppendPoint(SCXPathCommandRef command, double x, double y);
// Absolute M, L, Q, C and Z commands retracing the platform path; null for null.
SCALVEX_EXPORT SCXPathRef SCXPathCreateWithGXPath(const GXPath* path);

SCALVEX_EXPORT SCXPaintRef SCXPaintCreateWithColor(SCXColor color);
SCALVEX_EXPORT SCXPaintRef SCXPaintCreateWithGradient(SCXGradientRef gradient);
SCALVEX_EXPORT SCXPaintRef SCXPaintCreateWithPattern(SCXNodeRef pattern);
SCALVEX_EXPORT bool SCXPaintIsVisible(SCXPaintRef paint);
SCALVEX_EXPORT SCXNodeRef SCXPaintGetPattern(SCXPaintRef paint);

SCALVEX_EXPORT SCXGradientStopRef SCXGradientStopCreateWithColor(SCXColor color, double offset);
SCALVEX_EXPORT DKTypeID SCXGradientGetTypeID(void);
SCALVEX_EXPORT SCXGradientRef SCXGradientRetain(SCXGradientRef gradient);
SCALVEX_EXPORT void SCXGradientRelease(SCXGradientRef gradient);
// Type 0 linear, 1 radial.
SCALVEX_EXPORT SCXGradientRef SCXGradientCreate(int32_t type);
SCALVEX_EXPORT void SCXGradientAddStop(SCXGradientRef gradient, SCXGradientStopRef stop);
SCALVEX_EXPORT void SCXGradientSetStart(SCXGradientRef gradient, SCXPoint point);
SCALVEX_EXPORT void SCXGradientSetEnd(SCXGradientRef gradient, SCXPoint point);
SCALVEX_EXPORT void SCXGradientSetCenter(SCXGradientRef gradient, SCXPoint point);
SCALVEX_EXPORT void SCXGradientSetFocal(SCXGradientRef gradient, SCXPoint point);
SCALVEX_EXPORT void SCXGradientSetRadius(SCXGradientRef gradient, SCXLength radius);
SCALVEX_EXPORT void SCXGradientSetSpreadMethod(SCXGradientRef gradient, uint32_t spread);
SCALVEX_EXPORT uint32_t SCXGradientGetSpread(SCXGradientRef gradient);
SCALVEX_EXPORT void SCXGradientSetSpread(SCXGradientRef gradient, uint32_t spread);
SCALVEX_EXPORT void SCXGradientSetGradientTransform(SCXGradientRef gradient, GXAffineTransform transform);

// The platform colour space of a framework space (untagged is sRGB); null for
// values outside the enumeration. The caller owns the result and gives it back
// with SCXGXColorSpaceRelease.
SCALVEX_EXPORT GXColorSpace* SCXColorSpaceCreateGXColorSpace(SCXColorSpace space);
SCALVEX_EXPORT void SCXGXColorSpaceRelease(GXColorSpace* space);
// A platform colour of the four components in the colour's space (untagged as
// sRGB). The caller owns it and gives it back with SCXGXColorRelease.
SCALVEX_EXPORT GXColor* SCXColorCreateGXColor(SCXColor color);
SCALVEX_EXPORT void SCXGXColorRelease(GXColor* color);

#ifdef __cplusplus
}
#endif
