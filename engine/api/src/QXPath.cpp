// The exported path value functions: making, retaining, comparing and walking paths.

#include <Vantrel/QXPath.h>

#include "path/Callbacks.h"
#include "path/Mapper.h"
#include "path/PlatformPath.h"
#include "path/Queries.h"
#include "path/Shapes.h"
#include "path/Storage.h"

#include <cmath>
#include <cstring>

using namespace QX;
using namespace QX::Path;

extern "C" {

const QXPath QXPathEmpty = {nullptr, &empty_path_callbacks};
const QXPath QXPathNull = {reinterpret_cast<void*>(1), &empty_path_callbacks};

QXPath QXPathRetain(QXPath path) {
    if (path.callbacks->retain) path.info = path.callbacks->retain(path.info);
    return path;
}

void QXPathRelease(QXPath path) {
    if (path.callbacks->release) path.callbacks->release(path.info);
}

QXPath QXPathMakeWithGXPath(const GXPath* path) {
    if (!path) return QXPathNull;
    auto* info = new PlatformPathInfo(*path);
    const bool primitive = path->elements().size() <= primitive_gxpath_elements;
    return QXPath{info, primitive ? &QXPathGXPathCallbacks : &cached_gxpath_callbacks};
}

QXPath QXPathMakeRect(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(5, values, transform);
}

QXPath QXPathMakeEllipse(GXRect rect, const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    return make_shape(7, values, transform);
}

QXPath QXPathMakeRoundedRect(GXRect rect, double corner_width, double corner_height, QXRoundedCornerStyle style,
                             const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[6] = {rect.origin.x,    rect.origin.y, rect.size.width,
                              rect.size.height, corner_width,  corner_height};
    if (corner_width == 0 && corner_height == 0) return make_shape(6, values, transform);
    return make_shape(style == 1 ? 9 : 8, values, transform);
}

QXPath QXPathMakeUnevenRoundedRect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                   const GXAffineTransform* transform) {
    if (rect.isNull()) return QXPathEmpty;
    const double values[8] = {rect.origin.x,  rect.origin.y,  rect.size.width, rect.size.height,
                              radii.radii[0], radii.radii[1], radii.radii[2],  radii.radii[3]};
    if (radii.radii[0] == 0 && radii.radii[1] == 0 && radii.radii[2] == 0 && radii.radii[3] == 0) {
        return make_shape(6, values, transform);
    }
    return make_shape(style == 1 ? 11 : 10, values, transform);
}

bool QXPathIsEmpty(QXPath path) { return call_is_empty(path); }
bool QXPathIsSingleElement(QXPath path) { return call_is_single_element(path); }
uint32_t QXPathGetBezierOrder(QXPath path) { return call_bezier_order(path); }

bool QXPathApplyElements(QXPath path, void* context, QXPathElementCallback callback) {
    return call_apply(path, context, callback);
}

} // extern "C"

// Equality by elements: a is copied into a storage and read in step with b's walk.
namespace {

bool transforms_equal(const void* a, const void* b) {
    const GXAffineTransform& x = a ? *static_cast<const GXAffineTransform*>(a) : GXAffineTransform::identity();
    const GXAffineTransform& y = b ? *static_cast<const GXAffineTransform*>(b) : GXAffineTransform::identity();
    return x == y;
}

bool extras_equal(uint32_t kind, const void* a, const void* b) {
    switch (kind) {
    case 4:
    case 16:
    case 18:
    case 22:
    case 23: return true;
    case 19: {
        static const QXPathStrokeTransform fallback{0, 0, 0, nullptr};
        const auto* x = a ? static_cast<const QXPathStrokeTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathStrokeTransform*>(b) : &fallback;
        if (x->cap != y->cap || x->join != y->join || x->dashCount != y->dashCount) return false;
        for (uint64_t i = 0; i < x->dashCount; ++i) {
            if (x->dashes[i] != y->dashes[i]) return false;
        }
        return true;
    }
    case 20: {
        static const QXPathBooleanTransform fallback{0, 0};
        const auto* x = a ? static_cast<const QXPathBooleanTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathBooleanTransform*>(b) : &fallback;
        return x->operation == y->operation && x->evenOdd == y->evenOdd;
    }
    case 24: {
        static const QXPathClipStrokeTransform fallback{0, 1, 0, nullptr};
        const auto* x = a ? static_cast<const QXPathClipStrokeTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathClipStrokeTransform*>(b) : &fallback;
        if (x->flags != y->flags || x->cap != y->cap || x->keyframeCount != y->keyframeCount) return false;
        for (uint64_t i = 0; i < x->keyframeCount; ++i) {
            const auto &p = x->keyframes[i], &q = y->keyframes[i];
            if (p.flags != q.flags || p.value != q.value || p.start != q.start || p.end != q.end) return false;
        }
        return true;
    }
    default: return transforms_equal(a, b);
    }
}

struct Comparison {
    const Storage* a;
    Storage::Iterator iterator;
    Storage::Element element;
};

bool compare_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& c = *static_cast<Comparison*>(context);
    if (!c.iterator.next(*c.a, c.element)) return false;
    if (c.element.kind != kind) return false;
    for (int i = 0; i < argument_count(kind); ++i) {
        if (c.element.values[i] != values[i]) return false;
    }
    return extras_equal(kind, c.element.info(), info);
}

} // namespace

