/*
 * Makes, caches and hands out the graphics pipelines that draws ask for by key. A new state is
 * first drawn with the generic pipeline of its family where one fits, and its own is built on the
 * shared worker once a second frame uses it; otherwise it is built at once, while the caller
 * waits. The worker never touches the pipeline map: it leaves results in a locked list, which the
 * next request installs. Shader compiles from both threads pass through one lock. start must
 * succeed before pipelines are asked for, and stop must run while the device still exists.
 */
#include "gpu/vulkan/PipelineStore.h"

#include "base/BlendMode.h"
#include "base/Config.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/PipelineParts.h"
#include "gpu/vulkan/VulkanCapabilities.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "gpu/vulkan/VulkanResults.h"
#include "gpu/vulkan/VulkanSpirv.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace QX::Vulkan {

int use_uber_shader() {
    // Read once, at the first call, so a later change of the switch has no effect. Values outside
    // the known levels are clamped to the nearest one.
    static const int level = std::clamp(debug_int("QX_UBER_SHADER").value_or(UberLevel::standard),
                                        int32_t(UberLevel::none), int32_t(UberLevel::generic_only));
    return level;
}

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the verbose shader switch tells of pipelines being built: "built uber pipeline …".
void log_build(const char* what, const std::string& label, std::optional<double> milliseconds = std::nullopt) {
    if (!verbose_mode(verbose_shaders)) return;
    char elapsed[48] = "";
    if (milliseconds) std::snprintf(elapsed, sizeof elapsed, " (%.2f ms)", *milliseconds);
    misc_log().log(DKLogLevel::info, std::string(what) + " " + label + elapsed);
}

// Only the first count attachments are compared, since the rest are not used. Comparing bytes
// works because the attachment structure is eight 32-bit fields with no padding.
bool same_blend(const TargetBlend& a, const std::optional<TargetBlend>& b) {
    return b && a.count == b->count &&
           std::memcmp(a.attachments.data(), b->attachments.data(), sizeof(a.attachments[0]) * a.count) == 0;
}

} // namespace

