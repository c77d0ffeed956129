#pragma once

// The engine's interface to GPU work as the path, primitive and glyph code sees it: a
// frame hands out regions of shared buffers and names buffers by index; a pass is one
// render target of a frame, whose draws are queued with a 64-bit state word, bounds, an
// index region of the device's shared index buffer and the pass's current bindings. The
// recording implementation (Recording.h) keeps every byte and draw for checking; a GPU
// back end implements the same operations over its own device.

#include "base/BlendMode.h"
#include "base/Half.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "geometry/Bounds.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QX {

class Function;
class FunctionLibrary;
namespace CustomShader {
class Library;
}

// A buffer shared between the processor and the GPU; the code here writes through its
// contents address.
class Buffer {
public:
    virtual ~Buffer() = default;
    virtual uint8_t* contents() = 0;
    virtual size_t length() const = 0;
};

struct BufferRegion {
    Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint8_t* data() const { return buffer ? buffer->contents() + offset : nullptr; }
};

// One region of the device's shared index buffer.
struct IndexRegion {
    Buffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t count = 0;
};

enum class PrimitiveType : uint8_t { points = 0, lines = 1, line_strip = 2, triangles = 3, triangle_strip = 4 };

// The draw's state word: the program in bits 0-5, the coverage state in bits 6-15, the
// caller's fill flag in bit 16, passes of the second kind (RenderPass::second_kind) in bit
// 17, the fill's own bits from 18 and the blend mode in bits 32-37.
using RenderState = uint64_t;
// The programs of bits 0-5.
namespace Program {
enum : uint8_t {
    uber = 0,
    uber_resolve = 1,
    plane_color = 2,
    plane_image_stretch = 3,
    primitive_coverage = 4,
    primitive_color = 5,
    primitive_gradient = 6,
    primitive_image = 7,
    primitive_custom = 8,
    mask_accumulate = 9,
    mask_coverage = 10,
    mask_color = 11,
    mask_gradient = 12,
    mask_image = 13,
    stroke_lines = 14,
    stroke_joins = 15,
    stroke_particles = 16,
    accumulator_coverage = 17,
    accumulator_color = 18,
    accumulator_gradient = 19,
    accumulator_mesh_gradient = 20,
    accumulator_image = 21,
    accumulator_custom = 22,
    path_edges = 23,
    path_interior = 24,
    path_exterior = 25,
    path_distance = 26,
    mesh_gradient_depth = 27,
    filter_color = 28,
    filter_custom = 29,
    filter_blur = 30,
    filter_distance = 31,
    resolve_color = 32,
    resolve_sample = 33,
    resolve_inplace = 34,
    spill = 35,
    alpha_effect = 36,
    custom_effect = 37,
    // A draw a client's callback performs; it has no pipeline.
    custom = 38,
};
// Programs 0-37 have pipelines.
inline constexpr uint8_t pipeline_program_count = 38;
} // namespace Program
inline constexpr RenderState program_mask = 63;
inline constexpr uint8_t state_program(RenderState state) { return uint8_t(state & program_mask); }
// A program's variant (the coverage state of path and primitive programs) starts at bit 6.
inline constexpr unsigned coverage_state_shift = 6;
inline constexpr RenderState fill_flag_bit = RenderState(1) << 16;
// A fill's own bits of the render state (a gradient's or mesh's key, an image's flags
// word) are the fourteen above its lowest 18 bits.
inline constexpr unsigned fill_state_shift = 18;
inline constexpr RenderState fill_state_width_mask = 0x3fff;
inline constexpr RenderState fill_state_mask = fill_state_width_mask << fill_state_shift;
// The frame's index of a custom function lies above the blend mode.
inline constexpr unsigned custom_function_shift = 38;
inline constexpr RenderState coverage_state_width_mask = 0x3ff;
inline constexpr uint32_t state_coverage(RenderState state) {
    return uint32_t(state >> coverage_state_shift) & coverage_state_width_mask;
}
inline constexpr uint32_t state_fill(RenderState state) {
    return uint32_t(state >> fill_state_shift) & fill_state_width_mask;
}
inline constexpr uint32_t state_custom_id(RenderState state) { return uint32_t(state >> custom_function_shift); }
inline constexpr RenderState second_pass_kind_bit = RenderState(1) << 17;
inline constexpr RenderState blend_mode_mask = 63;
inline constexpr unsigned blend_mode_shift = 32;
inline RenderState blend_bits(uint8_t blend_mode) {
    return RenderState(blend_mode & blend_mode_mask) << blend_mode_shift;
}

class Device;

// A GPU texture as the fills bind it.
struct Texture {
    uint32_t width = 0, height = 0;
    PixelFormat format = 0;
    std::optional<ColorSpace> color_space; // none: the texels are read as they are
};

