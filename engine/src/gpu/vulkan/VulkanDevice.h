#pragma once

// The engine's device over a Vulkan GPU, headless: frames render into images and read them
// back. It owns the Vulkan instance and device and composes the parts that do its jobs: what
// the GPU can do (Capabilities), the pipelines and their cache file (PipelineStore), the
// queue, fences and frame continuations (Submission). It makes and pools the resources
// itself (the shared buffers frames write through, textures, heaps, the built-in textures
// and buffers every draw may bind) and keeps the error reports of failed work.

#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "gpu/DeviceError.h"
#include "gpu/DrawFormats.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/Handles.h"
#include "gpu/vulkan/PipelineStore.h"
#include "gpu/vulkan/ShaderCompiler.h"
#include "gpu/vulkan/VulkanCapabilities.h"
#include "gpu/vulkan/VulkanSubmission.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace dk {
class RunLoopThread;
}

namespace QX::Vulkan {

class Device;

// A buffer the processor and the GPU share, mapped for its whole life.
class SharedBuffer final : public QX::Buffer {
public:
    uint8_t* contents() override { return mapped_; }
    size_t length() const override { return size_; }
    VkBuffer handle() const { return buffer_.get(); }
    // The frame that used the buffer last; it is handed out again once that frame completed.
    // The tick of that use ages it out of the pool.
    uint32_t frame = 0, tick = 0;

private:
    friend class Device;
    OwnedBuffer buffer_;
    OwnedMemory memory_;
    uint8_t* mapped_ = nullptr;
    size_t size_ = 0;
};

// What a texture is for: the pools keep textures of different usages apart, and the usage
// decides what the GPU may do with it. The attachments that live only inside a pass (2-5)
// are kept in ordinary device memory: no driver here offers memory that exists only while
// a pass draws.
enum class TextureUsage : uint8_t {
    sampled = 0,       // filled by the processor or a copy, read by shaders
    render_target = 1, // drawn into, sampled later
    transient = 2,     // a colour attachment of one pass
    depth_stencil = 3,
    coverage = 4,
    layer = 5,
    wrapped = 6, // made elsewhere; as sampled when the device makes one
};

class Heap;
class EncoderQueue;

// An image with its view, as fills bind it (the texture fields) and passes render into it.
// A view reads the storage of the texture it was made from, in another format.
class Image final : public QX::Texture {
public:
    VkImage handle() const { return parent_ ? parent_->handle() : image_.get(); }
    VkImageView view() const { return view_.get(); }
    VkFormat vk_format() const { return vk_format_; }
    uint32_t levels() const { return levels_; }
    TextureUsage usage() const { return usage_; }
    // The bytes the GPU allocated for it: 0 for a view.
    uint64_t byte_size() const { return byte_size_; }
    // Whether its memory may be handed to another import by file descriptor.
    bool shareable() const { return shareable_; }
    bool is_view() const { return parent_ != nullptr; }
    bool in_heap() const { return heap_ != nullptr; }
    // The image whose storage this one is (itself, or the texture a view reads).
    Image& storage() { return parent_ ? *parent_ : *this; }
    // Whether views in other formats may be made of it.
    bool has_view_usage() const { return usage_ == TextureUsage::sampled || usage_ == TextureUsage::render_target; }
    // How its channels read (a PixelSwizzle: 0 as stored, 1 red, green, blue, one, 2 red four
    // times, 3 red three times and one, 4 red three times and green). Every read through
    // its view sees them so: sampling, and the copies, which draw a swizzled texture rather
    // than copy its bytes. A view's swizzle is relative to the storage: its texture's
    // followed by the view's own. Copies into it and read-backs move the stored bytes.
    PixelSwizzle swizzle() const { return swizzle_; }
    // The layout the last recorded command left it in (a view's storage tracks it).
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The frame number and tick of its last use, which pruning ages it by.
    uint32_t last_frame = 0, last_tick = 0;
    // Set while its levels above the first wait to be made again from the first.
    bool mipmaps_pending = false;