size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
    // An FNV-1a style mix that takes a whole 64-bit word at a time. The targets fill the low half
    // of the last word and the generic flag sits at bit 32, so a state and a family with the same
    // number differ in what is hashed.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t v : {uint64_t(key.state), uint64_t(key.function), uint64_t(key.topology), uint64_t(key.format),
                       uint64_t(key.targets) | uint64_t(key.generic) << 32}) {
        h ^= v;
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

PipelineStore::PipelineStore(const Capabilities& capabilities, Reporter report)
    : capabilities_(capabilities), report_(std::move(report)) {}

PipelineStore::~PipelineStore() { stop(); }

bool PipelineStore::start(VkDevice device, bool cache_file) {
    // Set before anything can fail, so that stop still releases what a start that gave up halfway
    // has made.
    device_ = device;
    push_descriptor_set_ =
        reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
    // The layout below is made for pushed descriptors, so a device without that command cannot be
    // used at all.
    if (!push_descriptor_set_ || !make_layout()) return false;
    if (cache_file) {
        cache_file_ =
            PipelineCacheFile(PipelineCacheFile::path_for(capabilities_.properties()), capabilities_.properties());
        // The compiled programs beside the cache file, for this compiler.
        const std::string folder = PipelineCacheFile::folder(), compiler = compiler_.identity();
        if (!folder.empty() && !compiler.empty()) programs_ = SpirvStore(folder + "/programs", compiler);
    }
    // Without a cache file the path is empty, and this makes an empty cache that lives in memory
    // for this run only.
    load_cache();
    return true;
}

void PipelineStore::stop() {
    // A second call, or one on a store never started, ends here. The order below matters: the
    // worker is quieted first because its builds use the layout, the cache and this object, and
    // the cache data is saved before the cache is destroyed.
    if (!device_) return;
    // The worker may be building for this store: nothing queued starts, and what is being
    // built is waited for and dropped.
    PipelineLoaders::shared().cancel(this);
    PipelineLoaders::shared().wait_for(this);
    {
        // Taken only after the wait, because the worker's finished callback needs the same lock.
        // Results not yet installed are bare handles that no wrapper owns, so they are destroyed
        // by hand.
        std::lock_guard hold(finished_lock_);
        for (const Finished& done : finished_)
            if (done.load->result()) vkDestroyPipeline(device_, done.load->result(), nullptr);
        finished_.clear();
    }
    save_cache();
    pipelines_.clear();
    cache_.reset();
    layout_.reset();
    set_layout_.reset();
    device_ = VK_NULL_HANDLE;
}

// Makes the one descriptor set layout and pipeline layout that all pipelines of the store share,
// so the same pushes work whichever pipeline is bound.
bool PipelineStore::make_layout() {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t b = 0; b < DescriptorBinding::count; ++b) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = b;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        const bool image = b == DescriptorBinding::textures || b == DescriptorBinding::noise ||
                           b == DescriptorBinding::distance || b == DescriptorBinding::coverage ||
                           b == DescriptorBinding::target_copy;
        binding.descriptorType = image ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        // The three texture slots are one array, as custom functions index them.
        if (b == DescriptorBinding::textures) binding.descriptorCount = texture_slot_count;
        // Binding numbers that lie within the texture array get no entry of their own, as the
        // array's descriptor count already covers them.
        if (inside_texture_array(b)) continue;
        bindings.push_back(binding);
    }
    auto set = vk_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    // Sets of this layout are never allocated from a pool: push_descriptors writes them straight
    // into the command buffer, as set 0.
    set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    set.bindingCount = static_cast<uint32_t>(bindings.size());
    set.pBindings = bindings.data();
    VkDescriptorSetLayout set_handle;
    if (vkCreateDescriptorSetLayout(device_, &set, nullptr, &set_handle) != VK_SUCCESS) return false;
    set_layout_ = OwnedSetLayout(device_, set_handle);
    // The pass size, the frame tick and the pass's colour space.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              variant_values_offset + uint32_t(sizeof(VariantValues))};
    auto layout = vk_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &set_handle;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &range;
    VkPipelineLayout layout_handle;
    if (vkCreatePipelineLayout(device_, &layout, nullptr, &layout_handle) != VK_SUCCESS) return false;
    layout_ = OwnedPipelineLayout(device_, layout_handle);
    return true;
}

void PipelineStore::push_descriptors(VkCommandBuffer commands, uint32_t count,
                                     const VkWriteDescriptorSet* writes) const {
    push_descriptor_set_(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_.get(), 0, count, writes);
}

// For callers outside the build paths: failures go to the store's own reporter and, when error is
// given, are copied there as well.
std::optional<std::vector<uint32_t>> PipelineStore::compile(std::string_view source, ShaderStage stage,
                                                            std::string_view name, DeviceError* error, bool bounded) {
    return compile_reporting(source, stage, name, error, bounded, report_);
}

void PipelineStore::count_build(bool pipeline) {
    // Builds are counted apart for the worker and for other threads, which shows how many held up
    // a caller. The counters are atomic because both sides add to them.
    const bool worker = PipelineLoaders::shared().on_worker();
    std::atomic<uint64_t>& count = pipeline ? (worker ? worker_pipelines_ : other_pipelines_)
                                            : (worker ? worker_shaders_ : other_shaders_);
    ++count;
}

std::optional<std::vector<uint32_t>> PipelineStore::compile_reporting(std::string_view source, ShaderStage stage,
                                                                      std::string_view name, DeviceError* error,
                                                                      bool bounded, const Reporter& report) {
    // Held through the whole compile, so a draw that needs a shader may wait for the one the
    // worker is compiling. It is still held while report runs.
    std::lock_guard hold(compile_lock_);
    if (std::optional<std::vector<uint32_t>> kept = programs_.find(source, stage)) return kept;
    // Only real compiles are counted; a program found in the store has already returned.
    count_build(false);
    const std::string file(name);
    std::string message;
    std::optional<std::vector<uint32_t>> words = bounded
                                                     ? compiler_.compile_bounded(source, stage, file, bounds_, message)
                                                     : compiler_.compile(source, stage, file, message);
    // Text the engine did not write may also ask the driver's compile for more than it can
    // bound: a program that keeps more than a shader needs for each invocation is refused.
    if (words && bounded && invocation_bytes(*words) > max_invocation_bytes) {
        message = "the program keeps more than " + std::to_string(max_invocation_bytes) + " bytes for each invocation";
        words.reset();
    }
    if (!words) {
        const DeviceError failure{DeviceError::shader_compile, "failed to compile " + file + ": " + message};
        if (error) *error = failure;
        report(failure);
        return words;
    }
    // Reached only by programs that compiled and passed the size check, so a refusal is never kept
    // and the same text is compiled again when asked for.
    programs_.keep(source, stage, *words);
    return words;
}

