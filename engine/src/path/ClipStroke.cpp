/*
 * Trims closed figures to the part whose keyframed value lies within a range, and joins the cut
 * ends with caps. Path commands collect in figure_ until the figure ends; end_figure then picks
 * that figure's keyframes and hands both to subpath_keyframes, which Transform, LengthEstimator
 * and AttachmentResolver each answer in their own way. Transform goes through emit, which may
 * first cut the figure at flagged keyframes into smaller closed figures, and then a Clipper walks
 * the outline and sends the kept pieces to next_. Figures are counted as they end, so the
 * keyframes must be ordered by the figure they start on.
 */
#include "path/ClipStroke.h"

#include "path/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QX::Path::ClipStroke {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr float float_infinity = std::numeric_limits<float>::infinity();
// Squared, so it stands for a length of 0.0001, the same size as epsilon.
constexpr double degenerate_squared_length = 1e-8;
// Values and parameters closer than this count as equal.
constexpr double epsilon = 0.0001;
// The handle of a quarter circle drawn with one cubic.
constexpr double quarter_handle = 0.5522847498;
// Cutting a figure into figures that are cut again is bounded however the keyframes nest.
constexpr int max_cut_depth = 32;

// The place along a figure, from 0 up to but not including 1. Negative positions wrap: -0.25 gives
// 0.75. A position of exactly 1 gives 0, so callers that mean the end of the outline must handle
// that themselves.
double fraction(float position) {
    const double p = position;
    return p - std::floor(p);
}

// The whole part of a position is the figure's index, so 2.25 lies on figure 2. Negative and NaN
// positions fail the first test and go to figure 0; the upper bound stays just under 2^64, beyond
// which the cast would be undefined.
uint64_t figure_of(float position) {
    const double p = std::floor(static_cast<double>(position));
    return p > 0 && p < 1.8e19 ? static_cast<uint64_t>(p) : 0;
}

// A fraction difference wrapped into [-0.5, 0.5].
double wrap(double d) {
    // One turn is enough, because the difference of two fractions lies between -1 and 1: 0.1 - 0.9
    // = -0.8 becomes 0.2, the short way over the start point.
    if (d < -0.5) d += 1;
    else if (d > 0.5) d -= 1;
    return d;
}

GX::Point midpoint(GX::Point a, GX::Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// Compares neighbouring points, not just the two ends, so a curve that loops back to its start is
// not taken for a point.
bool degenerate(const GX::Point* p, int count) {
    for (int i = 0; i + 1 < count; ++i)
        if ((p[i + 1] - p[i]).squared_length() > degenerate_squared_length) return false;
    return true;
}

} // namespace

// Turns each keyframe into two entries, one per position, sorted by distance along the outline.
// With length 200, a start of 3.25 lands at 50. The returned metadata holds the value extremes and
// the totals from which callers derive outline length per unit of value. A null range skips the
// step that marks keyframes as ignored.
KeyframesMetadata make_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint32_t first_index,
                                 double length, vector<SingleKeyframe, 8>& out, const float* range) {
    out.clear();
    for (uint64_t i = 0; i < count; ++i) {
        const auto& k = keyframes[i];
        const auto index = static_cast<uint32_t>(first_index + i);
        out.push_back({fraction(k.start) * length, k.value, index, k.flags});
        out.push_back({fraction(k.end) * length, k.value, index, k.flags});
    }
    // Stable, so entries at the same distance keep keyframe order, and a keyframe's start stays
    // ahead of its end.
    std::stable_sort(out.begin(), out.end(),
                     [](const SingleKeyframe& a, const SingleKeyframe& b) { return a.distance < b.distance; });
    KeyframesMetadata meta;
    if (out.empty()) return meta;
    meta.smallest = meta.largest = out[0].value;
    for (uint32_t i = 0; i < out.size(); ++i) {
        meta.smallest = std::min(meta.smallest, out[i].value);
        meta.largest = std::max(meta.largest, out[i].value);
        // Stretches of constant value, such as the end of a stroke between a keyframe's two
        // positions, would inflate the length per unit of value, so they are left out of both
        // totals.
        if (i > 0 && std::fabs(out[i].value - out[i - 1].value) >= epsilon) {
            meta.distance_covered += out[i].distance - out[i - 1].distance;
            meta.value_change += std::fabs(out[i].value - out[i - 1].value);
        }
    }
    if (range) {
        const float lo = range[0], hi = range[1];
        // Decided on the original values, so that ignoring one keyframe does not change
        // whether its neighbour is ignored.
        vector<float, 16> values;
        for (const auto& s : out) values.push_back(s.value);
        for (uint32_t i = 1; i + 1 < out.size(); ++i) {
            const float v = values[i];
            // The extremes are never ignored, and the loop bounds spare the first and last entries
            // too. The Clipper relies on that when it starts between the last entry and the first.
            if (!(v > meta.smallest && v < meta.largest)) continue;
            const float lower = std::min({values[i - 1], v, values[i + 1]});
            const float upper = std::max({values[i - 1], v, values[i + 1]});
            const bool meets = (lo >= lower && lo <= upper) || (hi >= lower && hi <= upper);
            // An infinite value marks the entry as ignored. With values 0, 0.4, 0.5, 0.6, 1 and
            // the range 0.1 to 0.9, the entry 0.5 spans 0.4 to 0.6 with its neighbours, meets
            // neither bound and is dropped; 0.4 spans 0 to 0.5, which holds 0.1, and stays.
            if (!meets) out[i].value = float_infinity;
        }
    }
    return meta;
}

// ---- KeyframeConsumer ----

