#pragma once

// A frame and a pass that keep what is written and queued, in processor memory: every
// buffer's bytes, every commit and every draw with the bindings and stencil settings in
// force. Tests read them; nothing is drawn.

#include "gpu/Frame.h"

#include <memory>
#include <vector>

namespace QX {

class RecordingFrame final : public RenderFrame {
public:
    // buffer_size: the size of each shared buffer; larger requests get a buffer of their own.
    explicit RecordingFrame(Device& device, uint32_t tick = 0, size_t buffer_size = 64 * 1024);
    ~RecordingFrame() override;

    BufferRegion alloc_buffer_region(uint64_t size, uint32_t alignment, uint32_t flags) override;
    void commit_buffer_region_size(BufferRegion& region, uint64_t size) override;
    uint32_t buffer_id(Buffer* buffer) override;
    Device& device() override { return device_; }
    const Texture* prepare_texture(const TextureRequest& request) override;
    const Texture* texture(const TextureRequest& request) override;

    // The texture the caches give for an image object; an object without one has none.
    void add_texture(const void* object, const Texture& texture);
    // Every request, in order, and whether it was a prepare (true) or a lookup.
    struct TextureCall {
        TextureRequest request;
        bool prepare;
    };
    const std::vector<TextureCall>& texture_calls() const { return texture_calls_; }

    // Refuses every allocation from now on, as a frame out of memory would.
    void fail_allocations() { failing_ = true; }
    // The buffer a pass binding names (index from buffer_id).
    Buffer* buffer(uint32_t id) const { return id == 0 || id > ids_.size() ? nullptr : ids_[id - 1]; }
    uint64_t bytes_committed() const { return committed_; }

private:
    class Memory;
    Device& device_;
    size_t buffer_size_;
    std::vector<std::unique_ptr<Memory>> buffers_;
    std::vector<Buffer*> ids_;
    Memory* current_ = nullptr;
    uint64_t fill_ = 0;
    uint64_t committed_ = 0;
    bool open_ = false;
    bool failing_ = false;
    const Texture* find_texture(const TextureRequest& request, bool prepare);
    std::vector<std::pair<const void*, std::unique_ptr<Texture>>> textures_;
    std::vector<TextureCall> texture_calls_;
};

class RecordingPass final : public RenderPass {
public:
    struct Draw {
        RenderState state;
        Bounds bounds;
        PrimitiveType primitive;
        IndexRegion indices;
        uint32_t indices_per_instance, instances;
        Binding parameters, segments, extra;
        Binding fill_globals;
        TextureSlot textures[3];
        uint8_t stencil_mode;
        uint32_t stencil_reference;
        Bounds pass_bounds;
        float depth;

        uint8_t program() const { return state_program(state); }
        uint32_t coverage_state() const { return (state >> 6) & 1023; }
    };

    explicit RecordingPass(RenderFrame& frame) : RenderPass(frame) {}
    void draw_indexed_primitives(RenderState state, const Bounds& bounds, PrimitiveType primitive,
                                 const IndexRegion& indices, uint32_t indices_per_instance,
                                 uint32_t instances) override;

    std::vector<Draw> draws;
};

} // namespace QX
