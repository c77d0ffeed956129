#pragma once

// The one road from any QXPath to plain geometry: stored shapes become moves, lines and
// cubics, and each push block places a transform stage in front of what is already
// stacked, until its pop flushes it.

#include "geometry/Geometry.h"
#include "path/Consumer.h"

#include <Vantrel/QXPath.h>

namespace QX::Path {

class Mapper final : public Consumer {
public:
    Mapper(Consumer& consumer, const AffineTransform* transform, bool no_map_cache = false);
    // A mapper that applies no transform to what it sends, whose output is drawn at the
    // given scale all the same (the map cache evaluates blocks so, for a walk at that scale).
    Mapper(Consumer& consumer, double drawing_scale, bool no_map_cache);
    ~Mapper();
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;

    static bool apply_callback(void* mapper, QXPathElement kind, const double* values, const void* info);
    bool no_map_cache() const { return no_map_cache_; }
    // How much what now arrives is enlarged where the output is drawn (the base transform's
    // and every open affine block's stretch): flattening for the drawing divides its
    // tolerance by it.
    double input_scale() const;
    // Whether a block flattened curves for the drawing scale, so that its result holds only
    // at that scale.
    bool flattened_for_scale() const { return flattened_for_scale_; }

    // What the outermost stage sends.
    void endpath() override {}
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

    void push_affine(const GXAffineTransform* transform);
    void push_cut(double start, double end);
    void push_offset(double distance);
    void push_stroke(double width, double miter_limit, double phase, const QXPathStrokeTransform* record);
    void push_boolean(const QXPathBooleanTransform* record);
    void push_clip_stroke(double first, double second, const QXPathClipStrokeTransform* record);
    void push_dilate_glyph(double dx, double dy);
    void pop();

    void add_rect(double x, double y, double w, double h, const GXAffineTransform* E, bool star);
    void add_ellipse(double x, double y, double w, double h, bool mirrored, const GXAffineTransform* E);
    void add_rounded_rect(double x, double y, double w, double h, const double rx[4], const double ry[4],
                          bool continuous, const GXAffineTransform* E);
    void add_relative_arc(GX::Point centre, double radius, double start, double delta, const GXAffineTransform* E);
    void add_arc(GX::Point centre, double radius, double a0, double a1, bool clockwise, const GXAffineTransform* E);
    void add_arc_to_point(GX::Point p1, GX::Point p2, double radius, const GXAffineTransform* E);

    void elt_moveto(GX::Point p, const GXAffineTransform* E);
    void elt_lineto(GX::Point p, const GXAffineTransform* E);
    void elt_quadto(GX::Point c, GX::Point p, const GXAffineTransform* E);
    void elt_cubeto(GX::Point c1, GX::Point c2, GX::Point p, const GXAffineTransform* E);
    void elt_closepath();

    struct StackItem;

private:
    struct Target;
    Target target();
    void push(Consumer* stage, uint8_t kind, double stretch = 1);

    Consumer& consumer_;
    const AffineTransform* transform_;
    StackItem* top_ = nullptr;
    GX::Point current_, start_;
    bool closed_ = true;
    bool no_map_cache_;
    double base_scale_ = 1;
    bool flattened_for_scale_ = false;
};

// Replays path into consumer under the transform (or none); the consumer receives exactly
// one endpath, after the path's elements.
void map(QXPath path, Consumer& consumer, const AffineTransform* transform);

// Dashes a path, then strokes the dashes.
class DasherStroker;
// Grows glyph outlines by a per-axis amount.
class Dilator final : public Consumer {
public:
    Dilator(Consumer& next, double dx, double dy) : next_(next), dx_(dx), dy_(dy) {}
    void endpath() override { closepath(); }
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

private:
    GX::Vector displacement(GX::Vector direction) const;
    void send_start(GX::Point p);
    void quad_piece(GX::Point p0, GX::Point c, GX::Point p, int axis);
    void cubic_piece(const GX::Cubic& cubic, int axis);

    Consumer& next_;
    double dx_, dy_;
    GX::Point current_, start_;
    double base_x_ = 0;
    bool closed_ = true;
};

} // namespace QX::Path

// QXPathMap: the engine-internal entry point.
void QXPathMap(QXPath path, QX::Path::Consumer& consumer, const QX::AffineTransform* transform);