    // The texture a view reads, or null.
    const std::shared_ptr<Image>& parent() const { return parent_; }

private:
    friend class Device;
    // Declared first so that they go last, after the image and view made over them.
    std::shared_ptr<Image> parent_;
    std::shared_ptr<Heap> heap_;
    OwnedImage image_;
    OwnedMemory memory_;
    OwnedImageView view_;
    VkFormat vk_format_ = VK_FORMAT_UNDEFINED;
    uint32_t levels_ = 1;
    TextureUsage usage_ = TextureUsage::sampled;
    PixelSwizzle swizzle_ = 0;
    uint64_t byte_size_ = 0;
    bool shareable_ = false;
};

// An image's memory as another import takes it: a file descriptor of the memory, the bytes
// it holds and the GPU and driver it was made by (memory made by another GPU or driver
// cannot be read as an image).
struct SharedImageMemory {
    int fd = -1;
    uint64_t size = 0;
    std::array<uint8_t, VK_UUID_SIZE> device_uuid{}, driver_uuid{};
};

// A counted texture: a pooled one goes back to its device's recycled textures when the
// last reference goes.
using TextureRef = std::shared_ptr<Image>;

// A block of device memory that frames place their textures in one after the other (the
// switch QX_USE_HEAPS); it goes back to the device's recycled heaps when the last texture
// placed in it and the frame that made it let go.
class Heap {
public:
    uint64_t size() const { return size_; }
    uint64_t used() const { return used_; }
    uint32_t last_frame = 0, last_tick = 0;

private:
    friend class Device;
    OwnedMemory memory_;
    uint32_t memory_type_ = 0;
    uint64_t size_ = 0, used_ = 0;
};
using HeapRef = std::shared_ptr<Heap>;

// Records the barrier that takes the image (every level) from the layout it is in to
// another, between any earlier and any later commands.
void transition(VkCommandBuffer commands, Image& image, VkImageLayout layout);

// Records the barrier after which the processor reads what copies wrote into buffers.
void host_read_barrier(VkCommandBuffer commands);

// The number of levels a texture of the size gets for a request: 0 and 1 mean one, and no
// more than halving down to one pixel gives.
uint32_t mip_levels(uint32_t width, uint32_t height, uint32_t requested);

// The format that reads the same bytes with the other transfer (the sRGB-decoding one for
// a plain 8-bit format and back), or VK_FORMAT_UNDEFINED.
VkFormat transfer_sibling(VkFormat format);

// The component mapping of a swizzle spelled out channel by channel: the identity for 0 and
// for values no swizzle has.
VkComponentMapping swizzle_components(PixelSwizzle swizzle);
// The swizzle that reads as reading through the first and then through the second (0 and
// unknown values: as stored); the five swizzles are closed under this.
PixelSwizzle compose_swizzles(PixelSwizzle first, PixelSwizzle second);

// Bytes a texel of the format takes.
uint32_t format_bytes(VkFormat format);

// The engine's pixel format of a Vulkan format the device renders into or samples, 0 for
// one it has none for.
PixelFormat pixel_format_of(VkFormat format);
// A format as both the device and the engine name it.
struct FormatPair {
    VkFormat vk = VK_FORMAT_UNDEFINED;
    PixelFormat pixel = 0;
    friend bool operator==(const FormatPair&, const FormatPair&) = default;
};
// The format a layer target of a pass with the colour format is made in, and its pipelines
// name: the colour format's four-channel equivalent, or the colour format itself when it
// has four channels or the device has no such equivalent.
FormatPair layer_format(VkFormat color);
// The format a texture is copied into by drawing: the renderable equivalent of its own
// (the four-channel one when swizzled), or its own when it has none or the device cannot
// make that one. Alpha alone is copied into the one-channel format that holds it.
FormatPair copy_destination_format(FormatPair source, bool swizzled);

class Device {
public:
    // The process's Vulkan device, made at first request. Null when the switch QX_DEVICE is
    // "cpu", when no Vulkan 1.3 device with the features drawing needs is present, or when
    // it cannot be made; unavailable_reason() then says which.
    static Device* shared();
    static const std::string& unavailable_reason();
    // Whether shared() has been asked yet: until then no Vulkan driver is loaded.
    static bool shared_requested();
    // A device of its own (tests), or null with the reason.
    static std::unique_ptr<Device> make(std::string& reason);
    // The device of one of the GPUs that drawing can use, numbered in the order the process
    // prefers them (a GPU of its own before one that runs on the processor, then Vulkan's
    // order): 0 is the one make() and shared() open. Null with the reason past the last one
    // or when it cannot be made.
    static std::unique_ptr<Device> make(uint32_t index, std::string& reason);
    // How many GPUs drawing can use; the reason says why none, when none.
    static uint32_t usable_count(std::string& reason);
    uint32_t index() const { return index_; }
    const Capabilities& capabilities() const { return capabilities_; }
    const PipelineStore& pipelines() const { return pipelines_; }
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    QX::Device& engine() { return engine_; }
    const std::string& name() const { return name_; }
    VkDevice handle() const { return device_; }

