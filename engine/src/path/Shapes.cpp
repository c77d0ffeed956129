/*
 * Builds path values for single shapes and for wrapped copies of other paths, each a
 * reference-counted info paired with a callback table. A shape reports one element when walked; a
 * wrapped copy reports a push, its source's elements and a pop. The make functions choose the
 * element kind, and that kind picks the table through which later calls retain, release, walk and
 * compare the path.
 */
#include "path/Shapes.h"

#include "path/Callbacks.h"
#include "path/Elements.h"
#include "path/Value.h"

#include <cstring>

namespace QX::Path {

namespace {

void* shape_retain(void* info) {
    static_cast<ShapeInfo*>(info)->retain();
    return info;
}

void shape_release(void* info) { static_cast<ShapeInfo*>(info)->release(); }

// Hands over pointers into the shape itself, with null in place of an unset transform, and passes
// the callback's wish to continue back to the walker.
bool shape_apply(void* info, void* context, QXPathElementCallback callback) {
    const auto* shape = static_cast<const ShapeInfo*>(info);
    return callback(context, shape->kind, shape->values, shape->has_transform ? &shape->transform : nullptr);
}

// Values compare bytewise, so 0 and -0 differ.
bool shape_equal(void* a, void* b) {
    const auto* x = static_cast<const ShapeInfo*>(a);
    const auto* y = static_cast<const ShapeInfo*>(b);
    // The comparison covers the whole values array, including slots the kind does not use, so
    // equal shapes need equal bytes there too. Transforms are compared with their own operator
    // instead.
    return x->kind == y->kind && x->has_transform == y->has_transform &&
           std::memcmp(x->values, y->values, sizeof x->values) == 0 &&
           (!x->has_transform || x->transform == y->transform);
}

// Wrapped copies share this answer, so it is false for them whatever their source holds.
bool shape_not_empty(void*) { return false; }
// Wrapped copies share this as well: a push block with its content counts as one element, which is
// what lets apply_shape recognise it.
bool shape_single(void*) { return true; }
uint32_t order_1(void*) { return 1; }
uint32_t order_3(void*) { return 3; }

// The initialiser is positional, so its entries have to follow the field order of QXPathCallbacks.
constexpr QXPathCallbacks make_shape_table(uint32_t (*order)(void*)) {
    return {0,     shape_retain, shape_release, shape_apply, shape_equal, shape_not_empty, shape_single,
            order, nullptr,      nullptr,       nullptr};
}

const QXPathCallbacks rect_callbacks = make_shape_table(order_1);
// This table and the next two have the same contents but different addresses, so the callbacks
// pointer still tells these groups of shapes apart.
const QXPathCallbacks ellipse_callbacks = make_shape_table(order_3);
const QXPathCallbacks rounded_callbacks = make_shape_table(order_3);
const QXPathCallbacks uneven_callbacks = make_shape_table(order_3);

} // namespace

const QXPathCallbacks* shape_callbacks(uint8_t kind) {
    switch (kind) {
    case kQXPathElementRect:
    case kQXPathElementRectStar: return &rect_callbacks;
    case kQXPathElementEllipse: return &ellipse_callbacks;
    case kQXPathElementRoundedRect:
    case kQXPathElementContinuousRect: return &rounded_callbacks;
    // Both uneven kinds come here, as would a kind that is not a shape; nothing is checked.
    default: return &uneven_callbacks;
    }
}

QXPath make_shape(uint8_t kind, const double* values, const GXAffineTransform* transform) {
    auto* info = new ShapeInfo;
    info->kind = kind;
    // The kind decides how many numbers are copied, so a caller may pass a longer array, as
    // make_rounded_rect does for a plain rectangle.
    std::memcpy(info->values, values, sizeof(double) * argument_count(kind));
    // An identity transform is dropped, so such a shape compares equal to one made without a
    // transform.
    if (transform && !(*transform == GXAffineTransform::identity())) {
        info->has_transform = true;
        info->transform = *transform;
    }
    return QXPath{info, shape_callbacks(kind)};
}

// Wrapped copies.

WrappedInfo::~WrappedInfo() { call_release(source); }

namespace {

void* wrapped_retain(void* info) {
    static_cast<WrappedInfo*>(info)->retain();
    return info;
}

void wrapped_release(void* info) { static_cast<WrappedInfo*>(info)->release(); }

// Walking a stroked rectangle yields PushStroke, Rect, Pop. The arguments of a push live only
// until its callback returns, before the source is walked, so a consumer has to copy them.
bool wrapped_apply(void* info, void* context, QXPathElementCallback callback) {
    const auto* w = static_cast<const WrappedInfo*>(info);
    bool go = true;
    switch (w->kind) {
    case WrappedInfo::Kind::transformed:
        go = callback(context, kQXPathElementPushAffine, nullptr, &w->transform);
        break;
    case WrappedInfo::Kind::stroked: {
        // capture_shape reads these back by position: width, miter limit, dash phase.
        const double values[3] = {w->width, w->miter_limit, w->phase};
        const QXPathStrokeTransform stroke{w->cap, w->join, w->dashes.size(), w->dashes.data()};
        go = callback(context, kQXPathElementPushStroke, values, &stroke);
        break;
    }
    case WrappedInfo::Kind::trimmed: {
        const double values[2] = {w->start, w->end};
        go = callback(context, kQXPathElementPushCut, values, nullptr);
        break;
    }
    }
    // When the consumer stops early no Pop follows, so it cannot count on balanced blocks after
    // returning false.
    if (!go || !call_apply(w->source, context, callback)) return false;
    return callback(context, kQXPathElementPop, nullptr, nullptr);
}

// Compares the wrapper's own parameters first and the sources last, which may recurse through
// further wrappers. Transforms are compared bytewise, so 0 and -0 differ there, while the stroke
// and trim numbers are compared by value.
bool wrapped_equal(void* a, void* b) {
    const auto* x = static_cast<const WrappedInfo*>(a);
    const auto* y = static_cast<const WrappedInfo*>(b);
    if (x->kind != y->kind) return false;
    switch (x->kind) {
    case WrappedInfo::Kind::transformed:
        if (std::memcmp(&x->transform, &y->transform, sizeof x->transform) != 0) return false;
        break;
    case WrappedInfo::Kind::stroked:
        if (x->width != y->width || x->miter_limit != y->miter_limit || x->phase != y->phase || x->cap != y->cap ||
            x->join != y->join || x->dashes != y->dashes) {
            return false;
        }
        break;
    case WrappedInfo::Kind::trimmed:
        if (x->start != y->start || x->end != y->end) return false;
        break;
    }
    return paths_equal(x->source, y->source);
}

// Borrowed, like every nested path.
QXPath wrapped_nested(void* info) { return static_cast<WrappedInfo*>(info)->source; }

constexpr QXPathCallbacks wrapped_table() {
    return {0,       wrapped_retain, wrapped_release, wrapped_apply, wrapped_equal, shape_not_empty, shape_single,
            nullptr, nullptr,        nullptr,         wrapped_nested};
}

// Three tables with the same contents, so that the address alone shows which wrapper a path is.
const QXPathCallbacks transformed_callbacks = wrapped_table();
const QXPathCallbacks stroked_callbacks = wrapped_table();
const QXPathCallbacks trimmed_callbacks = wrapped_table();

} // namespace

// No reference is added: the path takes over the caller's. info->source must already hold a
// reference of its own, which the destructor releases.
QXPath make_wrapped(WrappedInfo* info) {
    switch (info->kind) {
    case WrappedInfo::Kind::transformed: return QXPath{info, &transformed_callbacks};
    case WrappedInfo::Kind::stroked: return QXPath{info, &stroked_callbacks};
    case WrappedInfo::Kind::trimmed: break;
    }
    return QXPath{info, &trimmed_callbacks};
}

// A null rectangle gives the shared empty path instead of a shape, here and in the other shape
// makers.
QXPath make_rect(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(kQXPathElementRect, values, transform);
}

QXPath make_ellipse(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(kQXPathElementEllipse, values, transform);
}

// Only when both corner sizes are 0 does this become a plain rectangle; 0 by 5 stays a rounded
// one.
QXPath make_rounded_rect(GXRect rect, double corner_width, double corner_height, QXRoundedCornerStyle style,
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

QXPath make_uneven_rounded_rect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[8] = {rect.origin.x,  rect.origin.y,  rect.size.width, rect.size.height,
                              radii.radii[0], radii.radii[1], radii.radii[2],  radii.radii[3]};
    // One non-zero radius is enough to keep the uneven kind. Four equal radii are not reduced to a
    // rounded rectangle, so the two forms do not compare equal.
    if (radii.radii[0] == 0 && radii.radii[1] == 0 && radii.radii[2] == 0 && radii.radii[3] == 0) {
        return make_shape(kQXPathElementRectStar, values, transform);
    }
    return make_shape(style == kQXRoundedCornerStyleContinuous ? kQXPathElementUnevenContinuousRect
                                                               : kQXPathElementUnevenRoundedRect,
                      values, transform);
}

} // namespace QX::Path