// Returns the state's own pipeline, building it on the calling thread when there is none. The
// source callback is called only when a build is needed. Null means failure, which has been
// reported by the time it is first returned.
VkPipeline PipelineStore::pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                                   uint32_t tick) {
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) {
        Entry& entry = found->second;
        entry.tick = tick;
        // A state its family's pipeline draws is built now when its own is asked for: what
        // the worker may be building for it finds it taken and is dropped.
        if (entry.pipeline || !entry.generic_key) return entry.pipeline.get();
        // This drops only the entry's reference. The queue may still hold the load, and
        // install_finished discards its result because the entry no longer points at it.
        entry.loader.reset();
    }
    // A failure is remembered as an empty entry, so a broken program is not rebuilt per draw.
    Entry& entry = found != pipelines_.end() ? found->second : pipelines_[key];
    entry.tick = tick;
    const std::string label = "program " + hex(key.state) + (key.function ? "." + std::to_string(key.function) : "");
    const std::optional<ProgramSource> program = source();
    if (!program) {
        report_({DeviceError::no_pipeline, "no program for the render state " + label});
        return VK_NULL_HANDLE;
    }
    // A custom function's program holds text the engine did not write.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Stages> stages = stages_of(*program, label, key.function != 0, report_);
    if (!stages) return VK_NULL_HANDLE;
    const std::optional<TargetBlend> targets = blend_of(key, label);
    if (!targets) return VK_NULL_HANDLE;
    const VkPipeline handle = create(key, *stages, *targets, label, report_);
    if (!handle) return VK_NULL_HANDLE;
    // Covers compiling and pipeline creation but not the source callback, which ran before the
    // clock started.
    const double elapsed = milliseconds_since(start);
    log_build("built render pipeline", label, elapsed);
    // A frame waited for it: a slow one is worth knowing of.
    if (elapsed > 500)
        error_log().log(DKLogLevel::fault,
                        "building pipeline " + label + " took " + std::to_string(elapsed / 1000) + " seconds");
    entry.pipeline = OwnedPipeline(device_, handle);
    // Marks the driver's cache as changed; prune does the saving, so no file is written in the
    // middle of a draw.
    cache_dirty_ = true;
    if (verbose_mode(verbose_pipeline_ids)) std::fprintf(stderr, "QXDevice: made pipeline %s\n", label.c_str());
    return handle;
}

// Turns a program's texts into SPIR-V words for both stages. It reports through the reporter it is
// given, since the worker must collect its errors and not send them to report_ directly.
std::optional<PipelineStore::Stages> PipelineStore::stages_of(const ProgramSource& program, const std::string& label,
                                                              bool bounded, const Reporter& report) {
    // A program without fragment text draws into the stencil only. A fragment given as
    // SPIR-V is taken once it is checked, and refused with a report otherwise.
    Stages stages;
    stages.has_fragment = !program.fragment.empty() || program.fragment_spirv;
    if (program.fragment_spirv) {
        DeviceError refusal;
        std::optional<SpirvProgram> loaded =
            load_spirv_fragment(program.fragment_spirv->bytes, program.fragment_spirv->entry, compiler_, refusal);
        if (!loaded) {
            report(refusal);
            return std::nullopt;
        }
        // The words and the entry name are copied into Stages, which has to stay alive until
        // create returns because the pipeline description points at the name.
        stages.fragment = std::move(loaded->words);
        stages.entry = loaded->entry;
    } else if (stages.has_fragment) {
        std::optional<std::vector<uint32_t>> fragment =
            compile_reporting(program.fragment, ShaderStage::fragment, label + ".frag", nullptr, bounded, report);
        if (!fragment) return std::nullopt;
        stages.fragment = std::move(*fragment);
    }
    std::optional<std::vector<uint32_t>> vertex =
        compile_reporting(program.vertex, ShaderStage::vertex, label + ".vert", nullptr, bounded, report);
    if (!vertex) return std::nullopt;
    stages.vertex = std::move(*vertex);
    return stages;
}

