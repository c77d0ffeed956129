/*
 * Translates the engine's pipeline descriptions into Vulkan blend and write-mask state.
 * use_pipeline_descriptions registers callbacks on the device; given a state and a word of target
 * bits, pass_attributes unpacks the bits, a PipelineDescription is made from them, and
 * target_blend turns its colour targets into attachments. An empty result at either of the last
 * two steps means there is no target state to give. Nothing is stored here between calls.
 */
#include "shaders/VulkanPipelines.h"

#include "gpu/vulkan/ShaderBlending.h"
#include "shaders/RenderStateWord.h"

namespace QX::Vulkan {

namespace {

VkBlendFactor factor(BlendFactor f) {
    switch (f) {
    case BlendFactor::zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::one: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::source_color: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::one_minus_source_color: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::source_alpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::one_minus_source_alpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destination_color: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::one_minus_destination_color: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::destination_alpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::one_minus_destination_alpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    // Reached only by a value that has no case above; the switch has no default, which lets
    // compilers that check enum switches report an enumerator left out.
    return VK_BLEND_FACTOR_ZERO;
}

VkBlendOp operation(BlendOperation op) {
    switch (op) {
    case BlendOperation::add: return VK_BLEND_OP_ADD;
    case BlendOperation::subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::reverse_subtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::min: return VK_BLEND_OP_MIN;
    case BlendOperation::max: return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

// The device's targets hold red, green, blue and alpha in that order (the engine's format 70).
constexpr PixelFormat target_format = 70;

} // namespace

namespace {

// The zeroed state starts with an empty write mask, so a channel is written only if its bit is
// added below. The factors are filled in even with blending off, where Vulkan ignores them, while
// the write mask applies either way.
VkPipelineColorBlendAttachmentState attachment_state(const ColorAttachment& target) {
    VkPipelineColorBlendAttachmentState state{};
    const BlendState& b = target.blend;
    state.blendEnable = b.enabled ? VK_TRUE : VK_FALSE;
    state.srcColorBlendFactor = factor(b.source_rgb);
    state.dstColorBlendFactor = factor(b.destination_rgb);
    state.colorBlendOp = operation(b.rgb_operation);
    state.srcAlphaBlendFactor = factor(b.source_alpha);
    state.dstAlphaBlendFactor = factor(b.destination_alpha);
    state.alphaBlendOp = operation(b.alpha_operation);
    if (target.write_mask & ColorMask::red) state.colorWriteMask |= VK_COLOR_COMPONENT_R_BIT;
    if (target.write_mask & ColorMask::green) state.colorWriteMask |= VK_COLOR_COMPONENT_G_BIT;
    if (target.write_mask & ColorMask::blue) state.colorWriteMask |= VK_COLOR_COMPONENT_B_BIT;
    if (target.write_mask & ColorMask::alpha) state.colorWriteMask |= VK_COLOR_COMPONENT_A_BIT;
    return state;
}

} // namespace

// Stricter than target_blend: shader blending gives none here even for a state that reads the
// backdrop texture.
std::optional<VkPipelineColorBlendAttachmentState> color_target_state(const PipelineDescription& description) {
    const ColorAttachment& target = description.color[color_target];
    if (target.format == 0 || description.shader_blending) return std::nullopt;
    return attachment_state(target);
}

std::optional<Device::TargetBlend> target_blend(const PipelineDescription& description) {
    // Of the states that blend in the shader, only the programs that read the backdrop
    // texture do blend there.
    if (description.color[color_target].format == 0 ||
        (description.shader_blending && !reads_backdrop_texture(description.key.state())))
        return std::nullopt;
    Device::TargetBlend blend;
    blend.count = description.color_count();
    // Slots keep the description's own indices: with a count of 3 and format 0 in slot 1,
    // attachments[1] keeps its default and attachments[2] still belongs to target 2.
    for (unsigned i = 0; i < blend.count; ++i) {
        // A target the pass lacks is written by no one.
        if (description.color[i].format != 0) blend.attachments[i] = attachment_state(description.color[i]);
    }
    return blend;
}

PassAttributes pass_attributes(uint32_t targets) {
    PassAttributes pass;
    pass.color_format = target_format;
    pass.has_coverage = targets & PassTarget::coverage;
    pass.has_layer = targets & PassTarget::layer;
    // The depth and stencil choice is a two-bit field, so the mask keeps values 0 to 3 and drops
    // the bits above it.
    pass.depth_stencil = DepthStencilFormat((targets >> PassTarget::depth_stencil_shift) & 3);
    return pass;
}

// Inverse of pass_attributes for coverage, layer and depth-stencil, the last only for values up to
// 3, since it is not masked here. The colour format is not encoded; unpacking puts target_format
// back.
uint32_t pass_targets(const PassAttributes& pass) {
    return (pass.has_coverage ? PassTarget::coverage : 0) | (pass.has_layer ? PassTarget::layer : 0) |
           (uint32_t(pass.depth_stencil) << PassTarget::depth_stencil_shift);
}

void use_pipeline_descriptions(Device& device) {
    device.set_target_state([](RenderState state, uint32_t targets) -> std::optional<Device::TargetBlend> {
        const std::optional<PipelineDescription> description =
            PipelineDescription::make(state, pass_attributes(targets));
        if (!description) return std::nullopt;
        return target_blend(*description);
    });
    // The draw scheduler orders draws by what their state words read and write.
    device.set_state_traits(
        {[](RenderState state, uint8_t stencil_mode) { return render_mask(state, 0, stencil_mode); },
         [](RenderState state) { return std::string(render_state_name(state)); }});
}

} // namespace QX::Vulkan
