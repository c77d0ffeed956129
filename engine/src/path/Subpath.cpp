/*
 * Keeps a figure as one flat array of doubles: a record is its kind, its arc length and then its
 * points, so the last two values are the current point. The add functions drop degenerate
 * segments, bridge any gap through begin_segment and add_capto, and return the distance at which
 * the segment landed. append_range sends another figure's records through add_part, which cuts
 * them by distance and tells the DistanceMap where the pieces went. Recorded lengths are the
 * shared coordinate of cutting, lookup and total_length_.
 */
#include "path/Subpath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace QX::Path {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Below this squared length a segment or control leg has no direction of its own.
constexpr double degenerate_squared_length = 1e-8;
// Pieces and parameters closer than this to an end count as that end.
constexpr double range_epsilon = 0.0001;
// Copied stretches whose ends meet within this distance merge into one map element, and a
// lookup this far past a stretch still extrapolates along it.
constexpr double map_join_distance = 1.0;
// The control arm of the rounded bridge, as a fraction of the gap (single precision).
constexpr double round_bridge_arm = static_cast<double>(0.6625f);

// The test is negated so that NaN, which fails the comparison, lands with +infinity; a finite
// length, zero included, is stored as given.
bool measured(double length) { return !(length < infinity); } // +infinity or NaN ask for a measure

// A zero vector comes back unchanged, so a missing tangent gives a bridge with no arm on that side
// instead of a division by zero.
GX::Vector unit(GX::Vector v) {
    const double length = v.length();
    return length != 0 ? v * (1 / length) : v;
}

GX::Point map(const GXAffineTransform* t, GX::Point p) {
    if (!t) return p;
    return {t->a * p.x + t->c * p.y + t->tx, t->b * p.x + t->d * p.y + t->ty};
}

} // namespace

// ---- DistanceMap ----

void Subpath::DistanceMap::append(double source, double destination, double length) {
    if (!elements_.empty()) {
        Element& last = elements_.back();
        // Both ends have to meet, or the merged element would map part of its stretch wrongly.
        // With 0 to 100 over length 10 stored, appending source 10, destination 110, length 5
        // stretches the element to 10 + 5 - 0 = 15.
        if (std::fabs(last.source + last.length - source) < map_join_distance &&
            std::fabs(last.destination + last.length - destination) < map_join_distance) {
            last.length = source + length - last.source;
            return;
        }
        // Comparing with the last element alone is enough: while sorted_ holds, that one has the
        // largest source. An equal source clears the flag too, and the stable sort then keeps
        // insertion order.
        if (!(last.source < source)) sorted_ = false;
    }
    elements_.push_back({source, destination, length});
}

void Subpath::DistanceMap::ensure_sorted() {
    if (sorted_) return;
    std::stable_sort(elements_.begin(), elements_.end(),
                     [](const Element& a, const Element& b) { return a.source < b.source; });
    sorted_ = true;
}

// Finds the first stretch that does not end before d, then rejects d if it lies in the gap ahead
// of it. With stretches 0 to 5 and 20 to 25, d = 5.5 extrapolates along the first, while d = 10
// reaches the second, is 10 short of its source and gives infinity.
double Subpath::DistanceMap::operator()(double d) {
    ensure_sorted();
    const Element* first = elements_.begin();
    const Element* last = elements_.end();
    const Element* found = std::partition_point(first, last, [d](const Element& e) {
        return e.source + e.length + map_join_distance < d;
    });
    if (found == last) return infinity;
    if (d - found->source >= -range_epsilon) return found->destination + (d - found->source);
    return infinity;
}

double Subpath::DistanceMap::front() {
    ensure_sorted();
    return elements_.empty() ? infinity : elements_[0].destination;
}

// ---- Subpath ----

void Subpath::reset(GX::Point point) {
    // Tolerance and gap style survive a reset; only the figure itself is dropped.
    start_ = point;
    total_length_ = 0;
    storage_.clear();
    last_kind_ = record_none;
}

