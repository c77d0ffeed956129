#pragma once

// The narrow blur the processor's direction gradients are smoothed with: a normalised
// Gaussian of sigma 3.5 over 15 taps, one pass along rows and one along columns, clamping
// to the edge.

#include <array>
#include <cstddef>
#include <vector>

namespace QX {

const std::array<float, 15>& narrow_blur_15();
void blur_plane(std::vector<float>& plane, size_t width, size_t height);

} // namespace QX
