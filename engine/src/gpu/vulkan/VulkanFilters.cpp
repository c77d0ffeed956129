/*
 * Builds the fragment programs of the image filters as GLSL text, turns them into cached Vulkan
 * pipelines, and records and packs the passes that run them. A render state picks a program's
 * text, and text plus target format is the key under which FilterPrograms keeps the pipeline.
 * FilterPassEncoder collects draws without touching the command buffer until end(), which moves
 * images to their layouts, opens one rendering scope and issues the draws with pushed descriptors.
 * FilterGroup sits on top: it packs the areas of several multipass renderers into shared scratch
 * textures and lets each renderer draw its passes through an encoder until it reports itself
 * finished.
 */
#include "gpu/vulkan/VulkanFilters.h"

#include "gpu/vulkan/PipelineParts.h"
#include "gpu/vulkan/glsl/Modules.h"

#include "gpu/ColorFilterDraws.h"
#include "gpu/DrawFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace QX::Vulkan {

using Filter::FilterDraw;
using Filter::Int2;

namespace {

// Keys given to Device::sampler. The linear one serves the texture slots, the nearest one the
// distance lookup, the noise and the layer a custom program reads.
constexpr uint8_t linear_sampler = 2, nearest_sampler = 1;

// Takes the first rectangle by value, so a recorded rect or scissor can be clipped without being
// changed.
Bounds intersected(Bounds a, const Bounds& b) {
    a.intersect(b);
    return a;
}

// What every filter program starts with: the device's pass constants and the bindings the
// filter programs read (the globals, the texture slots and the distance lookup), laid out
// as the device's pipeline layout has them.
const std::string& filter_prelude() {
    // Put together on the first call and kept for the life of the process, so the reference
    // returned, and the C string prelude() takes from it, stay valid. The version directive comes
    // first because GLSL allows only comments and white space before it.
    static const std::string text = "#version 450\n" + glsl_format_defines() + std::string(Glsl::filter_prelude);
    return text;
}

// The variable blur (variable_blur.glsl), opaque or not.
std::string variable_blur_fragment(bool opaque) {
    // The module leaves main() open with its result in c; the text added here writes the output
    // and closes the brace.
    return filter_prelude() + std::string(Glsl::variable_blur) +
           (opaque ? std::string(Glsl::blur_opaque_result) : std::string()) + "color = c;\n}\n";
}

// The blur: taps of bilinear samples, the narrow kernels symmetric about the pixel.
std::string blur_fragment(RenderState state) {
    // Only a piece of main() is chosen in the switch; the opening with p and the closing lines are
    // added around it afterwards. The variable blur returns early because it brings its own
    // main(), and an unknown variant gives empty text, which callers take as "no such program".
    const uint32_t variant = Filter::blur_variant(state);
    const bool opaque = state & Filter::blur_opaque_bit;
    const uint32_t channels = Filter::blur_channels(state);
    std::string body;
    switch (variant) {
    case Filter::BlurVariant::copy: body = "vec4 c = sample_source(p);\n"; break;
    case Filter::BlurVariant::variable: return variable_blur_fragment(opaque);
    case Filter::BlurVariant::box4:
    case Filter::BlurVariant::four_neighbours:
        // Four weighted taps, with offsets from the globals at 8 and weights from 24. Both
        // variants share this text, so they also share a pipeline for a given format and channel
        // set.
        body =
            "vec4 c = vec4(0.0);\nfor (uint k = 0u; k < 4u; ++k) c += g(24u + k) * sample_source(p + g2(8u + 2u * k));\n";
        break;
    case Filter::BlurVariant::width_7:
    case Filter::BlurVariant::width_15:
    case Filter::BlurVariant::width_23:
    case Filter::BlurVariant::width_31: {
        // Counts the taps on one side of the pixel, which relies on the four width variants being
        // numbered in a row: width_15 is one after width_7, so it gets 2 * (1 + 1) = 4 and takes
        // eight samples. The widest has 8, whose offsets fill globals 8 to 23 and end just where
        // the weights begin at 24.
        const uint32_t taps = 2 * (variant - Filter::BlurVariant::width_7 + 1);
        body = "vec4 c = vec4(0.0);\nfor (uint k = 0u; k < " + std::to_string(taps) +
               "u; ++k) {\n    const vec2 o = g2(8u + 2u * k);\n"
               "    c += g(24u + k) * (sample_source(p + o) + sample_source(p - o));\n}\n";
        break;
    }
    default: return {};
    }
    std::string text = filter_prelude() + "void main() {\nconst vec2 p = source_position();\n" + body;
    // Channels outside the mask keep the unblurred source value: mix() takes c where the factor is
    // 1 and the source where it is 0. A mask of 8 writes vec4(0.0, 0.0, 0.0, 1.0), so only alpha
    // is blurred.
    if (channels != Filter::blur_all_channels) {
        char keep[160];
        std::snprintf(keep, sizeof keep, "c = mix(sample_source(p), c, vec4(%d.0, %d.0, %d.0, %d.0));\n",
                      int(channels & 1), int((channels >> 1) & 1), int((channels >> 2) & 1), int((channels >> 3) & 1));
        text += keep;
    }
    // An opaque result: the colour at full alpha, as the processor's blur makes it.
    // The colour is divided out of the bytes the pass would store, rounding as they do.
    if (opaque) text += Glsl::blur_opaque_result;
    return text + "color = c;\n}\n";
}

// The distance programs (distance_common.glsl and the pass's own module).
std::string distance_fragment(RenderState state) {
    // The shared module comes first in each text because GLSL needs names declared before they are
    // used. An unknown variant gives empty text.
    const uint32_t variant = Filter::distance_variant(state);
    std::string text = filter_prelude() + std::string(Glsl::distance_common);
    switch (variant) {
    case Filter::DistanceVariant::constant: return text + "void main() { color = vec4(1.0); }\n";
    case Filter::DistanceVariant::prepare: return text + std::string(Glsl::distance_prepare);
    case Filter::DistanceVariant::seed:
        // Bit 4 of the variant field: the edges are taken as they are.
        return text +
               (state & Filter::distance_exact_edges_bit ? "const bool normalise_edges = false;\n"
                                                         : "const bool normalise_edges = true;\n") +
               std::string(Glsl::distance_seed);
    // Both jump variants yield the same text, and as pipelines are keyed by text they end up as
    // one pipeline for each format.
    case Filter::DistanceVariant::jump:
    case Filter::DistanceVariant::last_jump: return text + std::string(Glsl::distance_jump);
    case Filter::DistanceVariant::normalise:
        // The value helpers go in front of the pass's own module, here and for to_values, so that
        // they are declared when its code refers to them.
        return text + std::string(Glsl::distance_value) + std::string(Glsl::distance_normalise);
    case Filter::DistanceVariant::to_values:
        return text + std::string(Glsl::distance_value) + std::string(Glsl::distance_to_values);
    case Filter::DistanceVariant::final:
    case Filter::DistanceVariant::final_alpha: return text + std::string(Glsl::distance_final);
    default: return {};
    }
}

// The colour filters (color_filter_common.glsl and the variant's module).
std::string color_fragment(RenderState state) {
    const uint32_t variant = Filter::color_variant(state);
    const bool unpremultiply = Filter::color_unpremultiplies(state);
    // The switches are written as constants in the source, not read at run time, so each setting
    // is a program text and a pipeline of its own.
    std::string text = filter_prelude() + std::string(Glsl::color_filter_common) +
                       (unpremultiply ? "const bool unpremultiply = true;\n" : "const bool unpremultiply = false;\n");
    switch (variant) {
    case Filter::ColorVariant::luminance_curve: return text + std::string(Glsl::color_filter_luminance);
    case Filter::ColorVariant::rgba_curves: return text + std::string(Glsl::color_filter_curves);
    case Filter::ColorVariant::diagonal:
    case Filter::ColorVariant::alpha_multiply:
    case Filter::ColorVariant::full_no_alpha:
    case Filter::ColorVariant::full_offset:
    case Filter::ColorVariant::full: {
        // The alpha-multiply and full forms read the whole matrix, the last three its
        // alpha offset too.
        const bool full_matrix = variant != Filter::ColorVariant::diagonal;
        // Depends on the order of the enumerators: the three full forms must stay numbered above
        // diagonal and alpha_multiply, or those would start reading the alpha offset.
        const bool offset_alpha = variant >= Filter::ColorVariant::full_no_alpha;
        return text + "const bool full_matrix = " + (full_matrix ? "true" : "false") +
               ", offset_alpha = " + (offset_alpha ? "true" : "false") + ";\n" + std::string(Glsl::color_filter_matrix);
    }
    default: return {};
    }
}

// The bits of a state word that choose the program text.
RenderState program_bits(RenderState state) { return state & (program_mask | fill_state_mask); }

} // namespace