GX::Point Subpath::current_point() const {
    const uint64_t n = storage_.size();
    if (n == 0) return start_;
    return {storage_[n - 2], storage_[n - 1]};
}

void Subpath::add_lineto(GX::Point point, double length) {
    // The measure runs from current_point(), so it has to be taken before the new record is
    // appended and moves that point.
    if (measured(length)) length = (point - current_point()).length();
    const double record[4] = {record_line, length, point.x, point.y};
    storage_.append(record, record + 4);
    total_length_ += length;
    last_kind_ = record_line;
}

void Subpath::add_quadto(GX::Point control, GX::Point point, double length) {
    if (measured(length)) length = GX::Quadratic(current_point(), control, point).length(tolerance_);
    const double record[6] = {record_quad, length, control.x, control.y, point.x, point.y};
    storage_.append(record, record + 6);
    total_length_ += length;
    last_kind_ = record_quad;
}

void Subpath::add_cubeto(GX::Point control1, GX::Point control2, GX::Point point, double length) {
    if (measured(length)) length = GX::Cubic(current_point(), control1, control2, point).length(tolerance_);
    const double record[8] = {record_cubic, length, control1.x, control1.y, control2.x, control2.y, point.x, point.y};
    storage_.append(record, record + 8);
    total_length_ += length;
    last_kind_ = record_cubic;
}

// Bridges from the current point to p. The curve or corner leaves along the tangent of the last
// record and arrives along direction, the heading of whatever follows p.
void Subpath::add_capto(GX::Point p, GX::Vector direction) {
    if (gap_style_ == LineCap::butt) {
        add_lineto(p, infinity);
        return;
    }
    const GX::Point q = current_point();
    GX::Vector tangent;
    const uint64_t n = storage_.size();
    if (last_kind_ == record_line) {
        // The point before the line: the end of the record before it, or the start.
        GX::Point before = start_;
        if (n >= 8) before = {storage_[n - 6], storage_[n - 5]};
        // A line record is four values; the values just before it end the previous record.
        tangent = q - before;
    } else if (last_kind_ == record_quad || last_kind_ == record_cubic) {
        // For both curve kinds the four last values are the final control point and the end point,
        // so their difference is the outgoing tangent.
        tangent = q - GX::Point{storage_[n - 4], storage_[n - 3]};
    }
    tangent = unit(tangent);
    const GX::Vector d = unit(direction);
    const double gap = (p - q).length();
    if (gap_style_ == LineCap::square) {
        // Both ends are extended by half the gap, then joined: for a gap of 10 the path runs 5
        // along the tangent, crosses to the point 5 before p, and ends at p.
        const double h = gap * 0.5;
        add_lineto(q + tangent * h, infinity);
        add_lineto(p + d * -h, infinity);
        add_lineto(p, infinity);
        return;
    }
    // A gap of 10 gives control arms of 6.625, one ahead of q and one behind p.
    const double k = gap * round_bridge_arm;
    add_cubeto(q + tangent * k, p + d * -k, p, infinity);
}

void Subpath::close() {
    if (storage_.empty()) return;
    // An exact match needs no bridge. Even a tiny difference gets one, so that the recorded figure
    // really ends at its start.
    if (same_point(current_point(), start_)) return;
    // Values 2 and 3 are the first point of the first record whatever its kind, a control point or
    // a line's end, so they give the heading in which the figure sets off.
    const GX::Point first = {storage_[2], storage_[3]};
    add_capto(start_, first - start_);
}

// The limit is on the squared length, so legs up to 0.0001 long are refused. A curve is dropped
// only when each of its legs is that short.
bool Subpath::refuses(GX::Point first, GX::Point second) const {
    return (second - first).squared_length() <= degenerate_squared_length;
}