void KeyframeConsumer::moveto(GX::Point p) {
    // A moveto without a closepath before it still finishes the figure, so the keyframes stay in
    // step with the figure count.
    if (!figure_.empty()) end_figure();
    figure_.reset(p);
}

void KeyframeConsumer::lineto(GX::Point p) { figure_.add_lineto(p, infinity); }
void KeyframeConsumer::quadto(GX::Point c, GX::Point p) { figure_.add_quadto(c, p, infinity); }
void KeyframeConsumer::cubeto(GX::Point c1, GX::Point c2, GX::Point p) { figure_.add_cubeto(c1, c2, p, infinity); }

// Closes the figure, takes the run of keyframes that belongs to it and passes both to the
// subclass, then sets up for the next figure.
void KeyframeConsumer::end_figure() {
    // Every figure counts as closed.
    if (!figure_.empty() && !same_point(figure_.current_point(), figure_.start_point()))
        figure_.add_lineto(figure_.start_point(), infinity);
    // Keyframes are consumed front to back and not revisited. The start position alone chooses the
    // figure; the whole part of the end position plays no role.
    uint64_t last = first_keyframe_;
    while (last < count_ && figure_of(keyframes_[last].start) <= figure_index_) ++last;
    subpath_keyframes(keyframes_ + first_keyframe_, last - first_keyframe_, first_keyframe_);
    // Drawing that goes on after a closepath without a moveto starts from the closed figure's
    // start point.
    figure_.reset(figure_.start_point());
    first_keyframe_ = last;
    ++figure_index_;
}

// ---- Transform ----

Transform::Transform(Consumer& next, uint32_t flags, float first, float second, LineCap cap,
                     const QXPathClipStrokeKeyframe* keyframes, uint64_t count, double tolerance,
                     const SubpathTransform* subpath_transforms, uint64_t subpath_transform_count,
                     vector<RecordedCap>* recorded_caps)
    : KeyframeConsumer(keyframes, count, tolerance), next_(next), subpath_transforms_(subpath_transforms),
      subpath_transform_count_(subpath_transforms ? subpath_transform_count : 0), recorded_caps_(recorded_caps),
      flags_(flags), lo_(std::min(first, second)), hi_(std::max(first, second)), cap_(cap) {
    // Clamping happens before the two shortcuts below are decided, so a range of -1 to 2 becomes 0
    // to 1 and can pass through.
    if (flags & flag_clamp_range) {
        lo_ = std::clamp(lo_, 0.0f, 1.0f);
        hi_ = std::clamp(hi_, 0.0f, 1.0f);
    }
    const bool transforms = subpath_transform_count_ != 0;
    // The full range with nothing to transform or drop leaves the path as it is, so commands are
    // forwarded at once and no figure is collected.
    pass_through_ = lo_ == 0.0f && hi_ == 1.0f && !transforms && !(flags & flag_drop_unkeyed);
    // An empty range, or one that misses 0 to 1, draws nothing. It is written as a negated test so
    // that NaN bounds are discarded as well. Figure transforms rule the shortcut out, because
    // figures without keyframes are still replayed through them; the inclusive flag does so
    // because a range of zero width may then draw.
    discard_ = !(flags & flag_inclusive) && !transforms && !(hi_ > 0 && lo_ < 1 && lo_ < hi_);
}

// Like every stage, the end of a block is not passed on: the mapper's pop ends each stage.
void Transform::endpath() {
    if (!pass_through_ && !discard_) end_figure();
}
void Transform::closepath() {
    if (pass_through_) next_.closepath();
    else if (!discard_) end_figure();
}
void Transform::moveto(GX::Point p) {
    if (pass_through_) next_.moveto(p);
    else if (!discard_) KeyframeConsumer::moveto(p);
}
void Transform::lineto(GX::Point p) {
    if (pass_through_) next_.lineto(p);
    else if (!discard_) KeyframeConsumer::lineto(p);
}
void Transform::quadto(GX::Point c, GX::Point p) {
    if (pass_through_) next_.quadto(c, p);
    else if (!discard_) KeyframeConsumer::quadto(c, p);
}
void Transform::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    if (pass_through_) next_.cubeto(c1, c2, p);
    else if (!discard_) KeyframeConsumer::cubeto(c1, c2, p);
}

// A binary search, so the table must be sorted by figure. Returns null when the figure has no
// entry; without a table the count is 0 and the search range is empty.
const SubpathTransform* Transform::subpath_transform(uint64_t figure) const {
    const SubpathTransform* first = subpath_transforms_;
    const SubpathTransform* last = first + subpath_transform_count_;
    const SubpathTransform* found =
        std::lower_bound(first, last, figure, [](const SubpathTransform& t, uint64_t f) { return t.figure < f; });
    return found != last && found->figure == figure ? found : nullptr;
}

