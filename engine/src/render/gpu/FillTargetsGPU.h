#pragma once

// Fills drawn into a target of the frame's size before the frame's passes, which the item's
// coverage then paints from: mesh gradients (the background, then the triangles with their
// corner colours interpolated across them, patches cut into triangles as the 2-D context
// path cuts them) and custom fills (the compiled function over the whole frame). And the
// plane of a target's pixels, drawn through the image program as it stands (fill targets,
// layers composited).

#include "color/ColorSpace.h"
#include "geometry/Geometry.h"
#include "gpu/Frame.h"

#include <array>
#include <string>

namespace QX {
namespace Fill {
struct Custom;
struct MeshGradient;
} // namespace Fill
namespace Vulkan {
class Frame;
class Target;
} // namespace Vulkan
} // namespace QX

namespace QX::GPURender {

// Draws the mesh (through its own transform, then m, into the target's pixels, y down) onto
// its background into the target, in a pass of its own, each triangle replacing what lies
// under it. Colours mixed in another space than the target's, or in OKLab, are mixed so in
// mixing (made, of the target's size, when it is null or of another size) and then
// converted into the target. False when the device had no room for its vertices or could
// not make the mixing target.
bool draw_mesh(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::MeshGradient& mesh, const AffineTransform& m,
               Vulkan::Target*& mixing);

// Why the fill has no GPU path (a fill without a function); empty when it has one.
std::string unsupported_custom(const Fill::Custom& fill);

// Draws the fill's function, through the fill's own transform and then m (into the
// target's pixels), into the target in a pass of its own: dithered, and brought from linear
// light to the sRGB curve, as the fill asks. False when the device could not compile the
// function or bind its arguments, or the fill works in linear light and the target holds
// another curve than the sRGB one.
bool draw_custom_fill(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::Custom& fill, const AffineTransform& m);

// The image globals that sample texture slot 0 at the pixel drawn, tinted by the alpha, in
// the pass's fill globals; the fill bits of the image program's state. map: from clip space
// to texture coordinates (by default the texture over the whole target); clamp: the lowest
// and highest texture coordinates sampled.
RenderState bind_pixel_image_globals(RenderPass& pass, float alpha,
                                     const std::array<float, 6>& map = {0.5f, 0, 0, -0.5f, 0.5f, 0.5f},
                                     const std::array<float, 4>& clamp = {0, 0, 1, 1});

// The same through a projection: map takes clip space to homogeneous texture coordinates
// (three rows of three), and the texels whose centres lie outside bounds (lowest and
// highest texture coordinates) count as transparent in the bilinear mix.
RenderState bind_projected_image_globals(RenderPass& pass, float alpha, const std::array<float, 9>& map,
                                         const std::array<float, 4>& bounds);

} // namespace QX::GPURender
