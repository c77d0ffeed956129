#pragma once

// Custom fills on the GPU: the fill's compiled function evaluated over the whole frame into
// a target of its own, before the frame's passes, which the item's coverage then paints
// from.

#include "geometry/Geometry.h"

#include <string>

namespace QX {
namespace Fill {
struct Custom;
}
namespace Vulkan {
class Frame;
class Target;
} // namespace Vulkan
} // namespace QX

namespace QX::GPURender {

// Why the fill has no GPU path (dithering and linear colour have no program here); empty
// when it has one.
std::string unsupported_custom(const Fill::Custom& fill);

// Draws the fill's function, through the fill's own transform and then m (into the
// target's pixels), into the target in a pass of its own. False when the device could not
// compile the function or bind its arguments.
bool draw_custom_fill(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::Custom& fill, const AffineTransform& m);

} // namespace QX::GPURender