    // ---- resources: null, with a report, when the GPU refuses them ----
    std::unique_ptr<SharedBuffer> make_shared_buffer(uint64_t size, const char* label = "data-buffer");
    std::unique_ptr<Image> make_image(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                      VkImageUsageFlags usage);
    // An image of the usage class with its levels (see mip_levels) and swizzle, not pooled;
    // null with a report when the size is empty or larger than the device takes, when a
    // texture that is drawn into (any usage but sampled and wrapped) is to be swizzled (its
    // view is its attachment, which reads as stored: read it through a swizzled view
    // instead), or when the GPU refuses it.
    std::unique_ptr<Image> make_image(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                      uint32_t levels, TextureUsage usage, PixelSwizzle swizzle = 0);
    // A sampled image holding the pixels: rows of width times the format's bytes.
    std::unique_ptr<Image> make_texture(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                        std::span<const uint8_t> pixels, std::optional<ColorSpace> color_space);
    // Reads level 0 of a colour image back as tight rows; none, with a report, when the GPU
    // cannot.
    std::optional<std::vector<uint8_t>> read_pixels(Image& image);

    // ---- memory shared by file descriptor ----
    // Whether the device was made with memory export and import by file descriptor (when
    // the driver offers it); without it surfaces copy their pixels into textures.
    bool shares_memory() const { return shares_memory_; }
    // Whether the device has memory that exists only while a pass draws (a lazily
    // allocated memory type): its transient attachments could live there, and the
    // scheduler's default passes leave sinking out.
    bool memoryless() const { return capabilities_.memoryless(); }
    // Whether images of the format can be exported (or imported) in shared memory.
    bool shares_format(VkFormat format, bool import = false) const;
    // A sampled, renderable image whose memory can be exported; null with a report when the
    // device does not share memory or the GPU refuses it.
    std::unique_ptr<Image> make_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                PixelFormat pixel_format);
    // A new descriptor of a shareable image's memory (the caller closes it or hands it to an
    // import); fd -1 when the image is not shareable or the GPU refuses.
    SharedImageMemory export_memory(const Image& image);
    // The image over exported memory, made as make_shareable_image makes it. Takes the
    // descriptor over (closed on failure too); null with a report when the memory was made by
    // another GPU or driver, holds fewer bytes than the image needs, or the GPU refuses it.
    std::unique_ptr<Image> import_image(SharedImageMemory memory, uint32_t width, uint32_t height, VkFormat format,
                                        PixelFormat pixel_format);

