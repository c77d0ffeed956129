#pragma once

// A render frame and pass over the Vulkan device: regions come from the device's shared
// buffers, a pass keeps its draws until it ends and then encodes them into the frame's one
// command buffer (dynamic rendering into the target image), and the frame submits and waits.
// Targets read their pixels back once the frame that read them completed.

#include "gpu/vulkan/VulkanDevice.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace QX::Vulkan {

// An image passes render into, with the buffer its pixels are read back into.
class Target {
public:
    // Four 8-bit channels (red, green, blue, alpha); null with a device report when the GPU
    // refuses it.
    static std::unique_ptr<Target> make(Device& device, uint32_t width, uint32_t height, ColorSpace color_space);
    // A coverage target: two half-float channels (the clip mask, the path coverage being
    // added up), four bytes a pixel as well.
    static std::unique_ptr<Target> make_coverage(Device& device, uint32_t width, uint32_t height);
    // A stencil target: 8-bit stencil beside 32-bit float depth, the format the device's
    // pipelines name for a pass with a stencil. Its pixels are not read back.
    static std::unique_ptr<Target> make_stencil(Device& device, uint32_t width, uint32_t height);
    // A depth target: 32-bit float depth alone. Its pixels are not read back.
    static std::unique_ptr<Target> make_depth(Device& device, uint32_t width, uint32_t height);
    // A layer target for passes whose colour target has the format: of that format's
    // four-channel equivalent (layer_format), read back like a colour target.
    static std::unique_ptr<Target> make_layer(Device& device, uint32_t width, uint32_t height, VkFormat color_format,
                                              ColorSpace color_space);
    // A target over a texture that keeps its pixels between frames (a render target of four
    // channels): passes draw into it, nothing reads it back.
    static std::unique_ptr<Target> over(const TextureRef& texture, ColorSpace color_space) {
        return wrap(texture, color_space);
    }
    Image& image() { return *image_; }
    // The image as a texture of frames, for filters that read and write it in place.
    const TextureRef& texture() const { return image_; }
    uint32_t width() const { return image_->width; }
    uint32_t height() const { return image_->height; }
    ColorSpace color_space() const { return color_space_; }
    // How far above white the colours drawn into the target reach (0: up to white); the
    // passes over it draw with that headroom, brighter colours tone-mapped down to it.
    float headroom() const { return headroom_; }
    void set_headroom(float headroom) { headroom_ = headroom; }
    // The view passes render through: the image's own, or for a stencil target one of
    // both its aspects.
    VkImageView attachment_view() const { return attachment_view_ ? attachment_view_.get() : image_->view(); }
    // The pixels the last completed read-back copied, rows of width times the format's
    // texel bytes.
    std::vector<uint8_t> pixels() const;
    // A transient target's contents matter only while a pass draws into it: the pass does
    // not write them back to memory (unless the device's draw-per-encoder debugging is on)
    // and, for a coverage or stencil target that no draw reads, does not clear them first.
    // Its pixels after the pass are undefined.
    void set_transient(bool transient) { transient_ = transient; }
    bool transient() const { return transient_; }

private:
    friend class Frame;
    friend class Pass;
    static std::unique_ptr<Target> make(Device& device, uint32_t width, uint32_t height, VkFormat format,
                                        PixelFormat pixel_format, ColorSpace color_space);
    // A depth or depth-and-stencil target of the format, its image viewed as depth.
    static std::unique_ptr<Target> make_depth(Device& device, uint32_t width, uint32_t height, VkFormat format,
                                              DepthStencilFormat depth_stencil);
    // A pass's target over a texture of the frame's (a render target or an attachment),
    // without read-back.
    static std::unique_ptr<Target> wrap(const TextureRef& texture, ColorSpace color_space);
    std::shared_ptr<Image> image_;
    std::unique_ptr<SharedBuffer> readback_;
    // The stencil target's view as an attachment (its own view reads the depth).
    OwnedImageView attachment_view_;
    ColorSpace color_space_;
    float headroom_ = 0;
    bool transient_ = false;
};

