#pragma once

// The Vulkan device's multipass filters: the blur and distance programs the filter
// renderers draw with, the encoder of one filter pass into a texture, and the filter group
// that runs a layer texture's renderers, packed into shared scratch textures, pass after
// pass until each is finished.

#include "gpu/MultipassFilter.h"
#include "gpu/vulkan/VulkanFrame.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace QX::Vulkan {

// The Vulkan format of the engine pixel formats filters render into, or VK_FORMAT_UNDEFINED.
VkFormat filter_vk_format(PixelFormat format);

// A variable blur's mask texture (one channel) from the mask's coverage, one byte a pixel,
// rows of width from the top; null when the frame cannot have it.
TextureRef filter_mask_texture(Frame& frame, const std::vector<uint8_t>& coverage, uint32_t width, uint32_t height);

// The pipelines of the filter programs, one per program variant and target format. The
// device's pipeline layout is shared, so the draws push their bindings as every pass does.
// Frames draw and preloading runs on other threads: a pipeline is made outside the lock and
// kept unless another thread's came first.
class FilterPrograms {
public:
    explicit FilterPrograms(Device& device) : device_(device) {}
    FilterPrograms(const FilterPrograms&) = delete;
    FilterPrograms& operator=(const FilterPrograms&) = delete;
    Device& device() { return device_; }
    // Null, with a device report, when the state names no filter program or it cannot be made.
    VkPipeline pipeline(RenderState state, VkFormat format);
    // The pipeline of a fragment program of the filter layout (see filter_prelude) that
    // draws one quad over the viewport.
    VkPipeline pipeline(const std::string& fragment, VkFormat format);
    // The fragment text of a filter state word; empty for a state that is no filter program.
    static std::string fragment_text(RenderState state);
    // Makes the pipelines of the built-in programs for the layers of frames drawn into the
    // colour target, and of the other fragments (drawn into those layers' format), so that
    // a frame's first filter waits for no compile. How many it made (those there are found).
    size_t preload(VkFormat color_target, const std::vector<std::string>& layer_fragments = {});
    // Makes the pipelines of the programs (fragment text, target format) there are not yet.
    size_t preload(std::vector<std::pair<std::string, VkFormat>> programs);
    // The pipelines made so far (not those found), on any thread.
    uint64_t pipelines_made() const { return made_.load(); }
    // What every filter program starts with: the pass constants, the globals as words
    // (g(i), g2(i)), the source mapping and clamp (words 0-7), the texture slots and the
    // distance lookup.
    static const char* prelude();

private:
    // The pipeline, and whether this call made it.
    std::pair<VkPipeline, bool> find_or_make(const std::string& fragment, VkFormat format);
    // Null, with a device report, when the program cannot be made.
    VkPipeline make(const std::string& fragment, VkFormat format);

    Device& device_;
    std::mutex lock_;
    // A program that failed keeps a null entry and is not tried again.
    std::map<std::pair<std::string, VkFormat>, OwnedPipeline> pipelines_;
    std::atomic<uint64_t> made_{0};
};

// A filter pass with a client's function: a fragment program of its own (the function's
// text, then a main that reads the layer pixel from the draw's source at the coverage
// binding, see custom_filter_layer_binding), the function's argument block and array
// region, and the textures its arguments name, at the three texture slots. The draw's
// globals: the mapping and clamp of the other filters (words 0-7), then the 2 x 3 map
// from the target's pixels into the filter's space (words 8-13).
struct CustomFilterDraw {
    Filter::FilterDraw draw;
    std::string fragment;
    std::vector<uint8_t> arguments;
    BufferRegion arrays;
    std::array<const Texture*, 3> textures{};
};
// Where a custom filter's program reads the layer: the binding the other programs read the
// pass's coverage at, which a filter pass has no other use for.
inline constexpr uint32_t custom_filter_layer_binding = DescriptorBinding::coverage;