    // Uploads rows of pixels (bytes_per_row apart) into one level of the image, whose size
    // is the level's; false with a report when the rows do not cover it.
    bool replace(Image& image, uint32_t level, std::span<const uint8_t> pixels, uint32_t bytes_per_row);
    // The shared buffer size: the switch QX_BUFFER_SIZE, 64 KiB unless set.
    uint64_t buffer_size() const { return buffer_size_; }
    // A pooled shared buffer whose last frame completed, or a new one.
    SharedBuffer* alloc_shared_buffer(uint32_t frame, uint32_t tick = 0);
    uint64_t storage_alignment() const { return capabilities_.storage_alignment(); }
    // The largest side of a texture.
    uint32_t max_texture_size() const { return max_texture_size_; }
    // What the GPU says of itself: its type and Vulkan version among them.
    const VkPhysicalDeviceProperties& physical_properties() const { return capabilities_.properties(); }
    // Whether the GPU filters the format linearly when it copies between levels.
    bool blits_linearly(VkFormat format) const;

    // ---- pools of textures and heaps ----
    // A texture from the recycled ones (same format, levels, usage and swizzle, at least the
    // size and at most the size rounded up to 64, or exactly the size) or a new one (the size
    // rounded up to 32 unless exact); it comes back to the pool when the last reference goes.
    // Null, with the report "unable to create texture: [w, h, format], levels, usage", when
    // none can be had.
    TextureRef alloc_shared_texture(VkFormat format, PixelFormat pixel_format, uint32_t width, uint32_t height,
                                    uint32_t levels, std::optional<ColorSpace> color_space, TextureUsage usage,
                                    bool exact, PixelSwizzle swizzle = 0);
    // The texture read in another format of the same size of texel (the transfer sibling)
    // and through a swizzle after its own (see compose_swizzles): the texture itself when
    // both leave it as it reads, a view made once per format, swizzle and colour space
    // otherwise, and null when the format changes and the texture's storage was not made
    // for views or the formats cannot share.
    TextureRef alloc_shared_texture_view(const TextureRef& texture, VkFormat format, PixelFormat pixel_format,
                                         std::optional<ColorSpace> color_space, uint32_t tick,
                                         PixelSwizzle swizzle = 0);
    // A heap of at least the size rounded up to 64 KiB: a recycled one of up to twice that
    // size, or a new one; null with a report when the GPU refuses it.
    HeapRef alloc_shared_heap(uint64_t size);
    // A texture of the usage placed in the heap after what it holds; null when it does not
    // fit or the heap's memory does not suit it (no report: the caller tries elsewhere).
    TextureRef alloc_heap_texture(const HeapRef& heap, VkFormat format, PixelFormat pixel_format, uint32_t width,
                                  uint32_t height, uint32_t levels, std::optional<ColorSpace> color_space,
                                  TextureUsage usage);
    // Whether frames place their attachments in heaps (the switch QX_USE_HEAPS, off unless
    // set), and which usages may go there.
    bool use_heaps() const { return use_heaps_; }
    void set_use_heaps(bool on) { use_heaps_ = on; }
    static bool usage_supports_heap(TextureUsage usage);
    struct PoolCounts {
        size_t shared_buffers = 0, recycled_textures = 0, texture_views = 0, recycled_heaps = 0;
        uint64_t shared_buffer_bytes = 0, recycled_texture_bytes = 0, recycled_heap_bytes = 0;
    };
    PoolCounts pool_counts() const;

    // ---- built-in resources, made at first use ----
    const Image* noise_texture();
    const Image* distance_texture();
    SharedBuffer* tables_buffer();
    VkBuffer index_buffer() const { return index_buffer_ ? index_buffer_->handle() : VK_NULL_HANDLE; }
    // The image behind a texture the engine device hands out (the invalid and clear
    // textures), or null.
    const Image* builtin_image(const QX::Texture* texture);
    SharedBuffer* empty_buffer() const { return empty_buffer_.get(); }

