#pragma once

// Turns finished display-list contents into an image. With a Vulkan device the contents are
// drawn on it (the GPU renderer, which falls back to the processor for what it cannot draw)
// into a surface of the process's surface pool, which other GPU users and processes can
// read without a copy. Without a device the rendering runs on the processor into
// page-aligned memory that is made read-only once drawn. Both give the same pixels, in the
// layouts the two kinds of images hand out: red first with a device, blue first in 32-bit
// little-endian words without. The image can be handed out before the rendering has
// finished: asking for its pixels waits for the rendering, and starts it when nobody has.

#include "base/Refcount.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "surface/FramePixels.h"

#include <DKFoundation/RunLoop.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QX::DisplayList {
class Contents;
}

namespace QX {

class Surface;
namespace Vulkan {
class Device;
}

class ImageProvider : public Refcount<ImageProvider> {
public:
    enum Phase : uint32_t {
        created = 0,
        started = 1,
        scheduled = 2,
        retrying = 3,
        retry_started = 4,
        retry_scheduled = 5,
        completed = 6,
    };
    enum Flags : uint32_t { opaque = 1, renderer = 2, disable_ignore_alpha = 4, alpha_only = 8 };
    // Component kinds: 8-bit, packed 10-bit, 16-bit integer, 16-bit float, 32-bit float.
    enum Kind : uint32_t { unorm8 = 0, unorm10 = 1, unorm16 = 2, float16 = 3, float32 = 4 };
    // The GPU pixel formats the provider is asked for by number.
    struct Formats {
        static constexpr PixelFormat rgba8 = 70, rgba8_srgb = 71, bgra8 = 80, bgra8_srgb = 81, bgr5a1 = 43,
                                     bgr10a2 = 94, bgr10a2_srgb = 628, rgba16_float = 115, r8 = 10;
        static constexpr PixelFormat engine_rgb8 = 0x80000001, engine_rgb8_srgb = 0x80000002,
                                     engine_bgr5a1_srgb = 0x80000005;
    };
    using Completion = std::function<void(ImageProvider& provider, bool success)>;

    struct Parameters {
        uint32_t width = 0, height = 0;
        PixelFormat pixel_format = Formats::bgra8;
        uint32_t flags = renderer;
        // 0 do not care, 1 load, 2 clear to the background colour.
        uint8_t initial_state = 2;
        std::array<float, 4> background{0, 0, 0, 0}; // straight
        float content_headroom = 0, target_headroom = 0;
        // The space of the pixels handed out, and the space the contents are drawn in
        // (converted to the output when the two differ). Grey outputs store grey (8-bit or
        // half-float grey, with alpha unless opaque), and grey working spaces draw in sRGB.
        ColorSpace output_space = srgb_space, working_space = srgb_space;
        std::string label;
    };

    // Without a device (null): rendering on the processor. Holds the contents until
    // rendered; the device must outlive the provider.
    ImageProvider(Vulkan::Device* device, const DisplayList::Contents* contents, Parameters parameters);

    PixelFormat pixel_format() const { return pixel_format_; }
    Kind kind() const { return kind_; }
    uint32_t bytes_per_pixel() const;
    // The rows of the pixels: of the processor's memory, or, once a device drew, of the pool
    // surface.
    uint32_t row_bytes() const;
    uint32_t memory_size() const;
    // The pool surface a device drew into (none before, or without a device).
    Surface* surface() const;
    Phase phase() const;
    bool failed() const;

    void set_completion(Completion completion, dk::RunLoop* queue);
    void start_rendering(bool asynchronous);
    // Blocks until the phase is reached, starting the rendering if nobody has.
    void wait_phase(Phase phase);
    // The rendered pixels; waits for the rendering. None when there is no memory.
    const uint8_t* bitmap_data();
    // An image of the pixels that waits for nothing (call after completion, or it waits);
    // none when the provider failed or has no memory, and for kinds other than 8-bit, which
    // the platform's images cannot hold: their pixels are in bitmap_data.
    std::optional<GXImage> make_image();

    // The serial queue asynchronous renderings run on, and retries after a GPU error.
    static dk::RunLoop& provider_queue();
    // The providers drawing on a device: each from its start until it completes.
    static std::vector<refcounted_ptr<ImageProvider>> pending_image_providers();

private:
    ~ImageProvider() override;
    void start_rendering_locked(std::unique_lock<std::mutex>& lock, bool asynchronous);
    bool set_phase(Phase phase); // with the mutex held
    // The format the pixels are stored in, with the headroom they keep.
    Presentation::FrameFormat output_format() const;
    // The space the processor draws in for that format.
    ColorSpace processor_space(const Presentation::FrameFormat& format) const;
    // The contents drawn on the processor over the background, y down: into the memory
    // (direct, 8-bit colour in the drawing space), else into a bitmap of their own in
    // processor_space stretched over the format's headroom. None when it cannot be made.
    std::unique_ptr<::GXContext> draw_on_processor(const Presentation::FrameFormat& format, uint8_t* direct) const;
    void render_bitmap();
    void render_device();
    // Completes after the device's drawing, or its failure, and leaves the pending list.
    void finish_device(Surface* surface);

    Vulkan::Device* device_;
    refcounted_ptr<const DisplayList::Contents> contents_;
    Parameters parameters_;
    PixelFormat pixel_format_;
    Kind kind_;
    ColorSpace output_space_; // the output, a grey one as the colour space of its curve
    uint32_t row_bytes_ = 0, memory_size_ = 0;
    std::shared_ptr<uint8_t> memory_;
    Surface* surface_ = nullptr; // one pool reference
    Completion completion_;
    dk::RunLoop* completion_queue_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    Phase phase_ = created;
    bool failed_ = false;
};

} // namespace QX
