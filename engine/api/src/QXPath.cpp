// The exported path value functions: making, retaining, comparing and walking paths.

#include <Vantrel/QXPath.h>

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/PlatformPath.h"
#include "path/Queries.h"
#include "path/Shapes.h"
#include "path/Value.h"

#include <cstdlib>
#include <cstring>

using namespace QX;
using namespace QX::Path;

extern "C" {

// Gives C callers a flat set of functions over path values, each handing its arguments to the
// engine's path code and converting the result where the two sides differ. Paths are passed by
// value as handles, with retain and release forwarded to the engine. The later functions hand out
// memory of their own, and each kind is given back in its own way: encoded data through
// QXDataRelease, a platform path with delete, and a description string with free.
QXPath QXPathRetain(QXPath path) { return call_retain(path); }

void QXPathRelease(QXPath path) { call_release(path); }

// A null pointer yields QXPathNull, so the dereference happens only for a real platform path.
QXPath QXPathMakeWithGXPath(const GXPath* path) { return path ? make_with_gx_path(*path) : QXPathNull; }

QXPath QXPathMakeRect(GXRect rect, const GXAffineTransform* transform) { return make_rect(rect, transform); }

QXPath QXPathMakeEllipse(GXRect rect, const GXAffineTransform* transform) { return make_ellipse(rect, transform); }

QXPath QXPathMakeRoundedRect(GXRect rect, double corner_width, double corner_height, QXRoundedCornerStyle style,
                             const GXAffineTransform* transform) {
    return make_rounded_rect(rect, corner_width, corner_height, style, transform);
}

QXPath QXPathMakeUnevenRoundedRect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                   const GXAffineTransform* transform) {
    return make_uneven_rounded_rect(rect, radii, style, transform);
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

extern "C" {

QXPath QXPathCopyTransformedPath(QXPath path, const GXAffineTransform* transform) {
    return copy_transformed(path, transform);
}

QXPath QXPathCopyStrokedPath(QXPath path, QXLineCap cap, uint32_t join, const double* dashes, size_t count,
                             double width, double miter_limit, double phase) {
    return copy_stroked(path, cap, join, dashes, count, width, miter_limit, phase);
}

QXPath QXPathCopyTrimmedPath(QXPath path, double start, double end) { return copy_trimmed(path, start, end); }

// The mix test returns a number; whatever is not zero counts as yes.
bool QXPathCanInterpolate(QXPath a, QXPath b) { return QXPathCanMix(a, b) != 0; }

QXPath QXPathCopyInterpolatedPath(QXPath a, QXPath b, float t) { return QXPathMix(a, b, t, nullptr, nullptr, nullptr); }

GXRect QXPathGetBoundingRect(QXPath path) { return QXPathBoundingRect(path, nullptr); }

// The copy is allocated with new, so the caller owns it and must delete it.
GXPath* QXPathCopyGXPath(QXPath path) { return new GXPath(platform_copy(path)); }

// The answer is a bit mask in one 64-bit word, with bit 0 standing for the first point;
// QXPathContainsPoint depends on that position.
uint64_t QXPathContainsPoints(QXPath path, size_t count, const GXPoint* points, bool even_odd,
                              const GXAffineTransform* transform) {
    return contains_points(path, count, points, even_odd, transform);
}

bool QXPathContainsPoint(QXPath path, GXPoint point, bool even_odd) {
    return (contains_points(path, 1, &point, even_odd, nullptr) & 1) != 0;
}

double QXPathGetLength(QXPath path, const GXAffineTransform* transform, double tolerance) {
    return length(path, transform, tolerance);
}

QXData QXPathCopyData(QXPath path) {
    ProtobufEncoder encoder;
    QXPathEncode(path, encoder);
    auto bytes = encoder.take_data();
    // An encoding without bytes is reported as a null pointer and size 0, so callers need to test
    // only one shape of empty result.
    if (!bytes || bytes->size == 0) return QXData{nullptr, 0};
    // Releasing the buffer passes ownership to the caller; otherwise it would be freed when the
    // local goes out of scope, leaving the returned pointer dangling.
    return QXData{bytes->bytes.release(), bytes->size};
}

// Freeing null does nothing, so the empty result of QXPathCopyData may be passed here too. The
// struct arrives by value, so the caller's copy still holds the old pointer and must not be
// released again.
void QXDataRelease(QXData data) { std::free(data.bytes); }

QXPath QXPathMakeWithData(const uint8_t* bytes, size_t length) {
    static const uint8_t nothing = 0;
    // With null bytes both ends point at the static byte and the length is ignored, so null with
    // length 12 decodes an empty range instead of doing arithmetic on a null pointer.
    ProtobufDecoder decoder(bytes ? bytes : &nothing, (bytes ? bytes : &nothing) + (bytes ? length : 0));
    return QXPathDecode(decoder);
}

// The description is a temporary that dies at the end of this statement, hence the duplicate.
char* QXPathCopyDebugDescription(QXPath path) { return strdup(QXPathDebugDescription(path).c_str()); }

} // extern "C"
