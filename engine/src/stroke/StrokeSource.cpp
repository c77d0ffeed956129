/*
 * Feeds strokes and paths into the flattening pipeline. A stroke object's elements are decoded
 * into curves with attributes, while a path is walked through an adaptor that gives every point
 * the same attributes. Both go through a Flattener to the caller's line consumer, and a dashed
 * path passes through a Dasher in between. Each route ends with one endpath, which the flattener
 * needs to release the line it holds back.
 */
#include "stroke/StrokeSource.h"

#include "geometry/Geometry.h"
#include "path/Flattener.h"
#include "path/Mapper.h"
#include "stroke/StrokeDasher.h"
#include "stroke/StrokeFlattener.h"

#include <algorithm>
#include <type_traits>

namespace QX::Stroke {

namespace {

template <typename T>
struct Decoder {
    PathConsumer<T>& consumer;
    Point2f origin;
    // Starts at the defaults of T and persists between elements: a width or alpha element affects
    // the points after it, until the next one of its kind.
    T attributes;

    // The arguments of all elements lie in one run of floats, so args must advance even for kinds
    // that element ignores. For move, width, line the line's point starts at float 3, after 2 + 1.
    static void apply(uint64_t count, const QXStrokeElement* elements, const float* args, void* info) {
        auto& self = *static_cast<Decoder*>(info);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t kind = elements[i];
            self.element(kind, args);
            args += argument_count(kind);
        }
    }

    Point2f at(const float* v) const { return {v[0] + origin.x, v[1] + origin.y}; }

    void element(uint8_t kind, const float* v) {
        switch (kind) {
        case element_move: consumer.moveto(at(v), attributes); return;
        case element_line: consumer.lineto(at(v), attributes); return;
        case element_quad: consumer.quadto(at(v), at(v + 2), attributes); return;
        case element_cubic: consumer.cubeto(at(v), at(v + 2), at(v + 4), attributes); return;
        case element_close: consumer.closepath(); return;
        default: break;
        }
        if constexpr (std::is_same_v<T, Point>) {
            // The stream carries full widths: 6 is stored as 3, and negative widths become 0.
            if (kind == element_width) attributes.half_width = std::max(0.5f * v[0], 0.0f);
            else if (kind == element_alpha) attributes.alpha = v[0];
        } else {
            // Kinds 6 to 15 index the ten floats of Particle directly, so alpha, kind 14, lands in
            // field 8. The enum and the member order of Particle have to change together.
            if (kind >= element_spacing && kind <= element_alpha_jitter)
                attributes.fields()[kind - element_spacing] = v[0];
        }
    }
};

template <typename T>
void decode(const QXStroke& stroke, GX::Point origin, PathConsumer<T>& consumer) {
    Decoder<T> decoder{consumer, {static_cast<float>(origin.x), static_cast<float>(origin.y)}, T{}};
    stroke.applyFunction(&Decoder<T>::apply, &decoder);
    consumer.endpath();
}

// A path walked in doubles, handed on in floats with one set of attributes.
class Adaptor final : public Path::Consumer {
public:
    Adaptor(PathConsumer<Point>& next, Point attributes) : next_(next), attributes_(attributes) {}
    // Swallowed here because flatten_points sends the flattener its endpath itself once the walk
    // is over.
    void endpath() override {}
    void closepath() override { next_.closepath(); }
    void moveto(GX::Point p) override {
        current_ = to_float(p);
        next_.moveto(current_, attributes_);
    }
    void lineto(GX::Point p) override {
        current_ = to_float(p);
        next_.lineto(current_, attributes_);
    }
    // Raises the quadratic to the equivalent cubic, whose controls lie two thirds of the way from
    // each end to c. From (0,0) with c (3,6) to (6,0) they are (2,4) and (4,4). current_ must
    // still be the start point here, so it is updated last.
    void quadto(GX::Point c, GX::Point p) override {
        const Point2f cf = to_float(c), pf = to_float(p);
        constexpr float third = 0.33333334f;
        next_.cubeto((current_ + cf * 2) * third, (pf + cf * 2) * third, pf, attributes_);
        current_ = pf;
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        current_ = to_float(p);
        next_.cubeto(to_float(c1), to_float(c2), current_, attributes_);
    }

private:
    PathConsumer<Point>& next_;
    Point attributes_;
    Point2f current_;
};

} // namespace

void stroke_points(const QXStroke& stroke, GX::Point origin, PathConsumer<Point>& consumer) {
    decode(stroke, origin, consumer);
}

void stroke_particles(const QXStroke& stroke, GX::Point origin, PathConsumer<Particle>& consumer) {
    decode(stroke, origin, consumer);
}

void flatten_points(const QXStroke& stroke, GX::Point origin, LineConsumer<Point>& consumer, const Rect& clip,
                    LineCap cap, LineJoin join, float miter_limit, float flatness, float max_line_width) {
    Flattener<Point> flattener(consumer, clip, cap, join, miter_limit, flatness, max_line_width);
    stroke_points(stroke, origin, flattener);
}

void flatten_particles(const QXStroke& stroke, GX::Point origin, LineConsumer<Particle>& consumer, const Rect& clip,
                       float flatness, float max_line_width) {
    // ParticleGenerator ignores joins and tangents, so callers have no join or miter limit to
    // choose.
    Flattener<Particle> flattener(consumer, clip, LineCap::round, LineJoin::round, 10, flatness, max_line_width);
    stroke_particles(stroke, origin, flattener);
}

void flatten_points(QXPath path, const AffineTransform& transform, LineConsumer<Point>& consumer, const Rect& clip,
                    float line_width, LineCap cap, LineJoin join, float miter_limit, uint64_t dash_count,
                    const float* dashes, float dash_phase, float flatness) {
    const Point attributes{line_width * 0.5f, 1};
    // Runs the whole path, endpath included, before returning, so the target only has to live for
    // the duration of the call.
    auto run = [&](LineConsumer<Point>& target, const Rect& flattener_clip) {
        Flattener<Point> flattener(target, flattener_clip, cap, join, miter_limit, flatness, line_width);
        Adaptor adaptor(flattener, attributes);
        QXPathMap(path, adaptor, &transform);
        flattener.endpath();
    };
    // A count without a pattern pointer draws a solid stroke.
    if (dash_count != 0 && dashes) {
        // The dasher clips its dashes itself; the flattener before it must not skip.
        Dasher dasher(consumer, dash_phase, dash_count, dashes, clip);
        run(dasher, Rect(-1.7014117e38f, -1.7014117e38f, FLT_MAX, FLT_MAX));
    } else {
        run(consumer, clip);
    }
}

} // namespace QX::Stroke
