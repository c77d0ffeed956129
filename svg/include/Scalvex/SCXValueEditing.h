#pragma once

// Lengths, points and colours; making attributes, attribute maps, paths, paints,
// gradients and stops in code.

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

SCXLength SCXLengthMake(double value);
SCXLength SCXLengthMakeWithType(double value, int32_t unit);
// Same unit and values within single-precision epsilon.
bool SCXLengthEqualToLength(SCXLength a, SCXLength b);
// A percentage of the reference, or the plain value.
double SCXLengthScaledLength(SCXLength length, double reference);
SCXPoint SCXPointMake(double x, double y);
SCXPoint SCXPointMakeWithTypes(double x, int32_t xUnit, double y, int32_t yUnit);
SCXPoint SCXPointMakeWithPoint(GXPoint point);
bool SCXPointEqualToPoint(SCXPoint a, SCXPoint b);
GXPoint SCXPointScaledPoint(SCXPoint point, double width, double height);

SCXColor SCXColorCreateRGBA(double red, double green, double blue, double alpha);
SCXColor SCXColorCreateWithRGBA(SCXColorSpace space, double red, double green, double blue, double alpha);
SCXColor SCXColorCreateDisplayP3(double red, double green, double blue, double alpha);
// An SVG colour text; opaque black for null or text that is no colour.
SCXColor SCXColorCreateFromCString(const char* text);

SCXAtom SCXAtomFromCString(const char* name);
const char* SCXAtomGetCString(SCXAtom atom);
DKStringRef SCXAtomCopyString(SCXAtom atom);

// Attributes. Create functions return an owned attribute, null when an argument
// does not resolve. SCXAttributeCreateWithPath takes over the caller's reference.
SCXAttributeRef SCXAttributeCreateWithCString(SCXAtom name, const char* text);
SCXAttributeRef SCXAttributeCreateWithString(SCXAtom name, DKStringRef text);
SCXAttributeRef SCXAttributeCreateWithAtom(SCXAtom name, SCXAtom value);
SCXAttributeRef SCXAttributeCreateWithFloat(SCXAtom name, double value);
SCXAttributeRef SCXAttributeCreateWithFloats(SCXAtom name, const double* values, size_t count);
SCXAttributeRef SCXAttributeCreateWithLength(SCXAtom name, int32_t unit, double value);
SCXAttributeRef SCXAttributeCreateWithPoint(SCXAtom name, double x, double y);
SCXAttributeRef SCXAttributeCreateWithRect(SCXAtom name, GXRect rect);
SCXAttributeRef SCXAttributeCreateWithTransform(SCXAtom name, GXAffineTransform transform);
SCXAttributeRef SCXAttributeCreateWithColor(SCXAtom name, SCXColor color);
SCXAttributeRef SCXAttributeCreateWithFilter(SCXAtom name, SCXNodeRef filter);
SCXAttributeRef SCXAttributeCreateWithMask(SCXAtom name, SCXNodeRef mask);
SCXAttributeRef SCXAttributeCreateWithGradient(SCXAtom name, SCXGradientRef gradient);
SCXAttributeRef SCXAttributeCreateWithClipPath(SCXAtom name, SCXNodeRef clipPath);
SCXAttributeRef SCXAttributeCreateWithPaint(SCXAtom name, SCXPaintRef paint);
SCXAttributeRef SCXAttributeCreateWithPath(SCXAtom name, SCXPathRef path);
bool SCXAttributeGetLength(SCXAttributeRef attribute, SCXLength* length);
bool SCXAttributeGetRect(SCXAttributeRef attribute, GXRect* rect);
bool SCXAttributeGetPoint(SCXAttributeRef attribute, GXPoint* point);
bool SCXAttributeGetTransform(SCXAttributeRef attribute, GXAffineTransform* transform);
bool SCXAttributeGetFilter(SCXAttributeRef attribute, SCXNodeRef* filter);
bool SCXAttributeGetMask(SCXAttributeRef attribute, SCXNodeRef* mask);
bool SCXAttributeGetClipPath(SCXAttributeRef attribute, SCXNodeRef* clipPath);
bool SCXAttributeGetPath(SCXAttributeRef attribute, SCXPathRef* path);