// Gives the blending of each colour target, or nothing when it cannot be described. It reports
// nothing itself, so callers can use it to ask whether a state is possible; blend_of is the
// variant that reports.
std::optional<TargetBlend> PipelineStore::describe(const PipelineKey& key) const {
    if (target_state_) {
        std::optional<TargetBlend> described = target_state_(key.state, key.targets);
        // create lists formats for three colour targets, so a larger count would make the driver
        // read past them.
        if (!described || described->count == 0 || described->count > 3) return std::nullopt;
        return described;
    }
    // Without the shader layer's descriptions, the modes a fixed blend can do over
    // premultiplied colours, into passes of one colour target.
    if (key.targets != 0) return std::nullopt;
    TargetBlend targets;
    VkPipelineColorBlendAttachmentState& attachment = targets.attachments[0];
    attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                VK_COLOR_COMPONENT_A_BIT;
    switch (static_cast<BlendMode>((key.state >> blend_mode_shift) & blend_mode_mask)) {
    case BlendMode::copy: break;
    case BlendMode::source_over:
        // Colours already carry their alpha, so the source factor is one. A source of 0.25 with
        // alpha 0.5 over 0.8 gives 0.25 + 0.8 * (1 - 0.5) = 0.65.
        attachment.blendEnable = VK_TRUE;
        attachment.srcColorBlendFactor = attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        attachment.dstColorBlendFactor = attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    default: return std::nullopt;
    }
    return targets;
}

std::optional<TargetBlend> PipelineStore::blend_of(const PipelineKey& key, const std::string& label) {
    std::optional<TargetBlend> described = describe(key);
    if (described) return described;
    // The message depends on why describe gave up: the shader layer had no answer, the pass has
    // extra targets, or the blend mode is not one of the two handled there.
    if (target_state_) report_({DeviceError::no_pipeline, "no pipeline description for " + label});
    else if (key.targets != 0)
        report_({DeviceError::no_pipeline, "no pipeline description for " + label + " in a pass of several targets"});
    else
        report_({DeviceError::no_pipeline,
                 "blend mode " + std::to_string(unsigned((key.state >> blend_mode_shift) & blend_mode_mask)) + " of " +
                     label + " has no fixed blend on this device"});
    return std::nullopt;
}

