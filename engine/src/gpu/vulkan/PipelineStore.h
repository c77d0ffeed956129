#pragma once

// The device's pipelines: the one descriptor-set and pipeline layout every program binds
// through, the run-time shader compiler, the pipelines made from programs' text and keyed by
// state word, topology and pass targets, and the pipeline cache that outlives the process.

#include "color/PixelFormat.h"
#include "gpu/DeviceError.h"
#include "gpu/DrawFormats.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/Handles.h"
#include "gpu/vulkan/PipelineCacheFile.h"
#include "gpu/vulkan/ShaderCompiler.h"
#include "gpu/vulkan/SpirvStore.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QX::Vulkan {

class Capabilities;

// What the device makes a pipeline from: the two stages' GLSL text; a program without
// fragment text writes only the stencil. The state word, the primitive's topology, the
// colour format and the pass's other targets key the pipeline.
// A fragment program given as SPIR-V data (a library's module, not yet checked) and the
// name of its entry point.
struct SpirvFragment {
    std::string bytes;
    std::string entry;
};
struct ProgramSource {
    ProgramSource() = default;
    ProgramSource(std::string vertex_text, std::string fragment_text = {},
                  std::optional<SpirvFragment> spirv = std::nullopt)
        : vertex(std::move(vertex_text)), fragment(std::move(fragment_text)), fragment_spirv(std::move(spirv)) {}
    std::string vertex, fragment;
    // When present, the fragment stage is this module instead of the fragment text.
    std::optional<SpirvFragment> fragment_spirv;
};
// The targets of a pass besides its colour target: the coverage target (two half-float
// channels: the clip mask in red, the path coverage being added up in green), the layer
// target (in layer_format of the colour format), and the depth and stencil formats as the
// engine numbers them (DepthStencilFormat) from bit 2.
namespace PassTarget {
enum : uint32_t { coverage = 1, layer = 2 };
inline constexpr unsigned depth_stencil_shift = 2;
inline constexpr VkFormat coverage_format = VK_FORMAT_R16G16_SFLOAT;
} // namespace PassTarget
struct PipelineKey {
    RenderState state = 0;
    uint64_t function = 0; // the custom function's key, 0 for built-in programs
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t targets = 0; // PassTarget bits
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};
struct PipelineKeyHash {
    size_t operator()(const PipelineKey& key) const;
};

// The colour targets' blending and write masks of a pipeline: the colour, coverage and
// layer targets in that order, as many as the pipeline has.
struct TargetBlend {
    uint32_t count = 1;
    std::array<VkPipelineColorBlendAttachmentState, 3> attachments{};
};

class PipelineStore {
public:
    using Reporter = std::function<void(const DeviceError&)>;
    // The blending a state word gets in a pass with the PassTarget bits; none for a state no
    // pipeline draws. Without it the store blends the few modes it knows itself, into passes
    // of one colour target.
    using TargetState = std::function<std::optional<TargetBlend>(RenderState, uint32_t targets)>;

    PipelineStore(const Capabilities& capabilities, Reporter report);
    ~PipelineStore();
    PipelineStore(const PipelineStore&) = delete;
    PipelineStore& operator=(const PipelineStore&) = delete;

    // Makes the layout and loads the cache file (when `cache_file`); false when the layout
    // cannot be made.
    bool start(VkDevice device, bool cache_file);
    // Destroys the pipelines and the layout, writing the cache first.
    void stop();

    VkPipelineLayout layout() const { return layout_.get(); }
    void push_descriptors(VkCommandBuffer commands, uint32_t count, const VkWriteDescriptorSet* writes) const;

    // SPIR-V of GLSL text, kept from an earlier run or compiled now; none, with a
    // shader-compile report, when it does not compile.
    // Text the engine did not write (bounded) compiles in a process of its own, held to the
    // compile bounds.
    std::optional<std::vector<uint32_t>> compile(std::string_view source, ShaderStage stage, std::string_view name,
                                                 DeviceError* error = nullptr, bool bounded = false);
    const CompileBounds& compile_bounds() const { return bounds_; }
    void set_compile_bounds(const CompileBounds& bounds) { bounds_ = bounds; }
    ShaderCompiler& compiler() { return compiler_; }
    // The pipeline for the key, made from the source at first request; null with a report
    // when it cannot be made. A key that failed once is not tried again until pruned.
    // The caller holds the device lock.
    VkPipeline pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                        uint32_t tick);
    size_t count() const { return pipelines_.size(); }
    void set_target_state(TargetState state) { target_state_ = std::move(state); }
    // Drops the pipelines unused since the tick (all of them when `everything`) and writes
    // the cache file when new pipelines went into it. True while pipelines are left.
    bool prune(bool everything, uint32_t unused_since);

    const PipelineCacheFile& cache_file() const { return cache_file_; }
    const SpirvStore& programs() const { return programs_; }
    // Writes the pipeline cache (atomically); false when it cannot.
    bool save_cache();

private:
    const Capabilities& capabilities_;
    Reporter report_;
    VkDevice device_ = VK_NULL_HANDLE;
    PFN_vkCmdPushDescriptorSetKHR push_descriptor_set_ = nullptr;
    OwnedSetLayout set_layout_;
    OwnedPipelineLayout layout_;
    OwnedPipelineCache cache_;
    PipelineCacheFile cache_file_;
    ShaderCompiler compiler_;
    SpirvStore programs_;
    CompileBounds bounds_;
    struct Entry {
        OwnedPipeline pipeline;
        uint32_t tick = 0;
    };
    std::unordered_map<PipelineKey, Entry, PipelineKeyHash> pipelines_;
    TargetState target_state_;
    bool cache_dirty_ = false;

    bool make_layout();
    void load_cache();
    // The blending of the key's targets, or none with a report.
    std::optional<TargetBlend> blend_of(const PipelineKey& key, const std::string& label);
    // The two stages' SPIR-V and the fragment's entry point, or none with a report.
    struct Stages {
        std::vector<uint32_t> vertex, fragment;
        std::string entry = "main";
        bool has_fragment = false;
    };
    std::optional<Stages> stages_of(const ProgramSource& program, const std::string& label, bool bounded);
    VkPipeline create(const PipelineKey& key, const Stages& stages, const TargetBlend& targets,
                      const std::string& label);
};

} // namespace QX::Vulkan
