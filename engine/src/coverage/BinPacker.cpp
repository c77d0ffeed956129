/*
 * Packs rectangles into bins of one size. Items gather in a list through add; pack then gives each
 * item too large for a bin one of its own, splits the rest by group so that no bin mixes groups,
 * and lays out one group after another: wide items in a column, the others on shelves, tallest
 * first. New bins go to the head of bins_ and placements are written to that head, so a bin must
 * be appended before an item is placed.
 */
#include "coverage/BinPacker.h"

#include "base/Vector.h"

#include <algorithm>
#include <climits>

namespace QX {

namespace {

// 300 becomes 512 and 256 stays 256. The sum is taken in 64 bits so it cannot overflow, and the
// result is capped at the largest multiple of 256 that fits.
int32_t round_up_256(int32_t value) {
    const int64_t rounded = (int64_t(value) + 255) / 256 * 256;
    return static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX / 256 * 256));
}

// Stable merge of two lists sorted tallest first.
BinPacker::item* merge(BinPacker::item* a, BinPacker::item* b) {
    BinPacker::item head{};
    BinPacker::item* tail = &head;
    while (a && b) {
        // The strict comparison takes equal heights from a first, which keeps the merge stable.
        if (b->height > a->height) {
            tail->_next = b;
            b = b->_next;
        } else {
            tail->_next = a;
            a = a->_next;
        }
        tail = tail->_next;
    }
    tail->_next = a ? a : b;
    return head._next;
}

} // namespace

BinPacker::BinPacker(int32_t width, int32_t height)
    : heap_(buffer_, sizeof buffer_, 0), bin_width_(round_up_256(width)), bin_height_(round_up_256(height)) {}

void BinPacker::add(int32_t width, int32_t height, void* user, uint64_t group) {
    // Texture sizes are positive; an item without area has no place on a shelf.
    if (width <= 0 || height <= 0) return;
    const int64_t area = int64_t(width) * height;
    // An item of 65536 by 32768 has an area of 2^31, one past the limit, and is dropped.
    if (area > INT32_MAX) return;
    // Comparing with the newest item is enough: if two groups occur at all, some neighbours
    // differ, and the flag stays set.
    if (items_ && items_->group != group) mixed_groups_ = true;
    auto* added = heap_.emplace<item>(item{width, height, group, user, items_});
    items_ = added;
    total_area_ = static_cast<int32_t>(std::min<int64_t>(int64_t(total_area_) + area, INT32_MAX));
}

void BinPacker::append_bin(uint64_t group) { bins_ = heap_.emplace<bin>(bin{0, 0, group, nullptr, bins_}); }

void BinPacker::append_packed(const item& packed, uint32_t x, uint32_t y) {
    bins_->placements = heap_.emplace<placement>(
        placement{packed.width, packed.height, packed.group, packed.user, x, y, bins_->placements});
    bins_->extent_x = std::max<int32_t>(bins_->extent_x, static_cast<int32_t>(x) + packed.width);
    bins_->extent_y = std::max<int32_t>(bins_->extent_y, static_cast<int32_t>(y) + packed.height);
}

BinPacker::item* BinPacker::sort_by_height(item* list) {
    if (!list || !list->_next) return list;
    item* slow = list;
    // Starting one step ahead splits a list of two into one and one; from the same node the second
    // half would be empty and the recursion would not end.
    item* fast = list->_next;
    while (fast && fast->_next) {
        slow = slow->_next;
        fast = fast->_next->_next;
    }
    item* second = slow->_next;
    slow->_next = nullptr;
    return merge(sort_by_height(list), sort_by_height(second));
}

void BinPacker::pack() {
    // Oversized items: a bin each.
    for (item** link = &items_; *link;) {
        item* current = *link;
        if (current->width > bin_width_ || current->height > bin_height_) {
            *link = current->_next;
            append_bin(current->group);
            append_packed(*current, 0, 0);
        } else {
            link = &current->_next;
        }
    }
    if (!items_) return;
    item* list = items_;
    // The list is detached first, since packing relinks the items through _next.
    items_ = nullptr;
    if (!mixed_groups_) {
        pack(list);
        return;
    }
    struct Group {
        uint64_t key;
        item* list;
    };
    vector<Group, 8> groups;
    while (list) {
        item* current = list;
        list = list->_next;
        Group* found = nullptr;
        for (auto& group : groups) {
            if (group.key == current->group) found = &group;
        }
        if (!found) found = &groups.emplace_back(Group{current->group, nullptr});
        current->_next = found->list;
        found->list = current;
    }
    for (auto& group : groups) pack(group.list);
}

void BinPacker::pack(item* list) {
    const int32_t half = bin_width_ / 2;
    // A column that counts as full makes the first item open a bin, so a call never adds to an
    // earlier group's bin.
    int32_t y = bin_height_;

    // Wide items stack in a column at the left.
    for (item** link = &list; *link;) {
        item* current = *link;
        // Two items wider than half cannot stand side by side, so they are stacked.
        if (current->width > half) {
            *link = current->_next;
            if (y + current->height > bin_height_) {
                append_bin(current->group);
                y = 0;
            }
            append_packed(*current, 0, static_cast<uint32_t>(y));
            y += current->height;
        } else {
            link = &current->_next;
        }
    }
    list = sort_by_height(list);
    if (!list) return;

    // The first shelf spans the whole width.
    if (y + list->height > bin_height_) {
        append_bin(list->group);
        y = 0;
    }
    int32_t left_bottom = y + list->height;
    int32_t right_bottom = INT32_MAX; // unset until an item crosses the middle
    int32_t x = 0;
    while (list && x + list->width <= bin_width_) {
        append_packed(*list, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        // Heights fall along the shelf, so the first item to cross the middle is the tallest in
        // the right half. With a half of 128 and items 100x50 and 100x40, the second one crosses,
        // and the columns end at y + 50 and y + 40.
        if (right_bottom == INT32_MAX && x + list->width > half) right_bottom = y + list->height;
        x += list->width;
        list = list->_next;
    }
    if (right_bottom == INT32_MAX) right_bottom = left_bottom;

    // Then shelves in two half-width columns, each shelf in the column that ends higher.
    while (list) {
        const int32_t h = list->height;
        int32_t shelf_x;
        int32_t shelf_y;
        // If the shelf does not fit in the shorter column it fits in neither. In the new bin it
        // goes left, and the right column starts at 0, ready for the next shelf.
        if (int64_t(h) + std::min(left_bottom, right_bottom) > bin_height_) {
            append_bin(list->group);
            shelf_x = 0;
            shelf_y = 0;
            left_bottom = h;
            right_bottom = 0;
        } else if (left_bottom > right_bottom) {
            shelf_x = half;
            shelf_y = right_bottom;
            right_bottom += h;
        } else {
            shelf_x = 0;
            shelf_y = left_bottom;
            left_bottom += h;
        }
        int32_t used = 0;
        // The first item needs no width test, as wide ones were taken out above. It is also the
        // shelf's tallest, so its height holds for the items after it.
        do {
            append_packed(*list, static_cast<uint32_t>(shelf_x + used), static_cast<uint32_t>(shelf_y));
            used += list->width;
            list = list->_next;
        } while (list && used + list->width <= half);
    }
}

} // namespace QX