// The headrooms of a copy's colours: the source's (the brightest it holds, as a multiple
// of white; 0 or 1 for none beyond white) and the destination's (0: white).
struct CopyHeadroom {
    float source = 0, destination = 0;
};

class Frame final : public RenderFrame {
public:
    // kind: what the frame is for, as its error reports name it. tick: the frame's time in
    // sixtieths of a second, by which the device ages what it used; now by the device's
    // collection clock unless given.
    explicit Frame(Device& device, std::optional<uint32_t> tick = std::nullopt, uint32_t kind = 0);
    ~Frame() override;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    BufferRegion alloc_buffer_region(uint64_t size, uint32_t alignment, uint32_t flags) override;
    void commit_buffer_region_size(BufferRegion& region, uint64_t size) override;
    uint32_t buffer_id(Buffer* buffer) override;
    QX::Device& device() override { return device_.engine(); }
    const Texture* prepare_texture(const TextureRequest& request) override;
    const Texture* texture(const TextureRequest& request) override;

    Device& vulkan() { return device_; }
    // Whether the frame's commands are recorded on the device's encoder queue, while its
    // thread goes on: set by its maker, or by a pass that hands over a full queue of draws
    // before it ends, for the rest of the frame's life. The targets, textures and images
    // an asynchronous frame's passes and copies use must then stay until it is submitted.
    void encode_asynchronously() { asynchronous_ = true; }
    bool encodes_asynchronously() const { return asynchronous_; }
    // Records the commands now, or queues them on the device's encoder queue after the
    // frame's earlier ones.
    void encode(std::function<void()> commands);
    // The GPU priorities this frame asks for (0-255), ahead of the device's and the process's.
    std::optional<uint8_t> gpu_priority, background_gpu_priority;
    uint32_t number() const { return number_; }
    // Called once the GPU took the frame's commands, and once it ran them (with the error
    // that failed them, or null). A frame that fails before it reaches the GPU still calls
    // both, the completed ones with its error.
    void add_scheduled_handler(std::function<void()> handler);
    void add_completed_handler(std::function<void(const DeviceError* error)> handler);
    // A texture for an image object the frame's draws ask for: rows of four bytes per pixel
    // in the format's order; null with a device report when it cannot be made.
    const Texture* add_texture(const void* object, uint32_t width, uint32_t height, VkFormat format,
                               std::span<const uint8_t> pixels, std::optional<ColorSpace> color_space);
    // Copies the target's pixels after everything encoded so far.
    void read_back(Target& target);