// Translates the engine's pixel format numbers for scratch textures and pipelines. A number not
// listed gives VK_FORMAT_UNDEFINED, which callers must test for: preload leaves such pairs out and
// resolve_binary passes over the bin.
VkFormat filter_vk_format(PixelFormat format) {
    switch (format) {
    case 10: return VK_FORMAT_R8_UNORM;
    case 70: return VK_FORMAT_R8G8B8A8_UNORM;
    case 71: return VK_FORMAT_R8G8B8A8_SRGB;
    case 80: return VK_FORMAT_B8G8R8A8_UNORM;
    case 81: return VK_FORMAT_B8G8R8A8_SRGB;
    case 25: return VK_FORMAT_R16_SFLOAT;
    case 65: return VK_FORMAT_R16G16_SFLOAT;
    case 115: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case 125: return VK_FORMAT_R32G32B32A32_SFLOAT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Copies a coverage mask, one byte to a texel, into a buffer region of the frame and makes a
// texture over it. Null comes back for an empty size, for a coverage array that doesn't match it,
// or when the frame has no buffer to give.
TextureRef filter_mask_texture(Frame& frame, const std::vector<uint8_t>& coverage, uint32_t width, uint32_t height) {
    constexpr PixelFormat one_channel = 10;
    // The product is taken in size_t because 32 bits could wrap: 65536 by 65536 would come out as
    // 0 and match an empty array.
    if (width == 0 || height == 0 || coverage.size() != size_t(width) * height) return nullptr;
    BufferRegion region = frame.alloc_buffer_region(coverage.size(), 4, 0);
    if (!region.buffer) return nullptr;
    std::memcpy(region.data(), coverage.data(), coverage.size());
    // Rows are tightly packed, and with one byte to a texel the row length is the same number in
    // bytes and in texels.
    return frame.texture_from_buffer(region, width, filter_vk_format(one_channel), one_channel, width, height,
                                     std::nullopt);
}

// Empty text is the signal for a state that names no filter program. pipeline() turns it into a
// reported error, while preload() relies on it to skip unused variant numbers.
std::string FilterPrograms::fragment_text(RenderState state) {
    switch (state_program(state)) {
    case Program::filter_blur: return blur_fragment(state);
    case Program::filter_distance: return distance_fragment(state);
    case Program::filter_color: return color_fragment(state);
    default: return {};
    }
}

const char* FilterPrograms::prelude() { return filter_prelude().c_str(); }

// The state is cut down to its program bits before the text is made, so other bits can't affect
// the choice. A null handle means there is no such program or it couldn't be built; end() then
// fails the frame.
VkPipeline FilterPrograms::pipeline(RenderState state, VkFormat format) {
    const std::string fragment_source = fragment_text(program_bits(state));
    if (fragment_source.empty()) {
        char label[64];
        std::snprintf(label, sizeof label, "no program for the filter state %llx",
                      static_cast<unsigned long long>(program_bits(state)));
        device_.report({DeviceError::no_pipeline, label});
        return VK_NULL_HANDLE;
    }
    return pipeline(fragment_source, format);
}

// The entry for ready-made program text, which shares its cache with the programs chosen by state.
VkPipeline FilterPrograms::pipeline(const std::string& fragment_source, VkFormat format) {
    return find_or_make(fragment_source, format).first;
}

// Returns the pipeline and whether this call added a new, working one, which is what preload
// counts. A failed build is stored too, as a null entry, so later requests for the same text and
// format get null at once without compiling again.
std::pair<VkPipeline, bool> FilterPrograms::find_or_make(const std::string& fragment_source, VkFormat format) {
    auto key = std::make_pair(fragment_source, format);
    {
        std::lock_guard hold(lock_);
        // The lock is held only for the lookup; the handle is copied out before it is released.
        if (auto found = pipelines_.find(key); found != pipelines_.end()) return {found->second.get(), false};
    }
    // Made outside the lock, which a compile would hold for long; a pipeline another thread
    // made meanwhile is kept, and this one goes.
    const VkPipeline made = make(fragment_source, format);
    std::lock_guard hold(lock_);
    // Looks again under the lock, since another thread may have stored the same key during the
    // build. try_emplace leaves an existing entry as it is.
    auto [entry, added] = pipelines_.try_emplace(std::move(key));
    if (added) entry->second = OwnedPipeline(device_.handle(), made);
    else if (made) vkDestroyPipeline(device_.handle(), made, nullptr);
    return {entry->second.get(), added && made};
}

// Builds one pipeline from the shared quad vertex program and the given fragment text, and returns
// null when a compile or the driver fails. It touches no cache, which lets find_or_make call it
// without the lock.
VkPipeline FilterPrograms::make(const std::string& fragment_source, VkFormat format) {
    char label[64];
    // The hash only names the program in labels and error messages; the cache compares the full
    // text, so a clash of hashes does no harm there.
    std::snprintf(label, sizeof label, "filter program %zx", std::hash<std::string>()(fragment_source));
    const auto vertex = device_.compile(Glsl::filter_quad_vertex, ShaderStage::vertex, std::string(label) + ".vert");
    const auto fragment = device_.compile(fragment_source, ShaderStage::fragment, std::string(label) + ".frag");
    if (!vertex || !fragment) return VK_NULL_HANDLE;
    const VkDevice handle = device_.handle();
    PipelineParts parts;
    if (!parts.make_stages(handle, *vertex, &*fragment, "main")) {
        device_.report({DeviceError::no_pipeline, std::string("the GPU refused the shaders of ") + label});
        return VK_NULL_HANDLE;
    }
    // Four vertices make the quad as a strip of two triangles, matching the vertex count of the
    // draw in end().
    parts.assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Filter passes replace what they cover.
    VkPipelineColorBlendAttachmentState attachment{};
    // The zeroed struct leaves blending off, but its write mask would be zero as well and no
    // channel would be stored, so the mask is set in full.
    attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                VK_COLOR_COMPONENT_A_BIT;
    auto blend = vk_info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    // With viewport and scissor dynamic, one pipeline serves targets and rectangles of all sizes.
    // The price is that both must be set in the command buffer before a draw, which end() does for
    // each one.
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamic = vk_info<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    // Dynamic rendering uses no render pass object, so the colour format is chained into the
    // create info instead. It becomes part of the pipeline, which is why the cache key holds the
    // format beside the text.
    auto rendering = vk_info<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    auto info = vk_info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering);
    // The create info points into parts and the local structs above, so they all have to stay
    // alive until vkCreateGraphicsPipelines returns.
    parts.describe(info);
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = device_.pipeline_layout();
    VkPipeline made = VK_NULL_HANDLE;
    if (VkResult r = vkCreateGraphicsPipelines(handle, VK_NULL_HANDLE, 1, &info, nullptr, &made); r != VK_SUCCESS) {
        device_.report({DeviceError::no_pipeline, std::string("the GPU refused the pipeline of ") + label});
        return VK_NULL_HANDLE;
    }
    // Counts successful creations, including a pipeline that find_or_make then drops because
    // another thread was first.
    ++made_;
    return made;
}

// Builds ahead of time the programs that filtering layers of this target format is expected to
// need, plus the given layer fragments, so that the first frame using them doesn't wait for a
// compile. Returns how many were newly made, 0 if the target has no layer format.
size_t FilterPrograms::preload(VkFormat color_target, const std::vector<std::string>& layer_fragments) {
    const FormatPair layer = layer_format(color_target);
    if (layer.vk == VK_FORMAT_UNDEFINED) return 0;
    // The scratch formats of the passes over such layers: a wide blur's, the variable blur's
    // pyramid and the distance field.
    Filter::BlurSettings wide;
    // A large radius makes the renderer below report the scratch format it uses for wide blurs;
    // the 1 by 1 sizes are only there to construct it.
    wide.radius_x = wide.radius_y = 64;
    const VkFormat blur =
        filter_vk_format(Filter::BlurRenderer(wide, {1, 1}, {0, 0}, {1, 1}).intermediate_format(layer.pixel));
    const VkFormat variable_blur = filter_vk_format(Filter::VariableBlurRenderer::intermediate_format());
    const VkFormat distance = filter_vk_format(Filter::DistanceSettings().intermediate_format());
    std::vector<std::pair<std::string, VkFormat>> programs;
    // Pairs one state's text with each usable format. The state isn't reduced to its program bits
    // here, which is harmless because the cache is keyed by the text and not by the state.
    const auto add = [&](RenderState state, std::initializer_list<VkFormat> formats) {
        std::string text = fragment_text(state);
        if (text.empty()) return;
        for (const VkFormat format : formats)
            if (format != VK_FORMAT_UNDEFINED) programs.emplace_back(text, format);
    };
    // Every variant field's value: those that name no program have no text.
    constexpr uint32_t variants = 16;
    // Goes through the raw field values, not the enumerators, so a variant added within the range
    // is picked up without a change here.
    for (uint32_t variant = 0; variant < variants; ++variant) {
        for (const RenderState opaque : {RenderState(0), Filter::blur_opaque_bit}) {
            // Blurs of layers, at the full size and downsampled, draw in the layer's format and
            // the wide blur's; the variable blur's pyramid is made of copies and
            // four-neighbour steps. The distance field smooths its alpha alone.
            const RenderState all = Filter::blur_state(variant) | opaque;
            const bool pyramid = variant == Filter::BlurVariant::copy ||
                                 variant == Filter::BlurVariant::four_neighbours ||
                                 variant == Filter::BlurVariant::variable;
            add(all, {layer.vk, blur});
            if (pyramid) add(all, {variable_blur});
            add(Filter::blur_state(variant, Filter::blur_alpha_channel) | opaque, {distance});
        }
        // The field's passes draw in its format, the last ones and the constant into the layer.
        for (const RenderState edges : {RenderState(0), Filter::distance_exact_edges_bit})
            add(Filter::distance_state(variant) | edges, {distance, layer.vk});
    }
    // The colour variant and the unpremultiply bit are put together first and then shifted as one
    // value to where the fill state sits in the word, next to the program number.
    for (uint32_t variant = 0; variant < 8; ++variant)
        for (const uint32_t unpremultiply : {0u, Filter::color_unpremultiply_bit})
            add(Program::filter_color |
                    (RenderState((variant << Filter::color_variant_shift) | unpremultiply) << fill_state_shift),
                {layer.vk});
    for (const std::string& fragment : layer_fragments) programs.emplace_back(fragment, layer.vk);
    return preload(std::move(programs));
}

// Sorting brings equal pairs together for unique() to drop. The two jump variants with either edge
// bit, for example, give four equal texts for a format and become one entry. The sum counts only
// pipelines that were not cached before and were built successfully.
size_t FilterPrograms::preload(std::vector<std::pair<std::string, VkFormat>> programs) {
    std::sort(programs.begin(), programs.end());
    programs.erase(std::unique(programs.begin(), programs.end()), programs.end());
    size_t made = 0;
    for (const auto& [fragment, format] : programs) made += find_or_make(fragment, format).second;
    return made;
}

// ---- passes ----

FilterPassEncoder::FilterPassEncoder(Frame& frame, FilterPrograms& programs, TextureRef target, const char* label)
    : frame_(frame), programs_(programs), target_(std::move(target)), label_(label) {
    // A null target is accepted here: draws then record an empty area, and end() returns false
    // without recording a command.
    if (target_) frame_.use(target_);
}

// Only records. The scissor in force now is stored with the draw, clipped to the target, so a
// later set_scissor affects only the draws after it. Draws made after end() are ignored.
void FilterPassEncoder::draw(const FilterDraw& draw) {
    if (ended_) return;
    const Bounds whole(0, 0, int32_t(target_ ? target_->width : 0), int32_t(target_ ? target_->height : 0));
    draws_.push_back({draw, scissor_ ? intersected(*scissor_, whole) : whole, {}, nullptr});
}

// Carries its own program text, which end() uses in place of the one the state would select. An
// empty string falls back to the state.
void FilterPassEncoder::draw(const FilterDraw& draw, std::string fragment) {
    if (ended_) return;
    const Bounds whole(0, 0, int32_t(target_ ? target_->width : 0), int32_t(target_ ? target_->height : 0));
    draws_.push_back({draw, scissor_ ? intersected(*scissor_, whole) : whole, std::move(fragment), nullptr});
}

void FilterPassEncoder::draw(CustomFilterDraw draw) {
    if (ended_) return;
    const Bounds whole(0, 0, int32_t(target_ ? target_->width : 0), int32_t(target_ ? target_->height : 0));
    // The whole custom draw moves into shared storage, so its argument bytes, array region and
    // textures can still be read when end() runs. A non-null pointer is also what marks a recorded
    // draw as custom.
    auto custom = std::make_shared<const CustomFilterDraw>(std::move(draw));
    draws_.push_back({custom->draw, scissor_ ? intersected(*scissor_, whole) : whole, custom->fragment, custom});
}

// Turns the recorded draws into commands, once: a second call returns the first result. The order
// matters, as image layouts can't be changed like this inside a rendering scope, so the
// transitions come before vkCmdBeginRendering.
bool FilterPassEncoder::end() {
    if (ended_) return ok_;
    ended_ = true;
    VkCommandBuffer commands = frame_.commands();
    if (!target_ || !commands) return ok_ = false;
    Device& device = programs_.device();
    EncoderInfo info;
    info.label = label_;
    // Whatever the draws read is made readable before the pass renders.
    std::vector<Image*> sources;
    const auto read = [&](const Texture* texture) {
        // The transition is applied to the image's storage(), not to the image looked up. Textures
        // the frame has no image for are passed over here and replaced by the clear texture when
        // the descriptors are written.
        if (const Image* image = frame_.image_of(texture))
            sources.push_back(const_cast<Image*>(&const_cast<Image*>(image)->storage()));
    };
    for (const Recorded& recorded : draws_) {
        for (const Texture* texture : recorded.draw.textures) read(texture);
        if (recorded.custom)
            for (const Texture* texture : recorded.custom->textures) read(texture);
    }
    for (Image* source : sources) transition(commands, *source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // These two fill bindings that a draw itself leaves open. If either is missing, the first draw
    // with a visible area fails the pass.
    const Image* distance = device.distance_texture();
    const Image* clear_image = device.builtin_image(&device.engine().clear_texture());
    if (distance) transition(commands, const_cast<Image&>(*distance), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The functions' programs may dither with the noise.
    if (std::any_of(draws_.begin(), draws_.end(), [](const Recorded& recorded) { return recorded.custom != nullptr; }))
        if (const Image* noise = device.noise_texture())
            transition(commands, const_cast<Image&>(*noise), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    Image& image = *target_;
    // Done after the sources, so the target is in the attachment layout when rendering begins.
    transition(commands, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    auto color = vk_info<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = image.view();
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Loading keeps what the target already holds around the filtered rectangles. A clear covers
    // the whole render area, whatever scissors the draws have.
    color.loadOp = clears_ ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto rendering = vk_info<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {image.width, image.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(commands, &rendering);
    // The member order and sizes are a contract with the push constant block in the shaders: size
    // at byte 0, tick at 8 and colour space at 12, 16 bytes with no padding.
    const struct {
        float size[2];
        float tick;
        uint32_t color_space;
    } constants{{float(image.width), float(image.height)},
                float(frame_.tick()),
                image.color_space ? image.color_space->value : 0u};
    // Pushed once for the whole pass. The values survive the pipeline changes below because all
    // these pipelines are made with the same layout.
    vkCmdPushConstants(commands, device.pipeline_layout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof constants, &constants);
    for (const Recorded& recorded : draws_) {
        const FilterDraw& draw = recorded.draw;
        const Bounds area = intersected(draw.rect, recorded.scissor);
        // Skipped before a pipeline or buffer is asked for, so a fully clipped draw costs nothing
        // and can't fail the pass.
        if (area.width <= 0 || area.height <= 0) continue;
        VkPipeline pipeline = recorded.fragment.empty() ? programs_.pipeline(draw.state, image.vk_format())
                                                        : programs_.pipeline(recorded.fragment, image.vk_format());
        // Each draw gets its own region, since the GPU reads it only after recording and a shared
        // one would hold the last draw's values. The offset has to meet the device's storage
        // buffer alignment.
        BufferRegion region = frame_.alloc_buffer_region(sizeof draw.globals, uint32_t(device.storage_alignment()), 0);
        VkBuffer buffer = region.buffer ? frame_.buffer_handle(region.buffer) : VK_NULL_HANDLE;
        // A failure stops the remaining draws but only leaves the loop, so the rendering scope is
        // still closed and the encoder still listed, with its error state set.
        if (!pipeline || !buffer || !distance || !clear_image) {
            info.error_state = 1;
            frame_.fail();
            ok_ = false;
            break;
        }
        std::memcpy(region.data(), draw.globals.data(), sizeof draw.globals);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        // The viewport is the full draw rectangle and only the scissor is clipped. With a rect 100
        // wide at 0 and a scissor from 20 to 60, the quad still spans 100 pixels, so interpolated
        // positions don't shift, but only columns 20 to 59 are written.
        const VkViewport viewport{
            float(draw.rect.x), float(draw.rect.y), float(draw.rect.width), float(draw.rect.height), 0, 1};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        const VkRect2D scissor{{area.x, area.y}, {uint32_t(area.width), uint32_t(area.height)}};
        vkCmdSetScissor(commands, 0, 1, &scissor);
        VkDescriptorBufferInfo globals{buffer, region.offset, sizeof draw.globals};
        VkDescriptorImageInfo images[3];
        // A plain draw has two textures, so the third slot takes the clear texture, as does a slot
        // with no image. That way no descriptor in the array is left without a view.
        for (size_t slot = 0; slot < 3; ++slot) {
            const Image* texture = slot < 2 ? frame_.image_of(draw.textures[slot]) : nullptr;
            if (!texture) texture = clear_image;
            // Programs that read single texels fetch them; the others sample bilinearly.
            images[slot] = {device.sampler(linear_sampler), texture->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        }
        VkDescriptorImageInfo lookup{device.sampler(nearest_sampler), distance->view(),
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // Room for the three common writes and the four of a custom draw: two buffers, the layer
        // and the noise. write_count says how many are really pushed, 3 or 7.
        VkWriteDescriptorSet writes[7]{};
        uint32_t write_count = 3;
        // Declared outside the custom branch because the descriptor writes keep pointers to them
        // until push_descriptors is called.
        VkDescriptorBufferInfo custom_buffers[2];
        VkDescriptorImageInfo layer, noise;
        if (const CustomFilterDraw* custom = recorded.custom.get()) {
            // The function's argument block and arrays, its textures at the three slots and
            // the layer it filters where its program reads it.
            const auto empty = [&] {
                return VkDescriptorBufferInfo{device.empty_buffer()->handle(), 0, VK_WHOLE_SIZE};
            };
            // Both buffer bindings start on the empty buffer, so a program with no arguments or no
            // arrays still has something valid bound.
            custom_buffers[0] = custom_buffers[1] = empty();
            if (!custom->arguments.empty()) {
                BufferRegion arguments =
                    frame_.alloc_buffer_region(custom->arguments.size(), uint32_t(device.storage_alignment()), 0);
                VkBuffer handle = arguments.buffer ? frame_.buffer_handle(arguments.buffer) : VK_NULL_HANDLE;
                if (!handle) {
                    info.error_state = 1;
                    frame_.fail();
                    ok_ = false;
                    // Leaves the loop over the draws, not just this branch, so the draw is not
                    // issued with half its bindings.
                    break;
                }
                std::memcpy(arguments.data(), custom->arguments.data(), custom->arguments.size());
                custom_buffers[0] = {handle, arguments.offset, custom->arguments.size()};
            }
            if (custom->arrays.buffer && custom->arrays.size > 0)
                if (VkBuffer handle = frame_.buffer_handle(custom->arrays.buffer))
                    custom_buffers[1] = {handle, custom->arrays.offset, custom->arrays.size};
            // Replaces the slots filled above: a custom program sees its own three textures there,
            // and the layer being filtered, draw.textures[0], gets a separate binding.
            for (size_t slot = 0; slot < 3; ++slot) {
                const Image* texture = frame_.image_of(custom->textures[slot]);
                if (!texture) texture = clear_image;
                images[slot] = {device.sampler(linear_sampler), texture->view(),
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            }
            const Image* source = frame_.image_of(draw.textures[0]);
            if (!source) source = clear_image;
            layer = {device.sampler(nearest_sampler), source->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            for (uint32_t k = 0; k < 2; ++k) {
                VkWriteDescriptorSet& write = writes[write_count++];
                write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
                write.dstBinding = DescriptorBinding::custom_args + k;
                write.descriptorCount = 1;
                write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
                write.pBufferInfo = &custom_buffers[k];
            }
            const Image* noise_image = device.noise_texture();
            if (!noise_image) noise_image = clear_image;
            noise = {device.sampler(nearest_sampler), noise_image->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            // The cast gives both pairs the same type, which the braced list needs in order to be
            // iterated.
            for (const auto& [binding, image] : {std::pair{custom_filter_layer_binding, &layer},
                                                 std::pair{uint32_t(DescriptorBinding::noise), &noise}}) {
                VkWriteDescriptorSet& write = writes[write_count++];
                write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
                write.dstBinding = binding;
                write.descriptorCount = 1;
                write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                write.pImageInfo = image;
            }
        }
        for (VkWriteDescriptorSet& write : writes) write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[0].dstBinding = DescriptorBinding::parameters;
        writes[0].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[0].pBufferInfo = &globals;
        writes[1].dstBinding = DescriptorBinding::textures;
        writes[1].descriptorCount = texture_slot_count;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[1].pImageInfo = images;
        writes[2].dstBinding = DescriptorBinding::distance;
        writes[2].descriptorCount = 1;
        writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[2].pImageInfo = &lookup;
        device.push_descriptors(commands, write_count, writes);
        // No vertex buffer is bound; the vertex program makes the four corners from the vertex
        // index.
        vkCmdDraw(commands, 4, 1, 0, 0);
    }
    // Also reached after a failed draw, since a rendering scope that was begun must be ended
    // before the command buffer can go on.
    vkCmdEndRendering(commands);
    frame_.add_encoder(std::move(info));
    return ok_;
}

// ---- the group ----

void FilterGroup::add_multipass_renderer(std::unique_ptr<Filter::MultipassRenderer> renderer, Int2 origin, Int2 size,
                                         PixelFormat intermediate, ColorSpace color_space,
                                         std::optional<Bounds> scissor) {
    // Takes ownership of the renderer. Resolving works with pointers into entries_, so no entry
    // may be added while it runs.
    Entry entry;
    entry.renderer = std::move(renderer);
    entry.origin = origin;
    // Sizes are raised to at least 1, so an empty area can't lead to a scratch texture with a zero
    // side.
    entry.size = {std::max(size.x, 1), std::max(size.y, 1)};
    entry.intermediate = intermediate;
    entry.color_space = color_space;
    entry.scissor = scissor;
    has_intermediate_formats_ |= intermediate != 0;
    entries_.push_back(std::move(entry));
}

// Gives each entry a bin and a position within it, stored in the entry, and returns the size of
// each bin. With bins 1024 wide, entries of 600 by 100 and 500 by 200 don't fit side by side
// (1100), so the second goes to (0, 100) and the bin comes back as 600 by 300.
std::vector<Int2> FilterGroup::pack(const std::vector<Entry*>& subgroup, Int2 target_size) {
    // Shelves: entries side by side in rows, a new row when one is full, a new bin when
    // the rows are. An entry larger than a bin gets a bin of its own size.
    const Int2 side{std::max(target_size.x, bin_side), std::max(target_size.y, bin_side)};
    std::vector<Int2> bins;
    int32_t x = 0, y = 0, row = 0;
    for (Entry* entry : subgroup) {
        const Int2 size = entry->size;
        // An oversized entry opens a new bin even if the current one has room. Entries after it
        // may still join that bin: the test below uses the bin's real size, not the common side.
        if (bins.empty() || size.x > side.x || size.y > side.y) {
            bins.push_back({std::max(side.x, size.x), std::max(side.y, size.y)});
            x = y = row = 0;
        } else if (x + size.x > bins.back().x) {
            x = 0;
            y += row;
            row = 0;
        }
        // Checked after the row change, because only then is the final y known. The entry is sure
        // to fit a bin of the common size, since larger ones were dealt with above.
        if (y + size.y > bins.back().y) {
            bins.push_back(side);
            x = y = row = 0;
        }
        entry->bin = bins.size() - 1;
        entry->packed = {x, y};
        x += size.x;
        row = std::max(row, size.y);
    }
    // Bins only as large as what they hold.
    std::vector<Int2> used(bins.size());
    for (Entry* entry : subgroup) {
        Int2& u = used[entry->bin];
        u.x = std::max(u.x, entry->packed.x + entry->size.x);
        u.y = std::max(u.y, entry->packed.y + entry->size.y);
    }
    return used;
}

// Encodes all entries' passes and returns the pass labels in the order they were encoded. No
// entries or a null target gives an empty list.
std::vector<std::string> FilterGroup::resolve(Frame& frame, FilterPrograms& programs, const TextureRef& target) {
    std::vector<std::string> labels;
    if (entries_.empty() || !target) return labels;
    // Subgroups in order of first appearance: by intermediate format, and by colour space
    // where there is one.
    std::vector<std::vector<Entry*>> subgroups;
    for (Entry& entry : entries_) {
        auto same = [&](const std::vector<Entry*>& group) {
            const Entry& first = *group.front();
            // Entries with no intermediate format work in the target's own format and colour
            // space, so their own colour space doesn't separate them.
            return first.intermediate == entry.intermediate &&
                   (entry.intermediate == 0 || first.color_space == entry.color_space);
        };
        auto found = std::find_if(subgroups.begin(), subgroups.end(), same);
        if (found == subgroups.end()) subgroups.push_back({&entry});
        else found->push_back(&entry);
    }
    for (const std::vector<Entry*>& subgroup : subgroups) {
        // An intermediate format of 0 means the passes can alternate with the target itself. Any
        // other needs two scratch textures, as the target can't stand in for one of that format.
        if (subgroup.front()->intermediate != 0) resolve_binary(frame, programs, target, subgroup, labels);
        else resolve_unary(frame, programs, target, subgroup, labels);
    }
    return labels;
}

// Runs the passes back and forth between the target and one scratch texture of the same format.
// Pass 0 reads the target at the entry's origin and writes its packed place, pass 1 goes the other
// way, and so on.
void FilterGroup::resolve_unary(Frame& frame, FilterPrograms& programs, const TextureRef& target,
                                const std::vector<Entry*>& subgroup, std::vector<std::string>& labels) {
    const std::vector<Int2> bins = pack(subgroup, {int32_t(target->width), int32_t(target->height)});
    const PixelFormat format = target->format;
    // Bins run one after another, so the first pass of a later bin reads the target with the
    // earlier bins' results already in it.
    for (size_t bin = 0; bin < bins.size(); ++bin) {
        std::vector<Entry*> members;
        for (Entry* entry : subgroup)
            if (entry->bin == bin) members.push_back(entry);
        TextureRef scratch = frame.alloc_texture(target->vk_format(), format, uint32_t(bins[bin].x),
                                                 uint32_t(bins[bin].y), 1, target->color_space,
                                                 TextureUsage::render_target);
        if (!scratch) continue;
        // Even passes draw into the scratch, odd ones back into the target.
        for (uint32_t k = 0; std::any_of(members.begin(), members.end(), [](Entry* e) { return !e->finished; }); ++k) {
            const bool into_scratch = k % 2 == 0;
            const char* label = into_scratch ? "packed-filters.even" : "packed-filters.odd";
            FilterPassEncoder pass(frame, programs, into_scratch ? scratch : target, label);
            pass.kind = 3;
            // The scratch starts transparent: see FilterPassEncoder::clear.
            if (k == 0) pass.clear();
            const Texture* source = frame.use(into_scratch ? target : scratch);
            for (Entry* entry : members) {
                // A finished entry's result stays where its last pass left it while the others go
                // on. If that is the scratch, it must survive until the copies below, which is why
                // only pass 0 clears.
                if (entry->finished) continue;
                // In the scratch, the packed rectangle keeps a renderer from drawing over its
                // neighbours. In the target, the caller's scissor applies, if there is one.
                pass.set_scissor(into_scratch ? std::optional<Bounds>(Bounds(entry->packed.x, entry->packed.y,
                                                                             entry->size.x, entry->size.y))
                                              : entry->scissor);
                const Int2 target_origin = into_scratch ? entry->packed : entry->origin;
                const Int2 source_origin = into_scratch ? entry->origin : entry->packed;
                // The renderer is told the pass index and returns true after its last pass. The
                // loop ends only when each one has done so, so a renderer must finish at some
                // point.
                entry->finished = entry->renderer->render(pass, k, target_origin, source, source_origin, 0);
                // Holds the index of the last pass, not a count: after a single pass it is 0.
                entry->passes_done = k;
            }
            pass.end();
            labels.push_back(label);
        }
        // A renderer that finished into the scratch has its result copied back.
        std::vector<Entry*> copies;
        // An even last index means the result is in the scratch. A one-pass renderer ends at index
        // 0 and needs the copy; a two-pass one ends at 1, already in the target.
        for (Entry* entry : members)
            if (entry->passes_done % 2 == 0) copies.push_back(entry);
        if (!copies.empty()) {
            FilterPassEncoder pass(frame, programs, target, "packed-filters.odd");
            const Texture* source = frame.use(scratch);
            for (Entry* entry : copies) {
                FilterDraw draw;
                draw.state = Filter::blur_state(Filter::BlurVariant::copy);
                draw.rect = Bounds(entry->origin.x, entry->origin.y, entry->size.x, entry->size.y);
                draw.textures[0] = source;
                draw.globals[0] = draw.globals[1] = 1;
                // The offset from a target pixel to its source pixel. An entry packed at x 100
                // with its origin at 20 gets 80, so the pixel centre at 20.5 reads 100.5.
                draw.globals[2] = float(entry->packed.x - entry->origin.x);
                draw.globals[3] = float(entry->packed.y - entry->origin.y);
                // The centres of the first and last texels of the packed rectangle. At x 100 and
                // 50 wide they are 100.5 and 149.5, half a texel inside the edges, where a
                // bilinear sample takes nothing from the neighbouring entry.
                draw.globals[4] = float(entry->packed.x) + 0.5f;
                draw.globals[5] = float(entry->packed.y) + 0.5f;
                draw.globals[6] = float(entry->packed.x + entry->size.x) - 0.5f;
                draw.globals[7] = float(entry->packed.y + entry->size.y) - 0.5f;
                pass.set_scissor(entry->scissor);
                pass.draw(draw);
            }
            pass.end();
            labels.push_back("packed-filters.odd");
        }
    }
}

// Runs the passes between two scratch textures in the intermediate format. The target is only
// read, by pass 0, until the composite pass draws the results back at the entries' origins.
void FilterGroup::resolve_binary(Frame& frame, FilterPrograms& programs, const TextureRef& target,
                                 const std::vector<Entry*>& subgroup, std::vector<std::string>& labels) {
    const std::vector<Int2> bins = pack(subgroup, {int32_t(target->width), int32_t(target->height)});
    const PixelFormat format = subgroup.front()->intermediate;
    const VkFormat vk_format = filter_vk_format(format);
    const ColorSpace space = subgroup.front()->color_space;
    for (size_t bin = 0; bin < bins.size(); ++bin) {
        std::vector<Entry*> members;
        for (Entry* entry : subgroup)
            if (entry->bin == bin) members.push_back(entry);
        if (vk_format == VK_FORMAT_UNDEFINED) continue;
        const auto make = [&] {
            return frame.alloc_texture(vk_format, format, uint32_t(bins[bin].x), uint32_t(bins[bin].y), 1, space,
                                       TextureUsage::render_target);
        };
        TextureRef a = make(), b = make();
        if (!a || !b) continue;
        for (uint32_t k = 0; std::any_of(members.begin(), members.end(), [](Entry* e) { return !e->finished; }); ++k) {
            // Even passes write b and odd ones a, so the sources run target to b, b to a, a to b.
            // A pass never reads the texture it draws into.
            const TextureRef& into = k % 2 == 0 ? b : a;
            FilterPassEncoder pass(frame, programs, into, "packed-filters");
            pass.kind = 3;
            // Both scratch textures start transparent: see FilterPassEncoder::clear.
            if (k < 2) pass.clear();
            const Texture* source = frame.use(k == 0 ? target : (k % 2 == 0 ? a : b));
            for (Entry* entry : members) {
                if (entry->finished) continue;
                // The packed rectangle is the only limit here, as scratch coordinates have nothing
                // to do with the caller's scissor; that one is applied in the composite.
                pass.set_scissor(Bounds(entry->packed.x, entry->packed.y, entry->size.x, entry->size.y));
                entry->finished =
                    entry->renderer->render(pass, k, entry->packed, source, k == 0 ? entry->origin : entry->packed, 0);
                entry->passes_done = k;
            }
            pass.end();
            labels.push_back("packed-filters");
        }
        // The results drawn back into the target.
        FilterPassEncoder composite(frame, programs, target, "filter-composite");
        for (Entry* entry : members) {
            composite.set_scissor(entry->scissor);
            // The last pass index tells where the result is: odd ones wrote a, even ones b.
            const Texture* source = frame.use(entry->passes_done % 2 == 1 ? a : b);
            // One more render call, with the next pass index, draws the composite: a renderer that
            // finished at pass 1 is called with 2. Renderers in such groups must therefore accept
            // a call after they have reported being finished; its return value is not used.
            entry->renderer->render(composite, entry->passes_done + 1, entry->origin, source, entry->packed, 0);
            entry->passes_done += 1;
        }
        composite.end();
        labels.push_back("filter-composite");
    }
}

} // namespace QX::Vulkan