// A figure without keyframes is replayed whole, with its table entry applied, unless it is hidden
// or unkeyed figures are dropped. Otherwise the cap shapes are taken from the uncut figure before
// emit may divide it, and the same two shapes serve all the pieces.
void Transform::subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first_index) {
    if (figure_.empty()) return;
    if (count == 0) {
        if (flags_ & flag_drop_unkeyed) return;
        const SubpathTransform* entry = subpath_transform(figure_index_);
        if (entry && entry->hidden) return;
        figure_.replay(next_, true, entry ? &entry->transform : nullptr);
        return;
    }
    const QXPathClipStrokeKeyframe* smallest = nullptr;
    const QXPathClipStrokeKeyframe* largest = nullptr;
    uint32_t all_flags = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const auto& k = keyframes[i];
        all_flags |= k.flags;
        // Only keyframes flagged for it lend their outline to a cap. On equal values the first one
        // wins.
        if (!(k.flags & keyframe_cap_shape)) continue;
        if (!smallest || k.value < smallest->value) smallest = &k;
        if (!largest || k.value > largest->value) largest = &k;
    }
    const double length = figure_.total_length();
    // The stretch of outline between a keyframe's two positions shapes the cap at its end of
    // the range: the side that holds no other keyframe.
    auto cap_figure = [&](const QXPathClipStrokeKeyframe* key, Subpath& out) {
        const double a = std::min(fraction(key->start), fraction(key->end));
        const double b = std::max(fraction(key->start), fraction(key->end));
        bool other_inside = false;
        for (uint64_t i = 0; i < count; ++i) {
            if (&keyframes[i] == key) continue;
            const double s = fraction(keyframes[i].start), e = fraction(keyframes[i].end);
            // With the key at 0.2 and 0.6 and another keyframe at 0.3, the stretch 0.2 to 0.6 is
            // occupied, so the shape runs from 0.6 over the end of the outline to 0.2.
            if ((s >= a && s < b) || (e >= a && e < b)) other_inside = true;
        }
        out.reset({0, 0});
        if (other_inside) out.append_logical_range(figure_, b * length, a * length, nullptr);
        else out.append_logical_range(figure_, a * length, b * length, nullptr);
        return !out.empty();
    };
    Subpath head(figure_.tolerance(), LineCap::butt), tail(figure_.tolerance(), LineCap::butt);
    const bool has_head = lo_ != 0 && smallest && cap_figure(smallest, head);
    const bool has_tail = hi_ != 1 && largest && cap_figure(largest, tail);
    emit(figure_, keyframes, count, static_cast<uint32_t>(first_index), all_flags, has_head ? &head : nullptr,
         has_tail ? &tail : nullptr, 0);
}

// ---- Clipper: one figure ----

class Transform::Clipper {
public:
    // Sets the state for distance 0 of the outline. The singles, metadata and shapes are held by
    // reference, so the caller must keep them alive until run returns.
    Clipper(Transform& owner, const Subpath& figure, const Subpath* head, const Subpath* tail,
            const vector<SingleKeyframe, 8>& singles, const KeyframesMetadata& meta, float rate)
        : t_(owner), figure_(figure), head_(head), tail_(tail), singles_(singles), meta_(meta), rate_(rate) {
        lo_ = owner.lo_;
        hi_ = owner.hi_;
        // NaN switches a bound off when the values never get past it: with a smallest value of
        // 0.2, a lower bound of 0.1 cuts nothing. A smallest value of 0 is treated apart, so that
        // a lower bound of -0.3 stays active and its cap can be pushed outwards.
        if ((meta.smallest == 0 && std::fabs(lo_) < epsilon) || (meta.smallest != 0 && lo_ < meta.smallest + epsilon))
            lo_ = NAN;
        if ((meta.largest == 1 && std::fabs(hi_ - 1) < epsilon) || (meta.largest != 1 && hi_ > meta.largest - epsilon))
            hi_ = NAN;
        length_ = figure.total_length();
        const SingleKeyframe& last = singles_[singles_.size() - 1];
        // The outline is closed, so its start lies between the last entry and the first. With
        // length 100 and entries at 90 and 10, the previous one is placed at -10 and distance 0
        // falls halfway between them.
        previous_ = {last.distance - length_, last.value, last.index, last.flags};
        next_index_ = 0;
        next_ = singles_[0];
        next_offset_ = 0;
        current_ = interpolate(0);
        const bool above = !std::isnan(hi_) && current_ >= std::min(hi_, 1.0f);
        const bool below = !std::isnan(lo_) && current_ <= std::max(lo_, 0.0f);
        // A start exactly on a bound counts as outside.
        outside_ = above || below;
    }

    void run();

private:
    float interpolate(double distance) const {
        const double span = next_.distance - previous_.distance;
        // Two entries at one distance leave no span to divide by, so the later value holds.
        if (!(span > 0)) return next_.value;
        const float t = static_cast<float>((distance - previous_.distance) / span);
        return previous_.value + (next_.value - previous_.value) * t;
    }
    void advance_keyframes(double distance);
    template <typename Segment>
    void split_segment(const Segment& segment, double length);
    template <typename Segment>
    void clip_segment(const Segment& segment, double length, float end_value);
    template <typename Segment>
    void emit_segment(const Segment& segment);
    void emit_cap(GX::Point p, GX::Vector v, double limit, bool at_lo, float value);
    void draw_cap_shape(GX::Point a, GX::Point p, GX::Vector u, bool at_lo);
    void record_cap(GX::Point a, GX::Point b);
    double cap_limit() const;
    void lineto(GX::Point p) {
        t_.next_.lineto(p);
        last_point_ = p;
    }

