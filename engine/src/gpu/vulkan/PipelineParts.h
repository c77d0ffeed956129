#pragma once

// What every graphics pipeline of the device shares: its shader modules and stages, no vertex
// input, one viewport and scissor set per draw, filled triangles without culling and one
// sample. The device's programs and the filter passes differ only in topology, blending, targets
// and layout, which their callers set.

#include "gpu/vulkan/Handles.h"

#include <cstdint>
#include <vector>

namespace QX::Vulkan {

struct PipelineParts {
    OwnedShaderModule vertex_module, fragment_module;
    VkPipelineShaderStageCreateInfo stages[2] = {
        vk_info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vk_info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    uint32_t stage_count = 0;
    VkPipelineVertexInputStateCreateInfo input =
        vk_info<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineInputAssemblyStateCreateInfo assembly =
        vk_info<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    VkPipelineViewportStateCreateInfo viewport =
        vk_info<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    VkPipelineRasterizationStateCreateInfo raster =
        vk_info<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    VkPipelineMultisampleStateCreateInfo multisample =
        vk_info<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);

    // Makes the modules from SPIR-V words; without a fragment the pipeline has the vertex stage
    // only. The entry name must outlive the pipeline's creation. False when the GPU refused one.
    bool make_stages(VkDevice device, const std::vector<uint32_t>& vertex, const std::vector<uint32_t>* fragment,
                     const char* fragment_entry) {
        vertex_module = module(device, vertex);
        if (fragment) fragment_module = module(device, *fragment);
        if (!vertex_module || (fragment && !fragment_module)) return false;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertex_module.get();
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = fragment_module.get();
        stages[1].pName = fragment_entry;
        stage_count = fragment ? 2 : 1;
        viewport.viewportCount = viewport.scissorCount = 1;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        return true;
    }

    // Points the pipeline's description at these parts.
    void describe(VkGraphicsPipelineCreateInfo& info) const {
        info.stageCount = stage_count;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
    }

private:
    static OwnedShaderModule module(VkDevice device, const std::vector<uint32_t>& words) {
        auto info = vk_info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        info.codeSize = words.size() * sizeof(uint32_t);
        info.pCode = words.data();
        VkShaderModule made = VK_NULL_HANDLE;
        vkCreateShaderModule(device, &info, nullptr, &made);
        return OwnedShaderModule(device, made);
    }
};

} // namespace QX::Vulkan
