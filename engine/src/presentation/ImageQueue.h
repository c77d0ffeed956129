#pragma once

// The image queue a layer presents its frames through: a fixed number of slots, each
// holding one inserted frame until the window system has shown a newer one and released
// it. The window system takes the newest frame when it paints (consume); every older
// frame is then released, and its release callback gives the surface back.
//
// To the surface pool it is a layer image queue: pool surfaces are registered with it under
// buffer ids, the pool collects it, marks frames the window system never took as consumed
// when it has stopped taking them, and invalidates it once the layer that showed it is gone.

#include "presentation/FrameSurface.h"
#include "surface/Surface.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace QX::Presentation {

class ImageQueue final : public QX::ImageQueue {
public:
    // Flags the layers set on their queues: bits 1, 3 and 7.
    static constexpr uint32_t layer_flags = 138;

    struct Image {
        refcounted_ptr<FrameSurface> surface;
        uint64_t id = 0;
        uint32_t flags = 0;
        uint32_t rotation = 0;
        double time = 0;
        // Pixels of the surface that are shown (the rest is alignment padding).
        uint32_t width = 0, height = 0;
        std::function<void()> release;
    };

    explicit ImageQueue(uint32_t slots);
    ~ImageQueue() override;
    ImageQueue(const ImageQueue&) = delete;
    ImageQueue& operator=(const ImageQueue&) = delete;

    uint32_t slots() const { return slots_; }
    uint32_t flags() const {
        std::lock_guard lock(lock_);
        return flags_;
    }
    void set_flags(uint32_t flags) {
        std::lock_guard lock(lock_);
        flags_ = flags;
    }
    uint32_t rotation_flags() const { return 0; }
    void set_size(uint32_t width, uint32_t height);

    // False when every slot is taken or the queue was invalidated; the image's release then
    // stays with the caller.
    bool insert(Image image);
    // Runs the release callbacks of released images; returns whether a slot is free.
    bool collect() override;
    // The newest frame, as the window system shows it; older frames are released. None
    // when no frame came since the last one taken.
    std::optional<GXImage> consume();
    // Called (outside the queue's lock) whenever collecting frees a slot.
    void set_slot_freed_handler(std::function<void()> handler);
    size_t pending_count() const;

    // ---- the surface pool's side ----
    // Buffer ids, from 1, unique in the queue.
    uint64_t register_buffer(XSurface& surface) override;
    void unregister_buffer(uint64_t id) override;
    size_t registered_buffer_count() const;
    // Every frame queued for a time in [from, to] but the newest counts as taken: it is
    // released at the next collect.
    bool consume_unconsumed(double from, double to) override;
    // When the window system last took a frame (the queue's creation until then), on the
    // process's monotonic clock.
    double last_update() const override;
    void set_flag(uint32_t flag, bool on) override;
    // Releases every frame; nothing is inserted any more.
    void invalidate() override;
    bool is_invalid() const;

private:
    const uint32_t slots_;
    uint32_t flags_ = 0;
    mutable std::mutex lock_;
    uint32_t width_ = 0, height_ = 0;
    std::vector<Image> images_;   // inserted and not yet released, oldest first
    std::vector<Image> released_; // released, callbacks not yet run
    std::function<void()> slot_freed_;
    uint64_t shown_id_ = 0;
    double shown_time_ = -1;
    double last_update_;
    uint64_t last_buffer_id_ = 0;
    std::vector<uint64_t> buffers_;
    bool invalid_ = false;
};

} // namespace QX::Presentation
