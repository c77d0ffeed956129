#pragma once

// A layer rasterised at a reduced scale (a wide blur's) drawn back up to its reader's
// pixels by a filter pass of its own, interpolated as the processor interpolates it: exact
// linear weights between the texels' centres, the value held at the first and last of
// them, scaled by how much of each pixel the layer covers, rounded once as the pass stores
// it. The reader then composites the result pixel for pixel.

#include "gpu/vulkan/VulkanFilters.h"

#include <array>

namespace QX::Vulkan {

// The reduced layer and how its reader's pixels map onto it: the reader's coordinate x
// (pixel edges at whole numbers) lies at texel coordinate scale x + offset.
struct ReducedLayer {
    const Texture* source = nullptr;
    Bounds texels; // the layer's texels in the source
    float scale = 1;
    std::array<float, 2> offset{};
};

// The draw of the reader's pixels area into a target whose origin is area's top left.
Filter::FilterDraw layer_upsample_draw(const ReducedLayer& layer, const Bounds& area);

// The filter program of that draw (layer_upsample.glsl).
const std::string& layer_upsample_fragment();

// Draws the layer's pixels over area into target (area's top left at its origin); false
// when the pass could not be encoded.
bool draw_layer_upsampled(Frame& frame, FilterPrograms& programs, const TextureRef& target, const ReducedLayer& layer,
                          const Bounds& area);

} // namespace QX::Vulkan
