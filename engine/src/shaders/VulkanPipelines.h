#pragma once

// The Vulkan device's pipelines follow the pipeline descriptions: the colour target's
// blending and write mask of a state come from its description for the device's passes
// (one colour target of four 8-bit channels, no coverage, layer, depth or stencil).

#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/RenderPipeline.h"

#include <optional>

namespace QX::Vulkan {

// The colour target's state of a description; none when the description has no colour
// target or leaves the blending to the shader, which the device's programs do not do.
std::optional<VkPipelineColorBlendAttachmentState> color_target_state(const PipelineDescription& description);

// The attributes of the device's passes, as the descriptions take them.
PassAttributes pass_attributes();

// Makes the device's pipelines from the descriptions.
void use_pipeline_descriptions(Device& device);

} // namespace QX::Vulkan