    Transform& t_;
    const Subpath& figure_;
    const Subpath* head_;
    const Subpath* tail_;
    const vector<SingleKeyframe, 8>& singles_;
    const KeyframesMetadata& meta_;
    // Outline length per unit of value, used to turn the part of the range beyond 0 to 1 into a
    // distance.
    float rate_;
    float lo_, hi_;
    double length_;
    SingleKeyframe previous_, next_;
    uint32_t next_index_;
    // Added to the entries' distances after each wrap, so next_.distance keeps growing past the
    // end of the outline.
    double next_offset_;
    // Distance from the figure's start to the segment in hand.
    double reached_ = 0;
    float current_;
    bool started_ = false;
    bool outside_ = false;
    bool entered_at_lo_ = false;
    // Set on entering the range. The cap waits for the next drawn segment, which supplies its
    // point and direction.
    bool start_cap_pending_ = false;
    vector<uint32_t, 4> identifiers_;
    GX::Point first_point_;
    GX::Point last_point_;
    GX::Vector last_direction_;
    double last_limit_ = infinity;
    // The first cap of a figure, held back because a cap is drawn from the end of the previous
    // piece and there is none yet. run draws it last.
    struct DeferredCap {
        bool present = false;
        GX::Point point;
        GX::Vector direction;
        double limit = infinity;
        float value = 0;
        bool at_lo = false;
        vector<uint32_t, 4> identifiers;
    } deferred_;
    // Bounds the keyframe walk of a figure whose keyframes pile up at one distance.
    uint64_t steps_left_ = 0;
};

// Moves past all entries up to distance, so that previous_ and next_ enclose it.
void Transform::Clipper::advance_keyframes(double distance) {
    if (steps_left_ == 0) steps_left_ = 4 * static_cast<uint64_t>(singles_.size()) + 16;
    while (next_.distance <= distance && steps_left_-- > 0) {
        // Keyframes passed while outside are the ones the coming cap replaces. Their identifier
        // sits in the flag bits above the lowest eight.
        if (outside_ && (next_.flags & keyframe_record_caps)) identifiers_.push_back(next_.flags >> 8);
        const SingleKeyframe left = next_;
        // The next keyframe that is not ignored, wrapping one figure length further on.
        do {
            ++next_index_;
            if (next_index_ >= singles_.size()) {
                next_index_ = 0;
                next_offset_ += length_;
            }
            next_ = singles_[next_index_];
            next_.distance += next_offset_;
        } while (std::isinf(next_.value) && next_index_ != 0);
        if (!std::isinf(left.value)) previous_ = left;
    }
    // When the bound is hit, the post-decrement wraps the counter to its largest value. Zero makes
    // the next call fill it afresh.
    steps_left_ = 0;
}

double Transform::Clipper::cap_limit() const {
    // The shorter way round between the two enclosing keyframes: on an outline of length 100,
    // entries 20 apart give 20 and entries 70 apart give 30. A corner keyframe gives infinity,
    // which makes emit_cap take the direction of the piece that follows.
    if (next_.flags & keyframe_corner) return infinity;
    const double d = std::fabs(next_.distance - previous_.distance);
    return std::min(d, length_ - d);
}

namespace {

// These overloads give lines, quadratics and cubics one interface, so the splitting and clipping
// templates are written once. Lines need no tolerance and ignore it.
double chord_or_length(const GX::LineSegment& s, double) { return (s.p1 - s.p0).length(); }
double chord_or_length(const GX::Quadratic& s, double tolerance) { return s.length(tolerance); }
double chord_or_length(const GX::Cubic& s, double tolerance) { return s.length(tolerance); }
double index_of(const GX::LineSegment& s, double d, double) { return s.index(d); }
double index_of(const GX::Quadratic& s, double d, double tolerance) { return s.index(d, tolerance); }
double index_of(const GX::Cubic& s, double d, double tolerance) { return s.index(d, tolerance); }

struct Directions {
    GX::Vector start, end;
};
// Directions are not normalized; emit_cap normalizes what it uses.
Directions directions(const GX::LineSegment& s) { return {s.p1 - s.p0, s.p1 - s.p0}; }
Directions directions(const GX::Quadratic& s) { return {s.derivative(0), s.derivative(1)}; }
Directions directions(const GX::Cubic& s) { return {s.derivative(0), s.derivative(1)}; }
bool is_degenerate(const GX::LineSegment& s) { return (s.p1 - s.p0).squared_length() <= degenerate_squared_length; }
bool is_degenerate(const GX::Quadratic& s) {
    const GX::Point p[3] = {s.p0, s.p1, s.p2};
    return degenerate(p, 3);
}
bool is_degenerate(const GX::Cubic& s) {
    const GX::Point p[4] = {s.p0, s.p1, s.p2, s.p3};
    return degenerate(p, 4);
}
GX::Point start_of(const GX::LineSegment& s) { return s.p0; }
GX::Point start_of(const GX::Quadratic& s) { return s.p0; }
GX::Point start_of(const GX::Cubic& s) { return s.p0; }
void send(Consumer& c, const GX::LineSegment& s) { c.lineto(s.p1); }
void send(Consumer& c, const GX::Quadratic& s) { c.quadto(s.p1, s.p2); }
void send(Consumer& c, const GX::Cubic& s) { c.cubeto(s.p1, s.p2, s.p3); }
GX::Point end_of(const GX::LineSegment& s) { return s.p1; }
GX::Point end_of(const GX::Quadratic& s) { return s.p2; }
GX::Point end_of(const GX::Cubic& s) { return s.p3; }

} // namespace

