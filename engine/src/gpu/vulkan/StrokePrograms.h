#pragma once

// The programs that add a stroke's coverage into a pass's coverage target: one quad per
// segment ("stroke_lines") and one per corner that a miter or bevel join fills
// ("stroke_joins") of a line stroke, one textured quad per particle ("stroke_particles") of
// a particle stroke. Their coverage goes into the target's green channel with the blend of
// the stroke (the maximum for line strokes, so that overlapping segments and joins cover a
// pixel once), and a paint over the stroke's bounds then reads it as a filled path's.

#include "gpu/vulkan/VariantConstants.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <optional>

namespace QX::Vulkan {

// The program of a stroke_lines, stroke_joins or stroke_particles state word in a pass with the PassTarget
// bits; none for other programs and for passes without a coverage target. The cap and
// aliasing are values of the constants.
std::optional<ProgramSource> stroke_program_source(RenderState state, uint32_t targets, VariantConstants& constants);

} // namespace QX::Vulkan
