#pragma once

// One recorded figure whose segments carry their arc lengths: points can be found at a
// distance along it, stretches between two distances copied into another figure, and the
// figure replayed into any consumer. Gaps between copied pieces, and the closing of a
// figure, are bridged by a connection shaped after a line cap. A distance map records
// where the copied stretches landed, so that a distance along the source can later be
// translated into one along the copy.

#include "base/Vector.h"
#include "color/EnumConverters.h"
#include "geometry/Curves.h"
#include "path/Consumer.h"

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

namespace QX::Path {

// Exact comparison in which two NaN coordinates are equal: figures that carry NaN points
// still close onto themselves instead of bridging forever.
inline bool same_point(GX::Point a, GX::Point b) {
    auto same = [](double u, double v) { return u == v || (u != u && v != v); };
    return same(a.x, b.x) && same(a.y, b.y);
}

class Subpath {
public:
    enum RecordKind : uint32_t { record_none = 0, record_line = 2, record_quad = 3, record_cubic = 4 };

    class DistanceMap {
    public:
        struct Element {
            double source, destination, length;
        };

        void append(double source, double destination, double length);
        void ensure_sorted();
        // The destination distance of a source distance; +infinity outside the copy.
        double operator()(double source);
        // The destination of the element with the smallest source distance.
        double front();
        const vector<Element, 4>& elements() const { return elements_; }

    private:
        vector<Element, 4> elements_;
        bool sorted_ = true;
    };

    Subpath(double tolerance, LineCap gap_style) : tolerance_(tolerance), gap_style_(gap_style) {}
    Subpath(const Subpath&) = delete;
    Subpath& operator=(const Subpath&) = delete;

    void reset(GX::Point point);
    void add_lineto(GX::Point point, double length);
    void add_quadto(GX::Point control, GX::Point point, double length);
    void add_cubeto(GX::Point control1, GX::Point control2, GX::Point point, double length);
    void add_capto(GX::Point point, GX::Vector direction);
    void close();

    // Whole segments; the destination distance at which each begins, +infinity when refused.
    double add(const GX::LineSegment& segment, double length);
    double add(const GX::Quadratic& segment, double length);
    double add(const GX::Cubic& segment, double length);
    // The part of a source segment (starting at distance start, of length length) between
    // the source distances from and to.
    void add(const GX::LineSegment& segment, double start, double length, double from, double to, DistanceMap* map);
    void add(const GX::Quadratic& segment, double start, double length, double from, double to, DistanceMap* map);
    void add(const GX::Cubic& segment, double start, double length, double from, double to, DistanceMap* map);

    void append_range(const Subpath& source, double from, double to, DistanceMap* map);
    // from > to wraps over the end of the (closed) source figure.
    void append_logical_range(const Subpath& source, double from, double to, DistanceMap* map);

    GX::Point point_at(float fraction) const;
    void replay(Consumer& consumer, bool closed, const GXAffineTransform* transform) const;

    // Visits every record as a segment from the previous end point: visitor(kind, points
    // (2, 3 or 4 of them), length).
    template <typename Visitor>
    void for_each_record(Visitor&& visitor) const;

    bool empty() const { return storage_.empty(); }
    double tolerance() const { return tolerance_; }
    double total_length() const { return total_length_; }
    GX::Point start_point() const { return start_; }
    GX::Point current_point() const;
    uint32_t last_kind() const { return last_kind_; }
    LineCap gap_style() const { return gap_style_; }
    void set_gap_style(LineCap style) { gap_style_ = style; }
    // Exchanges the whole contents of two figures (tolerance and gap style included).
    void swap(Subpath& other);

private:
    bool refuses(GX::Point first, GX::Point second) const;
    void begin_segment(GX::Point first, GX::Point second);
    template <typename Segment>
    void add_part(const Segment& segment, double start, double length, double from, double to, DistanceMap* map);

    double tolerance_;
    GX::Point start_;
    double total_length_ = 0;
    vector<double, 32, uint64_t> storage_;
    LineCap gap_style_;
    uint32_t last_kind_ = record_none;
};

template <typename Visitor>
void Subpath::for_each_record(Visitor&& visitor) const {
    GX::Point previous = start_;
    const double* values = storage_.data();
    const uint64_t count = storage_.size();
    for (uint64_t i = 0; i < count;) {
        const auto kind = static_cast<uint32_t>(values[i]);
        const double length = values[i + 1];
        GX::Point points[4] = {previous};
        const uint32_t n = kind == record_line ? 1 : kind == record_quad ? 2 : 3;
        for (uint32_t k = 0; k < n; ++k) points[k + 1] = {values[i + 2 + 2 * k], values[i + 3 + 2 * k]};
        visitor(kind, points, length);
        previous = points[n];
        i += 2 + 2 * n;
    }
}

} // namespace QX::Path
