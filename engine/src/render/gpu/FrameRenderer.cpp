/*
 * Turns a layer tree into Vulkan draws, either read back as pixels or drawn into a caller's
 * target. Both entry points meet in draw_root, which prepares images, plans tasks under one root
 * task, has the scheduler place them in textures, renders, then submits. Each texture is drawn
 * level by level, from the highest generation down, with what a level depends on rendered before
 * its pass opens. The task being drawn sets the pass bounds, base_ and current_ that the item,
 * clip and blit code relies on. Failures collect in failure_, checked after planning and again
 * before the submit, so a failed frame is not submitted.
 */
#include "render/gpu/FrameRenderer.h"

#include "base/Config.h"
#include "coverage/PathRenderer.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/ItemParts.h"

namespace QX::GPURender {

FrameRenderer::FrameRenderer(Vulkan::Device& device, const FrameRequest& request)
    : device_(device), frame_(device), request_(request), images_(device, frame_, request.color_space),
      shape_bitmap_(::GXContext::makeBitmap(1, 1, GXColorSpace::sRGB())) {
    // Construction cannot report failure, so shapes_ stays null without a bitmap and draw_root
    // turns that into an out of memory result.
    if (shape_bitmap_) shapes_ = std::make_unique<QX::GXContext>(*shape_bitmap_, ColorSpace(0x11), 1.0f);
    // The recording's units, y up from the bottom row, onto the target's pixels, y down.
    base_ = AffineTransform{request.scale, 0, 0, -request.scale, 0, double(request.height)};
    // A map that cannot be inverted, such as one of scale 0, leaves inverse_base_ holding the
    // forward map. For scale 2 and height 100, base_ takes (10, 0) to (20, 100) and (10, 50) to
    // (20, 0).
    inverse_base_ = base_;
    if (!inverse_base_.invert()) inverse_base_ = base_;
    current_ = base_;
}

// The reason and code are written only when nothing is returned.
std::optional<std::vector<uint8_t>> FrameRenderer::draw(const Layer& root, std::string& reason,
                                                        FrameResult::Failure& code) {
    Vulkan::Target* target = keep(make_target(request_.width, request_.height));
    if (!target) {
        reason = "the device could not make the frame's targets";
        code = FrameResult::Failure::out_of_memory;
        return std::nullopt;
    }
    const Bounds whole(0, 0, int32_t(request_.width), int32_t(request_.height));
    if (!draw_root(root, *target, whole, true, reason, code)) return std::nullopt;
    return target->pixels();
}

bool FrameRenderer::draw_into(const Layer& root, Vulkan::Target& target, const Bounds& area,
                              std::optional<Fill::Color> clear, std::string& reason, FrameResult::Failure& code) {
    // Set before draw_root, since the root task reads it while it is drawn; draw never sets it, as
    // its own target starts transparent.
    area_clear_ = clear;
    return draw_root(root, target, area, false, reason, code);
}

bool FrameRenderer::draw_root(const Layer& root, Vulkan::Target& target, const Bounds& area, bool reads_back,
                              std::string& reason, FrameResult::Failure& code) {
    if (!shapes_) {
        reason = "the device could not make the frame's targets";
        code = FrameResult::Failure::out_of_memory;
        return false;
    }
    if (!images_.prepare(root, base_)) {
        fail("the device could not make an image's texture");
        reason = failure_, code = failure_code_;
        return false;
    }
    {
        // These references end with the block, before the submit; the targets made for the tasks
        // live on in targets_.
        const auto task =
            refcounted_ptr<LayerTask>::adopt(new LayerTask(*this, LayerTask::Kind::root, &root, nullptr, area, {}));
        // A root at another scale is drawn in pixels of its own, as a filtered one.
        if (root.filters || (root.scale != 0 && root.scale != 1)) plan_filtered(*task, root);
        else plan_items(*task, root, {});
        // A frame that cannot be planned whole is not drawn in part.
        if (!failure_.empty()) {
            reason = failure_, code = failure_code_;
            return false;
        }
        const int32_t width = int32_t(target.width()), height = int32_t(target.height());
        auto* drawn = new TaskTexture(*this, width, height, &target);
        // A target that keeps a picture is drawn over: only the area changes.
        drawn->cleared = !reads_back;
        const auto texture = refcounted_ptr<RenderTaskTexture>::adopt(drawn);
        // The root task covers the area and is placed at the area's own corner, so frame pixels
        // and target pixels coincide.
        task->set_texture(texture, area.x, area.y);
        RenderTask* const roots[] = {task.get()};
        // Every task fits a bin: filtered layers may be larger than the frame.
        RenderTask::schedule_many(roots, std::max({width, min_bin_side, widest_task_}),
                                  std::max({height, min_bin_side, tallest_task_}), *this);
        texture->render(*this, 0);
    }
    if (!failure_.empty()) {
        reason = failure_, code = failure_code_;
        return false;
    }
    // The copy is recorded before the submit, so that draw can take the pixels once this returns
    // true.
    if (reads_back) frame_.read_back(target);
    if (!frame_.submit()) {
        const bool lost = device_.is_lost();
        reason = lost ? "the GPU device was lost" : "the GPU failed the frame";
        code = lost ? FrameResult::Failure::device_lost : FrameResult::Failure::device_failed;
        return false;
    }
    return true;
}

// Source-over alone would let the old pixels through: a colour of alpha 0.5 over an opaque pixel
// gives alpha 1, but over the emptied pixel it stays 0.5. Only pass.bounds changes.
void FrameRenderer::replace_with(Vulkan::Pass& pass, const Fill::Color& color) {
    cover(pass, 1, BlendMode::dest_out);
    Path::ImmediateRenderer renderer(pass, AffineTransform{1, 0, 0, 1, 0, 0}, rectangle(pass.bounds), true);
    renderer.renderer().render(color, false, uint8_t(BlendMode::source_over));
}

void FrameRenderer::render_texture(TaskTexture& texture, uint32_t generation) {
    // The list's head has the highest generation left. The loop ends only because every turn takes
    // its level's tasks off the list, drawn or skipped; from generation 0 it empties the list.
    while (texture.tasks() && texture.tasks()->generation() >= generation) {
        const uint32_t level = texture.tasks()->generation();
        texture.render_dependencies(*this, level);
        if (!texture.target) {
            texture.target = keep(make_target(uint32_t(texture.width), uint32_t(texture.height)));
            if (texture.target) {
                ++task_textures_;
                task_texture_pixels_ += uint64_t(texture.width) * uint64_t(texture.height);
            }
        }
        if (!texture.coverage) {
            texture.coverage =
                keep(Vulkan::Target::make_coverage(device_, uint32_t(texture.width), uint32_t(texture.height)));
        }
        if (!texture.target || !texture.coverage) {
            fail("the device could not make a layer's target");
            // The level's tasks are let go undrawn: the frame falls back.
            skip_level(texture, level);
            continue;
        }
        // Only a texture's first pass clears it. Later levels draw over what earlier ones left,
        // and a target marked cleared beforehand keeps its picture.
        Vulkan::Pass pass(frame_, *texture.target, texture.cleared ? std::nullopt : transparent(), texture.coverage);
        texture.cleared = true;
        if (spills_at(texture, level) && !pass.set_extra_attachments(Vulkan::Pass::ExtraAttachments::layer)) {
            fail("the device could not make a pass's layer target");
            pass.end();
            skip_level(texture, level);
            continue;
        }
        texture.render_tasks(pass, *this, level);
        pass.end();
    }
}

// Narrows the pass to the task's rectangle and puts the full bounds back on both ways out; base_
// returns through ScopedBase.
void FrameRenderer::render_task(LayerTask& task, Vulkan::Pass& pass) {
    const ScopedBase scoped(*this, task.base);
    const Bounds whole = pass.bounds;
    pass.bounds = Bounds(task.x(), task.y(), task.width(), task.height());
    current_ = base_;
    // Added to the finished map, the offset counts in texture pixels and is not scaled by base_.
    current_.tx += task.offset_x();
    current_.ty += task.offset_y();
    current_task_ = &task;
    // What reads its backdrop is drawn when its reader reaches it.
    if (deferred(task) && &task != over_backdrop_) {
        // Nothing was drawn yet, so there is nothing to filter.
        task.needs_postprocess = false;
        pass.bounds = whole;
        return;
    }
    switch (task.kind) {
    case LayerTask::Kind::mask:
        // If neither branch draws, a mask that is not inverse stays transparent and ends up hiding
        // everything.
        if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over);
        else if (task.layer && !task.layer->filters && !task.drawn_through) {
            // An inverse mask's layer that reads its backdrop reads an opaque one.
            if (task.inverse_mask && (task.layer->flags & Layer::needs_bg)) cover(pass, 1, BlendMode::source_over);
            draw_items(pass, task, *task.layer, {});
        }
        if (task.inverse_coverage) hide_uncovered(pass);
        // The fade must precede the flip below. Coverage 0.8 at mask alpha 0.5 fades to 0.4 and
        // flips to 0.6 hidden, so 0.4 of the masked task shows; fading after the flip would hide
        // only 0.1.
        if (task.mask_alpha < 1) fade(pass, task.mask_alpha);
        // An inverse mask hides what its layer covers: it is taken out as it is drawn.
        if (!task.inverse_mask) hide_uncovered(pass);
        break;
    case LayerTask::Kind::masked_item: draw_item(pass, *task.item, task.outer, BlendMode::source_over); break;
    // The item's own clip is left off, since the blur run after the pass would soften the clip's
    // edge too.
    case LayerTask::Kind::blurred_item: draw_item(pass, *task.item, {}, BlendMode::source_over, false); break;
    case LayerTask::Kind::mapped_item: draw_item(pass, *task.item, {}, BlendMode::source_over, false); break;
    case LayerTask::Kind::blurred_clip: draw_blurred_clip(pass, *task.blurred_clip); break;
    case LayerTask::Kind::blurred_coverage: draw_blurred_coverage(pass, *task.item); break;
    // The path clips cut the result as it comes in; its masks are taken out below.
    case LayerTask::Kind::clipped:
        if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over, task.outer);
        break;
    case LayerTask::Kind::root:
        if (area_clear_) replace_with(pass, *area_clear_);
        // A filtered or rescaled root for which no task was planned draws nothing here, rather
        // than appearing unfiltered.
        if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over);
        else if (!task.layer->filters && (task.layer->scale == 0 || task.layer->scale == 1))
            draw_items(pass, task, *task.layer, task.outer);
        break;
    case LayerTask::Kind::layer: draw_items(pass, task, *task.layer, task.outer); break;
    }
    // Masks come last, over all the task has drawn: each holds what to hide, so a mask alpha of
    // 0.6 leaves 0.4 of the pixel.
    for (const refcounted_ptr<LayerTask>& mask : task.masks) blit(pass, task, *mask, 1, BlendMode::dest_out);
    task.needs_postprocess = (task.kind == LayerTask::Kind::layer && task.layer->filters) ||
                             task.kind == LayerTask::Kind::blurred_item || task_blur(task) > 0;
    pass.bounds = whole;
}