// Walks the outline once, piece by piece, and afterwards closes the figure, with a last cap if its
// start was cut off.
void Transform::Clipper::run() {
    figure_.for_each_record([&](uint32_t kind, const GX::Point* p, double length) {
        auto process = [&](const auto& segment) {
            // Without a span between the enclosing entries there is nothing to interpolate, so the
            // segment keeps the current value throughout.
            if (next_.distance > previous_.distance) split_segment(segment, length);
            else clip_segment(segment, length, current_);
            reached_ += length;
        };
        if (kind == Subpath::record_line) process(GX::LineSegment{p[0], p[1]});
        else if (kind == Subpath::record_quad) process(GX::Quadratic(p[0], p[1], p[2]));
        else process(GX::Cubic(p[0], p[1], p[2], p[3]));
    });
    if (!started_) return;
    if (same_point(first_point_, last_point_)) {
        t_.next_.closepath();
        return;
    }
    const float lower = std::max(std::isnan(lo_) ? 0.0f : lo_, 0.0f);
    const float upper = std::min(std::isnan(hi_) ? 1.0f : hi_, 1.0f);
    // The figure began and ended strictly inside the range, so its two ends are already joined and
    // no cap belongs there.
    if (!outside_ && deferred_.value > lower && deferred_.value < upper) {
        t_.next_.closepath();
        return;
    }
    // The first cap of the figure joins its last cut to where it began.
    identifiers_ = deferred_.identifiers;
    deferred_.present = false;
    const bool pending = start_cap_pending_;
    start_cap_pending_ = false;
    // started_ is set by now, so this call draws the cap instead of deferring it again.
    emit_cap(deferred_.point, deferred_.direction, deferred_.limit, deferred_.at_lo, deferred_.value);
    start_cap_pending_ = pending;
    t_.next_.closepath();
}

// Cuts a segment at the keyframes on it, so that in each piece given to clip_segment the value
// changes linearly with distance. For a segment of length 30 at reached_ 100 and a keyframe at
// 110, the first 10 go with the keyframe's value and the other 20 with the value interpolated at
// 130.
template <typename Segment>
void Transform::Clipper::split_segment(const Segment& segment, double length) {
    Segment rest = segment;
    double remaining = length;
    const double tolerance = figure_.tolerance();
    int guard = 4 * static_cast<int>(singles_.size()) + 16;
    // An entry exactly at the segment's end is left to the next segment, where it falls at the
    // start and needs no split. The guard bounds the loop when many entries share a distance.
    while (next_.distance < reached_ + remaining && guard-- > 0) {
        const double local = next_.distance - reached_;
        const double t = index_of(rest, local, tolerance);
        if (t > epsilon && t < 1) {
            const auto [before, after] = rest.split(t);
            const double part = chord_or_length(before, tolerance);
            clip_segment(before, part, next_.value);
            rest = after;
            remaining -= part;
            reached_ += part;
        } else {
            current_ = next_.value; // the keyframe sits where the piece starts
        }
        advance_keyframes(next_.distance);
    }
    reached_ -= length - remaining; // the caller adds the whole length
    clip_segment(rest, remaining, interpolate(reached_ + length));
}

// Finds where the value crosses the bounds within one piece and emits what lies inside. From
// outside, going 0 to 1 over length 100 with bounds 0.25 and 0.75, the first cut falls at 25; of
// the remaining 75, the second falls at 75 * 0.5 / 0.75 = 50, and those 50 are emitted.
template <typename Segment>
void Transform::Clipper::clip_segment(const Segment& segment, double length, float end_value) {
    Segment rest = segment;
    double rest_length = length;
    bool consumed = false;
    const bool rising = end_value > current_;
    // In the order the value meets them, since each cut is measured on what the one before left
    // over.
    const float bounds[2] = {rising ? lo_ : hi_, rising ? hi_ : lo_};
    for (float bound : bounds) {
        // Equal values cross nothing, and skipping them keeps the division below away from zero.
        if (std::isnan(bound) || end_value == current_) continue;
        // A bound beyond the keyframed values acts at the nearest extreme: -0.3 with a smallest
        // value of 0 is crossed at 0.
        const float b = std::clamp(bound, meta_.smallest, meta_.largest);
        const float low = std::min(current_, end_value), high = std::max(current_, end_value);
        if (!(b >= low && b <= high)) continue;
        const bool is_lo = bound == lo_;
        const bool enters = (is_lo && rising) || (!is_lo && !rising);
        if (enters != outside_) continue; // crossing would not change the state
        const double t = index_of(rest, rest_length * (b - current_) / (end_value - current_), figure_.tolerance());
        // A crossing at or next to the piece's start takes neither branch: nothing lies before it,
        // and only the state changes.
        if (t > epsilon && t < 1) {
            const auto [before, after] = rest.split(t);
            if (!outside_) emit_segment(before);
            const double part = chord_or_length(before, figure_.tolerance());
            rest = after;
            rest_length = std::max(rest_length - part, 0.0);
        } else if (t >= 1) {
            // The crossing lies at the piece's end: all of it comes before.
            if (!outside_ && !consumed) emit_segment(rest);
            consumed = true;
        }
        // The second bound is interpolated from here, and a pending cap takes this as its value.
        current_ = b;
        if (enters) {
            outside_ = false;
            start_cap_pending_ = true;
            entered_at_lo_ = is_lo;
        } else {
            outside_ = true;
            // Left again before anything was drawn, so the entry's cap is dropped.
            start_cap_pending_ = false;
        }
    }
    if (!outside_ && !consumed) emit_segment(rest);
    current_ = end_value;
}

template <typename Segment>
void Transform::Clipper::emit_segment(const Segment& segment) {
    // Too short to give a direction. A pending cap stays pending for the next segment.
    if (is_degenerate(segment)) return;
    const Directions d = directions(segment);
    const GX::Point start = start_of(segment);
    // Cap directions point out of the drawn piece, so at its start the travel direction is
    // reversed.
    const GX::Vector backward = d.start * -1.0;
    if (start_cap_pending_) {
        start_cap_pending_ = false;
        emit_cap(start, backward, cap_limit(), entered_at_lo_, current_);
    }
    if (!started_) {
        started_ = true;
        t_.next_.moveto(start);
        first_point_ = start;
        if (!deferred_.present) {
            // The figure began inside: its first cap closes onto its own start.
            deferred_.present = true;
            deferred_.point = start;
            deferred_.direction = backward;
            deferred_.limit = cap_limit();
            deferred_.value = current_;
            deferred_.at_lo = entered_at_lo_;
        }
    }
    send(t_.next_, segment);
    last_point_ = end_of(segment);
    last_direction_ = d.end;
    last_limit_ = infinity;
}

