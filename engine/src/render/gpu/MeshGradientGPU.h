#pragma once

// Mesh gradients of triangles on the GPU: the background, then the triangles with their
// corner colours interpolated across them, drawn into a target of the frame's size that the
// item's coverage then paints from. And the plane of a target's pixels, drawn through the
// image program as it stands (mesh textures, layers composited).

#include "color/ColorSpace.h"
#include "geometry/Geometry.h"
#include "gpu/Frame.h"

#include <string>

namespace QX {
namespace Fill {
struct MeshGradient;
}
namespace Vulkan {
class Frame;
class Target;
} // namespace Vulkan
} // namespace QX

namespace QX::GPURender {

// Why the mesh has no GPU path: patches and grids of patches are cut into triangles on the
// CPU only, and translucent colours or colours mixed in another space than the target's
// are mixed otherwise there. Empty when it has one.
std::string unsupported_mesh(const Fill::MeshGradient& mesh);

// Draws the mesh (through its own transform, then m, into the target's pixels, y down) over
// its background into the target, in a pass of its own. False when the device had no room
// for its vertices.
bool draw_mesh(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::MeshGradient& mesh, const AffineTransform& m);

// The image globals that sample texture slot 0 at the pixel drawn, tinted by the alpha, in
// the pass's fill globals; the fill bits of the image program's state.
RenderState bind_pixel_image_globals(RenderPass& pass, float alpha);

} // namespace QX::GPURender
