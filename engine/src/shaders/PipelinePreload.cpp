#include "shaders/PipelinePreload.h"

#include "base/BackgroundQueue.h"
#include "base/BlendMode.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/LayerUpsample.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "shaders/VulkanFunctions.h"

#include <vector>

namespace QX::Vulkan {

VkFormat preload_target_format(PixelFormat format) {
    const PixelFormatTraits& traits = pixel_format_traits(format);
    if (traits.format != format) return VK_FORMAT_UNDEFINED;
    const bool deep = traits.flags & (pixel_float | pixel_precise | pixel_extended);
    return deep ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R8G8B8A8_UNORM;
}

size_t preload_filter_programs(Device& device, VkFormat color_target) {
    return DeviceTextureCaches::of(device).preload_programs(color_target, {layer_upsample_fragment()});
}

void preload_color_format(Device& device, PixelFormat format, bool with_coverage,
                          std::function<void(size_t made)> done) {
    const VkFormat target = preload_target_format(format);
    std::vector<uint32_t> passes;
    if (target != VK_FORMAT_UNDEFINED) {
        passes.push_back(0);
        if (with_coverage) passes.push_back(PassTarget::coverage);
    }
    shader_compilation_queue().post(
        [&device, hold = device.hold_for_queued_work(), target, passes, done = std::move(done)] {
            // The generic pipelines first: with them every common fill draws at once.
            if (target != VK_FORMAT_UNDEFINED) device.preload_uber_shader(target);
            size_t made = 0;
            const RenderState blend = blend_bits(uint8_t(BlendMode::source_over));
            for (const uint32_t targets : passes) {
                for (uint8_t program = 0; program < Program::pipeline_program_count; ++program) {
                    const RenderState state = RenderState(program) | blend;
                    // Programs that need a client's function or a frame's resources to be
                    // written have none here: they are made with their first draw.
                    std::optional<ProgramSource> source = program_source(state, nullptr, device, targets);
                    if (!source) continue;
                    const PipelineKey key{state, 0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, target, targets};
                    if (device.pipeline(
                            key, [&] { return source; }, device.current_tick()))
                        ++made;
                }
            }
            // Then the filter passes' programs, which have no generic form: a frame's first
            // blur, distance field or colour filter then waits for none.
            if (target != VK_FORMAT_UNDEFINED) preload_filter_programs(device, target);
            if (done) done(made);
        });
}

} // namespace QX::Vulkan