void Transform::Clipper::record_cap(GX::Point a, GX::Point b) {
    if (t_.recorded_caps_) {
        // Sorting puts equal identifiers next to each other, so one keyframe passed at both its
        // positions is recorded once per cap. The list is cleared even when nobody records, so it
        // cannot leak into the next cap.
        std::sort(identifiers_.begin(), identifiers_.end());
        for (uint32_t i = 0; i < identifiers_.size(); ++i) {
            if (i > 0 && identifiers_[i] == identifiers_[i - 1]) continue;
            t_.recorded_caps_->push_back({identifiers_[i], a, b});
        }
    }
    identifiers_.clear();
}

// Joins last_point_, where the previous piece ended, to p, where the next begins, with v pointing
// out of the next piece. The first call of a figure that began outside has no previous end and is
// stored for run.
void Transform::Clipper::emit_cap(GX::Point p, GX::Vector v, double limit, bool at_lo, float value) {
    if (!started_) {
        deferred_.present = true;
        deferred_.point = p;
        deferred_.direction = v;
        deferred_.limit = limit;
        deferred_.value = value;
        deferred_.at_lo = at_lo;
        deferred_.identifiers = identifiers_;
        identifiers_.clear();
        return;
    }
    if (t_.flags_ & flag_straight_caps) {
        // Recorded before lineto, which overwrites last_point_.
        record_cap(last_point_, p);
        lineto(p);
        last_direction_ = v * -1.0;
        last_limit_ = limit;
        return;
    }
    GX::Point a = last_point_;
    // Drawing a segment sets last_limit_ to infinity, so a finite limit takes the previous piece's
    // direction and a corner's infinite one takes v.
    const GX::Vector u = GX::normalized(limit < last_limit_ ? last_direction_ : v);
    const double s = dot(u, p - a);
    // Lengthens the side that lags along u so that both ends are level. With u = (1, 0), a = (0,
    // 0) and p = (3, 10), s is 3 and a moves to (3, 0).
    if (s > 0) a = a + u * s;
    else p = p + u * -s;
    if (!(t_.flags_ & flag_clamp_range)) {
        double excess = 0;
        if (!at_lo && value >= 1) excess = t_.hi_ - value;
        else if (at_lo && value <= 0) excess = value - t_.lo_;
        // A range reaching past 0 or 1 moves the whole cap outwards: an upper bound of 1.2, a
        // value of 1 and a rate of 50 push it by 10.
        if (excess > epsilon) {
            const GX::Vector push = GX::normalized(last_direction_ + v) * (rate_ * excess);
            a = a + push;
            p = p + push;
        }
    }
    if (!same_point(a, last_point_)) lineto(a);
    record_cap(a, p);
    draw_cap_shape(a, p, u, at_lo);
    if (!same_point(last_point_, p)) lineto(p);
    last_direction_ = v * -1.0;
    last_limit_ = limit;
}

void Transform::Clipper::draw_cap_shape(GX::Point a, GX::Point p, GX::Vector u, bool at_lo) {
    Consumer& out = t_.next_;
    const Subpath* shape = at_lo ? head_ : tail_;
    if (shape) {
        // The similarity that carries the shape's first point to a and its last to p.
        const GX::Point f = shape->start_point(), l = shape->current_point();
        const GX::Vector from = l - f, to = p - a;
        const double n2 = from.squared_length();
        if (n2 > 0) {
            // Complex division of to by from, giving rotation and scale at once. For from = (2, 0)
            // and to = (0, 4), re is 0 and im is 2: a quarter turn at double size. A shape whose
            // ends coincide has no chord to divide by and falls back to the plain cap.
            const double re = (to.x * from.x + to.y * from.y) / n2;
            const double im = (to.y * from.x - to.x * from.y) / n2;
            const GXAffineTransform similarity(re, im, -im, re, a.x - (re * f.x - im * f.y),
                                               a.y - (im * f.x + re * f.y));
            shape->replay(out, false, &similarity);
            last_point_ = p;
            return;
        }
    }
    const double h = (p - a).length() / 2;
    const GX::Point m = midpoint(a, p);
    const GX::Vector n = GX::normalized(a - m);
    const GX::Vector uh = u * h;
    constexpr double k = quarter_handle;
    switch (t_.cap_) {
    case LineCap::round: {
        const GX::Point tip = m + uh;
        out.cubeto(a + uh * k, tip + n * (k * h), tip);
        out.cubeto(tip + n * (-k * h), p + uh * k, p);
        // The curves go straight to the consumer, past the lineto helper, so last_point_ is
        // updated by hand.
        last_point_ = p;
        break;
    }
    case LineCap::square:
        lineto(a + uh);
        lineto(p + uh);
        lineto(p);
        break;
    case LineCap::outwards_triangle:
    case LineCap::forwards_triangle:
        lineto(m + uh);
        lineto(p);
        break;
    case LineCap::inwards_triangle:
    case LineCap::backwards_triangle:
        lineto(a + uh);
        lineto(m);
        lineto(p + uh);
        lineto(p);
        break;
    default: lineto(p); break;
    }
}