SCXAttributeMapRef SCXAttributeMapCreate(void);
// A new map sharing the attribute objects.
SCXAttributeMapRef SCXAttributeMapCopy(SCXAttributeMapRef map);
void SCXAttributeMapSetAttribute(SCXAttributeMapRef map, SCXAttributeRef attribute);
void SCXAttributeMapRemoveAttribute(SCXAttributeMapRef map, SCXAtom name);
typedef void (*SCXAttributeMapEnumerateCallback)(SCXAtom name, SCXAttributeRef attribute, bool* stop, void* context);
// In ascending atom order until the callback sets stop.
void SCXAttributeMapEnumerate(SCXAttributeMapRef map, SCXAttributeMapEnumerateCallback callback, void* context);

SCXPathRef SCXPathCreate(void);
// A new command of that letter, held by the path (borrowed).
SCXPathCommandRef SCXPathAppendCommand(SCXPathRef path, uint32_t type);
// Path data text; null for null or empty text and for data whose numbers do not read.
SCXPathRef SCXPathCreateWithPathDescription(DKStringRef description);
DKStringRef SCXPathCreatePathDescription(SCXPathRef path);
void SCXPathCommandAppendFloats(SCXPathCommandRef command, const double* values, size_t count);
void SCXPathCommandAppendPoint(SCXPathCommandRef command, double x, double y);
// Absolute M, L, Q, C and Z commands retracing the platform path; null for null.
SCXPathRef SCXPathCreateWithGXPath(const GXPath* path);

SCXPaintRef SCXPaintCreateWithColor(SCXColor color);
SCXPaintRef SCXPaintCreateWithGradient(SCXGradientRef gradient);
SCXPaintRef SCXPaintCreateWithPattern(SCXNodeRef pattern);
bool SCXPaintIsVisible(SCXPaintRef paint);
SCXNodeRef SCXPaintGetPattern(SCXPaintRef paint);

SCXGradientStopRef SCXGradientStopCreateWithColor(SCXColor color, double offset);
DKTypeID SCXGradientGetTypeID(void);
SCXGradientRef SCXGradientRetain(SCXGradientRef gradient);
void SCXGradientRelease(SCXGradientRef gradient);
// Type 0 linear, 1 radial.
SCXGradientRef SCXGradientCreate(int32_t type);
void SCXGradientAddStop(SCXGradientRef gradient, SCXGradientStopRef stop);
void SCXGradientSetStart(SCXGradientRef gradient, SCXPoint point);
void SCXGradientSetEnd(SCXGradientRef gradient, SCXPoint point);
void SCXGradientSetCenter(SCXGradientRef gradient, SCXPoint point);
void SCXGradientSetFocal(SCXGradientRef gradient, SCXPoint point);
void SCXGradientSetRadius(SCXGradientRef gradient, SCXLength radius);
void SCXGradientSetSpreadMethod(SCXGradientRef gradient, uint32_t spread);
uint32_t SCXGradientGetSpread(SCXGradientRef gradient);
void SCXGradientSetSpread(SCXGradientRef gradient, uint32_t spread);
void SCXGradientSetGradientTransform(SCXGradientRef gradient, GXAffineTransform transform);

// The platform colour space of a framework space (untagged is sRGB); null for
// values outside the enumeration. The caller owns the result and gives it back
// with SCXGXColorSpaceRelease.
GXColorSpace* SCXColorSpaceCreateGXColorSpace(SCXColorSpace space);
void SCXGXColorSpaceRelease(GXColorSpace* space);
// A platform colour of the four components in the colour's space (untagged as
// sRGB). The caller owns it and gives it back with SCXGXColorRelease.
GXColor* SCXColorCreateGXColor(SCXColor color);
void SCXGXColorRelease(GXColor* color);

#ifdef __cplusplus
}
#endif
