#pragma once

// Cuts a path into the "on" intervals of a dash pattern, each dash an open subpath of its
// own; curves are cut at arc-length parameters, not flattened.
//
// What a dasher keeps true: the pattern is never empty while dashing (an empty or
// vanishing pattern passes elements on whole), the running position is where the pattern
// stands at the end of the last element, each subpath starts again at the phase, and the
// work one path costs is bounded whatever its length and pattern: past a fixed number of
// pattern steps, elements pass on whole, drawn solid.

#include "base/Vector.h"
#include "path/Consumer.h"

#include <GXGraphics/GXGeometry.h>

namespace GX {

class dasher final : public QX::Path::Consumer {
public:
    dasher(const GXAffineTransform& transform, double phase, const double* pattern, size_t count,
           QX::Path::Consumer& consumer);

    void endpath() override { consumer_.endpath(); }
    void closepath() override;
    void moveto(Point p) override;
    void lineto(Point p) override;
    void quadto(Point c, Point p) override;
    void cubeto(Point c1, Point c2, Point p) override;

    // The running pattern position, for tests of where a walk ends.
    bool on() const { return on_; }
    size_t index() const { return index_; }
    double remaining() const { return remaining_; }

    // The pattern steps (each end of a dash or a gap) one path may take. So many dashes
    // look solid at any useful resolution, and a few bytes of path could otherwise ask for
    // any number of them: the elements past this pass on whole.
    static constexpr uint64_t max_pattern_steps = 1'000'000;
    uint64_t pattern_steps_left() const { return steps_left_; }

private:
    template <typename Segment>
    void dash_path_element(const Segment& segment);
    template <typename Segment>
    void add_path_dash_segment(const Segment& segment, double from, double to);
    template <typename Segment>
    void emit_whole(const Segment& segment);
    Vector to_pattern(Vector v) const { return {m_[0] * v.x + m_[2] * v.y, m_[1] * v.x + m_[3] * v.y}; }
    Point to_pattern(Point p) const {
        const Vector v = to_pattern(Vector{p.x, p.y});
        return {v.x, v.y};
    }

    QX::Path::Consumer& consumer_;
    QX::vector<double, 4, size_t> pattern_;
    double sum_ = 0;
    double m_[4];
    bool initial_on_ = true;
    size_t initial_index_ = 0;
    double initial_remaining_ = 0;
    Point subpath_start_;
    bool on_ = true;
    size_t index_ = 0;
    double remaining_ = 0;
    Point current_;
    bool starts_dash_ = true;
    uint64_t steps_left_ = max_pattern_steps;
};

} // namespace GX
