#pragma once

// The Vulkan device's pipelines follow the pipeline descriptions: the colour targets'
// blending and write masks of a state come from its description for the device's passes
// (a colour target of four 8-bit channels, and the coverage, layer, depth and stencil
// targets of the pass's PassTarget bits).

#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/RenderPipeline.h"

#include <optional>

namespace QX::Vulkan {

// The colour target's state of a description; none when the description has no colour
// target or leaves the blending to the shader, which the device's programs do not do.
std::optional<VkPipelineColorBlendAttachmentState> color_target_state(const PipelineDescription& description);
// The states of all the description's colour targets (colour, coverage, layer); none as
// above.
std::optional<Device::TargetBlend> target_blend(const PipelineDescription& description);

// The attributes of the device's passes with the PassTarget bits, as the descriptions
// take them; and the bits of the attributes.
PassAttributes pass_attributes(uint32_t targets = 0);
uint32_t pass_targets(const PassAttributes& pass);

// Makes the device's pipelines from the descriptions, and orders its draws by what their
// state words read and write.
void use_pipeline_descriptions(Device& device);

} // namespace QX::Vulkan