// Builds the pipeline from compiled stages. It runs on the worker as well as on the drawing
// thread, so it must not touch the pipeline map or report_, and it returns a bare handle that the
// caller has to own.
VkPipeline PipelineStore::create(const PipelineKey& key, const Stages& stages, const TargetBlend& targets,
                                 const std::string& label, const Reporter& report) {
    // The shader modules live in this local and are destroyed on return, which Vulkan allows once
    // the pipeline has been created.
    PipelineParts parts;
    if (!parts.make_stages(device_, stages.vertex, stages.has_fragment ? &stages.fragment : nullptr,
                           stages.entry.c_str())) {
        report({DeviceError::no_pipeline, "the GPU refused the shaders of " + label});
        return VK_NULL_HANDLE;
    }
    parts.assembly.topology = key.topology;
    // Restart matters for strips only: a special index value then ends one strip and begins the
    // next within the same draw.
    parts.assembly.primitiveRestartEnable = key.topology == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP ||
                                            key.topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    auto blend = vk_info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = targets.count;
    blend.pAttachments = targets.attachments.data();
    // The colour, coverage and layer targets; a target the pass lacks has no format.
    const VkFormat formats[3] = {key.format,
                                 key.targets & PassTarget::coverage ? PassTarget::coverage_format : VK_FORMAT_UNDEFINED,
                                 key.targets & PassTarget::layer ? layer_format(key.format).vk : VK_FORMAT_UNDEFINED};
    // The engine's depth and stencil formats: 1 stencil, 2 depth, 3 both.
    const uint32_t depth_stencil = (key.targets >> PassTarget::depth_stencil_shift) & 3;
    // For example 1 gives a stencil without depth, in the combined format because no stencil-only
    // format is used here, and the depth format below stays undefined. 2 gives plain 32-bit float
    // depth, and 3 gives the combined format for both.
    const bool has_stencil = depth_stencil & 1, has_depth = depth_stencil & 2;
    const VkFormat depth_stencil_format = depth_stencil == 0   ? VK_FORMAT_UNDEFINED
                                          : depth_stencil == 2 ? VK_FORMAT_D32_SFLOAT
                                                               : VK_FORMAT_D32_SFLOAT_S8_UINT;
    // The stencil and depth tests are set per draw (the pass's stencil mode and reference).
    std::vector<VkDynamicState> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto depth_stencil_state =
        vk_info<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    if (has_stencil)
        dynamic_states.insert(dynamic_states.end(),
                              {VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
                               VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                               VK_DYNAMIC_STATE_STENCIL_WRITE_MASK});
    if (has_depth)
        dynamic_states.insert(dynamic_states.end(),
                              {VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                               VK_DYNAMIC_STATE_DEPTH_COMPARE_OP});
    auto dynamic = vk_info<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();
    auto rendering = vk_info<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = targets.count;
    // Positions are fixed: coverage is always index 1 and layer index 2. A pass with a layer but
    // no coverage target keeps an undefined format between them. The driver reads as many entries
    // as targets.count says.
    rendering.pColorAttachmentFormats = formats;
    rendering.depthAttachmentFormat = has_depth ? depth_stencil_format : VK_FORMAT_UNDEFINED;
    rendering.stencilAttachmentFormat = has_stencil ? depth_stencil_format : VK_FORMAT_UNDEFINED;
    // Chaining the rendering formats stands in for a render pass object. The structures are linked
    // by pointer, so all of them must stay in scope until the create call below.
    auto info = vk_info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering);
    parts.describe(info);
    if (depth_stencil != 0) info.pDepthStencilState = &depth_stencil_state;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout_.get();
    VkPipeline handle = VK_NULL_HANDLE;
    // Counted before the attempt, so a creation the driver refuses counts too.
    count_build(true);
    // Both threads may pass the same cache here, as Vulkan synchronises access to it internally. A
    // null cache is allowed as well and just means nothing is reused.
    if (VkResult r = vkCreateGraphicsPipelines(device_, cache_.get(), 1, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, "unable to create the pipeline of " + label));
        return VK_NULL_HANDLE;
    }
    return handle;
}

// Drops pipelines not used since the given tick, or all of them, and saves the cache if it
// changed. Erasing an entry destroys its pipeline at once, so no command buffer still in use by
// the GPU may refer to it. The result tells whether any pipeline entry other than the generic ones
// is left.
bool PipelineStore::prune(bool everything, uint32_t unused_since) {
    // Dropping everything cancels what waits for the worker; a pipeline it is building
    // finds no entry and is dropped too. A state whose build was cancelled otherwise goes
    // at the next prune; one still pending stays, and so do the generic pipelines.
    if (everything) PipelineLoaders::shared().cancel(this);
    std::erase_if(pipelines_, [&](const auto& item) {
        const Entry& entry = item.second;
        if (everything) return true;
        if (entry.loader) return entry.loader->state() == PipelineLoad::State::cancelled;
        // The signed difference keeps the order right when the tick counter wraps. An entry of
        // tick 0xFFFFFFFE against unused_since 2 gives -4 and goes, although its number is the
        // larger.
        return !entry.generic && int32_t(entry.tick - unused_since) < 0;
    });
    // New pipelines reach the cache file at the first prune after them; a file that cannot
    // be written is tried again only once more pipelines were made.
    if (std::exchange(cache_dirty_, false)) save_cache();
    return std::any_of(pipelines_.begin(), pipelines_.end(), [](const auto& item) { return !item.second.generic; });
}

