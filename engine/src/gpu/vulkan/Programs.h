#pragma once

// The GLSL text of the programs a Vulkan device draws with: the built-in library of the
// engine's draws, and the programs that call a client's custom function.

#include "gpu/vulkan/VulkanDevice.h"

#include <optional>
#include <string>

namespace QX::Vulkan {

// The declarations every program starts with: the pass constants, the descriptor set's
// buffers and textures, and readers of the parameter words.
const std::string& program_prelude();

// The program of a state word drawn into a pass with the PassTarget bits (for custom
// programs, of the function the frame registered); none when this device has no program
// for it. A program without fragment text writes only the stencil.
std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device,
                                            uint32_t targets = 0);

} // namespace QX::Vulkan
