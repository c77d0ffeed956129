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

    // How far along an element is: its position projected onto the line from p0 to p1, or
    // its distance from p0 relative to |p1 - p0|; other values give a fraction of 0.
    enum DistanceMode : int32_t { projected_distance = 0, radial_distance = 1 };
    enum Flag : uint32_t { glyphs_one_by_one = 1 };
    int32_t distance_mode = projected_distance;
    uint32_t flags = 0;
    Point2f p0, p1;
    Effects added, mixed, removed;

    bool sequences_glyphs() const { return flags & glyphs_one_by_one; }
    float eval_delay(Point2f position, Phase phase) const;
};

} // namespace QX