// Answers a draw with the pipeline to bind and says whether it is the family's, in which case the
// state's values come along for the shader. An empty result means that nothing can draw this
// state.
DrawPipeline PipelineStore::render_pipeline_state(const PipelineKey& key, const StatePrograms& programs, uint32_t frame,
                                                  uint32_t tick) {
    // Done before the lookup, so a pipeline the worker has just finished is already used by this
    // draw.
    install_finished();
    if (auto found = pipelines_.find(key); found != pipelines_.end()) {
        Entry& entry = found->second;
        // Counted on each path that finds an entry, since this is what queues the state's own
        // build.
        mark_use(entry, frame, tick);
        if (entry.pipeline) return {entry.pipeline.get()};
        // Pending, failed to build or never to be built: its family's pipeline draws it.
        if (!entry.generic_key) return {};
        Entry* generic = generic_entry(*entry.generic_key, programs, tick);
        if (!generic) return {};
        mark_use(*generic, frame, tick);
        return {generic->pipeline.get(), true, entry.values};
    }
    // Custom functions never take the generic path, and neither does a state whose programs offer
    // no variant; both are built directly at the end.
    if (uber_level_ >= UberLevel::standard && key.function == 0 && programs.variant) {
        if (const std::optional<GenericVariant> variant = programs.variant()) {
            // The family's key keeps the topology, format and targets of the state's own, so one
            // family can have several generic pipelines, one for each kind of pass.
            PipelineKey family = key;
            family.state = variant->family;
            family.generic = true;
            // The family's pipeline must blend as the state's own would.
            const std::optional<TargetBlend> own_blend = describe(key);
            Entry* generic =
                own_blend && same_blend(*own_blend, describe(family)) ? generic_entry(family, programs, tick) : nullptr;
            if (generic) {
                // The generic pointer is held across this insertion, so the map must keep its
                // elements in place as it grows, as std::unordered_map does.
                Entry& entry = pipelines_[key];
                entry.generic_key = family;
                // Kept in the entry so later draws need not ask for the variant again. The loader
                // made below is only prepared; mark_use decides when to queue it. At the
                // generic-only level none is made, and the family draws the state for good.
                entry.values = variant->values;
                // A family of one state, its program reading no values, draws with the
                // state's own text: there is nothing to build for it alone.
                if (uber_level_ < UberLevel::generic_only && variant->count != 0)
                    if (std::optional<ProgramSource> own = programs.own())
                        entry.loader = make_loader(key, std::move(*own), *own_blend);
                mark_use(entry, frame, tick);
                mark_use(*generic, frame, tick);
                return {generic->pipeline.get(), true, entry.values};
            }
        }
    }
    // No family fits or its pipeline could not be made, so this draw waits for the state's own
    // build.
    const VkPipeline own = pipeline(key, programs.own, tick);
    if (auto made = pipelines_.find(key); made != pipelines_.end()) mark_use(made->second, frame, tick);
    return {own};
}

// Notes a use, counting frames and not draws. A state first drawn in frame 7 has one use however
// often frame 7 draws it; frame 8 makes it two and queues its loader. Later frames ask again,
// which the queue ignores for a load that is no longer idle.
void PipelineStore::mark_use(Entry& entry, uint32_t frame, uint32_t tick) {
    entry.tick = tick;
    // The test for zero uses is needed because a new entry's frame number could happen to equal
    // the current one.
    if (entry.uses != 0 && entry.frame == frame) return;
    entry.frame = frame;
    ++entry.uses;
    // Only a state drawn in a second frame is worth its own pipeline.
    if (entry.loader && entry.uses >= 2) PipelineLoaders::shared().enqueue(entry.loader);
}

PipelineStore::Entry* PipelineStore::generic_entry(const PipelineKey& family, const StatePrograms& programs,
                                                   uint32_t tick) {
    // An entry without a pipeline is a family that failed before; null is returned without trying
    // again, and the caller falls back.
    if (auto found = pipelines_.find(family); found != pipelines_.end())
        return found->second.pipeline ? &found->second : nullptr;
    return make_generic(family, programs.generic ? programs.generic(family.state) : std::nullopt, tick);
}

PipelineStore::Entry* PipelineStore::make_generic(const PipelineKey& family,
                                                  const std::optional<ProgramSource>& program, uint32_t tick) {
    return take_generic(family, generic_pipeline(family, program), tick);
}