// What an image fill asks of the frame's texture caches: the image of a kind (0 platform
// image, 1 shared surface, 2 engine surface, 4 client texture) and how it is sampled.
struct TextureRequest {
    uint8_t kind = 0;
    const void* object = nullptr;
    uint32_t flags = 0;
    std::optional<ColorSpace> color_space; // of a client texture
    bool mipmapped = false;
    friend bool operator==(const TextureRequest&, const TextureRequest&) = default;
};

class RenderFrame {
public:
    enum AllocFlag : uint32_t { open_ended = 1u << 0, unaligned = 1u << 1 };

    virtual ~RenderFrame() = default;
    // A region of at least size bytes; an open-ended one reaches to the end of the current
    // buffer until committed. A null buffer when none can be had.
    virtual BufferRegion alloc_buffer_region(uint64_t size, uint32_t alignment, uint32_t flags) = 0;
    virtual void commit_buffer_region_size(BufferRegion& region, uint64_t size) = 0;
    // The buffer's index in the frame's list, added on first use; 0 for null.
    virtual uint32_t buffer_id(Buffer* buffer) = 0;
    virtual Device& device() = 0;
    // Makes (or finds) the texture of the image for this frame's draws; null when none can be
    // had. texture() gives the one made, or null.
    virtual const Texture* prepare_texture(const TextureRequest& request) = 0;
    virtual const Texture* texture(const TextureRequest& request) = 0;
    // Registers a compiled custom function with the frame; its index in the frame's list.
    // (shaders/ registers through use_function, which also marks the function used.)
    uint32_t add_function(Function& function);
    const std::vector<Function*>& functions() const { return functions_; }
    // Keeps the object until the frame is destroyed, after its work is done: what the
    // frame's functions were made from stays while the frame draws with them, even when
    // its owner lets it go meanwhile.
    void hold(std::shared_ptr<void> object) { held_.push_back(std::move(object)); }
    // The monotonic clock in sixtieths of a second when the frame was made.
    uint32_t tick() const { return tick_; }

protected:
    explicit RenderFrame(uint32_t tick) : tick_(tick) {}

private:
    uint32_t tick_;
    std::vector<Function*> functions_;
    // Released after the derived frame's destructor, which finishes the frame's work.
    std::vector<std::shared_ptr<void>> held_;
};

struct RenderParams {
    RenderFrame* frame = nullptr;
};

// A buffer binding of a pass: frame buffer index, offset and size.
struct Binding {
    uint32_t buffer = 0, offset = 0, size = 0;
    friend bool operator==(const Binding&, const Binding&) = default;
};

class RenderPass {
public:
    virtual ~RenderPass() = default;
    virtual void draw_indexed_primitives(RenderState state, const Bounds& bounds, PrimitiveType primitive,
                                         const IndexRegion& indices, uint32_t indices_per_instance,
                                         uint32_t instances) = 0;

    RenderFrame& frame() const { return *frame_; }
    Device& device() const { return frame_->device(); }
    // Binds a frame region as the parameter, segment or extra buffer of the next draws.
    void bind_parameters(const BufferRegion& region) { parameters = binding(region); }
    void bind_segments(const BufferRegion& region) { segments = binding(region); }
    Binding binding(const BufferRegion& region) {
        return {frame_->buffer_id(region.buffer), static_cast<uint32_t>(region.offset),
                static_cast<uint32_t>(region.size)};
    }

    Bounds bounds = Bounds::infinite();
    float device_scale[2] = {1, 1}; // device pixels to normalised coordinates, y flipped
    float draw_depth = 0;
    DepthStencilFormat depth_stencil = DepthStencilFormat::none;
    // The pass's kind; draws into a pass of the second kind carry second_pass_kind_bit.
    static constexpr uint32_t second_kind = 2;
    uint32_t kind = 0;
    ColorSpace color_space;
    float headroom = 0;
    Binding parameters, segments, extra;
    Binding gradient;     // the stop table of the next gradient draw
    Binding fill_globals; // the fill's parameter block of the next draw
    // Custom functions: the globals and argument block, the array region.
    Binding custom_globals, custom_args, custom_arrays;
    struct TextureSlot {
        const Texture* texture = nullptr;
        uint8_t sampler = 0;
        friend bool operator==(const TextureSlot&, const TextureSlot&) = default;
    };
    TextureSlot textures[3];
    void set_texture(uint32_t slot, const Texture* texture, uint8_t sampler = 0) {
        if (slot < 3) textures[slot] = {texture, sampler};
    }
    // Clears the custom functions' bindings.
    void reset_custom_bindings() {
        custom_globals = custom_args = custom_arrays = Binding();
        textures[0] = textures[1] = textures[2] = TextureSlot();
    }
    uint8_t stencil_mode = 0;
    uint32_t stencil_reference = 0;
    // How the next draws use a depth attachment: 0 not at all, 1 tested (drawn where they
    // lie at least as deep as what is there), 2 tested and written.
    uint8_t depth_state = 0;

protected:
    explicit RenderPass(RenderFrame& frame) : frame_(&frame) {}

private:
    RenderFrame* frame_;
};

