#pragma once

// What a drawing unfolds to when it is drawn: every item once per path that reaches it (shared
// layers, clip chains and style chains are stored once but drawn wherever they are referred
// to), and how deep its layers nest. Contents keep the measure taken when they were built;
// the archive's writer and reader keep the same account as they walk.

#include "displaylist/Layer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace QX::DisplayList {

class Contents;

// Drawings that unfold to more items than this are refused by the archive.
constexpr uint64_t max_unfolded_items = uint64_t(1) << 20;
// A reader refuses an archive that unfolds to more items than its own size can account for as
// well: sharing lets a few bytes stand for many items, but a file of a few hundred bytes must
// not cost seconds to draw (drawn on the processor, an item costs some ten microseconds). The
// recordings of the tests unfold to less than one item a byte; a floor keeps small drawings
// that share a layer a few hundred times readable.
constexpr uint64_t unfolded_items_per_archive_byte = 64;
constexpr uint64_t min_unfolded_item_bound = uint64_t(1) << 12;
constexpr uint64_t max_unfolded_items_for_archive(size_t bytes) {
    const uint64_t by_size = min_unfolded_item_bound + unfolded_items_per_archive_byte * uint64_t(bytes);
    return by_size < max_unfolded_items ? by_size : max_unfolded_items;
}

// What contents unfold to: items, and the levels of layers below the root layer (through
// layers, clips, styles and effects; max_layer_nesting + 1 for anything deeper, whose items
// are not all counted).
struct Unfolded {
    uint64_t items = 0;
    uint32_t depth = 0;
    friend bool operator==(const Unfolded&, const Unfolded&) = default;
};

// What a drawing unfolds to: every item once per path that reaches it, and the deepest
// nesting of layers on any path (the root layer is level 1). A shared object is walked once;
// every later reference is charged what that walk found. The archive's writer and reader
// keep the same account, so the writer refuses what the reader would.
class Unfolding {
public:
    struct Mark {
        uint64_t items;
        uint32_t deepest;
    };

    bool exceeded() const { return exceeded_; }
    uint64_t items() const { return items_; }
    uint32_t deepest() const { return deepest_; }
    void count_items(bool on) { count_items_ = on; }
    // A lower bound on the items than max_unfolded_items (a reader's, by its archive's size).
    void limit_items(uint64_t bound) { item_bound_ = std::min(bound, max_unfolded_items); }

    // False, with the bound exceeded, past the deepest level allowed; leave_layer either way.
    bool enter_layer() {
        if (++depth_ > max_layer_nesting + 1) exceeded_ = true;
        deepest_ = std::max(deepest_, depth_);
        return !exceeded_;
    }
    void leave_layer() { --depth_; }
    void count_item() { charge(1); }

    bool known(const void* object) const { return extents_.count(object) != 0; }
    // A shared object is walked at its first reference; later ones are charged its extent.
    template <typename Walk>
    void once(const void* object, Walk&& walk) {
        if (known(object)) {
            reuse_shared(object);
            return;
        }
        const Mark mark = begin_shared();
        walk();
        end_shared(object, mark);
    }
    // Around the first walk of a shared object.
    Mark begin_shared() {
        const Mark mark{items_, deepest_};
        deepest_ = depth_;
        return mark;
    }
    void end_shared(const void* object, const Mark& mark) {
        if (object) extents_.emplace(object, Extent{items_ - mark.items, deepest_ - depth_});
        deepest_ = std::max(deepest_, mark.deepest);
    }
    // A later reference to a shared object already walked.
    void reuse_shared(const void* object) {
        const auto found = extents_.find(object);
        if (found == extents_.end()) return;
        charge(found->second.items);
        if (depth_ + found->second.height > max_layer_nesting + 1) exceeded_ = true;
        deepest_ = std::max(deepest_, depth_ + found->second.height);
    }

private:
    struct Extent {
        uint64_t items;
        uint32_t height; // levels below the one that refers to it
    };
    void charge(uint64_t n) {
        items_ += n;
        if (count_items_ && items_ > item_bound_) exceeded_ = true;
    }

    std::unordered_map<const void*, Extent> extents_;
    uint64_t items_ = 0;
    uint64_t item_bound_ = max_unfolded_items;
    uint32_t depth_ = 0;
    uint32_t deepest_ = 0;
    bool exceeded_ = false;
    bool count_items_ = true;
};

// Walks the contents to measure what they unfold to, however many items that reaches. The
// builder keeps the result on the contents it hands out (Contents::unfolded).
Unfolded measure_unfolded(const Contents& contents);

} // namespace QX::DisplayList
