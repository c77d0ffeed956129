/*
 * Walks each incoming line against the dash pattern and passes on the pieces that fall in dashes.
 * index_, remaining_ and on_ carry the place in the pattern from one line to the next, and
 * new_dash_ says that the next piece must open a run with a tangent and a moveto. The constructor
 * works out the place the phase stands for, and moveto and closepath return to it.
 */
#include "stroke/StrokeDasher.h"

#include "base/Precondition.h"
#include "path/Flattener.h"

#include <cfloat>
#include <cmath>

namespace QX::Stroke {

namespace {

// A line this many pattern periods long is not dashed: the work per line stays bounded.
constexpr float longest_dashed_line_in_periods = 8192;
// However many elements a pattern has, one line walks at most this many of them.
constexpr double most_boundaries_per_line = 1 << 22;
// Pieces this close to a line's ends take the tangents recorded from the producer.
constexpr float end_slack = 1e-5f;

enum TangentFlag : uint8_t { recorded_start = 1, recorded_end = 2, recorded_close = 4 };

} // namespace

// A pattern of {-3, infinity} becomes {3, 0}. The sum has to be above FLT_EPSILON because the
// phase and the line lengths are later divided by the total.
bool Dasher::prepare_pattern(uint64_t count, float* pattern) {
    if (count % 2 != 0) precondition_failure("dash pattern counts must be even");
    if (count == 0) return false;
    float sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        pattern[i] = std::isfinite(pattern[i]) ? std::fabs(pattern[i]) : 0;
        sum += pattern[i];
    }
    return sum > FLT_EPSILON;
}

// Unlike prepare_pattern it changes nothing, and it accepts an empty or all-zero pattern, for
// which prepare_pattern returns false.
bool Dasher::validate_pattern(uint64_t count, const float* pattern) {
    if (count % 2 != 0) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!(std::isfinite(pattern[i]) && (pattern[i] >= 0))) return false;
    return true;
}

Dasher::Dasher(LineConsumer<Point>& consumer, float phase, uint64_t count, const float* pattern, const Rect& clip)
    : consumer_(consumer), count_(count), pattern_(pattern), clip_min_(clip.origin),
      clip_max_(clip.origin + clip.size) {
    if (count < 2 || count % 2 != 0) precondition_failure("dash pattern counts must be even");
    for (uint64_t i = 0; i < count; ++i) total_ += pattern[i];
    // fmod keeps the sign of the phase, so a negative one is lifted by whole totals below. With
    // the pattern {4, 2}, phases 5 and -1 both give p = 5; the 4 is taken off, and subpaths start
    // inside the gap with 1 left.
    float p = std::fmod(phase, total_);
    if (!std::isfinite(p)) p = 0;
    while (p < 0) p += total_;
    bool on = true;
    uint64_t i = 0;
    // Bounded by the pattern: p is below the total, so one pass over it is enough.
    for (uint64_t steps = 0; steps <= count && p >= pattern[i]; ++steps) {
        if (p == 0 && pattern[i] == 0) break; // a zero-length first dash is kept
        p -= pattern[i];
        on = !on;
        i = (i + 1) % count;
    }
    initial_on_ = on;
    initial_index_ = i;
    initial_remaining_ = pattern[i] - p;
    on_ = on;
    index_ = i;
    remaining_ = initial_remaining_;
}

void Dasher::moveto(Point2f position, const Point& attributes) {
    start_position_ = position_ = position;
    start_attributes_ = attributes_ = attributes;
    on_ = initial_on_;
    index_ = initial_index_;
    remaining_ = initial_remaining_;
    new_dash_ = true;
}

void Dasher::advance() {
    index_ = (index_ + 1) % count_;
    remaining_ = pattern_[index_];
    new_dash_ = true;
}

