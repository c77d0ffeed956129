#pragma once

// The programs that draw one analytic primitive over its mesh: its coverage alone
// ("primitive_coverage", into the clip mask or the coverage target as the blend mode says),
// or a colour ("primitive_color"), gradient ("primitive_gradient", its key in the fill
// state as a plane's) or image ("primitive_image", its flags in the fill state as a
// plane's) weighted by it. Their coverage state is the primitive's
// (Shader::PrimitiveCoverageState): the shader type, the edge mode and the stroked and
// inverse bits.

#include "gpu/vulkan/VariantConstants.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <optional>

namespace QX::Vulkan {

// The program of a primitive_coverage, primitive_color, primitive_gradient or
// primitive_image state word in a pass with the PassTarget bits; none for other programs,
// for the types, edges and fill states these programs do not draw (soft edges, corners of
// other kinds and radii, images mixed with the backdrop in their program), and for passes
// without the targets the draw reads or writes. The primitive's type, edge, stroked and
// inverse bits, and the fill's variant, are values of the constants.
std::optional<ProgramSource> primitive_program_source(RenderState state, uint32_t targets, VariantConstants& constants);

// Whether the programs draw a primitive of the shader type and coverage state (type in
// bits 0-3).
bool primitive_programs_draw(uint32_t coverage_state);

} // namespace QX::Vulkan