    // ---- textures ----
    // A texture for this frame's draws, kept until the frame ends: placed in one of the
    // frame's heaps when the device uses heaps and the usage may go there, else taken from
    // the device's pool at exactly the size. A swizzled one (see Image::swizzle) is read
    // alone, never placed in a heap. Null with a report when none can be had.
    TextureRef alloc_texture(VkFormat format, PixelFormat pixel_format, uint32_t width, uint32_t height,
                             uint32_t levels, std::optional<ColorSpace> color_space, TextureUsage usage,
                             PixelSwizzle swizzle = 0);
    // Registers a texture with the frame: it is kept (and its use stamped) until the frame
    // ends, and passes may bind it. The texture the draws see.
    const Texture* use(const TextureRef& texture);
    // Lets passes bind an image the frame does not own, such as a target an earlier pass
    // of the frame drew; the caller keeps it until the frame completed.
    const Texture* sample(Image& image);
    enum CopyFlag : uint32_t { copy_mipmaps = 1, copy_forced = 2 };
    // A texture with the source's contents read in the colour space (the source's when
    // none). Without copy_forced, and unless copy_mipmaps asks for levels the source lacks:
    // the source itself when nothing changes, or a view in the format that reads its bytes
    // with the other transfer when the spaces differ only in that. Otherwise a copy into
    // the reusable texture when it matches (format, size, levels, a render target) or into
    // a new render target, with all its levels made again when copy_mipmaps is set. The
    // copy's format is the renderable equivalent of the source's (copy_destination_format),
    // or its sibling of the other transfer. A swizzled source is read through its swizzle:
    // its copy is drawn into the four-channel equivalent of its format, and a view of it
    // keeps the swizzle. Spaces that differ otherwise (other primaries,
    // another curve), a source brighter than the destination's headroom (tone-mapped down
    // to it as the processor's conversion does) and a format the bytes cannot be copied
    // into have the colours converted as the copy is drawn, texel for texel. Null, with a
    // report, when no copy can be had.
    TextureRef copy_texture(const TextureRef& source, std::optional<ColorSpace> color_space, uint32_t flags,
                            const TextureRef& reusable = nullptr, CopyHeadroom headroom = {});
    // Marks the texture's levels above the first to be made again from it before the next
    // pass or the submission (once however often it is marked).
    void invalidate_mipmaps(const TextureRef& texture);
    // Makes the levels above the first from it, each half the size of the one below.
    void generate_mipmaps(Image& texture);
    // Makes the levels of every texture whose mipmaps were invalidated.
    void will_render();
    // Copies rows of a frame region (bytes_per_row apart, the offset a multiple of the
    // texel's size) into one level of the texture; false with a report when the region does
    // not cover the level or is no buffer of the frame.
    bool copy_buffer_to_texture(const BufferRegion& region, uint32_t bytes_per_row, Image& texture, uint32_t level);
    // A sampled texture made from rows of a frame region.
    TextureRef texture_from_buffer(const BufferRegion& region, uint32_t bytes_per_row, VkFormat format,
                                   PixelFormat pixel_format, uint32_t width, uint32_t height,
                                   std::optional<ColorSpace> color_space);
    // A buffer that holds one level of the texture (rows of the level's width, tightly
    // packed) once the frame completed; null with a report when it cannot be had.
    std::shared_ptr<SharedBuffer> read_texture(Image& texture, uint32_t level);
    // Submits and waits; false when the GPU failed the frame (the device reported it) or the
    // frame could not be encoded. A frame submits once; its destructor submits when nobody
    // did.
    bool submit();

    // What passes use while encoding.
    VkCommandBuffer commands() const { return commands_; }
    // The GPU buffer behind a buffer identifier, or null.
    VkBuffer buffer_handle(uint32_t id) const;
    // The buffer an identifier names, or null.
    Buffer* buffer(uint32_t id) const { return id == 0 || id > ids_.size() ? nullptr : ids_[id - 1]; }
    VkBuffer buffer_handle(const Buffer* buffer) const;
    // The image behind a texture of this frame or of the device, or null.
    const Image* image_of(const Texture* texture);
    void add_encoder(EncoderInfo info) { encoders_.push_back(std::move(info)); }
    // Keeps an image the frame's commands use until the frame ends; null for null.
    Image* keep(std::unique_ptr<Image> image);
    // Keeps a target of the frame's passes until the frame ends; null for null.
    Target* keep(std::unique_ptr<Target> target);
    void fail() { failed_ = true; }

private:
    // Draws the source's colours into the destination (a render target of its size),
    // converted from one space and headroom to the other; false when the draw could not
    // be made.
    // A source whose format holds no alpha is drawn opaque; with copy_forced in the flags
    // the alpha is kept as the source holds it.
    bool draw_converted(const TextureRef& source, ColorSpace from, const TextureRef& destination, ColorSpace to,
                        CopyHeadroom headroom, uint32_t flags = 0);
    // The pass kind of colour-converting copies, as their encoders are labelled.
    static constexpr uint32_t color_convert_pass_kind = 6;
    // Records the copy of one level of the image into the buffer, readable by the processor
    // once the frame completed.
    void copy_level_to_buffer(Image& image, uint32_t level, VkBuffer buffer);
    // Records the levels of the image above the first from it.
    void record_mipmaps(Image& texture);
    Device& device_;
    uint32_t kind_, number_;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    bool submitted_ = false, failed_ = false, asynchronous_ = false;
    // Targets the frame made for its own passes (colour-converting copies).
    std::vector<std::unique_ptr<Target>> own_targets_;
    SharedBuffer* current_ = nullptr;
    uint64_t fill_ = 0;
    bool open_ = false;
    std::vector<std::unique_ptr<SharedBuffer>> dedicated_;
    std::vector<Buffer*> ids_;
    std::vector<SharedBuffer*> known_;
    std::vector<std::pair<const void*, std::unique_ptr<Image>>> textures_;
    std::vector<Target*> read_backs_;
    std::vector<TextureRef> held_;
    std::vector<HeapRef> heaps_;
    std::vector<TextureRef> pending_mipmaps_;
    std::vector<std::shared_ptr<SharedBuffer>> read_buffers_;
    std::vector<EncoderInfo> encoders_;
    std::vector<std::unique_ptr<Image>> kept_;
    std::vector<Image*> sampled_;
};

