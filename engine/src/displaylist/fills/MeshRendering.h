#pragma once

// What the GPU reads to paint a mesh gradient: bicubic patches (corners in full floats,
// control points as half-float offsets, colours or colour coefficients) tessellated at one
// level per draw, or vertex lists for the triangle kinds; and the conversion that brings
// mesh colours into the space they interpolate in.

#include "color/ColorSpace.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/MeshGradient.h"
#include "gpu/Frame.h"

#include <array>
#include <cstdint>
#include <functional>

namespace QX {

namespace Shader {

struct MeshGradientGlobals {
    uint32_t level_mask = 0;  // 2^L - 1
    uint32_t vertex_mask = 0; // 4^L - 1
    uint16_t twice_level = 0;
    uint16_t level = 0;
    float step = 0; // 1 / 2^L
};

// Sizes of one patch record with four colours and with the sixteen of smooth colours.
inline constexpr uint32_t patch_size = 112, smooth_patch_size = 208;
inline constexpr uint32_t mesh_vertex_size = 16; // position (2 floats), colour (4 halves)

} // namespace Shader

namespace Fill {

struct MeshGradient::ColorConversion {
    float alpha;
    ColorSpace space;
    float target_headroom;
    ColorSpace::Conversion conversion;
    bool oklab;

    ColorConversion(float alpha, ColorSpace mesh_space, float content_headroom, ColorSpace target,
                    float target_headroom, uint8_t flags);
    // Converted, into OKLab when perceptual, and premultiplied by alpha x the colour's alpha.
    half4 convert(half4 color) const;
};

// The mesh's patches cut into triangles as the 2-D context path cuts them, fine enough at
// the scale (device pixels per unit of the mesh): each one's points in the mesh's space and
// its corners' colours converted and premultiplied.
void mesh_patch_triangles(const MeshGradient& mesh, const MeshGradient::ColorConversion& convert, float scale,
                          const std::function<void(const std::array<float2, 3>&, const std::array<half4, 3>&)>& visit);

// One buffer region of mesh data.
struct MeshGradient::MeshBuffer {
    Buffer* buffer = nullptr;
    uint64_t offset = 0, length = 0;
    uint32_t first = 0; // index of its first patch
    uint32_t count = 0; // patches, vertices or triangles in it
};

} // namespace Fill

// The tessellation level of a draw: fine enough for the flattest patch edges at the
// transform's scale, at most 7, and never more than 65536 vertices in all.
uint32_t mesh_tessellation_level(float transform_scale, float second_difference, uint64_t patches);

} // namespace QX
