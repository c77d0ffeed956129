/*
 * Merges pairs of neighbouring figures that keyframes link into single closed figures, and
 * rewrites the keyframe positions to match. The constructor picks the pairs; then, as each figure
 * ends, end_figure holds it for its partner, joins it with the held one, or passes it on. Input
 * and output figures are numbered separately, because two joined figures leave as one.
 * JoinAndClipStroke collects the result in a storage of its own and, at endpath, runs it through
 * ClipStroke with the rewritten keyframes.
 */
#include "path/JoinStroke.h"

#include "path/Callbacks.h"
#include "path/Mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QX::Path {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// A join point at the very start of a figure still cuts it a little way in, so that both
// halves are figures of their own.
constexpr double least_join_distance = 0.001;
// Rewritten positions stay inside their figure.
constexpr float last_fraction = 0.9999f;
// The tolerance of the figures a join-and-clip stage collects.
constexpr double stage_tolerance = 0.5;

// A position is a figure number plus a fraction along that figure: 2.25 is a quarter of the way
// along figure 2. Negative, NaN and huge positions give figure 0, the upper limit keeping the cast
// within uint64_t.
uint64_t figure_of(float position) {
    const double p = std::floor(static_cast<double>(position));
    return p > 0 && p < 1.8e19 ? static_cast<uint64_t>(p) : 0;
}

double fraction(float position) {
    const double p = position;
    return p - std::floor(p);
}

} // namespace

// Only figures with consecutive numbers are paired, and a figure belongs to at most one pair:
// after a keyframe linking 0 and 1, one linking 1 and 2 adds nothing.
JoinStroke::JoinStroke(Consumer* next, uint32_t flags, LineCap cap, const QXPathClipStrokeKeyframe* keyframes,
                       uint64_t count, double tolerance)
    : next_(next), flags_(flags), cap_(cap), keyframes_(keyframes), count_(keyframes ? count : 0),
      current_(tolerance, LineCap::butt), held_(tolerance, LineCap::butt) {
    bool have_previous = false;
    std::pair<uint64_t, uint64_t> previous;
    for (uint64_t k = 0; k < count_; ++k) {
        const uint64_t i = figure_of(keyframes_[k].start), j = figure_of(keyframes_[k].end);
        if (i == j) continue;
        const std::pair<uint64_t, uint64_t> pair{std::min(i, j), std::max(i, j)};
        if ((have_previous && pair == previous) || pair.second != pair.first + 1) continue;
        const bool listed = std::any_of(joins_.begin(), joins_.end(), [&](const auto& p) {
            return p.first == pair.first || p.second == pair.first || p.first == pair.second || p.second == pair.second;
        });
        if (!listed) joins_.push_back(pair);
        previous = pair;
        have_previous = true;
    }
    // end_figure looks only at the pair at next_join_, so the pairs must come in the order in
    // which the figures end.
    std::sort(joins_.begin(), joins_.end());
}

void JoinStroke::moveto(GX::Point p) {
    if (!current_.empty()) end_figure();
    current_.reset(p);
}

void JoinStroke::end_figure() {
    if (!current_.empty() && !same_point(current_.current_point(), current_.start_point()))
        current_.add_lineto(current_.start_point(), infinity);
    const bool has_join = next_join_ < joins_.size();
    // The keyframes of a held figure are not consumed and output_figure_ stays put; both are dealt
    // with when the partner ends.
    if (has_join && joins_[static_cast<uint32_t>(next_join_)].first == input_figure_) {
        // The first figure of a pair waits for its partner.
        current_.swap(held_);
        current_.reset({0, 0});
        ++input_figure_;
        return;
    }
    const uint64_t first = next_keyframe_;
    uint32_t flag_bits = 0;
    while (next_keyframe_ < count_) {
        const auto& k = keyframes_[next_keyframe_];
        // The scan only moves forward and stops at the first keyframe whose lower figure lies
        // ahead, so it relies on keyframes being ordered by that figure.
        if (std::min(figure_of(k.start), figure_of(k.end)) > input_figure_) break;
        flag_bits |= k.flags & keyframe_join_reversed;
        ++next_keyframe_;
    }
    if (has_join && joins_[static_cast<uint32_t>(next_join_)].second == input_figure_) {
        join_with_held(first, next_keyframe_, flag_bits);
        current_.reset({0, 0});
        held_.reset({0, 0});
        ++input_figure_;
        ++output_figure_;
        ++next_join_;
        return;
    }
    if (next_) current_.replay(*next_, true, nullptr);
    for (uint64_t i = first; i < next_keyframe_; ++i) {
        QXPathClipStrokeKeyframe k = keyframes_[i];
        // The numbers differ only once a pair has been met. After joining 0 and 1, input figure 2
        // is output figure 1, so a position of 2.25 becomes 1.25; before that, positions pass
        // without rounding.
        if (output_figure_ != input_figure_) {
            k.start = static_cast<float>(fraction(k.start) + static_cast<double>(output_figure_));
            k.end = static_cast<float>(fraction(k.end) + static_cast<double>(output_figure_));
        }
        output_.push_back(k);
    }
    current_.reset({0, 0});
    ++input_figure_;
    ++output_figure_;
}

