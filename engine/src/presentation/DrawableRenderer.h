#pragma once

// The object clients render display lists through into a target of their own: one list,
// or several items (a list, the part of it to draw, where to put it, how to start the
// target) in one frame. The target is given directly or asked of a provider at each frame;
// the drawable bounds the frames in flight and keeps their statistics. Frames render on
// the processor into frame surfaces, synchronously or on the render queue.

#include "presentation/Drawable.h"
#include "presentation/FrameSurface.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace QX::DisplayList {
class Contents;
}

namespace QX::Presentation {

class DrawableRenderer {
public:
    enum Flags : uint32_t {
        present = 1,
        synchronize = 2,
        wait_until_submitted = 4,
        asynchronous = 8,
        not_opaque = 0x10,
        disable_ignore_alpha = 0x20,
        generate_mipmaps = 0x40,
        without_working_pass = 0x80,
    };
    enum InitialState : uint32_t { dont_care = 0, load = 1, clear = 2 };
    static constexpr uint64_t unset_priority = (uint64_t(1) << 63) - 1;

    struct Item {
        const DisplayList::Contents* list = nullptr;
        float target_headroom = std::numeric_limits<float>::quiet_NaN(); // NaN: the drawable's
        uint32_t initial_state = dont_care;
        std::array<float, 4> clear_color{0, 0, 0, 0};
        std::array<uint64_t, 3> destination_offset{0, 0, 0};
        std::array<uint64_t, 4> source_rect{0, 0, 0, 0};
    };
    // What a frame rendered: the item as it went to the target.
    struct Renderable {
        const DisplayList::Contents* contents;
        int32_t source_x, source_y, width, height, destination_x, destination_y;
        float target_headroom;
        uint32_t initial_state;
        std::array<float, 4> clear_color; // premultiplied
    };

    DrawableRenderer();
    // Waits for the frames in flight.
    ~DrawableRenderer();

    // Properties.
    refcounted_ptr<FrameSurface> texture;
    std::function<refcounted_ptr<FrameSurface>(DrawableRenderer&)> texture_provider;
    std::string label;
    std::function<void(uint64_t value)> event;
    uint64_t event_value = 0;
    std::function<void()> scheduled_handler, completed_handler;
    std::function<void(int error)> error_handler;
    double width = 0, height = 0;
    double scale = 1;
    float target_headroom = 1;
    uint32_t initial_state = clear;
    std::array<float, 4> clear_color{0, 0, 0, 0};

    uint64_t gpu_priority() const { return priority_ ? *priority_ : unset_priority; }
    void set_gpu_priority(uint64_t priority);
    uint64_t background_gpu_priority() const { return background_priority_ ? *background_priority_ : unset_priority; }
    void set_background_gpu_priority(uint64_t priority);

    // The whole list, from the origin, at the drawable's size.
    void render_display_list(const DisplayList::Contents* list, uint32_t flags);
    void render_display_list(const DisplayList::Contents* list, const std::array<uint64_t, 4>& source_rect,
                             const std::array<uint64_t, 3>& destination_offset, uint32_t flags);
    void render_items(const std::vector<Item>& items, uint32_t flags);
    // Waits for every frame in flight.
    void finish() { drawable_->finish(); }

    const refcounted_ptr<Drawable>& drawable() const { return drawable_; }
    // The renderables of the last frame, for tests and the debug recorder.
    std::vector<Renderable> last_renderables() const;

private:
    void render(std::vector<Renderable> renderables, uint32_t flags);

    refcounted_ptr<Drawable> drawable_;
    std::optional<uint8_t> priority_, background_priority_;
    std::vector<Renderable> last_;
};

} // namespace QX::Presentation
