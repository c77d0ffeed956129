#include "animation/Sequencer.h"

#include <algorithm>
#include <cmath>

namespace QX {

float AnimationSequencer::eval_delay(Point2f position, Phase phase) const {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float px = position.x - p0.x, py = position.y - p0.y;
    const float length_squared = dx * dx + dy * dy;
    float f = 0;
    // Coinciding end points give no direction to measure along: every element starts at
    // the phase's offset.
    if (length_squared > 0) {
        if (distance_mode == projected_distance) {
            f = (dx * px + dy * py) / length_squared;
        } else if (distance_mode == radial_distance) {
            f = std::sqrt(px * px + py * py) / std::sqrt(length_squared);
        }
    }
    f = std::clamp(f, 0.0f, 1.0f);
    const Effects& e = phase == Phase::added ? added : phase == Phase::mixed ? mixed : removed;
    return e.delay_offset + e.delay_scale * f;
}

} // namespace QX