// One pass into a level-0 texture: the draws are kept and encoded at end(), into the
// frame's command buffer, keeping what the texture holds outside them.
class FilterPassEncoder final : public Filter::FilterTarget {
public:
    FilterPassEncoder(Frame& frame, FilterPrograms& programs, TextureRef target, const char* label);
    ~FilterPassEncoder() override { end(); }
    void draw(const Filter::FilterDraw& draw) override;
    // A draw with a program of its own (fragment text over the filter prelude).
    void draw(const Filter::FilterDraw& draw, std::string fragment);
    // A draw of a client's function.
    void draw(CustomFilterDraw draw);
    // Clears the whole target to transparent before the draws. A scratch texture fresh from
    // the device holds whatever its memory held, and a bilinear sample at the centre of the
    // last texel a pass wrote still reads the one beyond it, at no weight: in floats that
    // is no weight only where that texel holds a number (nothing times NaN is NaN), and
    // garbage there ran through a blur's passes into the layer's right and bottom.
    void clear() { clears_ = true; }
    // Restricts the next draws to the rectangle (none: the whole target).
    void set_scissor(std::optional<Bounds> scissor) { scissor_ = scissor; }
    // False when a draw could not be encoded (the frame is failed then).
    bool end();
    const TextureRef& target() const { return target_; }
    size_t draw_count() const { return draws_.size(); }

private:
    struct Recorded {
        Filter::FilterDraw draw;
        Bounds scissor;
        std::string fragment; // empty: the state word's program
        std::shared_ptr<const CustomFilterDraw> custom;
    };
    Frame& frame_;
    FilterPrograms& programs_;
    TextureRef target_;
    std::string label_;
    std::optional<Bounds> scissor_;
    std::vector<Recorded> draws_;
    bool ended_ = false, ok_ = true, clears_ = false;
};

// The multipass renderers registered while one layer texture's filters render.
class FilterGroup {
public:
    struct Entry {
        std::unique_ptr<Filter::MultipassRenderer> renderer;
        Filter::Int2 origin, size;    // the filtered region in the target; the scratch it needs
        PixelFormat intermediate = 0; // 0: ping-pong in the target's own format
        ColorSpace color_space;
        std::optional<Bounds> scissor;
        uint32_t passes_done = 0;
        bool finished = false;
        // Where resolving placed it: the bin and the position in the bin's scratch.
        size_t bin = 0;
        Filter::Int2 packed;
    };
    // Minimum side of the scratch bins.
    static constexpr int32_t bin_side = 1024;

    void add_multipass_renderer(std::unique_ptr<Filter::MultipassRenderer> renderer, Filter::Int2 origin,
                                Filter::Int2 size, PixelFormat intermediate, ColorSpace color_space,
                                std::optional<Bounds> scissor = std::nullopt);
    const std::vector<Entry>& entries() const { return entries_; }
    bool has_intermediate_formats() const { return has_intermediate_formats_; }

    // Runs every renderer over the target (the layer texture the filters read and write),
    // subgroup by subgroup: renderers of one intermediate format (and colour space) share
    // scratch textures. A bin whose scratch cannot be had is skipped: its regions keep
    // their unfiltered pixels. The labels of the passes encoded, in order.
    std::vector<std::string> resolve(Frame& frame, FilterPrograms& programs, const TextureRef& target);

private:
    // Packs the subgroup's entries into bins of at least bin_side; the bins' sizes.
    std::vector<Filter::Int2> pack(const std::vector<Entry*>& subgroup, Filter::Int2 target_size);
    void resolve_unary(Frame& frame, FilterPrograms& programs, const TextureRef& target,
                       const std::vector<Entry*>& subgroup, std::vector<std::string>& labels);
    void resolve_binary(Frame& frame, FilterPrograms& programs, const TextureRef& target,
                        const std::vector<Entry*>& subgroup, std::vector<std::string>& labels);

    std::vector<Entry> entries_;
    bool has_intermediate_formats_ = false;
};

} // namespace QX::Vulkan
