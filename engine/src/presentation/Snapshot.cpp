// The layer's snapshots: a rectangle rendered to an image off the calling thread, and the
// layer drawn into a 2-D context. Both record the content as a display does.

#include "presentation/Layer.h"

#include "base/Logs.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "presentation/FrameRendering.h"
#include "presentation/MediaClock.h"
#include "presentation/PageMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace QX::Presentation {

// Records the content on the calling thread, renders it on the render queue, reads it back on the
// layer queue, and then calls the handler on the given queue with the image, or with none on
// failure. The queue is held by reference and the device by raw pointer through all these steps,
// so both must outlive them.
void Layer::copy_image_in_rect(GXRect rect, const CopyOptions& options, dk::RunLoop& queue, SnapshotHandler handler) {
    // Failures are posted the same way as results, so the handler has a single way of being
    // called.
    auto post = [&queue](SnapshotHandler handler, std::optional<GXImage> image) {
        queue.perform(0, {dk::RunLoop::commonModes},
                      [handler = std::move(handler), image = std::move(image)] { handler(image); });
    };
    double scale = options.scale.value_or(0);
    // A missing, zero, negative or NaN scale falls back to the layer's own; the negated test is
    // what catches NaN.
    if (!(scale > 0)) scale = contents_scale_;
    // Sizes round up: a width of 10.2 at scale 2 is 20.4 and gives 21 pixels. The limits are
    // checked while the values are still doubles, since converting NaN or an out-of-range value to
    // int32_t is undefined.
    const double w = std::ceil(scale * rect.size.width), h = std::ceil(scale * rect.size.height);
    if (!(w > 0) || !(h > 0) || w > 2147483647.0 || h > 2147483647.0) {
        post(std::move(handler), std::nullopt);
        return;
    }
    const int32_t width = int32_t(w), height = int32_t(h);
    refcounted_ptr<Drawable> drawable;
    Vulkan::Device* device;
    {
        // The lock covers just the drawable and the device; recording the content below runs
        // without it.
        std::lock_guard lock(lock_);
        drawable = ensure_drawable_locked();
        device = device_;
    }

    DisplayList::List list(true);
    list.set_profile(2);
    list.set_content_rect(GXRect(0, 0, width, height));
    DisplayList::concat_ctm(list.state(), GXAffineTransform(scale, 0, 0, scale, rect.origin.x, rect.origin.y));
    draw_in_display_list(list);
    refcounted_ptr<const DisplayList::Contents> contents =
        refcounted_ptr<const DisplayList::Contents>::adopt(list.move_contents());

    const bool clears = options.clears_background.value_or(clears_background);
    std::array<float, 4> clear{0, 0, 0, 0};
    if (clears) {
        const auto c = options.clear_color.value_or(clear_color);
        // The clear colour is premultiplied here: {1, 0.5, 0, 0.5} becomes {0.5, 0.25, 0, 0.5}.
        clear = {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
    }
    const int initial_state = clears ? 2 : 0;
    // The snapshot is drawn in the format the layer's frames of the content take.
    FrameFormat format = format_for(contents.get(), 0, options.opaque.value_or(opaque_),
                                    options.promotes_framebuffer.value_or(promotes_framebuffer));
    // Nothing is brought down to a display: the snapshot keeps the content's own headroom.
    format.headroom = contents ? float(contents->root.color_info().headroom) : 0;

    // Begun before the work is queued, so each path through the queued block has to close it:
    // cancel_frame on the two failures, submit_frame and then end_frame on success.
    drawable->begin_frame();
    render_queue().perform(0, {dk::RunLoop::defaultMode}, [=, handler = std::move(handler)]() mutable {
        std::string refusal;
        if (!frame_fits(uint32_t(width), uint32_t(height), format, &refusal)) {
            if (error_log().isEnabled(DKLogLevel::fault)) {
                char text[320];
                std::snprintf(text, sizeof text, "QXLayer: unable to create image texture: %s, [%d, %d]: %s",
                              pixel_format_name(format.pixel_format), width, height, refusal.c_str());
                error_log().log(DKLogLevel::fault, text);
            }
            drawable->cancel_frame();
            post(std::move(handler), std::nullopt);
            return;
        }
        const double started = media_time();
        auto surface = allocate_frame_surface(uint32_t(width), uint32_t(height), nullptr, "QXLayer", format, 0, device);
        if (!surface) {
            drawable->cancel_frame();
            post(std::move(handler), std::nullopt);
            return;
        }
        if (contents) render_frame_on_device(device, contents.get(), *surface, initial_state, clear);
        drawable->submit_frame({1, 0, 0, uint64_t(width) * height * format.bytes_per_pixel(), 0,
                                uint64_t(width) * height},
                               0);
        drawable->end_frame(media_time() - started);
        // The frame's duration has been taken by now, so the copy to memory isn't counted in it.
        layer_queue().perform(0, {dk::RunLoop::defaultMode}, [=, handler = std::move(handler)]() mutable {
            post(std::move(handler), read_back(*surface, uint32_t(width), uint32_t(height)));
        });
    });
}

// Records and draws synchronously on the calling thread, with no drawable or frame surface
// involved. The outer save and restore keep the clip and the flip from leaking into the caller's
// context.
void Layer::render_in_context(::GXContext& context) {
    const GXRect bounds = bounds_;
    DisplayList::List list(true);
    list.set_profile(3);
    list.set_content_rect(bounds);
    draw_in_display_list(list);
    refcounted_ptr<const DisplayList::Contents> contents =
        refcounted_ptr<const DisplayList::Contents>::adopt(list.move_contents());

    context.saveGState();
    context.clipToRect(bounds);
    if (!flipped_) {
        // Together with the scale this maps y to height - y: with a height of 100, y = 10 lands at
        // 90.
        context.translateCTM(0, bounds.size.height);
        context.scaleCTM(1, -1);
    }
    if (clears_background && clear_color[3] != 0) {
        // Unlike the snapshot's clear, this colour goes in without premultiplying. The inner save
        // keeps the fill colour from carrying over into the content.
        const auto& c = clear_color;
        context.saveGState();
        context.setFillColor(GXColor::sRGB(c[0], c[1], c[2], c[3]));
        context.fillRect(bounds);
        context.restoreGState();
    }
    render_contents(contents.get(), context);
    context.restoreGState();
}

} // namespace QX::Presentation