VkPipeline PipelineStore::generic_pipeline(const PipelineKey& family, const std::optional<ProgramSource>& program) {
    const std::string label = "generic program " + hex(family.state);
    if (!program) {
        report_({DeviceError::no_pipeline, "no program for the render state " + label});
        return VK_NULL_HANDLE;
    }
    const auto start = std::chrono::steady_clock::now();
    // Not bounded, unlike the programs of custom functions, since a family never holds a
    // function's text.
    const std::optional<Stages> stages = stages_of(*program, label, false, report_);
    if (!stages) return VK_NULL_HANDLE;
    const std::optional<TargetBlend> targets = blend_of(family, label);
    if (!targets) return VK_NULL_HANDLE;
    const VkPipeline handle = create(family, *stages, *targets, label, report_);
    if (!handle) return VK_NULL_HANDLE;
    log_build("built uber pipeline", label, milliseconds_since(start));
    if (verbose_mode(verbose_pipeline_ids)) std::fprintf(stderr, "QXDevice: made pipeline %s\n", label.c_str());
    return handle;
}

PipelineStore::Entry* PipelineStore::take_generic(const PipelineKey& family, VkPipeline made, uint32_t tick) {
    // A family whose pipeline cannot be made keeps an empty entry: its states are built
    // one by one instead.
    Entry& entry = pipelines_[family];
    // The flag exempts the entry from pruning by age, so generic pipelines stay until everything
    // is dropped.
    entry.generic = true;
    entry.tick = tick;
    // The family may have been made by a draw while the same pipeline was being built ahead. The
    // one in the map may already be in use, so the newcomer is destroyed.
    if (entry.pipeline) {
        if (made) vkDestroyPipeline(device_, made, nullptr);
        return &entry;
    }
    if (!made) return nullptr;
    entry.pipeline = OwnedPipeline(device_, made);
    cache_dirty_ = true;
    return &entry;
}

// The first half of making a family ahead of its first draw. It leaves the pipeline map alone and
// returns a bare handle, which must be passed to install_generic to be owned.
VkPipeline PipelineStore::build_generic(const PipelineKey& family,
                                        const std::function<std::optional<ProgramSource>()>& source) {
    // Passes this device cannot describe have no pipelines to make ahead.
    if (!describe(family)) return VK_NULL_HANDLE;
    return generic_pipeline(family, source ? source() : std::nullopt);
}

// The second half: takes ownership of the handle, or destroys it when the family already has a
// pipeline. A null handle for a family that can be described is remembered as a failure. True
// means the family can draw.
bool PipelineStore::install_generic(const PipelineKey& family, VkPipeline made, uint32_t tick) {
    // A family the store could not describe is left without an entry, as it was.
    if (!made && !describe(family)) return false;
    return take_generic(family, made, tick) != nullptr;
}

// Prepares the build of a state's own pipeline without queueing it. The blending is passed in
// ready-made, so the worker never has to call describe.
std::shared_ptr<PipelineLoad> PipelineStore::make_loader(const PipelineKey& key, ProgramSource program,
                                                         TargetBlend targets) {
    // The lambdas copy all they need except the store itself, which they reach through this; that
    // is why stop must wait for the worker before anything is released.
    const std::string label = "program " + hex(key.state);
    // The worker's reports wait for the swap, where the device's reports are taken.
    auto build = [this, key, program = std::move(program), targets, label](std::vector<DeviceError>& errors) {
        const Reporter collect = [&errors](const DeviceError& error) { errors.push_back(error); };
        log_build("started building render pipeline", label);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<Stages> stages = stages_of(program, label, false, collect);
        const VkPipeline made = stages ? create(key, *stages, targets, label, collect) : VK_NULL_HANDLE;
        log_build(made ? "finished building render pipeline" : "failed building render pipeline", label,
                  milliseconds_since(start));
        return made;
    };
    auto finished = [this, key](std::shared_ptr<PipelineLoad> load) {
        // Runs on the worker. The flag is raised while the lock is held, after the result is in
        // the list, so whoever sees it set and takes the lock finds the result.
        std::lock_guard hold(finished_lock_);
        finished_.push_back({key, std::move(load)});
        any_finished_.store(true, std::memory_order_release);
    };
    return std::make_shared<PipelineLoad>(this, std::move(build), std::move(finished));
}