// Cuts both figures at the join point and strings them into one: all the way round the held
// figure, across to the current one, round that and back. The keyframes from first up to last are
// then given positions along the merged figure.
void JoinStroke::join_with_held(uint64_t first, uint64_t last, uint32_t flag_bits) {
    // The join point: the keyframe of the pair with the smallest value.
    const QXPathClipStrokeKeyframe* join = nullptr;
    for (uint64_t i = first; i < last; ++i)
        if (!join || keyframes_[i].value < join->value) join = &keyframes_[i];
    // Of a keyframe's two positions, the one on the lower figure lies on the held figure.
    auto held_fraction = [](const QXPathClipStrokeKeyframe& k) {
        return figure_of(k.start) <= figure_of(k.end) ? fraction(k.start) : fraction(k.end);
    };
    auto current_fraction = [](const QXPathClipStrokeKeyframe& k) {
        return figure_of(k.start) <= figure_of(k.end) ? fraction(k.end) : fraction(k.start);
    };
    // Without a keyframe in the range both fractions are 0, and the least distance below still
    // places the cut inside each figure.
    const double fh = join ? held_fraction(*join) : 0, fc = join ? current_fraction(*join) : 0;
    const double held_length = held_.total_length(), current_length = current_.total_length();
    const double dh = std::max(fh * held_length, least_join_distance);
    const double dc = std::max(fc * current_length, least_join_distance);

    Subpath merged(current_.tolerance(), cap_);
    Subpath::DistanceMap mh, mc;
    // The held figure is appended from the cut to its end and then from its start to the cut, so
    // the join point lies at both ends of its stretch. mh translates distances on the old figure
    // into distances on the merged one.
    merged.append_range(held_, dh, held_length, &mh);
    const double h0 = mh.front();
    merged.append_range(held_, 0, dh, &mh);
    merged.append_range(current_, dc, current_length, &mc);
    const double c0 = mc.front();
    merged.append_range(current_, 0, dc, &mc);
    merged.close();
    if (next_) merged.replay(*next_, true, nullptr);

    const double total = merged.total_length();
    const bool invert = flag_bits != 0;
    for (uint64_t i = first; i < last; ++i) {
        const auto& k = keyframes_[i];
        const double s0 = held_fraction(k), s1 = current_fraction(k);
        const bool smallest = join && k.value == join->value;
        // A keyframe on the join point could mean either end of the stretch. When both its
        // positions are there, one takes the front of its map and the other is looked up: normally
        // the smallest value takes h0 on the held side and larger ones take c0 on the current
        // side, and invert swaps the two.
        const double held_distance = (s0 == fh && (invert != smallest)) ? h0 : mh(s0 * held_length);
        const double current_distance = (s1 == fc && (invert != !smallest)) ? c0 : mc(s1 * current_length);
        const auto a = static_cast<float>(held_distance / total);
        const auto b = static_cast<float>(current_distance / total);
        // A merged figure of zero length makes these divisions non-finite; such keyframes are left
        // out.
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        // The clamp keeps the whole part equal to the figure's number: on figure 3 a ratio of 1
        // becomes 3.9999, as 4.0 would be read as the start of figure 4.
        const auto figure = static_cast<float>(output_figure_);
        output_.push_back({k.flags, k.value, std::clamp(a, 0.0f, last_fraction) + figure,
                           std::clamp(b, 0.0f, last_fraction) + figure});
    }
}

// ---- JoinAndClipStroke ----

JoinAndClipStroke::JoinAndClipStroke(Consumer& next, uint32_t flags, float first, float second, LineCap cap,
                                     const QXPathClipStrokeKeyframe* keyframes, uint64_t count)
    : next_(next), first_(first), second_(second), object_(new Object), builder_(object_->storage()),
      join_(&builder_, flags, cap, keyframes, count, stage_tolerance) {}

JoinAndClipStroke::~JoinAndClipStroke() { object_->release(); }

void JoinAndClipStroke::endpath() {
    // The mapper's pop ends the block once more; the merged figures are trimmed only once.
    if (ended_) return;
    ended_ = true;
    // The last figure has to end before the keyframes are read, since output_ is filled as figures
    // end.
    join_.closepath();
    const auto& keyframes = join_.output_keyframes();
    ClipStroke::Transform clip(next_, join_.flags(), first_, second_, join_.cap(), keyframes.data(), keyframes.size(),
                               stage_tolerance, nullptr, 0, nullptr);
    // The storage now holds the merged figures, numbered as the rewritten keyframes expect, and
    // they stream through clip into next_.
    QXPathMap(storage_view(object_->storage()), clip, nullptr);
}

} // namespace QX::Path
