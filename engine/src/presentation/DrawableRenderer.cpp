/*
 * Draws display lists into a surface as numbered frames. The public calls check and narrow their
 * arguments into renderables and pass them to render(), which takes a slot from the drawable and
 * runs one block, inline or on the render queue. That block finds the target, draws, records
 * statistics, calls the handlers and gives the slot back.
 */
#include "presentation/DrawableRenderer.h"

#include "displaylist/Contents.h"
#include "presentation/FrameRendering.h"
#include "presentation/Layer.h"
#include "presentation/MediaClock.h"

namespace QX::Presentation {

namespace {

std::array<float, 4> premultiplied(const std::array<float, 4>& c) {
    // Colour is scaled by alpha and alpha is kept: {1, 0.5, 0, 0.5} becomes {0.5, 0.25, 0, 0.5}.
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}

} // namespace

DrawableRenderer::DrawableRenderer() : drawable_(refcounted_ptr<Drawable>::adopt(new Drawable(3))) {}

DrawableRenderer::~DrawableRenderer() {
    // Queued blocks use this object through a plain pointer, so their frames must complete before
    // the members go.
    drawable_->finish();
    drawable_->set_statistics_handler({});
}

void DrawableRenderer::set_gpu_priority(uint64_t priority) {
    if (priority == unset_priority) priority_.reset();
    else priority_ = uint8_t(priority);
}

void DrawableRenderer::set_background_gpu_priority(uint64_t priority) {
    if (priority == unset_priority) background_priority_.reset();
    else background_priority_ = uint8_t(priority);
}

void DrawableRenderer::render_display_list(const DisplayList::Contents* list, uint32_t flags) {
    render_display_list(list, {0, 0, uint64_t(uint32_t(width)), uint64_t(uint32_t(height))}, {0, 0, 0}, flags);
}

void DrawableRenderer::render_display_list(const DisplayList::Contents* list, const std::array<uint64_t, 4>& source,
                                           const std::array<uint64_t, 3>& destination, uint32_t flags) {
    // The sizes are tested after narrowing to signed 32 bits, so 0x80000000 turns negative and is
    // refused.
    if (!list || int32_t(source[2]) < 1 || int32_t(source[3]) < 1) return;
    const uint32_t state = initial_state <= clear ? initial_state : dont_care;
    render({{list, int32_t(source[0]), int32_t(source[1]), int32_t(source[2]), int32_t(source[3]),
             int32_t(destination[0]), int32_t(destination[1]), target_headroom, state, premultiplied(clear_color)}},
           flags);
}

void DrawableRenderer::render_items(const std::vector<Item>& items, uint32_t flags) {
    std::vector<Renderable> renderables;
    renderables.reserve(items.size());
    for (const Item& item : items) {
        // Drops only this item. If every item is dropped, render() still runs an empty frame with
        // its event and handlers.
        if (!item.list || int32_t(item.source_rect[2]) < 1 || int32_t(item.source_rect[3]) < 1) continue;
        const uint32_t state = item.initial_state <= clear ? item.initial_state : dont_care;
        // A NaN headroom means the item has none of its own and takes the renderer's.
        renderables.push_back({item.list, int32_t(item.source_rect[0]), int32_t(item.source_rect[1]),
                               int32_t(item.source_rect[2]), int32_t(item.source_rect[3]),
                               int32_t(item.destination_offset[0]), int32_t(item.destination_offset[1]),
                               std::isnan(item.target_headroom) ? target_headroom : item.target_headroom, state,
                               state == clear ? premultiplied(item.clear_color) : std::array<float, 4>{}});
    }
    render(std::move(renderables), flags);
}

std::vector<DrawableRenderer::Renderable> DrawableRenderer::last_renderables() const { return last_; }

void DrawableRenderer::render(std::vector<Renderable> renderables, uint32_t flags) {
    const double w = width, h = height;
    // Returns before a slot or an event value is taken, so no handler runs for an empty target.
    if (!(int32_t(w) >= 1) || !(int32_t(h) >= 1) || scale == 0) return;
    // Contents stay alive until the frame has rendered.
    std::vector<refcounted_ptr<const DisplayList::Contents>> kept;
    for (const auto& r : renderables) kept.emplace_back(r.contents);
    // Numbered on the calling thread, before any queueing: if event_value is 5, this frame signals
    // 5 and the next one 6.
    const uint64_t value = event_value++;
    last_ = renderables;
    // The block needs its own reference: end_frame gives back the slot and then still calls the
    // statistics handler, by which time the renderer may have been destroyed.
    auto drawable = drawable_;
    auto render_block = [this, renderables = std::move(renderables), kept = std::move(kept), drawable, value] {
        const double started = media_time();
        refcounted_ptr<FrameSurface> target = texture;
        // Asked only when no texture is set. Without a target nothing is drawn, but the frame
        // still completes.
        if (!target && texture_provider) target = texture_provider(*this);
        if (target) {
            ::GXContext& bitmap = target->bitmap();
            const double height = target->height();
            for (const Renderable& r : renderables) {
                const GXRect destination(r.destination_x, r.destination_y, r.width, r.height);
                // The bitmap's y axis points up while destinations count from the top: in a target
                // 100 high, y 10 with height 20 becomes 70.
                const GXRect flipped(destination.origin.x, height - destination.origin.y - destination.size.height,
                                     destination.size.width, destination.size.height);
                if (r.initial_state == clear) fill_replacing(bitmap, flipped, r.clear_color);
                bitmap.saveGState();
                bitmap.clipToRect(flipped);
                bitmap.translateCTM(0, height);
                bitmap.scaleCTM(1, -1);
                // Moves the source origin onto the destination offset. With source y 5,
                // destination y 10 and height 100, it lands at 100 - 10 = 90, the top edge of the
                // clip.
                bitmap.translateCTM(r.destination_x - r.source_x, r.destination_y - r.source_y);
                render_contents(r.contents, bitmap);
                bitmap.restoreGState();
            }
            target->finish();
        }
        // Counts one render pass and one draw call per renderable; the other counters stay 0.
        drawable->submit_frame({1, renderables.size(), 0, 0, 0, 0}, media_time() - started);
        if (scheduled_handler) scheduled_handler();
        if (event) event(value);
        // The handler runs before the slot is given back, so finish() sees it done.
        if (completed_handler) completed_handler();
        // The render time runs from the start of the block, so it includes the handlers above but
        // not the time spent queued.
        drawable->end_frame(media_time() - started);
    };
    // Waits on the calling thread, before queueing, so no more than three frames can pile up on
    // the render queue.
    drawable->begin_frame();
    if (flags & asynchronous) Layer::render_queue().perform(0, {dk::RunLoop::defaultMode}, render_block);
    else render_block();
}

} // namespace QX::Presentation