void PipelineStore::install_finished() {
    // Asked on every draw: most draws find nothing finished and take no lock.
    if (!any_finished_.load(std::memory_order_acquire)) return;
    std::vector<Finished> done;
    {
        std::lock_guard hold(finished_lock_);
        // Swapping keeps the lock short, as destroying and reporting happen outside it. A load
        // that finishes just after raises the flag again and is picked up by the next draw.
        done.swap(finished_);
        any_finished_.store(false, std::memory_order_relaxed);
    }
    for (const Finished& item : done) {
        const PipelineLoad& load = *item.load;
        // The key alone is not enough: the entry may have been pruned and made anew with another
        // loader, or built directly by pipeline() and left with none. A result dropped here was
        // never bound, so it can be destroyed at once.
        auto found = pipelines_.find(item.key);
        // A state pruned meanwhile no longer wants its pipeline.
        if (found == pipelines_.end() || found->second.loader != item.load) {
            if (load.result()) vkDestroyPipeline(device_, load.result(), nullptr);
            continue;
        }
        Entry& entry = found->second;
        // A failed build leaves the state to its family's pipeline for good.
        if (load.result()) {
            entry.pipeline = OwnedPipeline(device_, load.result());
            cache_dirty_ = true;
        } else {
            for (const DeviceError& error : load.errors()) report_(error);
        }
        // With the loader gone the entry ages like any other, so prune may now drop it by its
        // tick.
        entry.loader.reset();
    }
}

// Blocks until the queued builds are done and their pipelines are in place. Loads still idle, for
// states seen in one frame only, are not started by it. It must not be called on the worker, which
// would wait for itself.
void PipelineStore::finish_loading() {
    PipelineLoaders::shared().wait_for(this);
    install_finished();
}

// A snapshot for inspection that installs nothing, so a loader may read as finished while the
// entry still has no pipeline.
std::optional<PipelineStore::EntryState> PipelineStore::entry_state(const PipelineKey& key) const {
    const auto found = pipelines_.find(key);
    if (found == pipelines_.end()) return std::nullopt;
    const Entry& entry = found->second;
    EntryState state;
    state.has_pipeline = bool(entry.pipeline);
    state.generic = entry.generic;
    state.drawn_by_generic = !entry.pipeline && entry.generic_key.has_value();
    if (entry.loader) state.loader = entry.loader->state();
    state.uses = entry.uses;
    return state;
}

// Lists states waiting for their own pipeline as well as those whose build failed or was never
// planned.
std::vector<RenderState> PipelineStore::states_drawn_by_generic() const {
    std::vector<RenderState> states;
    for (const auto& [key, entry] : pipelines_)
        if (!entry.pipeline && entry.generic_key) states.push_back(key.state);
    return states;
}

void PipelineStore::load_cache() {
    const std::vector<char> data = cache_file_.read();
    auto info = vk_info<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    VkPipelineCache handle = VK_NULL_HANDLE;
    // A cache file the driver refuses is left behind and replaced at the next save.
    if (vkCreatePipelineCache(device_, &info, nullptr, &handle) != VK_SUCCESS) {
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        // If even an empty cache cannot be made, the store goes on with a null one: pipelines are
        // built without reuse and save_cache does nothing.
        if (vkCreatePipelineCache(device_, &info, nullptr, &handle) != VK_SUCCESS) handle = VK_NULL_HANDLE;
    }
    cache_ = OwnedPipelineCache(device_, handle);
}

// Fetches the cache data in the usual two calls, first for the size and then for the bytes, and
// hands it to the file.
bool PipelineStore::save_cache() {
    if (cache_file_.path().empty() || !cache_) return false;
    size_t size = 0;
    if (vkGetPipelineCacheData(device_, cache_.get(), &size, nullptr) != VK_SUCCESS) return false;
    std::vector<char> data(size);
    // The worker may add to the cache between the two calls. The driver then answers
    // VK_INCOMPLETE, which counts as failure here, so a cut-off copy is never written.
    if (vkGetPipelineCacheData(device_, cache_.get(), &size, data.data()) != VK_SUCCESS) return false;
    // The second call may also return fewer bytes than the first announced, and only those are
    // kept.
    data.resize(size);
    return cache_file_.write(data);
}

} // namespace QX::Vulkan
