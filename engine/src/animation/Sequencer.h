#pragma once

// Staggers one animation over many elements: an element's position becomes a start
// delay for each of three phases (added, present in both states, removed).

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {

class AnimationSequencer {
public:
    enum class Phase : uint8_t { added = 0, mixed = 1, removed = 2 };

    struct Effects {
        float delay_offset = 0;
        float delay_scale = 0;
    };

    // 0: position projected onto the line from p0 to p1; 1: distance from p0 relative to
    // |p1 - p0|; other values give a fraction of 0.
    int32_t distance_mode = 0;
    uint32_t flags = 0; // bit 0: glyphs are staggered one by one
    Point2f p0, p1;
    Effects added, mixed, removed;

    bool sequences_glyphs() const { return flags & 1; }
    float eval_delay(Point2f position, Phase phase) const;
};

} // namespace QX
