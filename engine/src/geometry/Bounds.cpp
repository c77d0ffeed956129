/*
 * Rounds rects out to integer pixel bounds, combines such bounds, and gathers many of them into a
 * few covering boxes. Far edges are computed in 64 bits and sizes clamped back, so the infinite
 * bounds can take part in the same arithmetic. The accumulator holds four slots with one kept
 * free, plus a table of the area each pair would waste if merged. Adding fills the free slot while
 * another is empty; after that it merges the cheapest pair, counting the new box, and refreshes
 * the table for the merged box.
 */
#include "geometry/Bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace QX {

namespace {

using Box = BoundsAccumulator::Box;

int64_t area(const Box& box) { return int64_t(box.max_x - box.min_x) * (box.max_y - box.min_y); }

// Both boxes must be non-empty: an empty one at 0, 0 would stretch the result to the origin.
Box hull(const Box& p, const Box& q) {
    return {std::min(p.min_x, q.min_x), std::max(p.max_x, q.max_x), std::min(p.min_y, q.min_y),
            std::max(p.max_y, q.max_y)};
}

struct Overlap {
    int64_t raw;  // the width x height product, whatever its signs
    int64_t area; // 0 unless both sides are positive
};

Overlap overlap(const Box& p, const Box& q) {
    const int64_t width = int64_t(std::min(p.max_x, q.max_x)) - std::max(p.min_x, q.min_x);
    const int64_t height = int64_t(std::min(p.max_y, q.max_y)) - std::max(p.min_y, q.min_y);
    return {width * height, width > 0 && height > 0 ? width * height : 0};
}

// The area merging the two boxes would add.
int64_t merge_waste(const Box& p, const Box& q) {
    // The sum counts shared area twice, so adding the overlap back leaves the hull minus the
    // union. Two 2 x 2 boxes with a gap of 2 between them give 12 - 8 + 0 = 4.
    const int64_t cost = area(hull(p, q)) - (area(p) + area(q));
    return cost == 0 ? 0 : cost + overlap(p, q).area;
}

int32_t saturate(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

} // namespace

Bounds::Bounds(const Rect& rect) {
    const float lo_x = std::floor(rect.origin.x), lo_y = std::floor(rect.origin.y);
    const float hi_x = std::ceil(rect.origin.x + rect.size.x), hi_y = std::ceil(rect.origin.y + rect.size.y);
    const float extent_x = hi_x - lo_x, extent_y = hi_y - lo_y;
    // Far out, a narrow rect's edges round to one float: its extent is small, but its origin
    // is no integer, and the pixels it touches lie outside what bounds can say.
    const auto representable = [](float lo, float hi) { return lo >= -1073741823.0f && hi <= 1073741824.0f; };
    // NaN edges fail these comparisons too and so give the infinite bounds.
    if (extent_x < 1073741824.0f && extent_y < 1073741824.0f && representable(lo_x, hi_x) &&
        representable(lo_y, hi_y)) {
        x = static_cast<int32_t>(lo_x);
        y = static_cast<int32_t>(lo_y);
        // An origin of 1.2 with size 2.5 covers 1 to 4, a width of 3. If either extent is 0 or
        // less, both sizes stay 0 while x and y keep the floored origin.
        if (extent_x > 0 && extent_y > 0) {
            width = static_cast<int32_t>(extent_x);
            height = static_cast<int32_t>(extent_y);
        }
    } else {
        *this = infinite();
    }
}

bool Bounds::contains(const Bounds& other) const {
    if (is_empty()) return false;
    // An empty other is judged by its position, so it counts as contained when it lies within or
    // on the edges.
    return x <= other.x && y <= other.y && other.far_x() <= far_x() && other.far_y() <= far_y();
}

bool Bounds::intersects(const Bounds& other) const {
    if (is_empty() || other.is_empty()) return false;
    // Edges are half-open: spans 0..2 and 2..4 touch without intersecting.
    return std::max(x, other.x) < std::min(far_x(), other.far_x()) &&
           std::max(y, other.y) < std::min(far_y(), other.far_y());
}

void Bounds::Union(const Bounds& other) {
    // Empty operands are ignored whatever their origin, so they do not pull the union towards it.
    if (other.is_empty()) return;
    if (is_empty()) {
        *this = other;
        return;
    }
    const int32_t lo_x = std::min(x, other.x), lo_y = std::min(y, other.y);
    const int64_t hi_x = std::max(far_x(), other.far_x()), hi_y = std::max(far_y(), other.far_y());
    *this = {lo_x, lo_y, saturate(hi_x - lo_x), saturate(hi_y - lo_y)};
}

void Bounds::intersect(const Bounds& other) {
    // An empty receiver keeps its origin and an empty operand is copied with its own, while two
    // disjoint bounds give zeros throughout.
    if (is_empty()) return;
    if (other.is_empty()) {
        *this = other;
        return;
    }
    const int32_t lo_x = std::max(x, other.x), lo_y = std::max(y, other.y);
    const int64_t hi_x = std::min(far_x(), other.far_x()), hi_y = std::min(far_y(), other.far_y());
    if (hi_x - lo_x > 0 && hi_y - lo_y > 0) {
        *this = {lo_x, lo_y, saturate(hi_x - lo_x), saturate(hi_y - lo_y)};
    } else {
        *this = Bounds();
    }
}

// Negative amounts grow the bounds, and infinite bounds stay as they are. A size that lands
// exactly on 0 still returns true, as with width 6 and dx 3; false means a size would have gone
// negative, and then both become 0.
bool Bounds::inset(int32_t dx, int32_t dy) {
    if (is_infinite()) return true;
    const int64_t new_width = int64_t(width) - 2 * int64_t(dx), new_height = int64_t(height) - 2 * int64_t(dy);
    if (new_width >= 0 && new_height >= 0) {
        x += dx;
        y += dy;
        width = saturate(new_width);
        height = saturate(new_height);
        return true;
    }
    x = saturate(x + (new_width >> 1));
    y = saturate(y + (new_height >> 1));
    width = height = 0;
    return false;
}

void BoundsAccumulator::add(const Bounds& bounds) {
    if (bounds.width < 1 || bounds.height < 1) return;
    const Box added{bounds.x, saturate(bounds.far_x()), bounds.y, saturate(bounds.far_y())};
    const int64_t added_area = area(added);

    int empty_seen = -1;
    // Table entries for the free slot describe the bounds being added. They are rewritten on each
    // call, so returning early leaves nothing stale for the next one.
    for (int step = 0, i = last_; step < 4; ++step, i = (i + 1) % 4) {
        if (i == free_) continue;
        const int p = waste_index(i, free_);
        const Box& box = boxes_[i];
        if (box.is_empty()) {
            waste_[p] = 0;
            empty_seen = i;
            continue;
        }
        const int64_t cost = area(hull(box, added)) - (area(box) + added_area);
        if (cost == 0) {
            waste_[p] = 0;
            continue;
        }
        const Overlap shared = overlap(box, added);
        waste_[p] = saturate(cost + shared.area);
        // With a 10 x 10 box around a 2 x 2 one, the cost is 100 - 104 = -4 and the overlap 4, so
        // the waste is 0. The overlap must also equal the new area, since waste is 0 as well when
        // the new bounds cover the old box.
        if (waste_[p] == 0 && shared.raw == added_area) {
            // Already covered by this box.
            last_ = i;
            return;
        }
    }

    if (empty_seen >= 0) {
        // The entries just computed for this slot now describe a stored box, and the empty slot
        // found becomes the free one.
        boxes_[free_] = added;
        last_ = free_;
        free_ = empty_seen;
        return;
    }

    static constexpr int pairs[6][2] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
    // This default merges the new bounds into slot 0, or slot 1 when 0 is free, if no pair wastes
    // less than 2^30. On a tie the earlier pair in the list wins.
    int best_i = free_, best_j = free_ == 0 ? 1 : 0;
    int64_t best = int64_t(1) << 30;
    for (const auto& pair : pairs) {
        const int32_t waste = waste_[waste_index(pair[0], pair[1])];
        if (waste < best) {
            best = waste;
            best_i = pair[0];
            best_j = pair[1];
        }
    }

    int target;
    if (best_j == free_) {
        target = best_i;
        boxes_[target] = hull(boxes_[target], added);
    } else if (best_i == free_) {
        target = best_j;
        boxes_[target] = hull(boxes_[target], added);
    } else {
        // Merge the pair (i, j) into j and give the freed box i the new bounds' old slot.
        boxes_[free_] = added;
        const Box taken = boxes_[best_i];
        boxes_[best_i] = Box();
        free_ = best_i;
        target = best_j;
        boxes_[target] = hull(boxes_[target], taken);
    }
    last_ = target;
    update_waste(target);
}

void BoundsAccumulator::update_waste(int target) {
    for (int k = 0; k < 4; ++k) {
        if (k == target) continue;
        // Empty slots get 0 here; their real waste is filled in when they receive bounds.
        waste_[waste_index(target, k)] = boxes_[k].is_empty() ? 0 : saturate(merge_waste(boxes_[target], boxes_[k]));
    }
}

// Can return true for space that merging took in but no added bounds covered.
bool BoundsAccumulator::intersects(const Bounds& bounds) const {
    if (bounds.is_empty()) return false;
    for (const Box& box : boxes_) {
        if (box.max_x - box.min_x <= 0 || box.max_y - box.min_y <= 0) continue;
        if (std::max<int64_t>(box.min_x, bounds.x) < std::min<int64_t>(box.max_x, bounds.far_x()) &&
            std::max<int64_t>(box.min_y, bounds.y) < std::min<int64_t>(box.max_y, bounds.far_y())) {
            return true;
        }
    }
    return false;
}

} // namespace QX
