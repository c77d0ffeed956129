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
#include "gpu/vulkan/PipelineLoaders.h"
#include "gpu/vulkan/ShaderCompiler.h"
#include "gpu/vulkan/SpirvStore.h"
#include "gpu/vulkan/VariantConstants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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
    // The generic pipeline of the family whose state this is (GenericVariant::family).
    bool generic = false;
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

// How far the device leans on generic pipelines (QX_UBER_SHADER, read once): 0 never, every
// state's own pipeline is built when it is first drawn; 1 (the default) and 2, a state of a
// family draws with the family's generic pipeline until its own, built in the background
// once the state was drawn in two frames, is in; 3, the generic pipelines only.
namespace UberLevel {
enum : int { none = 0, standard = 1, eager = 2, generic_only = 3 };
}
int use_uber_shader();

// The programs of a state: its own, and for a state of a family, the family's state with
// the values its draws push, and the family's generic program.
struct StatePrograms {
    std::function<std::optional<ProgramSource>()> own;
    std::function<std::optional<GenericVariant>()> variant;
    std::function<std::optional<ProgramSource>(RenderState family)> generic;
};

// Where a generic program's variant values follow the pass constants in the push constants.
inline constexpr uint32_t variant_values_offset = 16;

// What a draw is encoded with: the pipeline and, for a generic one, the values to push.
struct DrawPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    bool generic = false;
    VariantValues values{};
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
    // The pipeline for the key, made from the source at first request (also when the
    // family's generic pipeline draws the state meanwhile); null with a report when it
    // cannot be made. A key that failed once is not tried again until pruned.
    // The caller holds the device lock.
    VkPipeline pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                        uint32_t tick);
    // The pipeline a state draws with now: its own when it is in; else, for a state of a
    // family, the family's generic one (made now when no preload made it), while its own
    // waits for a second frame of use to be queued on the shared worker; else its own,
    // built now. Finished builds are swapped in first. frame: the frame's number, which
    // counts the frames of use; tick: its time, by which pruning ages the pipelines.
    // The caller holds the device lock.
    DrawPipeline render_pipeline_state(const PipelineKey& key, const StatePrograms& programs, uint32_t frame,
                                       uint32_t tick);
    // Making a family's generic pipeline ahead, in steps, so that the device is not held while
    // it is made (which frames would wait for): whether the table has an entry for the
    // family (the caller holds the device lock); the pipeline made of the source, null when
    // it cannot be made or the store cannot describe the family's pass (no lock needed:
    // the compiler and the pipeline cache serve several threads); and taking it into the
    // table, dropping it when the family's pipeline came meanwhile (the caller holds the
    // device lock), true when the family has a pipeline now.
    bool has_generic(const PipelineKey& family) const { return pipelines_.count(family) != 0; }
    VkPipeline build_generic(const PipelineKey& family, const std::function<std::optional<ProgramSource>()>& source);
    bool install_generic(const PipelineKey& family, VkPipeline made, uint32_t tick);
    // Waits until the store's queued and building pipelines are finished, and swaps them in.
    // The caller holds the device lock.
    void finish_loading();
    // What an entry holds, for tests.
    struct EntryState {
        bool has_pipeline = false, generic = false, drawn_by_generic = false;
        std::optional<PipelineLoad::State> loader;
        uint32_t uses = 0;
    };
    std::optional<EntryState> entry_state(const PipelineKey& key) const;
    // The states a family's generic pipeline draws now, for tests.
    std::vector<RenderState> states_drawn_by_generic() const;
    int uber_level() const { return uber_level_; }
    // Set before frames draw (tests and benchmarks).
    void set_uber_level(int level) { uber_level_ = level; }
    // The GLSL compiles and pipeline creations so far, on the shared worker and elsewhere
    // (the threads that draw, or preload).
    struct BuildCounts {
        uint64_t shaders = 0, pipelines = 0;
    };
    BuildCounts builds_on_worker() const { return {worker_shaders_.load(), worker_pipelines_.load()}; }
    BuildCounts builds_elsewhere() const { return {other_shaders_.load(), other_pipelines_.load()}; }
    // The states the store holds: with their own pipeline, one pending, or drawn by their
    // family's (whose generic pipelines are not counted, nor does a build finishing in the
    // background change the count).
    size_t count() const {
        return std::count_if(pipelines_.begin(), pipelines_.end(), [](const auto& e) { return !e.second.generic; });
    }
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
    // A state's pipeline, or a family's generic one. A state of a family that has none of
    // its own yet names the family's (generic_key) and keeps its values; its loader is there
    // while its own pipeline is pending, and is gone once that is in or failed.
    struct Entry {
        OwnedPipeline pipeline;
        uint32_t tick = 0;  // the time of last use
        uint32_t frame = 0; // the number of the frame of last use
        uint32_t uses = 0;  // frames of use
        bool generic = false;
        std::optional<PipelineKey> generic_key;
        VariantValues values{};
        std::shared_ptr<PipelineLoad> loader;
    };
    std::unordered_map<PipelineKey, Entry, PipelineKeyHash> pipelines_;
    TargetState target_state_;
    bool cache_dirty_ = false;
    int uber_level_ = use_uber_shader();
    // The compiler and the kept programs serve the drawing threads and the worker.
    std::mutex compile_lock_;
    std::mutex finished_lock_;
    struct Finished {
        PipelineKey key;
        std::shared_ptr<PipelineLoad> load;
    };
    std::vector<Finished> finished_;
    std::atomic<bool> any_finished_{false};
    std::atomic<uint64_t> worker_shaders_{0}, worker_pipelines_{0}, other_shaders_{0}, other_pipelines_{0};

    bool make_layout();
    void load_cache();
    void mark_use(Entry& entry, uint32_t frame, uint32_t tick);
    // The family's generic pipeline entry, made now when it is not there; null when it
    // cannot be made.
    Entry* generic_entry(const PipelineKey& family, const StatePrograms& programs, uint32_t tick);
    Entry* make_generic(const PipelineKey& family, const std::optional<ProgramSource>& program, uint32_t tick);
    VkPipeline generic_pipeline(const PipelineKey& family, const std::optional<ProgramSource>& program);
    Entry* take_generic(const PipelineKey& family, VkPipeline made, uint32_t tick);
    // A load building the key's own pipeline on the worker.
    std::shared_ptr<PipelineLoad> make_loader(const PipelineKey& key, ProgramSource program, TargetBlend targets);
    // Swaps in the pipelines the worker finished.
    void install_finished();
    void count_build(bool pipeline);
    // The blending of the key's targets (described, none when the shader layer has none for
    // it); blend_of reports that.
    std::optional<TargetBlend> describe(const PipelineKey& key) const;
    std::optional<TargetBlend> blend_of(const PipelineKey& key, const std::string& label);
    // The two stages' SPIR-V and the fragment's entry point, or none with a report.
    struct Stages {
        std::vector<uint32_t> vertex, fragment;
        std::string entry = "main";
        bool has_fragment = false;
    };
    std::optional<Stages> stages_of(const ProgramSource& program, const std::string& label, bool bounded,
                                    const Reporter& report);
    VkPipeline create(const PipelineKey& key, const Stages& stages, const TargetBlend& targets,
                      const std::string& label, const Reporter& report);
    std::optional<std::vector<uint32_t>> compile_reporting(std::string_view source, ShaderStage stage,
                                                           std::string_view name, DeviceError* error, bool bounded,
                                                           const Reporter& report);
};

} // namespace QX::Vulkan
