// Recognising a path that is one shape: a single shape element, a single push block, or a
// move and one line.

#include "path/Value.h"

#include "path/Callbacks.h"
#include "path/Elements.h"

#include <cstring>

namespace QX::Path {

namespace {

// Carries the caller's callback through call_apply. path is kept because nested paths are fetched
// from it, not from the element's arguments.
struct ShapeCapture {
    QXPath path;
    bool reported = false;
    void* context;
    QXPathShapeCallback callback;
};

// Translates the first element into a shape and always returns false to end the walk there. For a
// push block this stops before the nested elements arrive. Success is therefore told by reported,
// not by the return value.
bool capture_shape(void* context, QXPathElement kind, const double* v, const void* info) {
    auto& c = *static_cast<ShapeCapture*>(context);
    QXPathShape shape{};
    shape.transform = GXAffineTransform::identity();
    // What info points to depends on the kind: a stroke passes its QXPathStrokeTransform there, so
    // it must not be read as an affine transform.
    if (carries_transform(kind) && info) shape.transform = *static_cast<const GXAffineTransform*>(info);
    QXPathShapeType type;
    switch (kind) {
    case kQXPathElementRect:
    case kQXPathElementRectStar:
        type = kQXPathShapeRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        break;
    case kQXPathElementEllipse:
        type = kQXPathShapeEllipse;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        break;
    case kQXPathElementRoundedRect:
    case kQXPathElementContinuousRect:
        type = kQXPathShapeRoundedRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        shape.cornerWidth = v[4];
        shape.cornerHeight = v[5];
        shape.cornerStyle = kind == kQXPathElementContinuousRect ? kQXRoundedCornerStyleContinuous
                                                                 : kQXRoundedCornerStyleCircular;
        break;
    case kQXPathElementUnevenRoundedRect:
    case kQXPathElementUnevenContinuousRect:
        type = kQXPathShapeUnevenRoundedRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        // The four corner radii follow the rectangle's four numbers, in the order
        // make_uneven_rounded_rect stores them.
        std::memcpy(shape.radii.radii, v + 4, sizeof shape.radii.radii);
        shape.cornerStyle = kind == kQXPathElementUnevenContinuousRect ? kQXRoundedCornerStyleContinuous
                                                                       : kQXRoundedCornerStyleCircular;
        break;
    case kQXPathElementPushAffine:
        type = kQXPathShapeAffine;
        // Nothing is read from v here, as wrapped_apply passes null values with this kind. The
        // nested path is borrowed and must not be released by the callback.
        shape.nested = call_nested_path(c.path);
        break;
    case kQXPathElementPushCut:
        type = kQXPathShapeCut;
        shape.nested = call_nested_path(c.path);
        shape.start = v[0];
        shape.end = v[1];
        break;
    case kQXPathElementPushStroke: {
        // Gives dashes something to point at when the count is 0, so the callback does not receive
        // a null array.
        static const double no_dashes[1] = {0};
        type = kQXPathShapeStroke;
        shape.nested = call_nested_path(c.path);
        shape.lineWidth = v[0];
        shape.miterLimit = v[1];
        shape.dashPhase = v[2];
        const auto* stroke = static_cast<const QXPathStrokeTransform*>(info);
        shape.cap = stroke ? stroke->cap : 0;
        shape.join = stroke ? stroke->join : 0;
        shape.dashCount = stroke ? stroke->dashCount : 0;
        shape.dashes = stroke && stroke->dashCount ? stroke->dashes : no_dashes;
        break;
    }
    case kQXPathElementPushOffset:
        type = kQXPathShapeOffset;
        shape.nested = call_nested_path(c.path);
        shape.offset = v[0];
        break;
    default: return false;
    }
    // shape is a local, so the callback has to copy whatever it wants to keep.
    c.callback(c.context, type, &shape);
    c.reported = true;
    return false;
}

// count is the progress: 0 for nothing yet, 1 after a move, 2 after the line.
struct LineCapture {
    GXPoint points[2];
    int count = 0;
    bool failed = false;
};

bool capture_line(void* context, QXPathElement kind, const double* v, const void* info) {
    auto& c = *static_cast<LineCapture*>(context);
    const GXAffineTransform& T = info ? *static_cast<const GXAffineTransform*>(info) : GXAffineTransform::identity();
    // A repeated move replaces the earlier one, so move, move, line is a line from the second
    // move.
    if (kind == kQXPathElementMoveTo && c.count <= 1) {
        c.points[0] = T.apply(GXPoint{v[0], v[1]});
        c.count = 1;
        return true;
    }
    if (kind == kQXPathElementLineTo && c.count == 1) {
        c.points[1] = T.apply(GXPoint{v[0], v[1]});
        c.count = 2;
        return true;
    }
    // Everything else disqualifies the path, including a close, a second line or a move after the
    // line.
    c.failed = true;
    return false;
}

} // namespace

// Calls back at most once, before returning true. A path that claims to be a single element is
// judged on that alone and is not tried as a line.
bool apply_shape(QXPath path, uint32_t flags, void* context, QXPathShapeCallback callback) {
    if (path.callbacks == &QXPathGXPathCallbacks) return false; // platform paths are never recognised as shapes
    if (call_is_single_element(path)) {
        ShapeCapture capture{path, false, context, callback};
        call_apply(path, &capture, capture_shape);
        return capture.reported;
    }
    if (flags & shape_no_lines) return false;
    LineCapture line;
    call_apply(path, &line, capture_line);
    // An empty path ends with count 0 and a lone move with 1, neither of which sets failed.
    if (line.failed || line.count != 2) return false;
    QXPathShape shape{};
    shape.transform = GXAffineTransform::identity();
    shape.points[0] = line.points[0];
    shape.points[1] = line.points[1];
    callback(context, kQXPathShapeLine, &shape);
    return true;
}

} // namespace QX::Path
