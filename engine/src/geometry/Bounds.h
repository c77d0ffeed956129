#pragma once

// Integer pixel bounds, and an accumulator of at most three boxes that together cover
// every bounds added to it.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {

struct Bounds {
    int32_t x = 0, y = 0, width = 0, height = 0;

    Bounds() = default;
    constexpr Bounds(int32_t x_, int32_t y_, int32_t w, int32_t h) : x(x_), y(y_), width(w), height(h) {}
    // The pixels the rect touches; the infinite bounds when 2^30 or more wide, or reaching
    // past 2^30 from the origin.
    explicit Bounds(const Rect& rect);

    static constexpr Bounds infinite() { return {-1073741823, -1073741823, 2147483647, 2147483647}; }
    bool is_empty() const { return width == 0 || height == 0; }
    bool is_infinite() const { return width == 2147483647 || height == 2147483647; }
    int64_t far_x() const { return int64_t(x) + width; }
    int64_t far_y() const { return int64_t(y) + height; }

    bool contains(const Bounds& other) const;
    bool intersects(const Bounds& other) const;
    void Union(const Bounds& other);
    void intersect(const Bounds& other);
    bool inset(int32_t dx, int32_t dy);
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

class BoundsAccumulator {
public:
    struct Box {
        int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
        bool is_empty() const { return max_x - min_x < 1; }
        friend bool operator==(const Box&, const Box&) = default;
    };

    void reset() { *this = BoundsAccumulator(); }
    void add(const Bounds& bounds);
    bool intersects(const Bounds& bounds) const;

    int32_t free_slot() const { return free_; }
    int32_t last_slot() const { return last_; }
    const Box& box(int index) const { return boxes_[index]; }

private:
    static int waste_index(int i, int j) { return i > j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }
    void update_waste(int target);

    int32_t free_ = 0;
    int32_t last_ = 0;
    Box boxes_[4];
    int32_t waste_[6] = {};
};

} // namespace QX