class Pass final : public RenderPass {
public:
    // clear: the colour (red, green, blue, alpha, premultiplied) every pixel starts with;
    // none keeps what the target holds. coverage: the pass's coverage target (made by
    // Target::make_coverage, of the target's size), cleared when the pass begins; the path
    // programs add into it and the paints through the coverage read it at their pixels.
    // stencil: the pass's stencil target (made by Target::make_stencil, of the target's
    // size), cleared to 0 when the pass begins; draws test and change it by their stencil
    // mode and reference. Without one, a draw with a stencil mode fails the frame.
    // depth: the pass's depth target, cleared to 0 when the pass begins: one made by
    // Target::make_depth, or the stencil target itself for a pass with both. Each draw lies
    // at the depth its program takes from its globals (the pass's draw depth when they were
    // filled) and tests and writes the depth as the pass's depth state says; the
    // scheduler's depth partition runs only in a pass with one.
    // layer: the pass's layer target (made by Target::make_layer for the target's format,
    // of its size), cleared to transparent black when the pass begins: the draws of a
    // layer (state words with the layer bit, as a pass of the second kind records them)
    // draw into it instead of the colour target.
    Pass(Frame& frame, Target& target, std::optional<std::array<float, 4>> clear = std::nullopt,
         Target* coverage = nullptr, Target* stencil = nullptr, Target* depth = nullptr, Target* layer = nullptr);
    ~Pass() override;

    // The targets a pass may have besides its colour target.
    struct ExtraAttachments {
        enum : uint32_t { coverage = 1, layer = 2, stencil = 4, depth = 8, all = 15 };
    };
    // Makes each requested target the pass lacks, of the pass's size and transient (see
    // Target::set_transient), kept by the frame: the coverage target, the layer target
    // (a texture of the frame in layer_format of the colour format and the pass's colour
    // space, whose contents serve the pass's draws only), and one depth target for
    // stencil and depth together (stencil beside depth when the stencil is asked for,
    // depth alone otherwise) unless the pass has either. A device with memoryless
    // attachments makes every one of them, asked for or not. False when a requested
    // target could not be made (the device reported why); the others are made all the
    // same. Called before the pass draws.
    bool set_extra_attachments(uint32_t extras);
    // The layer target, or null.
    Target* layer_target() const { return layer_; }

    void draw_indexed_primitives(RenderState state, const Bounds& bounds, PrimitiveType primitive,
                                 const IndexRegion& indices, uint32_t indices_per_instance,
                                 uint32_t instances) override;
    // Encodes the recorded draws into the frame, once. A draw whose pipeline cannot be had
    // ends the pass's encoding there (it and the draws after it are not drawn) and fails
    // the frame.
    void end();
    // Hands the draws recorded so far to the frame's encoding without ending the pass (a
    // pass that never began clears or loads its targets then): what the frame encodes next
    // (a copy of the target drawn so far, another pass over it) sees them, and the pass's
    // later draws load what its targets hold.
    void flush_draws();
    // The draws encoded so far: once the pass ended, or once its frame was submitted when
    // the frame encodes asynchronously.
    size_t draws_encoded() const { return encoded_->load(); }

