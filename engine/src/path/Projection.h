#pragma once

// Bending drawing along a path, as text set along a curve: the path is recorded as cubic
// segments with their arc lengths; a point's position along a straight baseline becomes a
// distance along the path, its distance from the baseline an offset along the path's
// normal, and the result is the local transform that carries the point's neighbourhood
// onto the path. ProjectPointsTransform bends another path's points that way, subdividing
// its straight lines so that they bend too.

#include "base/Vector.h"
#include "geometry/Curves.h"
#include "geometry/Geometry.h"
#include "path/Consumer.h"

#include <cstdint>

namespace QX::Path {

class Projection final : public Consumer {
public:
    struct Segment {
        Float2 p0, p1, p2, p3;
        float start; // distance along the path where the segment begins
        float length;
    };
    // The flags, as the public interface passes them: glyph positions left unquantised, and
    // the mode in bits 1-4, which says what is moved along the path.
    static constexpr uint32_t flag_no_quantization = 1u << 0;
    static constexpr uint32_t mode_mask = 0xfu << 1;
    enum Mode : uint32_t {
        mode_centers = 1u << 1,                       // each item by its centre
        mode_control_points = 2u << 1,                // every control point
        mode_control_points_of_atomic_runs = 3u << 1, // those of runs that must stay whole
    };
    // The flags' value under this mask that makes curves subdivide until flat.
    static constexpr uint32_t subdivide_mask = 0x1c;
    static constexpr uint32_t subdivide_value = 4;

    Projection(GX::Point baseline_start, GX::Point baseline_end, uint32_t flags);

    void endpath() override;
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

    // False (out untouched) when nothing was recorded; else the local transform at point.
    bool project(GX::Point point, AffineTransform& out) const;
    void cubeto_emit(GX::Point c1, GX::Point c2, GX::Point p);
    void cubeto_subdivide(const GX::Cubic& cubic);

    uint32_t flags() const { return flags_; }
    float total_length() const { return total_length_; }
    const vector<Segment, 16>& segments() const { return segments_; }

private:
    GX::Point origin_;
    GX::Vector direction_;
    uint32_t flags_;
    vector<Segment, 16> segments_;
    GX::Point current_, start_;
    float total_length_ = 0;
    float reciprocal_total_ = 0;
    float reciprocal_square_ = 0;
};

class ProjectPointsTransform final : public Consumer {
public:
    ProjectPointsTransform(Consumer& next, const Projection& projection, double step, const AffineTransform& space);

    GX::Point project(GX::Point p) const;

    void endpath() override {}
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

private:
    Consumer& next_;
    const Projection& projection_;
    double step_, step_squared_;
    AffineTransform space_, inverse_;
    GX::Point current_, start_;
};

} // namespace QX::Path
