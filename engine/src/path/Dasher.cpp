#include "path/Dasher.h"

#include "path/Intersection.h"

#include <cmath>

namespace GX {

namespace {

// Curve lengths and the parameters of dash ends are found to half a unit of pattern space.
constexpr double arc_length_tolerance = 0.5;
// A pattern shorter than this cannot move along any path.
constexpr double min_pattern_length = 0x1p-52;
// A phase of more patterns than this is brought into the first pattern first: walking it
// entry by entry could take forever.
constexpr double max_phase_patterns = 1e6;
// A zero-length dash is drawn as a step this long, so the stroker that follows knows which
// way to turn its caps.
constexpr double zero_dash_step = 0x1p-16;

// The three element types behind one interface: length and parameter at a distance in
// pattern space, splitting, the start direction, and emitting a piece.
double length_of(const LineSegment& s, double) { return (s.p1 - s.p0).length(); }
double length_of(const Quadratic& q, double tolerance) { return q.length(tolerance); }
double length_of(const Cubic& c, double tolerance) { return c.length(tolerance); }

double index_of(const LineSegment& s, double distance) { return s.index(distance); }
double index_of(const Quadratic& q, double distance) { return q.index(distance, arc_length_tolerance); }
double index_of(const Cubic& c, double distance) { return c.index(distance, arc_length_tolerance); }

Point start_of(const LineSegment& s) { return s.p0; }
Point start_of(const Quadratic& q) { return q.p0; }
Point start_of(const Cubic& c) { return c.p0; }

Vector start_direction(const LineSegment& s) { return s.p1 - s.p0; }
Vector start_direction(const Quadratic& q) { return q.derivative(0); }
Vector start_direction(const Cubic& c) { return c.derivative(0); }

template <typename F>
LineSegment mapped(const LineSegment& s, F f) {
    return {f(s.p0), f(s.p1)};
}
template <typename F>
Quadratic mapped(const Quadratic& q, F f) {
    return Quadratic(f(q.p0), f(q.p1), f(q.p2));
}
template <typename F>
Cubic mapped(const Cubic& c, F f) {
    return Cubic(f(c.p0), f(c.p1), f(c.p2), f(c.p3));
}

void emit(QX::Path::Consumer& consumer, const LineSegment& s) { consumer.lineto(s.p1); }
void emit(QX::Path::Consumer& consumer, const Quadratic& q) { consumer.quadto(q.p1, q.p2); }
void emit(QX::Path::Consumer& consumer, const Cubic& c) { consumer.cubeto(c.p1, c.p2, c.p3); }

} // namespace

dasher::dasher(const GXAffineTransform& t, double phase, const double* pattern, size_t count,
               QX::Path::Consumer& consumer)
    : consumer_(consumer) {
    for (size_t i = 0; i < count; ++i) pattern_.push_back(std::fabs(pattern[i]));
    if (count % 2 == 1) {
        for (size_t i = 0; i < count; ++i) pattern_.push_back(pattern_[i]);
    }
    const double det = t.a * t.d - t.b * t.c;
    m_[0] = t.d / det;
    m_[1] = -t.b / det;
    m_[2] = -t.c / det;
    m_[3] = t.a / det;
    for (double v : pattern_) sum_ += v;
    if (count == 0 || !(sum_ >= min_pattern_length)) {
        pattern_.clear();
    } else {
        // Bring a huge phase into range first: walking it entry by entry could take forever.
        if (!std::isfinite(phase)) phase = 0;
        if (std::fabs(phase) > sum_ * max_phase_patterns) phase = std::fmod(phase, sum_);
        while (phase < 0) phase += sum_;
        size_t index = 0;
        bool on = true;
        while (phase >= pattern_[index]) {
            if (phase == 0 && pattern_[index] == 0) break;
            phase -= pattern_[index];
            on = !on;
            index = (index + 1) % pattern_.size();
        }
        initial_on_ = on;
        initial_index_ = index;
        initial_remaining_ = pattern_[index] - phase;
    }
    on_ = initial_on_;
    index_ = initial_index_;
    remaining_ = initial_remaining_;
}

void dasher::moveto(Point p) {
    subpath_start_ = current_ = p;
    on_ = initial_on_;
    index_ = initial_index_;
    remaining_ = initial_remaining_;
    starts_dash_ = true;
}

void dasher::lineto(Point p) {
    dash_path_element(LineSegment{current_, p});
    current_ = p;
}

void dasher::quadto(Point c, Point p) {
    dash_path_element(Quadratic(current_, c, p));
    current_ = p;
}

void dasher::cubeto(Point c1, Point c2, Point p) {
    dash_path_element(Cubic(current_, c1, c2, p));
    current_ = p;
}

void dasher::closepath() {
    dash_path_element(LineSegment{current_, subpath_start_});
    on_ = initial_on_;
    index_ = initial_index_;
    remaining_ = initial_remaining_;
    starts_dash_ = true;
    current_ = subpath_start_;
}

template <typename Segment>
void dasher::emit_whole(const Segment& segment) {
    if (starts_dash_) consumer_.moveto(start_of(segment));
    starts_dash_ = false;
    emit(consumer_, segment);
}

template <typename Segment>
void dasher::dash_path_element(const Segment& segment) {
    const auto to_pattern_space = [this](Point p) { return to_pattern(p); };
    const double L = length_of(mapped(segment, to_pattern_space), arc_length_tolerance);
    if (L == 0) return;
    if (!std::isfinite(L)) return; // a singular transform: nothing can be measured
    // An empty pattern cannot advance; and an element that would take more pattern steps
    // than the path has left draws solid. Either way the element passes whole.
    const double steps = L / sum_ * double(pattern_.size());
    if (pattern_.empty() || !(steps <= double(steps_left_))) {
        emit_whole(segment);
        return;
    }
    if (L <= remaining_) {
        if (on_) {
            add_path_dash_segment(segment, 0, L);
            starts_dash_ = false;
        }
        remaining_ -= L;
        return;
    }
    double pos = 0;
    do {
        if (steps_left_ > 0) --steps_left_;
        if (on_) add_path_dash_segment(segment, pos, pos + remaining_);
        on_ = !on_;
        pos += remaining_;
        index_ = (index_ + 1) % pattern_.size();
        remaining_ = pattern_[index_];
        starts_dash_ = true;
    } while (pos + remaining_ < L);
    if (on_) {
        add_path_dash_segment(segment, pos, L);
        starts_dash_ = false;
    }
    remaining_ -= L - pos;
}

template <typename Segment>
void dasher::add_path_dash_segment(const Segment& segment, double from, double to) {
    const auto to_pattern_space = [this](Point p) { return to_pattern(p); };
    const double t0 = index_of(mapped(segment, to_pattern_space), from);
    const Segment rest = segment.split(t0).second;
    if (starts_dash_) consumer_.moveto(start_of(rest));
    if (from == to) {
        const Vector u = normalized(start_direction(rest));
        consumer_.lineto(start_of(rest) + u * zero_dash_step);
        return;
    }
    const double t1 = index_of(mapped(rest, to_pattern_space), to - from);
    emit(consumer_, rest.split(t1).first);
}

} // namespace GX