// The GPU device as these drawings need it: its shared index buffer's fixed regions and
// the glyph outlines it keeps.
class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Primitive meshes: one quad (eight indices), the ring of quads along a frame's edges
    // and the frame's interior.
    IndexRegion quad_region() const { return regions_[0]; }
    IndexRegion frame_region() const { return regions_[1]; }
    IndexRegion interior_region() const { return regions_[2]; }
    // Path draws: 32 segments as line pairs, 21 triangles, 13 quads as strips.
    IndexRegion path_line_region() const { return regions_[3]; }
    IndexRegion path_triangle_region() const { return regions_[4]; }
    IndexRegion path_quad_region() const { return regions_[5]; }
    const std::vector<uint16_t>& indices() const { return indices_; }

    // Bound where an image has no texture, so that the draw samples a known value.
    const Texture& invalid_texture() const { return invalid_texture_; }
    // The filtering level of the GPU: formats that need a higher one are not filtered by
    // the sampler (pixel_format_traits' least_filtering_family).
    uint8_t filtering_family = 7;
    // Whether the device compiles shading-language text at run time: only then are the
    // functions of libraries given as source text made.
    bool compiles_source = false;
    // Whether the device takes libraries given as SPIR-V data.
    bool compiles_spirv = false;

    // The caches higher layers keep per device (coverage/: the glyph outlines and the masks
    // of small glyphs), each made on first use by its layer. A frame holds the one it draws
    // from: a purge (prune_caches) lets the device's go, and the next use makes another.
    enum class CacheSlot : uint8_t { glyph_paths, glyph_masks };
    struct Cache {
        std::shared_ptr<void> object;
        // Ages the object out; true while it still holds anything.
        bool (*prune)(void* object, uint32_t now_tick) = nullptr;
    };
    // The slot's cache, made by make when there is none.
    std::shared_ptr<void> cache(CacheSlot slot, Cache (*make)());
    bool has_cache(CacheSlot slot) const;
    // The device's compiled functions of the custom library (shaders/ makes and reads
    // them): the ones kept, else those make gives, kept from now on. They stay until the
    // library goes (drop_function_library); a frame that draws with them holds them
    // until it is done.
    using MakeFunctionLibrary = std::shared_ptr<FunctionLibrary> (*)(const CustomShader::Library& library);
    std::shared_ptr<FunctionLibrary> function_library(const CustomShader::Library& library, uint32_t library_id,
                                                      MakeFunctionLibrary make);
    // Lets every device's compiled functions of the library go, when the library does.
    static void drop_function_library(uint32_t library_id);
    // How many libraries the device keeps compiled functions of.
    size_t function_library_count() const;
    // Bound where a function samples and nothing fills the slot.
    const Texture& clear_texture() const { return clear_texture_; }
    // Ages the caches out (or drops them all); true while they still hold anything.
    bool prune_caches(bool drop_everything, uint32_t now_tick);

private:
    class IndexBuffer;
    std::unique_ptr<IndexBuffer> index_buffer_;
    std::vector<uint16_t> indices_;
    IndexRegion regions_[6];
    // Shared pointers: their owners' types sit above this interface, and a shared pointer
    // is destroyed without them. The lock guards the slots: frames on several threads draw
    // text while the device's collection ages the caches or drops them.
    static constexpr size_t cache_slot_count = 2;
    mutable std::mutex cache_lock_;
    Cache caches_[cache_slot_count];
    Texture invalid_texture_{1, 1, 0, std::nullopt};
    Texture clear_texture_{1, 1, 0, std::nullopt};
    // Guards the compiled functions: frames on several threads make them while a library
    // that goes, on any thread, drops its own.
    mutable std::mutex function_lock_;
    std::unordered_map<uint32_t, std::shared_ptr<FunctionLibrary>> function_libraries_;
};

// The sampler of an image filter (0 nearest, 1 linear, 2 between mipmap levels, 3 cubic,
// 4 quadratic): samplers 1, 2 and 3 (0 is none). Cubic and quadratic filtering is done by
// the shader from single texels fetched by pixel coordinates, through sampler 5.
uint8_t image_filter_sampler(int filter);
inline constexpr uint8_t pixel_coordinate_sampler = 5;

// The frame tick of a time: sixtieths of a second, rounded.
uint32_t tick_of_seconds(double seconds);

} // namespace QX
