/*
 * Hands out regions of plain byte buffers in place of device memory and logs each texture request
 * and draw for reading back. Requests that fit are packed one after another into a shared buffer,
 * and a fresh one is started when the next does not fit. Buffers stay in the frame's list, so
 * earlier regions remain readable for the frame's lifetime. An open-ended region blocks further
 * allocations until commit_buffer_region_size closes it and says how much was used.
 */
#include "gpu/Recording.h"

#include "base/Precondition.h"

#include <algorithm>
#include <cstring>

namespace QX {

// The vector is sized once, zero-filled and never resized, so the pointer from contents() holds as
// long as the buffer does.
class RecordingFrame::Memory final : public Buffer {
public:
    explicit Memory(size_t size) : bytes_(size) {}
    uint8_t* contents() override { return bytes_.data(); }
    size_t length() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

namespace {

// The smallest alignment a device asks of shared buffer offsets.
constexpr uint32_t minimum_alignment = 4;

// Division rather than masking lets the alignment be any non-zero number: 13 to a multiple of 12
// gives 24 / 12 * 12 = 24.
uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

RecordingFrame::RecordingFrame(Device& device, uint32_t tick, size_t buffer_size)
    : RenderFrame(tick), device_(device), buffer_size_(buffer_size) {}

RecordingFrame::~RecordingFrame() = default;

BufferRegion RecordingFrame::alloc_buffer_region(uint64_t size, uint32_t alignment, uint32_t flags) {
    if (failing_) return {};
    if (open_) precondition_failure("a frame region is still open");
    const uint64_t align = (flags & unaligned) ? 1 : std::max<uint64_t>(alignment, minimum_alignment);
    if (size > buffer_size_) {
        // A request larger than the shared buffers gets a buffer of its own.
        buffers_.push_back(std::make_unique<Memory>(size));
        // current_ and fill_ are left alone, so later small requests go on filling the shared
        // buffer.
        Memory* own = buffers_.back().get();
        if (flags & open_ended) open_ = true;
        return {own, 0, size};
    }
    uint64_t offset = current_ ? align_up(fill_, align) : 0;
    // With fill_ at 100, 50 bytes aligned to 16 take 112 to 162. If the end passes the buffer's
    // length the tail is left unused; a fresh buffer has room because size is at most buffer_size_
    // here.
    if (!current_ || offset + size > current_->length()) {
        buffers_.push_back(std::make_unique<Memory>(buffer_size_));
        current_ = buffers_.back().get();
        offset = 0;
    }
    // Lends the whole rest of the buffer, with fill_ parked at its start until the commit.
    if (flags & open_ended) {
        open_ = true;
        fill_ = offset;
        return {current_, offset, current_->length() - offset};
    }
    fill_ = offset + size;
    return {current_, offset, size};
}

void RecordingFrame::commit_buffer_region_size(BufferRegion& region, uint64_t size) {
    region.size = size;
    committed_ += size;
    // Only an open region in the shared buffer moves the mark: offset 112 committed at 40 bytes
    // puts fill_ at 152. An ordinary region was already counted in full when allocated.
    if (open_ && region.buffer == current_) fill_ = region.offset + size;
    open_ = false;
}

// Ids start at 1 in order of first request and repeat for the same buffer; 0 stands for no buffer.
uint32_t RecordingFrame::buffer_id(Buffer* buffer) {
    if (!buffer) return 0;
    const auto found = std::find(ids_.begin(), ids_.end(), buffer);
    if (found != ids_.end()) return static_cast<uint32_t>(found - ids_.begin()) + 1;
    ids_.push_back(buffer);
    return static_cast<uint32_t>(ids_.size());
}

void RecordingFrame::add_texture(const void* object, const Texture& texture) {
    // Held by pointer so that textures already handed out keep their address when the list grows.
    textures_.emplace_back(object, std::make_unique<Texture>(texture));
}

const Texture* RecordingFrame::find_texture(const TextureRequest& request, bool prepare) {
    // Logged before the search, so requests that find nothing are recorded too.
    texture_calls_.push_back({request, prepare});
    for (const auto& [object, texture] : textures_)
        if (object == request.object) return texture.get();
    return nullptr;
}

const Texture* RecordingFrame::prepare_texture(const TextureRequest& request) { return find_texture(request, true); }

const Texture* RecordingFrame::texture(const TextureRequest& request) { return find_texture(request, false); }

void RecordingPass::draw_indexed_primitives(RenderState state, const Bounds& draw_bounds, PrimitiveType primitive,
                                            const IndexRegion& indices, uint32_t indices_per_instance,
                                            uint32_t instances) {
    Bounds limited = draw_bounds;
    limited.intersect(bounds);
    // The bindings are copied as they stand now, so later changes to the pass do not alter this
    // draw.
    draws.push_back({state,
                     limited,
                     primitive,
                     indices,
                     indices_per_instance,
                     instances,
                     parameters,
                     segments,
                     extra,
                     fill_globals,
                     {textures[0], textures[1], textures[2]},
                     stencil_mode,
                     stencil_reference,
                     bounds,
                     draw_depth});
    // Each draw sits just above the one before.
    draw_depth += 1.0f / 65536;
}

} // namespace QX