// An empty figure takes its start from the segment; otherwise a start that differs from the
// current point is reached through a cap-shaped bridge.
void Subpath::begin_segment(GX::Point first, GX::Point second) {
    if (storage_.empty()) {
        start_ = first;
        total_length_ = 0;
        last_kind_ = record_none;
    } else if (!same_point(first, current_point())) {
        add_capto(first, second - first);
    }
}

double Subpath::add(const GX::LineSegment& s, double) {
    if (refuses(s.p0, s.p1)) return infinity;
    begin_segment(s.p0, s.p1);
    // Read after begin_segment, because a bridge adds its own length and the segment starts behind
    // it.
    const double at = total_length_;
    add_lineto(s.p1, infinity);
    return at;
}

double Subpath::add(const GX::Quadratic& s, double length) {
    if (refuses(s.p0, s.p1) && refuses(s.p1, s.p2)) return infinity;
    begin_segment(s.p0, s.p1);
    const double at = total_length_;
    add_quadto(s.p1, s.p2, length);
    return at;
}

double Subpath::add(const GX::Cubic& s, double length) {
    if (refuses(s.p0, s.p1) && refuses(s.p1, s.p2) && refuses(s.p2, s.p3)) return infinity;
    begin_segment(s.p0, s.p1);
    const double at = total_length_;
    add_cubeto(s.p1, s.p2, s.p3, length);
    return at;
}

namespace {

double segment_index(const GX::LineSegment& s, double distance, double) { return s.index(distance); }
double segment_index(const GX::Quadratic& s, double distance, double tolerance) { return s.index(distance, tolerance); }
double segment_index(const GX::Cubic& s, double distance, double tolerance) { return s.index(distance, tolerance); }

} // namespace

template <typename Segment>
void Subpath::add_part(const Segment& segment, double s, double L, double from, double to, DistanceMap* map) {
    // Clamping turns a range that misses the segment into an empty one: for a segment from 10 to
    // 15 and a range 0 to 8, both a and b become 10.
    const double a = std::clamp(from, s, s + L);
    const double b = std::clamp(to, s, s + L);
    // Negated so that a NaN bound, which passes through the clamp, also ends here.
    if (!(b - a >= range_epsilon)) return;
    // Cuts close to an end snap to exactly 0 or 1, which skips the search by length and lets a
    // nearly whole segment be copied uncut with its known length.
    const double t0 = a - s < range_epsilon ? 0 : segment_index(segment, a - s, tolerance_);
    double t1 = b - s > L - range_epsilon ? 1 : segment_index(segment, b - s, tolerance_);
    double destination, mapped;
    if (t0 <= range_epsilon && t1 >= 1 - range_epsilon) {
        destination = add(segment, L);
        mapped = L;
    } else {
        Segment piece = segment;
        if (t0 > range_epsilon) {
            piece = segment.split(t0).second;
            // After the first split the piece covers t0 to 1, so t1 is rescaled to it: t0 = 0.25
            // and t1 = 0.75 give 0.5 / 0.75, about 0.667.
            t1 = (t1 - t0) / (1 - t0);
        }
        if (t1 < 1 - range_epsilon) piece = piece.split(t1).first;
        destination = add(piece, infinity);
        // The record gets a fresh measure of the piece, but the map element keeps the source
        // distance, since lookups come in source distances.
        mapped = b - a;
    }
    // A refused piece returns infinity and leaves no trace in the map.
    if (map && std::isfinite(destination)) map->append(a, destination, mapped);
}

void Subpath::add(const GX::LineSegment& g, double s, double L, double from, double to, DistanceMap* map) {
    add_part(g, s, L, from, to, map);
}
void Subpath::add(const GX::Quadratic& g, double s, double L, double from, double to, DistanceMap* map) {
    add_part(g, s, L, from, to, map);
}
void Subpath::add(const GX::Cubic& g, double s, double L, double from, double to, DistanceMap* map) {
    add_part(g, s, L, from, to, map);
}

