// The exported path value functions: making, retaining, comparing and walking paths.

#include <Vantrel/QXPath.h>

#include "path/Callbacks.h"
#include "path/PlatformPath.h"
#include "path/Shapes.h"
#include "path/Value.h"

using namespace QX;
using namespace QX::Path;

extern "C" {

QXPath QXPathRetain(QXPath path) { return call_retain(path); }

void QXPathRelease(QXPath path) { call_release(path); }

QXPath QXPathMakeWithGXPath(const GXPath* path) {
    if (!path) return QXPathNull;
    auto* info = new PlatformPathInfo(*path);
    const bool primitive = path->elements().size() <= primitive_gxpath_elements;
    return QXPath{info, primitive ? &QXPathGXPathCallbacks : &cached_gxpath_callbacks};
}

QXPath QXPathMakeRect(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(kQXPathElementRect, values, transform);
}

QXPath QXPathMakeEllipse(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(kQXPathElementEllipse, values, transform);
}

QXPath QXPathMakeRoundedRect(GXRect rect, double corner_width, double corner_height, QXRoundedCornerStyle style,
                             const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[6] = {rect.origin.x,    rect.origin.y, rect.size.width,
                              rect.size.height, corner_width,  corner_height};
    // Without rounding, the rectangle a rounded rectangle would start its outline as.
    if (corner_width == 0 && corner_height == 0) return make_shape(kQXPathElementRectStar, values, transform);
    return make_shape(style == kQXRoundedCornerStyleContinuous ? kQXPathElementContinuousRect
                                                               : kQXPathElementRoundedRect,
                      values, transform);
}

QXPath QXPathMakeUnevenRoundedRect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                   const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[8] = {rect.origin.x,  rect.origin.y,  rect.size.width, rect.size.height,
                              radii.radii[0], radii.radii[1], radii.radii[2],  radii.radii[3]};
    if (radii.radii[0] == 0 && radii.radii[1] == 0 && radii.radii[2] == 0 && radii.radii[3] == 0) {
        return make_shape(kQXPathElementRectStar, values, transform);
    }
    return make_shape(style == kQXRoundedCornerStyleContinuous ? kQXPathElementUnevenContinuousRect
                                                               : kQXPathElementUnevenRoundedRect,
                      values, transform);
}

bool QXPathIsEmpty(QXPath path) { return call_is_empty(path); }
bool QXPathIsSingleElement(QXPath path) { return call_is_single_element(path); }
uint32_t QXPathGetBezierOrder(QXPath path) { return call_bezier_order(path); }

bool QXPathApplyElements(QXPath path, void* context, QXPathElementCallback callback) {
    return call_apply(path, context, callback);
}

} // extern "C"

extern "C" {

bool QXPathEqualToPath(QXPath a, QXPath b) { return paths_equal(a, b); }

bool QXPathApply(QXPath path, const GXAffineTransform* transform, void* context, QXPathApplyCallback callback) {
    return apply_platform_elements(path, transform, context, callback);
}

bool QXPathApplyLines(QXPath path, void* context, QXPathLineCallback callback, double flatness) {
    return apply_lines(path, context, callback, flatness);
}

bool QXPathApplyShape(QXPath path, uint32_t flags, void* context, QXPathShapeCallback callback) {
    return apply_shape(path, flags, context, callback);
}

} // extern "C"
