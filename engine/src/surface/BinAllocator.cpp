/*
 * Packs rectangles into one fixed area by cutting it into horizontal shelves and handing out runs
 * from them. alloc walks the shelves from the top, splits a fully free one when enough height is
 * left over, and takes the first run wide enough; dealloc returns the run and joins fully free
 * neighbours again. Upper bounds on the longest run per shelf and on the largest request let
 * hopeless searches stop early, and the free area is cached until the next change.
 */
#include "surface/BinAllocator.h"

#include <algorithm>
#include <cstdio>

namespace QX {

namespace {

int32_t clamp_side(int32_t side) { return std::clamp(side, int32_t(0), BinAllocator::max_side); }

// The buffer bounds a line to 255 characters; snprintf cuts off anything longer.
void append_format(std::string& out, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
}

// The outline is shifted by half a pixel and made one pixel smaller so that its 1-wide line covers
// whole pixels: for width 10 it runs from 0.5 to 9.5 and paints 0 to 10.
void append_rect(std::string& out, int32_t x, int32_t y, int32_t width, int32_t height, const char* color) {
    append_format(out, "    <draw rect=\"%d %d %d %d\" color=\"%s\"/>\n", x, y, width, height, color);
    append_format(out, "    <draw stroked-rect=\"%g %g %d %d\" line-width=\"1\" color=\"black\"/>\n", x + 0.5, y + 0.5,
                  width - 1, height - 1);
}

} // namespace

BinAllocator::Shelf::Shelf(uint16_t y, uint16_t width, int16_t height)
    : y_(y), width_(width), height_(height), free_width_(width), longest_free_(int16_t(width)) {
    // A shelf without width gets no run, as a run in the list has a positive length.
    if (width > 0) ranges_.push_back({0, int16_t(width)});
}

bool BinAllocator::Shelf::dealloc(int16_t x, int16_t width) {
    // The sum is taken in 32 bits, so a large x plus width cannot wrap around and pass the test.
    if (x < 0 || width <= 0 || int32_t(x) + width > width_) return false;
    const int32_t end = int32_t(x) + width;
    // The first free run starting after x; the run before it must end at or before x and
    // this one must start at or after the end, or the rectangle was not allocated.
    const auto next = std::upper_bound(ranges_.begin(), ranges_.end(), x,
                                       [](int16_t value, const Range& range) { return value < int32_t(range.x); });
    if (next != ranges_.end() && int32_t(next->x) < end) return false;
    if (next != ranges_.begin() && std::prev(next)->end() > x) return false;

    free_width_ = uint16_t(free_width_ + width);
    // The runs are not searched for the new longest one; the total free width is a valid upper
    // bound, and the next failed scan makes it exact.
    longest_free_ = int16_t(free_width_);
    const bool joins_next = next != ranges_.end() && int32_t(next->x) == end;
    const bool joins_previous = next != ranges_.begin() && std::prev(next)->end() == x;
    // Grows the neighbours a returned run touches, so that no two free runs end up adjacent. With
    // 0 to 10 and 30 to 50 free, returning 10 to 30 first makes the next run 10 to 50, then the
    // previous one 0 to 50, and the next is erased.
    if (joins_next) {
        next->x = uint16_t(x);
        next->length = int16_t(next->length + width);
        if (joins_previous) {
            const auto previous = std::prev(next);
            previous->length = int16_t(previous->length + next->length);
            ranges_.erase(next);
        }
    } else if (joins_previous) {
        const auto previous = std::prev(next);
        previous->length = int16_t(previous->length + width);
    } else {
        ranges_.insert(next, Range{uint16_t(x), width});
    }
    return true;
}

// Begins with one free shelf over the whole area. largest_ copies size_, so size_ must stay
// declared before it.
BinAllocator::BinAllocator(Size size) : size_{clamp_side(size.width), clamp_side(size.height)}, largest_(size_) {
    shelves_.emplace_back(0, uint16_t(size_.width), int16_t(size_.height));
}

// Cuts a new free shelf of the given height off the top of a fully free one; the rest moves down
// to index + 1. Splitting a shelf in use would misplace its allocations. The old shelf is adjusted
// before the insert, which may move the vector's storage and leave the reference dangling.
void BinAllocator::split(size_t index, int16_t height) {
    Shelf& old = shelves_[index];
    Shelf fresh(old.y_, old.width_, height);
    old.y_ = uint16_t(old.y_ + height);
    old.height_ = int16_t(old.height_ - height);
    shelves_.insert(shelves_.begin() + std::ptrdiff_t(index), std::move(fresh));
}

bool BinAllocator::alloc(Size size, Point& origin) {
    const int32_t w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return false;
    // Earlier failures lowered largest_, so a request beyond it is turned down without a walk over
    // the shelves.
    if (w > largest_.width || h > largest_.height) return false;
    const int32_t h16 = (h + 15) & ~15;
    Size seen{0, 0};
    // The count may be taken once: a split is followed by success in the same pass, since the new
    // shelf has its full width free and wastes at most 15 rows.
    const size_t count = shelves_.size();
    for (size_t i = 0; i < count; ++i) {
        // A fully free shelf with room to spare gives the request a shelf of its own height;
        // never a shelf of no height, which could hold nothing.
        if (shelves_[i].fully_free()) {
            // A height of 20 is rounded to 32. A free shelf of 100 leaves 68 and is split; one of
            // 40 would leave 8, less than half of 20, and is kept whole.
            const int32_t rest = shelves_[i].height_ - h16;
            if (rest > 0 && rest >= h / 2) split(i, int16_t(h16));
        }
        Shelf& shelf = shelves_[i];
        const int32_t waste = shelf.height_ - h;
        // Looked up after a possible split, which adds a shelf behind this one.
        const bool last = i + 1 == shelves_.size();
        // Accepts up to 16 wasted rows, or a wasted area below 4096, or anything on the last
        // shelf. Height 20 on a shelf of 64 wastes 44 rows: width 90 passes with 3960, width 100
        // with 4400 does not unless the shelf is the last.
        if (waste >= 0 && (waste <= 16 || waste * w < 4096 || last) && shelf.longest_free_ >= w) {
            int16_t longest = 0;
            for (auto range = shelf.ranges_.begin(); range != shelf.ranges_.end(); ++range) {
                if (range->length < w) {
                    longest = std::max(longest, range->length);
                    continue;
                }
                origin = {range->x, shelf.y_};
                range->x = uint16_t(range->x + w);
                range->length = int16_t(range->length - w);
                if (range->length == 0) shelf.ranges_.erase(range);
                shelf.free_width_ = uint16_t(shelf.free_width_ - w);
                shelf.longest_free_ = int16_t(shelf.free_width_);
                free_area_ = -1;
                return true;
            }
            // No run was wide enough, so every run was measured and the bound becomes exact; later
            // requests of this width skip the shelf.
            shelf.longest_free_ = longest;
        }
        seen.width = std::max(seen.width, int32_t(shelf.longest_free_));
        seen.height = std::max(seen.height, int32_t(shelf.height_));
    }
    // Width and height are the maxima over all shelves and may come from different ones, so this
    // is a bound and not a promise that such a rectangle fits.
    largest_ = seen;
    free_area_ = -1;
    return false;
}

bool BinAllocator::dealloc(Point origin, Size size) {
    // These limits come before the casts to 16 bits below, which would otherwise turn an outside
    // value into a valid one.
    if (origin.y < 0 || origin.y > max_side || origin.x < 0 || origin.x > max_side || size.width <= 0 ||
        size.width > max_side)
        return false;
    auto found = std::lower_bound(shelves_.begin(), shelves_.end(), origin.y,
                                  [](const Shelf& shelf, int32_t y) { return int32_t(shelf.y_) < y; });
    if (found == shelves_.end() || found->y_ != origin.y) return false;
    if (!found->dealloc(int16_t(origin.x), int16_t(size.width))) return false;
    size_t index = size_t(found - shelves_.begin());
    // Merging is tried when a shelf has just become fully free, so two fully free shelves do not
    // stay neighbours. The survivor needs only more height, as its single run already spans the
    // width.
    if (shelves_[index].fully_free()) {
        if (index > 0 && shelves_[index - 1].fully_free()) {
            shelves_[index - 1].height_ = int16_t(shelves_[index - 1].height_ + shelves_[index].height_);
            shelves_.erase(shelves_.begin() + std::ptrdiff_t(index));
            // The index follows the merged shelf, so the check below looks at the neighbour after
            // it.
            --index;
        }
        if (index + 1 < shelves_.size() && shelves_[index + 1].fully_free()) {
            shelves_[index].height_ = int16_t(shelves_[index].height_ + shelves_[index + 1].height_);
            shelves_.erase(shelves_.begin() + std::ptrdiff_t(index + 1));
        }
    }
    largest_ = size_;
    free_area_ = -1;
    return true;
}

int32_t BinAllocator::free_space() const {
    // A negative value marks the cache as stale; alloc and dealloc set it.
    if (free_area_ < 0) {
        int32_t area = 0;
        for (const Shelf& shelf : shelves_) area += int32_t(shelf.height_) * shelf.free_width_;
        free_area_ = area;
    }
    return free_area_;
}

void BinAllocator::print(std::string& out) const {
    out += "  <state>\n";
    append_rect(out, 0, 0, size_.width, size_.height, "red");
    for (const Shelf& shelf : shelves_) {
        append_rect(out, 0, shelf.y_, size_.width, shelf.height_, "#0080ff");
        for (const Shelf::Range& range : shelf.ranges_)
            append_rect(out, range.x, shelf.y_, range.length, shelf.height_, "yellow");
    }
    out += "  </state>\n";
    // Moves whatever is drawn next below this picture, with a gap of 20, so several states can be
    // printed in a row.
    append_format(out, "  <transform translation=\"0 %d\"/>\n", size_.height + 20);
}

} // namespace QX