// ---- emit and the figure cuts ----

namespace {

// The keyframes that survive a cut, with their flags combined so that emit can see which cuts are
// still due.
struct Cut {
    vector<QXPathClipStrokeKeyframe, 8> keyframes;
    uint32_t flags = 0;
};

// Copies the stretch [from, to] (fractions, wrapping over the end) of source into out, closed,
// and the keyframes that land on it with their positions as fractions of out.
Cut cut_range(const Subpath& source, double from, double to, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
              uint64_t skip, uint32_t mode_bit, Subpath& out) {
    const double length = source.total_length();
    const double a = fraction(static_cast<float>(from)) * length;
    double b = fraction(static_cast<float>(to)) * length;
    // An end position of 1 has fraction 0, but here it means the end of the outline.
    if (b == 0) b = length;
    Subpath::DistanceMap map;
    out.reset({0, 0});
    out.append_logical_range(source, a, b, &map);
    out.close();
    Cut cut;
    const double new_length = out.total_length();
    if (!(new_length > 0)) return cut;
    auto lookup = [&](float position) {
        const double d = fraction(position) * length;
        double m = map(d);
        // Distance 0 and the full length are the same point of a closed outline, and a stretch may
        // hold it under either distance.
        if (std::isinf(m) && d == 0) m = map(length);
        return m;
    };
    for (uint64_t i = 0; i < count; ++i) {
        const double s = lookup(keyframes[i].start), e = lookup(keyframes[i].end);
        // A keyframe needs both positions on the stretch; with one of them cut away it is left
        // out.
        if (std::isinf(s) || std::isinf(e)) continue;
        QXPathClipStrokeKeyframe k = keyframes[i];
        // The keyframe that caused this cut stays in the list without its mode bit. Otherwise the
        // same cut would be made again on each piece.
        if (i == skip) k.flags &= ~mode_bit;
        // Kept below 1, since a position of 1 would wrap to the start of the piece.
        k.start = static_cast<float>(std::clamp(s / new_length, 0.0, 0.9999));
        k.end = static_cast<float>(std::clamp(e / new_length, 0.0, 0.9999));
        cut.keyframes.push_back(k);
        cut.flags |= k.flags;
    }
    return cut;
}

} // namespace

// Applies the pending cuts, bisections before corners, and clips once none are left. The cutters
// call back here with a greater depth; at max_cut_depth the flags are disregarded and the figure
// is clipped as it stands.
void Transform::emit(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
                     uint32_t first_index, uint32_t flags, const Subpath* head, const Subpath* tail, int depth) {
    if (depth < max_cut_depth) {
        if (flags & keyframe_bisecting) {
            emit_bisections(figure, keyframes, count, first_index, head, tail, depth);
            return;
        }
        if (flags & keyframe_corner) {
            emit_corners(figure, keyframes, count, first_index, head, tail, depth);
            return;
        }
    }
    // A piece that kept no keyframes has no values to clip by and is drawn whole.
    if (count == 0) {
        figure.replay(next_, true, nullptr);
        return;
    }
    const double length = figure.total_length();
    if (!(length > 0)) return;
    vector<SingleKeyframe, 8> singles;
    const float range[2] = {lo_, hi_};
    const KeyframesMetadata meta = make_keyframes(keyframes, count, first_index, length, singles, range);
    const float l = std::max(lo_, meta.smallest), h = std::min(hi_, meta.largest);
    const bool runs = (flags_ & flag_inclusive) ? l <= h : l < h;
    // The range and the keyframed values must overlap: 0.2 to 0.4 against values from 0.5 to 1
    // gives l = 0.5 and h = 0.4, so nothing is drawn. Keyframes of one single value draw only with
    // the inclusive flag.
    if (!runs) return;
    const float rate = meta.value_change > 0 ? static_cast<float>(meta.distance_covered / meta.value_change) : 0;
    Clipper clipper(*this, figure, head, tail, singles, meta, rate);
    clipper.run();
}

// Cuts the figure in two across each bisecting keyframe, emits one side and goes on with the
// other. left and list change together, as the positions in list are fractions of left.
void Transform::emit_bisections(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
                                uint32_t first_index, const Subpath* head, const Subpath* tail, int depth) {
    Subpath left(figure.tolerance(), figure.gap_style());
    left.append_range(figure, 0, figure.total_length(), nullptr);
    vector<QXPathClipStrokeKeyframe, 8> list;
    list.append(keyframes, keyframes + count);
    for (uint64_t i = 0; i < list.size();) {
        if (!(list[static_cast<uint32_t>(i)].flags & keyframe_bisecting)) {
            ++i;
            continue;
        }
        const auto k = list[static_cast<uint32_t>(i)];
        const double d = wrap(fraction(k.end) - fraction(k.start));
        // X to Y is the shorter way round. Positions 0.9 and 0.1 give X = 0.9 and Y = 0.1
        // whichever is the start, and the piece runs over the end of the outline.
        const double X = d >= 0 ? fraction(k.start) : fraction(k.end);
        const double Y = d >= 0 ? fraction(k.end) : fraction(k.start);
        Subpath piece(figure.tolerance(), figure.gap_style());
        const Cut inner = cut_range(left, X, Y, list.data(), list.size(), i, keyframe_bisecting, piece);
        emit(piece, inner.keyframes.data(), inner.keyframes.size(), first_index, inner.flags, head, tail, depth + 1);
        Subpath rest(figure.tolerance(), figure.gap_style());
        // Built from the old outline and list, so both are replaced only after this cut.
        Cut outer = cut_range(left, Y, X, list.data(), list.size(), i, keyframe_bisecting, rest);
        left.swap(rest);
        list = outer.keyframes;
        if (!(outer.flags & keyframe_bisecting)) break;
        // The list was rebuilt and may be shorter, so the search starts over. It ends because each
        // cut clears one keyframe's bit.
        i = 0;
    }
    uint32_t flags = 0;
    for (const auto& k : list) flags |= k.flags;
    emit(left, list.data(), list.size(), first_index, flags & ~keyframe_bisecting, head, tail, depth + 1);
}