extern "C" bool QXPathEqualToPath(QXPath a, QXPath b) {
    if (a.callbacks == b.callbacks) {
        if (a.info == b.info) return true;
        if (a.callbacks->isEqual) return call_is_equal(a, b);
    } else {
        const auto is_null = [](QXPath p) { return p.callbacks == &empty_path_callbacks && p.info == QXPathNull.info; };
        if (is_null(a) || is_null(b)) return false;
        if (a.callbacks == &empty_path_callbacks) return QXPathIsEmpty(b);
        if (b.callbacks == &empty_path_callbacks) return QXPathIsEmpty(a);
    }
    alignas(8) unsigned char record[1088];
    auto* storage = new (record) Storage(sizeof record);
    storage->append_path(a);
    Comparison comparison{storage, {}, {}};
    bool equal = QXPathApplyElements(b, &comparison, compare_element);
    if (equal) {
        uint8_t kind;
        equal = !comparison.iterator.next_type(*storage, kind);
    }
    storage->~Storage();
    return equal;
}

// Walking a path as platform elements and as flattened lines.
namespace {

class PlatformElementSink final : public Consumer {
public:
    PlatformElementSink(void* context, QXPathApplyCallback callback) : context_(context), callback_(callback) {}
    bool stopped = false;
    void endpath() override {}
    void closepath() override { send(4, {}); }
    void moveto(GX::Point p) override { send(0, {to(p)}); }
    void lineto(GX::Point p) override { send(1, {to(p)}); }
    void quadto(GX::Point c, GX::Point p) override { send(2, {to(c), to(p)}); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { send(3, {to(c1), to(c2), to(p)}); }

private:
    static GXPoint to(GX::Point p) { return {p.x, p.y}; }
    void send(uint32_t type, std::initializer_list<GXPoint> points) {
        if (stopped) return;
        GXPoint buffer[3];
        std::copy(points.begin(), points.end(), buffer);
        const QXPathPlatformElement element{type, type == 4 ? nullptr : buffer};
        if (!callback_(context_, &element)) stopped = true;
    }
    void* context_;
    QXPathApplyCallback callback_;
};

class LineSink final : public Consumer {
public:
    LineSink(void* context, QXPathLineCallback callback, double flatness)
        : context_(context), callback_(callback), k_(0.75f * (1.0f / static_cast<float>(flatness))) {}
    bool stopped = false;
    void endpath() override {}
    void closepath() override {
        report(2, start_);
        current_ = start_;
    }
    void moveto(GX::Point p) override {
        report(0, p);
        start_ = current_ = p;
    }
    void lineto(GX::Point p) override {
        report(1, p);
        current_ = p;
    }
    void quadto(GX::Point c, GX::Point p) override {
        cubeto(c + (current_ - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        const GX::Point p0 = current_;
        const double mx = std::max(std::fabs(p0.x - 2 * c1.x + c2.x), std::fabs(c1.x - 2 * c2.x + p.x));
        const double my = std::max(std::fabs(p0.y - 2 * c1.y + c2.y), std::fabs(c1.y - 2 * c2.y + p.y));
        float n = std::ceil(static_cast<float>(std::sqrt(std::sqrt(mx * mx + my * my))) * k_);
        current_ = p;
        if (!std::isfinite(n)) return;
        if (n < 1) {
            if (!(p0 == p)) report(1, p);
            return;
        }
        n = std::min(n, 1024.0f);
        if (n >= 2) {
            CubicIterator<GX::Vector> it(p0, c1, c2, p, static_cast<int>(n));
            for (int i = 1; i < static_cast<int>(n); ++i) {
                it.step();
                report(1, {it.point.x, it.point.y});
            }
        }
        report(1, p);
    }

private:
    void report(uint32_t kind, GX::Point p) {
        if (stopped) return;
        const GXPoint point{p.x, p.y};
        if (!callback_(context_, kind, &point)) stopped = true;
    }
    void* context_;
    QXPathLineCallback callback_;
    float k_;
    GX::Point start_, current_;
};

} // namespace

extern "C" bool QXPathApply(QXPath path, const GXAffineTransform* transform, void* context,
                            QXPathApplyCallback callback) {
    PlatformElementSink sink(context, callback);
    const AffineTransform T = transform ? AffineTransform{transform->a, transform->b,  transform->c,
                                                          transform->d, transform->tx, transform->ty}
                                        : AffineTransform{};
    map(path, sink, transform ? &T : nullptr);
    return !sink.stopped;
}

extern "C" bool QXPathApplyLines(QXPath path, void* context, QXPathLineCallback callback, double flatness) {
    LineSink sink(context, callback, flatness);
    map(path, sink, nullptr);
    return !sink.stopped;
}

QXPath QXPathGetNestedPath(QXPath path) { return call_nested_path(path); }

// Recognising one shape.
namespace {

struct ShapeCapture {
    QXPath path;
    bool reported = false;
    void* context;
    QXPathShapeCallback callback;
};

bool capture_shape(void* context, QXPathElement kind, const double* v, const void* info) {
    auto& c = *static_cast<ShapeCapture*>(context);
    QXPathShape shape{};
    shape.transform = GXAffineTransform::identity();
    if (carries_transform(kind) && info) shape.transform = *static_cast<const GXAffineTransform*>(info);
    QXPathShapeType type;
    switch (kind) {
    case 5:
    case 6:
        type = kQXPathShapeRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        break;
    case 7:
        type = kQXPathShapeEllipse;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        break;
    case 8:
    case 9:
        type = kQXPathShapeRoundedRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        shape.cornerWidth = v[4];
        shape.cornerHeight = v[5];
        shape.cornerStyle = kind == 9 ? 1 : 0;
        break;
    case 10:
    case 11:
        type = kQXPathShapeUnevenRoundedRect;
        shape.rect = GXRect(v[0], v[1], v[2], v[3]);
        std::memcpy(shape.radii.radii, v + 4, sizeof shape.radii.radii);
        shape.cornerStyle = kind == 11 ? 1 : 0;
        break;
    case 17:
        type = kQXPathShapeAffine;
        shape.nested = QXPathGetNestedPath(c.path);
        break;
    case 18:
        type = kQXPathShapeCut;
        shape.nested = QXPathGetNestedPath(c.path);
        shape.start = v[0];
        shape.end = v[1];
        break;
    case 19: {
        static const double no_dashes[1] = {0};
        type = kQXPathShapeStroke;
        shape.nested = QXPathGetNestedPath(c.path);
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
    case 23:
        type = kQXPathShapeOffset;
        shape.nested = QXPathGetNestedPath(c.path);
        shape.offset = v[0];
        break;
    default: return false;
    }
    c.callback(c.context, type, &shape);
    c.reported = true;
    return false;
}

struct LineCapture {
    GXPoint points[2];
    int count = 0;
    bool failed = false;
};

bool capture_line(void* context, QXPathElement kind, const double* v, const void* info) {
    auto& c = *static_cast<LineCapture*>(context);
    const GXAffineTransform& T = info ? *static_cast<const GXAffineTransform*>(info) : GXAffineTransform::identity();
    if (kind == 0 && c.count <= 1) {
        c.points[0] = T.apply(GXPoint{v[0], v[1]});
        c.count = 1;
        return true;
    }
    if (kind == 1 && c.count == 1) {
        c.points[1] = T.apply(GXPoint{v[0], v[1]});
        c.count = 2;
        return true;
    }
    c.failed = true;
    return false;
}

} // namespace

extern "C" bool QXPathApplyShape(QXPath path, uint32_t flags, void* context, QXPathShapeCallback callback) {
    if (path.callbacks == &QXPathGXPathCallbacks) return false; // platform paths are never recognised as shapes
    if (QXPathIsSingleElement(path)) {
        ShapeCapture capture{path, false, context, callback};
        QXPathApplyElements(path, &capture, capture_shape);
        return capture.reported;
    }
    if (flags & 1) return false;
    LineCapture line;
    QXPathApplyElements(path, &line, capture_line);
    if (line.failed || line.count != 2) return false;
    QXPathShape shape{};
    shape.transform = GXAffineTransform::identity();
    shape.points[0] = line.points[0];
    shape.points[1] = line.points[1];
    callback(context, kQXPathShapeLine, &shape);
    return true;
}