void FrameRenderer::resolve(RenderPass& pass, RenderGroup& group) {
    static_cast<Vulkan::Pass&>(pass).end();
    for (const std::shared_ptr<void>& entry : group.entries) apply_filters(*static_cast<LayerTask*>(entry.get()));
}

refcounted_ptr<RenderTaskTexture> FrameRenderer::make_texture(int32_t width, int32_t height) {
    return refcounted_ptr<RenderTaskTexture>::adopt(new TaskTexture(*this, width, height));
}

std::unique_ptr<Vulkan::Target> FrameRenderer::make_target(uint32_t width, uint32_t height) {
    if (!request_.half_float) return Vulkan::Target::make(device_, width, height, request_.color_space);
    auto target =
        Vulkan::Target::make_layer(device_, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, request_.color_space);
    if (target) target->set_headroom(request_.headroom);
    return target;
}

// Keeps the first reason, as later failures often follow from it. An empty failure_ means no
// failure, so the reason must not be empty. The result is always false, for callers to return
// directly.
bool FrameRenderer::fail(std::string reason, FrameResult::Failure code) {
    if (failure_.empty()) failure_ = std::move(reason), failure_code_ = code;
    return false;
}

// The pointer stays valid as targets_ grows, because the vector moves only the owning pointers.
// Null passes through without being stored.
Vulkan::Target* FrameRenderer::keep(std::unique_ptr<Vulkan::Target> target) {
    if (!target) return nullptr;
    targets_.push_back(std::move(target));
    return targets_.back().get();
}

// Relies on the list falling in generation: with 3, 3, 2, 1 and level 2 it passes the 3s, tests
// the 2 and stops at the 1.
bool FrameRenderer::spills_at(const TaskTexture& texture, uint32_t level) {
    for (const RenderTask* t = texture.tasks(); t && t->generation() >= level; t = t->next_in_texture())
        if (t->generation() == level && !static_cast<const LayerTask*>(t)->spills.empty()) return true;
    return false;
}

// Runs the level through a pass that discards its draws, because render_texture would otherwise
// meet the same tasks at the head again and never finish.
void FrameRenderer::skip_level(TaskTexture& texture, uint32_t level) {
    class NoPass final : public RenderPass {
    public:
        explicit NoPass(RenderFrame& frame) : RenderPass(frame) {}
        void draw_indexed_primitives(RenderState, const Bounds&, PrimitiveType, const IndexRegion&, uint32_t,
                                     uint32_t) override {}
    } none(frame_);
    skipping_ = true;
    texture.render_tasks(none, *this, level);
    skipping_ = false;
}

} // namespace QX::GPURender