    // ---- shaders and pipelines ----
    // SPIR-V of GLSL text handed to the device from above; none, with a shader-compile
    // report, when it does not compile. The text may be a client's, so the compile runs in
    // a process of its own, held to the compile bounds (a compile that passes them fails).
    std::optional<std::vector<uint32_t>> compile(std::string_view source, ShaderStage stage, std::string_view name,
                                                 DeviceError* error = nullptr) {
        return pipelines_.compile(source, stage, name, error, true);
    }
    const CompileBounds& compile_bounds() const { return pipelines_.compile_bounds(); }
    // Set before frames draw (tests).
    void set_compile_bounds(const CompileBounds& bounds) { pipelines_.set_compile_bounds(bounds); }
    // The pipeline for the key, made from the source at first request; null with a report
    // when the source does not compile or the GPU refuses the pipeline. A key that failed
    // once is not tried again until the caches are dropped.
    VkPipeline pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                        uint32_t tick);
    // The pipeline a draw of the state is encoded with: its own, or while that is pending
    // (or for good, when it cannot be built) the generic pipeline of its family, whose
    // variant values the draw pushes (PipelineStore::render_pipeline_state).
    DrawPipeline render_pipeline_state(const PipelineKey& key, const StatePrograms& programs, uint32_t frame,
                                       uint32_t tick);
    // Makes ahead the generic pipelines of the common fills (colours, gradients and images,
    // over planes and through coverage, blending over what is there) for passes of the
    // colour format, alone, with a coverage target, and with coverage and a stencil; how
    // many of them the device holds.
    size_t preload_uber_shader(VkFormat format);
    // Waits for the pipelines being built in the background for this device and swaps them
    // in (tests, benchmarks).
    void finish_pipeline_loading();
    // Set before frames draw (tests, benchmarks); the switch QX_UBER_SHADER otherwise.
    void set_uber_level(int level) { pipelines_.set_uber_level(level); }
    VkPipelineLayout pipeline_layout() const { return pipelines_.layout(); }
    // The sampler of a pass's texture slot by the device's sampler numbers (Frame.h).
    VkSampler sampler(uint8_t sampler_state);
    size_t pipeline_count() const { return pipelines_.count(); }
    // What the shader layer, above this one, tells of custom functions: a key that tells
    // functions (and their libraries) apart, the fragment text of the program that paints
    // with one, and the text of its custom_fn alone, which other programs call.
    struct FunctionSource {
        std::function<uint64_t(const QX::Function&)> key;
        std::function<std::optional<std::string>(const QX::Function&)> fragment;
        std::function<std::optional<std::string>(const QX::Function&)> text;
        // The module of a function whose library was given as SPIR-V data; none for others.
        std::function<std::optional<SpirvFragment>(const QX::Function&)> spirv;
    };
    void set_function_source(FunctionSource source) { function_source_ = std::move(source); }
    const FunctionSource& function_source() const { return function_source_; }
    // The colour targets' blending and write masks for a state word drawn into a pass with
    // the PassTarget bits, as the shader layer describes the state's pipeline: the colour,
    // coverage and layer targets in that order, as many as the pipeline has; none for a
    // state no pipeline of this device draws. Without it the device blends the few modes it
    // knows itself, into passes of one colour target.
    using TargetBlend = Vulkan::TargetBlend;
    using TargetState = PipelineStore::TargetState;
    void set_target_state(TargetState source) { pipelines_.set_target_state(std::move(source)); }
    // What the shader layer tells of a state word for ordering draws: what a draw of it
    // with the stencil mode reads (low byte) and writes (high byte), by the resource
    // letters (stencil 1, colour 2, layer 4, accumulated coverage 8, clip mask 16, depth
    // 32), and its function's name. Without it every draw reads and writes everything, so
    // only draws that do not overlap change places and every attachment is kept.
    struct StateTraits {
        std::function<uint16_t(RenderState, uint8_t stencil_mode)> render_mask;
        std::function<std::string(RenderState)> name;
    };
    void set_state_traits(StateTraits traits) { state_traits_ = std::move(traits); }
    const StateTraits& state_traits() const { return state_traits_; }
    // Where the pipeline cache is kept between runs: "$XDG_CACHE_HOME/com.tessaly.Vantrel"
    // (~/.cache when unset), one file per GPU; empty when no folder can be named.
    std::string pipeline_cache_path() const {
        const std::string& opened = pipelines_.cache_file().path();
        return opened.empty() ? PipelineCacheFile::path_for(capabilities_.properties()) : opened;
    }
    // Writes the pipeline cache (atomically); false when it cannot.
    bool save_pipeline_cache() { return pipelines_.save_cache(); }

    // ---- GPU priorities ----
    // Priorities are 0-255; none where unset. A submission asks for the frame's own, else
    // the device's, else the process's default, else the queue's own (1, and 2 in the
    // background). Vulkan fixes a queue's priority when the device is made, so the
    // priority a submission resolves to is recorded (and a change logged as "QXDevice: set
    // GPU priority %d") without reaching the driver.
    void set_priority(std::optional<uint8_t> priority) { submission_.set_priority(priority); }
    void set_background_priority(std::optional<uint8_t> priority) { submission_.set_background_priority(priority); }
    std::optional<uint8_t> priority() const { return submission_.priority(); }
    std::optional<uint8_t> background_priority() const { return submission_.background_priority(); }
    static void set_default_priority(std::optional<uint8_t> priority) { Submission::set_default_priority(priority); }
    static void set_default_background_priority(std::optional<uint8_t> priority) {
        Submission::set_default_background_priority(priority);
    }
    static std::optional<uint8_t> default_priority() { return Submission::default_priority(); }
    static std::optional<uint8_t> default_background_priority() { return Submission::default_background_priority(); }
    // What the last submission resolved to.
    uint64_t current_priority() const { return submission_.current_priority(); }
    uint64_t current_background_priority() const { return submission_.current_background_priority(); }
    // Resolves the priorities of a submission before it goes to the queue.
    void will_submit(std::optional<uint8_t> priority, std::optional<uint8_t> background_priority) {
        submission_.will_submit(priority, background_priority);
    }

    // ---- submission ----
    VkCommandBuffer begin_commands();
    // Submits and waits. False, with a command-buffer report, when the GPU failed it.
    bool submit(VkCommandBuffer commands, uint32_t frame, uint32_t kind, std::span<const EncoderInfo> encoders);
    uint32_t next_frame_number() { return submission_.next_frame_number(); }
    // The serial queue that records the commands of frames encoding asynchronously, made
    // at first use; it runs out before the device goes.
    EncoderQueue& encoder_queue() { return submission_.encoder_queue(); }
    uint32_t completed_frame() const { return submission_.completed_frame(); }
    // The tick a frame made now is stamped with: sixtieths of a second by the collection's
    // clock, so that frames and collections age the pools by the same clock.
    uint32_t current_tick() const;

    // ---- frame continuations ----
    // Work that waits for a frame's command buffer: scheduled once the GPU took it,
    // completed once it ran (or failed). Completed continuations receive the command
    // buffer's error, or null; scheduled ones always null. Each runs once, outside the
    // device's locks, on the thread that learns of the event.
    using ContinuationType = Submission::ContinuationType;
    using Continuation = Submission::Continuation;
    void add_frame_continuation(uint32_t frame, ContinuationType type, Continuation callback) {
        submission_.add_frame_continuation(frame, type, std::move(callback));
    }
    // Runs and forgets the continuations of the frame and type; a completion also advances
    // the completed frame number (never back: a late completion of an older frame leaves it).
    void dispatch_frame_continuation(uint32_t frame, ContinuationType type, const DeviceError* error) {
        submission_.dispatch_frame_continuation(frame, type, error);
    }
    size_t continuation_count() const { return submission_.continuation_count(); }
    void push_descriptors(VkCommandBuffer commands, uint32_t count, const VkWriteDescriptorSet* writes) {
        pipelines_.push_descriptors(commands, count, writes);
    }

    // ---- errors ----
    // Logs the failure of a command buffer ("command buffer error: frame, kind, code,
    // summary"), keeps its report, hands it to the handlers and, after a lost device, turns
    // on the extra signposts once.
    void command_buffer_error(const DeviceError& error, uint32_t frame, uint32_t kind,
                              std::span<const EncoderInfo> encoders);
    // Any other failure: logged as a fault and kept as a report without encoders.
    void report(const DeviceError& error);
    using ErrorHandler = std::function<void(const DeviceError&, const nlohmann::json& report)>;
    uint32_t add_error_handler(ErrorHandler handler);
    void remove_error_handler(uint32_t id);
    std::vector<nlohmann::json> reports() const;
    nlohmann::json device_info() const;
    bool is_lost() const { return submission_.is_lost(); }
    enum DebugError : uint8_t { extra_signposts = 1, export_archive = 2, draw_per_encoder = 4 };
    uint8_t debug_errors() const { return debug_errors_.load(); }
    void set_debug_errors(uint8_t flags) { debug_errors_.fetch_or(flags); }
    // The one archive of a failed frame that "export-archive" asks for: true for the first
    // caller after the flag was set, which writes it; the flag is cleared.
    bool claim_export_archive() { return debug_errors_.fetch_and(uint8_t(~export_archive)) & export_archive; }
    // The injection point for a failure the driver cannot be made to produce: the next
    // submission finds the device lost, as a GPU reset would leave it.
    void inject_device_loss() { submission_.inject_device_loss(); }
    // How long a frame waits for the GPU before it fails with a report (the frame then falls
    // back to the CPU), and the injection point for a GPU that does not finish in time (see
    // Submission::inject_stall).
    std::chrono::nanoseconds fence_timeout() const { return submission_.fence_timeout(); }
    void set_fence_timeout(std::chrono::nanoseconds timeout) { submission_.set_fence_timeout(timeout); }
    void inject_stall() { submission_.inject_stall(); }

    // Ages the pools out by the tick (sixtieths of a second): shared buffers, recycled
    // textures and heaps unused for ten seconds (half a second once their pool holds more
    // than 64 MiB of buffers or 128 MiB of textures or heaps) and not in flight, views
    // unused for half a second, pipelines unused for ten seconds; new pipelines go to the
    // cache file. Forced, it drops everything that is made again on demand (pools,
    // pipelines, samplers, built-in textures and tables). True while anything is left that
    // a later prune may free. Frames prune after they complete.
    bool prune_caches(bool drop_everything, uint32_t now_tick);

    // ---- collection ----
    // The device lock: pruning holds it, and so does whatever makes or drops what pruning
    // frees (pipelines, samplers, built-in textures), so a collection on the device's queue
    // and a frame on its own thread take turns. A caller that keeps such handles across
    // calls may hold it too; it is recursive.
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(device_lock_); }
    // Where collections run (delay in seconds) and the clock they prune by, in ticks; by
    // default a thread of the device's own and the monotonic clock. Tests drive both.
    using Scheduler = std::function<void(double delay, std::function<void()> work)>;
    using TickClock = std::function<uint32_t()>;
    void set_collection_queue(Scheduler scheduler, TickClock clock);
    // Schedules one age-based prune a second from now on the device's queue, again each
    // time it reports more left; nothing when one is scheduled already.
    void collect_resources();
    bool collection_scheduled() const;
    // Prunes with force by the collection clock: everything that is made again on demand.
    void purge_resources();
    // Held by work queued elsewhere that will use the device (compiles on the shared queue):
    // the device waits, when it goes, until every hold is let go, so queued work never meets
    // a device already torn down.
    std::shared_ptr<void> hold_for_queued_work();
    // Caches kept above this layer (the shared surfaces) that each prune trims too: called
    // with the tick and the force flag, it answers whether more is left.
    using CachePruner = std::function<bool(uint32_t tick, bool force)>;
    uint32_t add_cache_pruner(CachePruner pruner);
    void remove_cache_pruner(uint32_t id);

