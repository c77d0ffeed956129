#pragma once

// Flattening for drawing in single precision: the flattener rounds points to floats,
// decides how many pieces each curve needs for the tolerance, keeps bounding boxes and
// culls what lies outside a clip rectangle. It never evaluates a curve: it hands each one
// with its piece count to a flattened consumer, which evaluates or stores it.

#include "geometry/Geometry.h"
#include "geometry/PointMath.h"
#include "path/Consumer.h"

#include <cstdint>

namespace QX::Path {

class FlattenedConsumer {
public:
    virtual void begin_subpath() = 0;
    // The subpath just ended lies wholly outside the clip; true when it was removed.
    virtual bool cull_subpath() = 0;
    // Removes the last segment pushed; true when it could.
    virtual bool pop_back() = 0;
    virtual void push_back(Point2f a, Point2f b);
    virtual void push_back(Point2f a, Point2f c, Point2f b, uint32_t n);
    virtual void push_back(Point2f a, Point2f c1, Point2f c2, Point2f b, uint32_t n) = 0;

protected:
    ~FlattenedConsumer() = default;
};

class Flattener final : public Consumer {
public:
    // The rectangle that culls nothing.
    static Rect unbounded();

    Flattener(FlattenedConsumer& consumer, float tolerance, const Rect& clip);

    void endpath() override { closepath(); }
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

    // The box of every kept subpath; (+inf, -inf) while there is none.
    Point2f bounds_min() const { return bounds_min_; }
    Point2f bounds_max() const { return bounds_max_; }

    // The pieces a curve needs (0 when it is a point, or cannot be measured).
    static uint32_t quadratic_pieces(Point2f a, Point2f c, Point2f b, float half_reciprocal);
    static uint32_t cubic_pieces(Point2f a, Point2f c1, Point2f c2, Point2f b, float three_quarters_reciprocal);

private:
    bool outside(Point2f lo, Point2f hi) const {
        return lo.x > clip_max_.x || lo.y > clip_max_.y || hi.x < clip_min_.x || hi.y < clip_min_.y;
    }
    void merge_subpath(Point2f lo, Point2f hi);
    void line(Point2f p);
    void push_cropped(Point2f a, Point2f b);

    FlattenedConsumer& consumer_;
    Point2f scale_; // (0.75 / tolerance, 0.5 / tolerance)
    Point2f clip_min_, clip_max_;
    Point2f bounds_min_, bounds_max_;
    Point2f subpath_min_, subpath_max_;
    Point2f start_, current_;
    bool cropped_ = false;
    Point2f cropped_start_;
};

} // namespace QX::Path
