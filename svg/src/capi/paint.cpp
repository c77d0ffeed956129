/*
 * Gives C callers handle-based access to paints, gradients and gradient stops, and reads a colour
 * from a DKStringRef. Each getter resolves its handle with ObjectFromRef and then reads the C++
 * object, or returns a fixed fallback when the handle does not resolve, so callers get a plain
 * value instead of an error. Stops are reached through their gradient, by count and then by index,
 * and a gradient through its paint. Creation hands the caller a reference that the matching
 * release call gives back.
 */
#include "Scalvex/SCXPaint.h"

#include "Scalvex/SCXValueEditing.h"
#include "capi/Handles.h"
#include "nodes/SVGGradient.h"
#include "parsers/SVGPaint.h"

using namespace scalvex;

namespace {
// Fallback for colour getters whose handle does not resolve: black with alpha 0, so it paints
// nothing. Colour text that cannot be parsed gives black with alpha 1 instead, so the two cases
// stay distinct.
const SCXColor kNoColor{0, 0, 0, 0, kSCXColorSpaceSRGB};
}

DKTypeID SCXPaintGetTypeID(void) { return DKRetained::getTypeID(SVGPaint::kSVGPaintClassName); }

// The reference that comes with the new object passes to the caller, who balances it with
// SCXPaintRelease.
SCXPaintRef SCXPaintCreateNone(void) { return RefFromObject<SCXPaintRef>(new SVGPaint()); }

SCXPaintRef SCXPaintRetain(SCXPaintRef paint) { return static_cast<SCXPaintRef>(DKRetain(paint)); }

void SCXPaintRelease(SCXPaintRef paint) { DKRelease(paint); }

uint32_t SCXPaintGetType(SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    return object ? object->kind() : 0;
}

SCXColor SCXPaintGetColor(SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    // The flag passed to toSCXColor is the only difference from SCXPaintGetColorAllowUntagged;
    // keep the two functions in step when changing either.
    return object ? object->colorValue().toSCXColor(false) : kNoColor;
}

SCXColor SCXPaintGetColorAllowUntagged(SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    return object ? object->colorValue().toSCXColor(true) : kNoColor;
}

double SCXPaintGetOpacity(SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    // An unresolved handle reads as fully opaque, not as 0, although its colour reads as
    // transparent.
    return object ? object->opacity() : 1.0;
}

void SCXPaintSetOpacity(SCXPaintRef paint, double opacity) {
    if (SVGPaint* object = ObjectFromRef<SVGPaint>(paint)) object->setOpacity(opacity);
}

// Adds no reference of its own: the handle refers to the gradient object the paint refers to. Use
// SCXGradientRetain to keep it for longer.
SCXGradientRef SCXPaintGetGradient(SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    return object ? RefFromObject<SCXGradientRef>(object->gradientValue()) : nullptr;
}

DKTypeID SCXGradientStopGetTypeID(void) { return DKRetained::getTypeID(SVGGradientStop::kSVGGradientStopClassName); }

SCXGradientStopRef SCXGradientStopRetain(SCXGradientStopRef stop) {
    return static_cast<SCXGradientStopRef>(DKRetain(stop));
}

void SCXGradientStopRelease(SCXGradientStopRef stop) { DKRelease(stop); }

SCXLength SCXGradientStopGetOffset(SCXGradientStopRef stop) {
    SVGGradientStop* object = ObjectFromRef<SVGGradientStop>(stop);
    return object ? object->offset() : SCXLength{0, kSCXLengthTypeNumber};
}

double SCXGradientStopGetOpacity(SCXGradientStopRef stop) {
    SVGGradientStop* object = ObjectFromRef<SVGGradientStop>(stop);
    return object ? object->opacity() : 1.0;
}

SCXColor SCXGradientStopGetColor(SCXGradientStopRef stop) {
    SVGGradientStop* object = ObjectFromRef<SVGGradientStop>(stop);
    return object ? object->color().toSCXColor(false) : kNoColor;
}

SCXColor SCXGradientStopGetColorAllowUntagged(SCXGradientStopRef stop) {
    SVGGradientStop* object = ObjectFromRef<SVGGradientStop>(stop);
    return object ? object->color().toSCXColor(true) : kNoColor;
}

int32_t SCXGradientGetType(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    // All ones when the handle does not resolve, so no gradient kind is mistaken for it.
    return object ? object->type() : -1;
}

size_t SCXGradientGetNumberOfStops(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->stops().size() : 0;
}

SCXGradientStopRef SCXGradientGetStop(SCXGradientRef gradient, size_t index) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    // The object is tested first because the bound is read through it. With 3 stops, indexes 0 to
    // 2 are valid and 3 gives null.
    if (!object || index >= object->stops().size()) return nullptr;
    // The handle points at the stop held in the gradient's own list, and no reference is added for
    // the caller.
    return RefFromObject<SCXGradientStopRef>(object->stops()[index].get());
}

SCXPoint SCXGradientGetStart(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->start() : SCXPoint{};
}

SCXPoint SCXGradientGetEnd(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->end() : SCXPoint{};
}

SCXPoint SCXGradientGetCenter(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->center() : SCXPoint{};
}

SCXPoint SCXGradientGetFocal(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->focal() : SCXPoint{};
}

SCXLength SCXGradientGetRadius(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->radius() : SCXLength{0, kSCXLengthTypeNumber};
}

uint32_t SCXGradientGetSpreadMethod(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    // The fallback 0 is also the number SCXGradientSetSpreadMethod takes for "pad", so a caller
    // cannot detect a bad handle from this result.
    return object ? object->spreadMethod() : 0;
}

GXAffineTransform SCXGradientGetGradientTransform(SCXGradientRef gradient) {
    SVGGradient* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? object->gradientTransform() : GXAffineTransform();
}

SCXColor SCXColorCreateFromString(DKStringRef text) {
    // The text goes through a buffer of 128 bytes; longer text is no colour
    // rather than a cut one.
    const char* bytes = text ? DKStringGetCStringPtr(text) : nullptr;
    // Text of 127 bytes is still parsed, while 128 bytes or more takes the same route as null and
    // comes back as opaque black. The length is asked for only once bytes is known to be non-null,
    // which also rules out a null text.
    if (!bytes || DKStringGetByteLength(text) >= 128) return SCXColorCreateFromCString(nullptr);
    return SCXColorCreateFromCString(bytes);
}
