#pragma once

// A shelf packer: places rectangles into bins of a fixed size. Items of different groups
// never share a bin; oversized items get a bin each, items wider than half a bin stack in
// a column, the rest fill one full-width shelf and then two half-width columns of shelves.

#include "base/Heap.h"

#include <cstdint>

namespace QX {

class BinPacker {
public:
    struct item {
        int32_t width, height;
        uint64_t group;
        void* user;
        item* _next;
    };
    struct placement {
        int32_t width, height;
        uint64_t group;
        void* user;
        uint32_t x, y;
        placement* next;
    };
    struct bin {
        int32_t extent_x, extent_y;
        uint64_t group;
        placement* placements;
        bin* next;
    };

    // Bins of the size rounded up to multiples of 256.
    BinPacker(int32_t width, int32_t height);
    BinPacker(const BinPacker&) = delete;
    BinPacker& operator=(const BinPacker&) = delete;

    // Items without area, or whose area does not fit in 32 bits, are not recorded.
    void add(int32_t width, int32_t height, void* user, uint64_t group);
    void pack();

    int32_t bin_width() const { return bin_width_; }
    int32_t bin_height() const { return bin_height_; }
    int32_t total_area() const { return total_area_; }
    const bin* bins() const { return bins_; }
    bool has_pending_items() const { return items_ != nullptr; }

private:
    void append_bin(uint64_t group);
    void append_packed(const item& packed, uint32_t x, uint32_t y);
    void pack(item* list);
    static item* sort_by_height(item* list);

    alignas(16) unsigned char buffer_[1024];
    Heap heap_;
    int32_t bin_width_;
    int32_t bin_height_;
    int32_t total_area_ = 0;
    item* items_ = nullptr;
    bin* bins_ = nullptr;
    bool mixed_groups_ = false;
};

} // namespace QX