// t0 and t1 are fractions of the line that starts at position_, so position_ and attributes_ must
// not move on until its last piece is out. new_dash_ is only read here; the caller clears it if
// the dash goes on.
void Dasher::emit(Point2f v, Point dv, float t0, float t1, LineJoin join) {
    const Point2f a = position_ + v * t0, b = position_ + v * t1;
    Point aa, ab;
    aa.half_width = attributes_.half_width + dv.half_width * t0;
    aa.alpha = attributes_.alpha + dv.alpha * t0;
    ab.half_width = attributes_.half_width + dv.half_width * t1;
    ab.alpha = attributes_.alpha + dv.alpha * t1;
    // At the very ends of the producer's lines its own tangents describe the stroke best.
    const Point2f start_direction = (t0 < end_slack && (tangent_flags_ & recorded_start)) ? start_tangent_ : v;
    const Point2f end_direction = (t1 > 1 - end_slack && (tangent_flags_ & recorded_end)) ? end_tangent_ : v;
    if (new_dash_) {
        consumer_.tangent(start_direction, Tangent::start);
        consumer_.moveto(a, aa);
    }
    // The box is that of the centre line without its width, so the clip has to include the
    // stroke's reach already.
    const bool outside = std::fmin(a.x, b.x) > clip_max_.x || std::fmin(a.y, b.y) > clip_max_.y ||
                         std::fmax(a.x, b.x) < clip_min_.x || std::fmax(a.y, b.y) < clip_min_.y;
    if (outside) consumer_.skipto(b, ab);
    else consumer_.lineto(b, ab, join);
    consumer_.tangent(end_direction, Tangent::end);
}

void Dasher::lineto(Point2f p, const Point& a, LineJoin join) {
    const Point2f v = p - position_;
    const Point dv{a.half_width - attributes_.half_width, a.alpha - attributes_.alpha};
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len <= remaining_) {
        if (on_) {
            emit(v, dv, 0, 1, join);
            new_dash_ = false;
        }
        remaining_ -= len;
    } else if (!(len < total_ * longest_dashed_line_in_periods) ||
               (static_cast<double>(len) / total_ + 1) * static_cast<double>(count_) > most_boundaries_per_line) {
        // Too many periods to walk (or a length that is not a number): the line is skipped.
    } else {
        // Starting a {4, 2} pattern, a line of length 10 is cut at 4 and 6: emit gets 0 to 0.4
        // with a round join, as no corner lies there, then 0.6 to 1 with the line's own join. That
        // dash stays open for the next line, and remaining_ ends as 4 - (10 - 6) = 0.
        float t_prev = 0, t = remaining_;
        while (t < len) {
            if (on_) {
                emit(v, dv, t_prev / len, t / len, LineJoin::round);
                on_ = false;
            } else {
                on_ = true;
            }
            advance();
            t_prev = t;
            t = t + remaining_;
        }
        if (on_) {
            emit(v, dv, t_prev / len, 1, join);
            new_dash_ = false;
        }
        remaining_ -= len - t_prev;
    }
    position_ = p;
    attributes_ = a;
}

void Dasher::closepath(LineJoin) {
    // Dashes are open runs, so no closepath is passed on; one still going here ends with the
    // tangent the subpath began with. The closing line itself must have come as a lineto.
    if (!new_dash_ && (tangent_flags_ & recorded_close)) consumer_.tangent(close_tangent_, Tangent::end);
    tangent_flags_ = 0;
    on_ = initial_on_;
    index_ = initial_index_;
    remaining_ = initial_remaining_;
    new_dash_ = true;
    position_ = start_position_;
    attributes_ = start_attributes_;
}

// Lines must arrive unclipped because the pattern advances by their length. A Flattener feeding
// this sends no skipto when its clip is at least FLT_MAX wide or high.
void Dasher::skipto(Point2f, const Point&) { precondition_failure("skipto sent to a stroke dasher"); }

void Dasher::tangent(Point2f direction, Tangent kind) {
    if (kind == Tangent::start) {
        start_tangent_ = close_tangent_ = direction;
        tangent_flags_ |= recorded_start | recorded_close;
    } else {
        end_tangent_ = direction;
        tangent_flags_ |= recorded_end;
    }
}

} // namespace QX::Stroke