void Subpath::append_range(const Subpath& source, double from, double to, DistanceMap* map) {
    if (source.empty()) return;
    double s = 0;
    // Copying from a figure into itself would read records while they are appended.
    if (&source == this) return;
    source.for_each_record([&](uint32_t kind, const GX::Point* p, double L) {
        auto visit = [&](auto&& segment) {
            // With to above from a single stretch is copied. Otherwise what is copied is the
            // outside of the range, in figure order: from 7 and to 3 on a length of 10 give 0 to
            // 3, a bridge, then 7 to 10. Equal bounds copy the whole figure.
            if (to > from) {
                add(segment, s, L, from, to, map);
            } else {
                add(segment, s, L, s, to, map);
                add(segment, s, L, from, s + L, map);
            }
        };
        if (kind == record_line) visit(GX::LineSegment{p[0], p[1]});
        else if (kind == record_quad) visit(GX::Quadratic(p[0], p[1], p[2]));
        else visit(GX::Cubic(p[0], p[1], p[2], p[3]));
        s += L;
    });
}

// Unlike append_range, a wrapped range starts at from: 8 to 3 on a length of 10 copies 8 to 10 and
// then 0 to 3, so the copy runs through the seam. The map then receives its sources out of order
// and sorts them at the next lookup.
void Subpath::append_logical_range(const Subpath& source, double from, double to, DistanceMap* map) {
    if (from > to) {
        // Either half may be empty (a stretch ending at 0 or starting at the end); an empty
        // range given to append_range would read as one that wraps round the whole figure.
        if (from < source.total_length()) append_range(source, from, source.total_length(), map);
        if (to > 0) append_range(source, 0, to, map);
    } else {
        append_range(source, from, to, map);
    }
}

GX::Point Subpath::point_at(float fraction) const {
    // Walks off whole records until the rest fits in one: half of a figure with lengths 3 and 7
    // leaves 5, then 2 after the first record, which is looked up in the second.
    double remaining = total_length_ * static_cast<double>(fraction);
    GX::Point result;
    bool found = false;
    for_each_record([&](uint32_t kind, const GX::Point* p, double L) {
        if (found) return;
        if (remaining <= L) {
            found = true;
            if (kind == record_line) {
                const GX::LineSegment line{p[0], p[1]};
                result = p[0] + (p[1] - p[0]) * line.index(remaining);
            } else if (kind == record_quad) {
                const GX::Quadratic q(p[0], p[1], p[2]);
                result = q.evaluate(q.index(remaining, tolerance_));
            } else {
                const GX::Cubic c(p[0], p[1], p[2], p[3]);
                result = c.evaluate(c.index(remaining, tolerance_));
            }
            return;
        }
        remaining -= L;
    });
    return result;
}

void Subpath::replay(Consumer& consumer, bool closed, const GXAffineTransform* transform) const {
    if (storage_.empty()) return;
    // An open figure joins on with a line to its start, so it continues whatever the consumer
    // already holds; a closed one stands as a figure of its own.
    if (closed) consumer.moveto(map(transform, start_));
    else consumer.lineto(map(transform, start_));
    for_each_record([&](uint32_t kind, const GX::Point* p, double) {
        if (kind == record_line) consumer.lineto(map(transform, p[1]));
        else if (kind == record_quad) consumer.quadto(map(transform, p[1]), map(transform, p[2]));
        else consumer.cubeto(map(transform, p[1]), map(transform, p[2]), map(transform, p[3]));
    });
    if (closed) consumer.closepath();
}

void Subpath::swap(Subpath& other) {
    std::swap(tolerance_, other.tolerance_);
    std::swap(start_, other.start_);
    std::swap(total_length_, other.total_length_);
    std::swap(storage_, other.storage_);
    std::swap(gap_style_, other.gap_style_);
    std::swap(last_kind_, other.last_kind_);
}

} // namespace QX::Path