    // What the colour target holds when the pass begins: nothing worth keeping (the draws
    // cover every pixel that matters, so the GPU may start from anything), what it held, or
    // the clear colour (transparent black unless the constructor gave one). Set before the
    // pass ends.
    enum class InitialState : uint8_t { dont_care = 0, load = 1, clear = 2 };
    void set_initial_state(InitialState state);
    InitialState initial_state() const { return initial_; }
    // The scheduler's passes (Scheduling bits, DrawScheduler.h) for this pass's draws: the
    // switch QX_SCHEDULER's unless changed before the pass ends.
    uint32_t scheduling;
    // The draws' indices, in the order they were recorded, as the pass encoded them.
    const std::vector<uint32_t>& encoded_order() const { return order_; }
    // The depth state each draw was encoded with, whether the depth partition moved it
    // (its depth_partition_moved flag) and whether it begins a run of draws of equal state
    // in the encoded order (state_change), by recorded index, as the pass encoded them. The
    // draws of one run never see each other's work, so what one draw of a run reads of the
    // coverage is copied once for the rest of the run.
    enum DrawFlag : uint8_t { depth_partition_moved = 32, state_change = 64 };
    struct EncodedDepth {
        uint8_t depth_state = 0;
        uint8_t flags = 0;
    };
    const std::vector<EncodedDepth>& encoded_depths() const { return depths_; }
    // The load and store actions the pass began its colour, coverage, stencil, depth and
    // layer targets with and ended them with, once it ended.
    struct AttachmentActions {
        VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD;
        VkAttachmentStoreOp store = VK_ATTACHMENT_STORE_OP_STORE;
    };
    AttachmentActions color_actions() const { return actions_[0]; }
    AttachmentActions coverage_actions() const { return actions_[1]; }
    AttachmentActions stencil_actions() const { return actions_[2]; }
    AttachmentActions depth_actions() const { return actions_[3]; }
    AttachmentActions layer_actions() const { return actions_[4]; }

private:
    struct Op {
        RenderState state;
        Bounds bounds;
        PrimitiveType primitive;
        IndexRegion indices;
        uint32_t count, instances;
        Binding buffers[8];
        TextureSlot textures[3];
        uint8_t stencil_mode;
        uint32_t stencil_reference;
        uint32_t function;
        uint8_t depth_state = 0;
        // The pass's draw depth when the draw was recorded.
        float depth = 0;
        // DrawFlag bits: a draw begins a run of its own until the scheduler finds its runs.
        uint8_t flags = state_change;
    };
    Frame& vk_frame_;
    Target& target_;
    std::optional<std::array<float, 4>> clear_;
    Target* coverage_;
    Target* stencil_;
    Target* depth_;
    Target* layer_;
    // The order to encode the draws in, printed as the switch QX_PRINT_QUEUE asks; the
    // depth partition sets the draws' depth states.
    std::vector<uint32_t> schedule();
    // Hands the draws recorded since the last flush to the frame's encoding; a flush that
    // is not final leaves the targets' contents for the next one. begin: a pass that never
    // began begins even without draws.
    void flush(bool final, bool begin = false);
    struct Encoding;
    // Records one flush's draws into the frame's command buffer, step by step.
    class Encoder;
    static void encode(Encoding& encoding);
    static VkAttachmentStoreOp color_store(const Encoding& encoding);
    static VkAttachmentStoreOp extra_store(const Encoding& encoding, const Target* extra, size_t next);
    // The draws a pass holds before it hands them over.
    static constexpr size_t flush_limit = 1024;
    std::vector<Op> ops_;
    InitialState initial_;
    bool ended_ = false, begun_ = false;
    size_t flushed_ = 0;
    std::shared_ptr<std::atomic<size_t>> encoded_ = std::make_shared<std::atomic<size_t>>(0);
    std::vector<uint32_t> order_;
    AttachmentActions actions_[5];
    std::vector<EncodedDepth> depths_;
};

} // namespace QX::Vulkan