// Like emit_bisections, but the two figures overlap, each reaching from the corner keyframe to the
// far side of a neighbouring one.
void Transform::emit_corners(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
                             uint32_t first_index, const Subpath* head, const Subpath* tail, int depth) {
    Subpath left(figure.tolerance(), figure.gap_style());
    left.append_range(figure, 0, figure.total_length(), nullptr);
    vector<QXPathClipStrokeKeyframe, 8> list;
    list.append(keyframes, keyframes + count);
    // The first and last keyframes lack a neighbour on one side and are not cut at.
    for (uint32_t i = 1; i + 1 < list.size();) {
        const auto k = list[i];
        const float lower = std::min(list[i - 1].value, list[i + 1].value);
        const float upper = std::max(list[i - 1].value, list[i + 1].value);
        // A corner is worth cutting only if a bound falls between its neighbours' values;
        // otherwise no cap ends up near it.
        const bool usable = (k.flags & keyframe_corner) &&
                            ((lo_ >= lower && lo_ <= upper) || (hi_ >= lower && hi_ <= upper));
        if (!usable) {
            ++i;
            continue;
        }
        const double d = wrap(fraction(k.end) - fraction(k.start));
        const double X = d >= 0 ? fraction(k.start) : fraction(k.end);
        const double Y = d >= 0 ? fraction(k.end) : fraction(k.start);
        // The nearest positions of other keyframes before X and after Y; P and Q are the
        // other positions of those keyframes.
        double best_before = infinity, best_after = infinity;
        std::optional<double> P, Q;
        for (uint32_t j = 0; j < list.size(); ++j) {
            if (j == i) continue;
            const double positions[2] = {fraction(list[j].start), fraction(list[j].end)};
            for (int side = 0; side < 2; ++side) {
                const double q = positions[side], other = positions[1 - side];
                // Distances ahead of X and past Y, negative when q lies on the other side. With X
                // = 0.2, Y = 0.5 and a neighbour at 0.1 and 0.9, P is 0.9 and Q is 0.1: the piece
                // runs from 0.9 over the end to 0.5, the rest from 0.2 over the end to 0.1.
                const double before = wrap(X - q), after = wrap(q - Y);
                if (before >= 0 && before < best_before) {
                    best_before = before;
                    P = other;
                }
                if (after >= 0 && after < best_after) {
                    best_after = after;
                    Q = other;
                }
            }
        }
        if (!P || !Q) {
            ++i;
            continue;
        }
        Subpath piece(figure.tolerance(), figure.gap_style());
        const Cut inner = cut_range(left, *P, Y, list.data(), list.size(), i, keyframe_corner, piece);
        emit(piece, inner.keyframes.data(), inner.keyframes.size(), first_index, inner.flags, head, tail, depth + 1);
        Subpath rest(figure.tolerance(), figure.gap_style());
        Cut outer = cut_range(left, X, *Q, list.data(), list.size(), i, keyframe_corner, rest);
        left.swap(rest);
        list = outer.keyframes;
        if (!(outer.flags & keyframe_corner)) break;
        i = 1;
    }
    uint32_t flags = 0;
    for (const auto& k : list) flags |= k.flags;
    emit(left, list.data(), list.size(), first_index, flags & ~keyframe_corner, head, tail, depth + 1);
}

// ---- read-only companions ----

void LengthEstimator::subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first) {
    const double length = figure_.total_length();
    if (count == 0 || !(length > 0)) return;
    const KeyframesMetadata meta =
        make_keyframes(keyframes, count, static_cast<uint32_t>(first), length, singles_, nullptr);
    if (!(meta.value_change > 0)) return;
    const double rate = meta.distance_covered / meta.value_change;
    if (rate > 0) {
        sum += rate;
        maximum = std::max(maximum, rate);
    }
}

// Looks on the wanted figure for keyframes whose value matches value_ within epsilon. When several
// match, the one whose midpoint lies nearest to reference_ wins.
void AttachmentResolver::subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first) {
    if (figure_index_ != figure_wanted_) return;
    double best = infinity;
    int candidates = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const auto& k = keyframes[i];
        if (!(std::fabs(k.value - value_) <= epsilon)) continue;
        const double s = fraction(k.start), e = fraction(k.end);
        // True when going forward from start to end is the shorter way: 0.9 to 0.1 differs by 0.8
        // with the end below the start, so it counts as in order. Otherwise the points are
        // swapped, so the result runs forward along the outline.
        const bool in_order = (std::fabs(e - s) <= 0.5 && s <= e) || (std::fabs(e - s) > 0.5 && e < s);
        GX::Point a = figure_.point_at(static_cast<float>(s)), b = figure_.point_at(static_cast<float>(e));
        if (!in_order) std::swap(a, b);
        const double distance = (midpoint(a, b) - reference_).length();
        ++candidates;
        if (candidates == 1 || distance < best) {
            best = distance;
            found = true;
            keyframe_index = static_cast<uint32_t>(first + i);
            start = a;
            end = b;
        }
    }
}

} // namespace QX::Path::ClipStroke