private:
    Device() = default;
    bool start(std::string& reason, uint32_t index);
    bool allocate(VkMemoryRequirements requirements, VkMemoryPropertyFlags flags, OwnedMemory& memory,
                  const std::string& what, const void* next = nullptr);
    bool upload(Image& image, std::span<const uint8_t> pixels, uint32_t bytes_per_row);
    struct ImageSpec {
        uint32_t width, height;
        VkFormat format;
        PixelFormat pixel_format;
        uint32_t levels;
        VkImageUsageFlags usage;
        TextureUsage usage_class;
        Heap* heap; // placed in it, else in memory of its own
        // Memory of its own that can be exported, or imported from the descriptor.
        bool shareable = false;
        const SharedImageMemory* import = nullptr;
        PixelSwizzle swizzle = 0;
    };
    std::unique_ptr<Image> create_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                  PixelFormat pixel_format, const SharedImageMemory* import);
    std::unique_ptr<Image> create_image(const ImageSpec& spec);
    bool create_device(std::string& reason);
    // Makes the shared index buffer, the empty buffer and the built-in textures.
    bool make_builtins(std::string& reason);

    QX::Device engine_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    Capabilities capabilities_;
    std::string name_;
    bool shares_memory_ = false;
    PFN_vkGetMemoryFdKHR get_memory_fd_ = nullptr;
    // Declared after what they use and before what their work may still hold.
    Submission submission_;
    PipelineStore pipelines_{capabilities_, [this](const DeviceError& error) { report(error); }};

    uint64_t buffer_size_ = 65536;
    std::vector<std::unique_ptr<SharedBuffer>> shared_buffers_;
    // The pools: buffers from least to most recently handed out, recycled textures and
    // heaps oldest first; the views made of pooled textures.
    mutable std::mutex pool_lock_;
    std::vector<std::unique_ptr<Image>> recycled_textures_;
    std::vector<TextureRef> views_;
    std::vector<std::unique_ptr<Heap>> recycled_heaps_;
    uint64_t recycled_texture_bytes_ = 0, recycled_heap_bytes_ = 0;
    bool use_heaps_ = false, closing_ = false;
    uint32_t max_texture_size_ = 16384;
    uint32_t index_ = 0;
    void recycle_texture(Image* image);
    void recycle_heap(Heap* heap);
    TextureRef pooled(std::unique_ptr<Image> image);
    std::unique_ptr<SharedBuffer> index_buffer_, empty_buffer_, tables_buffer_;
    std::unique_ptr<Image> noise_, invalid_, clear_, distance_;
    std::unordered_map<uint8_t, OwnedSampler> samplers_;
    FunctionSource function_source_;
    StateTraits state_traits_;
    bool use_pipeline_cache_ = true;

    mutable std::recursive_mutex device_lock_;
    // What scheduled collections share with the device: they find it gone once it is.
    struct Collection;
    static std::shared_ptr<Collection> make_collection();
    static void schedule_locked(const std::shared_ptr<Collection>& state);
    static void run_collection(const std::weak_ptr<Collection>& weak);
    std::shared_ptr<Collection> collection_ = make_collection();
    // The clock set_collection_queue gave, for frames' ticks.
    mutable std::mutex clock_lock_;
    TickClock tick_clock_;
    struct QueuedWork {
        std::mutex lock;
        std::condition_variable released;
        size_t holds = 0;
    };
    QueuedWork queued_work_;
    // The device's queue, made at the first collection that runs on it.
    std::unique_ptr<dk::RunLoopThread> queue_thread_;
    std::mutex pruner_lock_;
    std::vector<std::pair<uint32_t, CachePruner>> pruners_;
    uint32_t next_pruner_ = 1;
    bool run_pruners(uint32_t tick, bool force);

    std::atomic<uint8_t> debug_errors_{0};
    mutable std::mutex error_lock_;
    DeviceReports reports_;
    std::vector<std::pair<uint32_t, ErrorHandler>> handlers_;
    uint32_t next_handler_ = 1;
};

} // namespace QX::Vulkan
