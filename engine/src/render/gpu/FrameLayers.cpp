/*
 * Puts the pixels of planned layers into the passes of the tasks that show them. A layer gets
 * there by one of three routes: its items are painted into the pass's second target and composited
 * from it, its finished texture is blitted, or it is drawn late, over a copy of what its reader
 * already holds. Bounds are planned in pixels shared by a task and its reader, and adding a task's
 * offsets turns them into positions in that task's texture. Draws queued in a pass must be flushed
 * before its target is sampled, and the copied backdrops are shared between draws through
 * backdrops_, so each copy has to be used before the next one is made.
 */
#include "render/gpu/FrameRenderer.h"

#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "path/Callbacks.h"
#include "path/PlatformPath.h"
#include "render/gpu/FillTargetsGPU.h"
#include "render/gpu/LayerEffects.h"
#include "render/gpu/PlanePaints.h"

namespace QX::GPURender {

// Paints the layer's items into the pass's second target and then composites that target over the
// first, so the layer needs no texture of its own. An area that falls outside the pass counts as
// success; false means that the items, the layer target or a filter failed.
bool FrameRenderer::draw_spilled(Vulkan::Pass& pass, LayerTask& task, const LayerItem& item, const Bounds& region,
                                 const ClipChains& outer) {
    // With an offset of 64, a region starting at x 10 starts at 74 in the texture.
    Bounds area(region.x + task.offset_x(), region.y + task.offset_y(), region.width, region.height);
    area.intersect(pass.bounds);
    if (area.width <= 0 || area.height <= 0) return true;
    ClipChains chains = outer;
    if (item.clip) chains.push_back(item.clip);
    const Bounds whole = pass.bounds;
    const uint32_t kind = pass.kind;
    // The items are drawn with the pass narrowed to the area and switched to the second target.
    // Both settings are put back before the result is tested, so a failed draw does not leave the
    // pass redirected.
    pass.bounds = area;
    pass.kind = RenderPass::second_kind;
    const bool drawn = draw_items(pass, task, *item.layer, chains);
    pass.kind = kind;
    pass.bounds = whole;
    if (!drawn) return false;
    if (item.layer->filters) {
        // The filters work on what the layer's items left in the layer target: the pass
        // hands its draws over, each filter's passes follow, and the pass goes on.
        Vulkan::Target* layer = pass.layer_target();
        if (!layer) return fail("a spilled layer's filters without the pass's layer target");
        pass.flush_draws();
        const Texture* source = frame_.sample(layer->image());
        // The origin is taken from the clipped area, with the offset removed again. With an offset
        // of 64, a region starting at 10 and a pass starting at 80, the area starts at 80 and the
        // origin is 16, not 10.
        const Filter::Int2 frame_origin{area.x - task.offset_x(), area.y - task.offset_y()};
        for (const DisplayList::LayerFilter* filter = item.layer->filters; filter; filter = filter->next)
            pixel_filter(*filter, layer->texture(), source, area, frame_origin);
        // pixel_filter's outcome is read from failure_, so a failure in any filter of the chain
        // stops the layer before it is composited.
        if (!failure_.empty()) return false;
    }
    // The layer's alpha and blend mode are applied here, once to the group as a whole, and not to
    // its items one by one.
    bind_plane_alpha(pass, area, float(item.alpha));
    pass.draw_indexed_primitives(Program::spill | blend_bits(uint8_t(item.blend_mode())), area,
                                 PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
    return true;
}

// The edges lie on whole pixels, so aliased coverage loses nothing: there are no partly covered
// pixels to smooth. The path value is released only after the coverage has been built from it.
Coverage::Path FrameRenderer::rectangle(const Bounds& b) {
    GXMutablePath outline;
    outline.addRect(GXRect{{double(b.x), double(b.y)}, {double(b.width), double(b.height)}});
    const QXPath value = Path::make_with_gx_path(outline.copy());
    Coverage::Path coverage(value, nullptr, 0, false, uint8_t(RenderingMode::aliased));
    Path::call_release(value);
    return coverage;
}

// Fills the pass's current bounds, so callers narrow those first. With dest_out and alpha 1 it is
// an eraser: the destination is multiplied by 1 - 1 = 0 and the colour does not matter.
void FrameRenderer::cover(Vulkan::Pass& pass, float alpha, BlendMode mode) {
    Path::ImmediateRenderer renderer(pass, AffineTransform{1, 0, 0, 1, 0, 0}, rectangle(pass.bounds), true);
    const Fill::Color black{half(0.0f), half(0.0f), half(0.0f), half(alpha), half(0.0f), half(0.0f), std::nullopt};
    renderer.renderer().render(black, false, uint8_t(mode));
}

// Maps clip space, -1 to 1 with y up, to texture coordinates with y down; dx and dy are the shift
// from target pixels to texels. For pw 100, tw 200 and dx 20 the x scale is 0.25 and the shift
// 0.35, so -1 reads 0.1 and 1 reads 0.6. With all sizes 1 and no shift it spans 0 to 1, which fits
// any texture as large as the target.
std::array<float, 6> FrameRenderer::pixel_map(double pw, double ph, double tw, double th, double dx, double dy) {
    return {float(0.5 * pw / tw),       0, 0, float(-0.5 * ph / th), float((0.5 * pw + dx) / tw),
            float((0.5 * ph + dy) / th)};
}

// Goes backwards from a pixel of the reader to the texel that lands on it: clip space, reader
// pixels, units, through the inverse projection to the layer's own units, then the task's texture.
// The factors apply from left to right, so their order matters. A projection without an inverse
// yields nine zeros and no failure.
std::array<float, 9> FrameRenderer::projected_map(const LayerTask& reader, const LayerTask& task, double pw, double ph,
                                                  double tw, double th) const {
    ProjectionMatrix back = *task.projection;
    std::array<float, 9> map{};
    if (!back.invert()) return map;
    // Turns clip space into the reader's pixels: x -1 becomes 0 and x 1 becomes pw, while y 1
    // becomes 0 because the axis is flipped.
    const ProjectionMatrix clip{{float(0.5 * pw), 0, 0, 0, float(-0.5 * ph), 0, float(0.5 * pw), float(0.5 * ph), 1}};
    const AffineTransform to_units =
        AffineTransform{1, 0, 0, 1, -double(reader.offset_x()), -double(reader.offset_y())} * inverse_base_;
    const AffineTransform to_texture =
        base_ * AffineTransform{1 / tw, 0, 0, 1 / th, task.offset_x() / tw, task.offset_y() / th};
    const ProjectionMatrix m = clip * to_units * back * to_texture;
    std::copy(std::begin(m.m), std::end(m.m), map.begin());
    return map;
}

// The same map as pixel_map with the target's size multiplied by the scale, and equal to it at
// scale 1. dx and dy are in texels, already scaled. At scale 0.5 a target 200 wide spans 100
// texels.
std::array<float, 6> FrameRenderer::resampling_map(double pw, double ph, double tw, double th, double dx, double dy,
                                                   double scale) {
    const double sx = 0.5 * scale * pw, sy = 0.5 * scale * ph;
    return {float(sx / tw), 0, 0, float(-sy / th), float((sx + dx) / tw), float((sy + dy) / th)};
}

// Composites a finished task into its reader. The cases are tried in a fixed order: an effect does
// its own drawing and returns, a reduced layer is first scaled up, a mode that needs the backdrop
// goes through a copy of it, and the rest is a plain masked draw. If either side has no target,
// nothing is drawn.
void FrameRenderer::blit(Vulkan::Pass& pass, const LayerTask& reader, const LayerTask& task, float alpha,
                         BlendMode mode, const ClipChains& clips) {
    const auto* texture = static_cast<const TaskTexture*>(task.texture());
    const auto* into = static_cast<const TaskTexture*>(reader.texture());
    if (!texture || !texture->target || !into || !into->target) return;
    const double tw = texture->width, th = texture->height;
    // A layer rasterised at another scale is resampled linearly onto its reader's pixels.
    const double s = task.raster;
    // A reader pixel p reads texel s * (p - reader offset) + task offset. With s 0.5, offsets 8
    // and 20 and p 108 that is 0.5 * 100 + 20 = 70.
    std::array<float, 6> map = resampling_map(into->width, into->height, tw, th,
                                              task.offset_x() - s * reader.offset_x(),
                                              task.offset_y() - s * reader.offset_y(), s);
    // The task's pixel centres: nothing of its neighbours in the texture is sampled.
    std::array<float, 4> clamp{float((task.x() + 0.5) / tw), float((task.y() + 0.5) / th),
                               float((task.x() + task.width() - 0.5) / tw),
                               float((task.y() + task.height() - 0.5) / th)};
    Bounds destination = task.bounds;
    // The task's bounds are in its own scaled pixels, so they are divided back into the reader's:
    // at s 0.5, x 10 and width 50 become x 20 and width 100.
    if (s != 1)
        destination = Bounds(Rect(float(destination.x / s), float(destination.y / s), float(destination.width / s),
                                  float(destination.height / s)));
    destination.x += reader.offset_x();
    destination.y += reader.offset_y();
    std::optional<std::array<float, 9>> projected;
    if (task.projection) {
        projected = projected_map(reader, task, into->width, into->height, tw, th);
        // The texels' bounds: nothing beyond the task's own is mixed in.
        clamp = {float(task.x() / tw), float(task.y() / th), float((task.x() + task.width()) / tw),
                 float((task.y() + task.height()) / th)};
        // A projected task's bounds say which part of the layer was rasterised, not where it
        // shows; the landing is that part after the projection.
        destination = task.landing;
        // Adding an offset to infinite bounds could stop them from counting as infinite, so they
        // go unshifted to the intersection with the pass.
        if (!destination.is_infinite()) {
            destination.x += reader.offset_x();
            destination.y += reader.offset_y();
        }
    }
    destination.intersect(pass.bounds);
    if (destination.width <= 0 || destination.height <= 0) return;
    const Texture* source = frame_.sample(texture->target->image());
    if (task.effect) {
        // The effect draws the layer's output from the task's pixels, over them or over
        // the whole of the pass where it paints outside its content.
        EffectDraw draw;
        draw.destination =
            Rect(float(destination.x), float(destination.y), float(destination.width), float(destination.height));
        draw.source = source;
        // From the task's texels to the reader's pixels (which the effect inverts).
        draw.texture_transform = AffineTransform{
            1, 0, 0, 1, double(reader.offset_x() - task.offset_x()), double(reader.offset_y() - task.offset_y())};
        draw.source_rect = Rect(float(task.x()), float(task.y()), float(task.width()), float(task.height()));
        // The rectangle the effect reads can be the layer's whole content within the reader and
        // not just the task's pixels; it is planned without offsets, so the task's are added here.
        if (const std::optional<Bounds>& reads = task.effect_reads)
            draw.source_rect = Rect(float(reads->x + task.offset_x()), float(reads->y + task.offset_y()),
                                    float(reads->width), float(reads->height));
        draw.flag = !clips.empty() && draw_clip_masks(pass, clips);
        draw.alpha = alpha;
        draw.blend = mode;
        draw_effect(*task.effect, pass, draw);
        return;
    }
    const std::array<float, 9>* through = projected ? &*projected : nullptr;
    // A layer rasterised at another scale is sampled linearly; one at a reduced scale (a wide
    // blur's) is drawn back up first, as the processor draws it, then composited pixel for pixel.
    int filter = s == 1 ? 0 : 1;
    // Source, map and clamp are replaced together, since all three describe the upsampled texture
    // from here on, and the filter drops to 0 because its pixels match the reader's. Projected
    // layers and those with s above 1 keep their own texture and linear sampling.
    if (s < 1 && !projected) {
        const std::optional<Upsampled> up = upsample_layer(pass, *texture, *into, reader, task, destination);
        if (!up) return;
        source = up->texture;
        map = up->map;
        clamp = up->clamp;
        filter = 0;
    }
    if (Vulkan::blends_with_backdrop(uint8_t(mode))) {
        blend_with_backdrop(pass, *into, source, map, clamp, alpha, mode, destination, through, filter);
        return;
    }
    // No mode the program blends comes with clips: such a task is put under them in a
    // task of its own first (plan_clipped).
    const bool clipped = !clips.empty() && draw_clip_masks(pass, clips);
    const Coverage::Path coverage = rectangle(destination);
    BlitPaint paint(source, map, clamp, alpha, clipped, uint8_t(mode), through, filter);
    Path::ImmediateRenderer renderer(pass, AffineTransform{1, 0, 0, 1, 0, 0}, coverage, true);
    renderer.renderer().draw(paint, may_discard_shape(uint8_t(mode), coverage.rendering_mode()));
}

// A draw cannot sample the target it is writing, so the reader's pixels under the destination are
// first copied to a second target, and a new pass then blends source and copy in the program.
void FrameRenderer::blend_with_backdrop(Vulkan::Pass& pass, const TaskTexture& into, const Texture* source,
                                        const std::array<float, 6>& map, const std::array<float, 4>& clamp, float alpha,
                                        BlendMode mode, const Bounds& destination,
                                        const std::array<float, 9>* projected, int filter) {
    // One backdrop of each size serves every such blit of the frame: each is copied and
    // read before the next blit copies into it, and a frame of many items in these modes
    // would otherwise hold a texture-sized target for each.
    Vulkan::Target*& backdrop = backdrops_[{uint32_t(into.width), uint32_t(into.height)}];
    // The reference names the map's own entry, so a target made here is found again by the next
    // blit into a texture of this size.
    if (!backdrop) backdrop = keep(make_target(uint32_t(into.width), uint32_t(into.height)));
    if (!backdrop) {
        fail("the device could not make a backdrop's target");
        return;
    }
    // Draws still queued belong to the backdrop; without the flush the copy would lack them.
    pass.flush_draws();
    {
        Vulkan::Pass copy(frame_, *backdrop, transparent());
        draw_plane(copy, frame_.sample(into.target->image()), pixel_map(1, 1, 1, 1, 0, 0), {0, 0, 1, 1}, 1,
                   BlendMode::source_over, destination);
        copy.end();
    }
    // Opened without a clear colour, because the pixels outside the destination must survive.
    Vulkan::Pass blended(frame_, *into.target, std::nullopt);
    // draw_plane binds and unbinds only slot 0, so the backdrop set here stays bound for its draw.
    blended.set_texture(backdrop_texture_slot, frame_.sample(backdrop->image()), image_filter_sampler(0));
    draw_plane(blended, source, map, clamp, alpha, mode, destination, projected, filter);
    blended.end();
}

// Draws a task at the moment its reader is composited, when the pixels beneath it exist. The
// reader's pass is flushed, the task's area wiped, the backdrop copied in if the layer reads it,
// and then the items and filters run. It returns true when there is nothing to draw.
bool FrameRenderer::draw_over_backdrop(Vulkan::Pass& pass, const LayerTask& reader, LayerTask& task) {
    task.drawn_into = &reader;
    // A reader drawn as a plain group holds only its own items, so the search climbs through
    // drawn_into to the first task that is not such a group, or that was not itself drawn this
    // way. The backdrop comes from there.
    const LayerTask* source = &reader;
    while (drawn_as_group(*source) && source->drawn_into) source = source->drawn_into;
    auto* texture = static_cast<TaskTexture*>(task.texture());
    const auto* into = static_cast<const TaskTexture*>(source->texture());
    if (!texture || !texture->target || !texture->coverage || !into || !into->target) return true;
    Bounds under(task.bounds.x + source->offset_x(), task.bounds.y + source->offset_y(), task.width(), task.height());
    // Only the reader's own pixels: others' may share its texture.
    under.intersect(Bounds(source->x(), source->y(), source->width(), source->height()));
    if (under.width <= 0 || under.height <= 0) return true;
    // Masks that read a backdrop themselves are drawn first, so that they are ready when this
    // task's own passes use them.
    for (const refcounted_ptr<LayerTask>& mask : task.masks)
        if (deferred(*mask) && !draw_over_backdrop(pass, reader, *mask)) return false;
    // A task can be here only because one of its masks or subtasks reads a backdrop; it then gets
    // no copy of its own.
    const bool reads = task.layer && (task.layer->flags & Layer::needs_bg);
    const bool filtered = task.kind == LayerTask::Kind::layer && task.layer->filters;
    Vulkan::Target*& backdrop = backdrops_[{uint32_t(into->width), uint32_t(into->height)}];
    if (reads && !backdrop) backdrop = keep(make_target(uint32_t(into->width), uint32_t(into->height)));
    if (reads && !backdrop) return fail("the device could not make a backdrop's target");
    pass.flush_draws();
    if (reads) {
        Vulkan::Pass copy(frame_, *backdrop, transparent());
        draw_plane(copy, frame_.sample(into->target->image()), pixel_map(1, 1, 1, 1, 0, 0), {0, 0, 1, 1}, 1,
                   BlendMode::source_over, under);
        copy.end();
    }
    const AffineTransform transform = current_;
    const LayerTask* const current = current_task_;
    const Bounds area(task.x(), task.y(), task.width(), task.height());
    {
        // Whatever an earlier level left in the area goes before the copy lands.
        Vulkan::Pass cleared(frame_, *texture->target, std::nullopt, texture->coverage);
        // Keeps the wipe to this task's rectangle in the texture.
        cleared.bounds = area;
        cover(cleared, 1, BlendMode::dest_out);
        cleared.end();
    }
    if (reads) {
        Vulkan::Pass copy(frame_, *texture->target, std::nullopt, texture->coverage);
        copy.bounds = area;
        // The shift leads from the task's texels to the source's. With task offset 5 and source
        // offset 30, planned pixel 10 is texel 15 here and 40 there, a difference of 25.
        const std::array<float, 6> map = pixel_map(texture->width, texture->height, into->width, into->height,
                                                   source->offset_x() - task.offset_x(),
                                                   source->offset_y() - task.offset_y());
        // The outer clips are placed through current_, which therefore has to be the task's base
        // moved by its offsets before draw_clip_masks runs. Under those clips the backdrop enters
        // only where they let it through.
        current_ = task.base;
        current_.tx += task.offset_x();
        current_.ty += task.offset_y();
        if (draw_clip_masks(copy, task.outer)) {
            const Coverage::Path coverage = rectangle(area);
            BlitPaint paint(frame_.sample(backdrop->image()), map, {0, 0, 1, 1}, 1, true,
                            uint8_t(BlendMode::source_over));
            Path::ImmediateRenderer renderer(copy, AffineTransform{1, 0, 0, 1, 0, 0}, coverage, true);
            renderer.renderer().draw(paint,
                                     may_discard_shape(uint8_t(BlendMode::source_over), coverage.rendering_mode()));
        } else {
            draw_plane(copy, frame_.sample(backdrop->image()), map, {0, 0, 1, 1}, 1, BlendMode::source_over, area);
        }
        copy.end();
    }
    {
        Vulkan::Pass drawn(frame_, *texture->target, std::nullopt, texture->coverage);
        // Spilled layers are painted into this extra target, so it must be attached before
        // render_task reaches them.
        if (!task.spills.empty() && !drawn.set_extra_attachments(Vulkan::Pass::ExtraAttachments::layer)) {
            drawn.end();
            return fail("the device could not make a pass's layer target");
        }
        // Held in a local and put back afterwards, because rendering the task can lead to another
        // task drawn over its backdrop.
        const LayerTask* const outer = std::exchange(over_backdrop_, &task);
        render_task(task, drawn);
        over_backdrop_ = outer;
        // Runs before the filters, which could otherwise spread pixels from places where the
        // source's layer has no content.
        if (filtered) clear_outside(drawn, task, held_pixels(*source));
        drawn.end();
    }
    // Drawn outside the scheduler's levels: the filters run here, not in its
    // post-processing.
    if (filtered) apply_filters(task);
    task.needs_postprocess = false;
    current_ = transform;
    current_task_ = current;
    return failure_.empty();
}

// True for a layer item without filters, projection, effect or backdrop flags. Layers planned
// without an item, as for filtered or projected masks, do not count.
bool FrameRenderer::drawn_as_group(const LayerTask& task) {
    return task.kind == LayerTask::Kind::layer && task.item && !task.layer->filters && !task.projection &&
           !task.effect && !(task.layer->flags & (Layer::needs_bg | Layer::read_as_bg));
}

// Tells whether a task must wait for its reader's pixels, for its own sake or for that of a mask
// or subtask. Subtasks count only through plain groups: a group holding a layer that reads its
// backdrop is deferred too, but with filters on the group that layer reads the group itself, and
// the wait ends there.
bool FrameRenderer::deferred(const LayerTask& task) {
    // A translucent or inverse soft mask's layer reads the mask it is painted into.
    if ((task.kind == LayerTask::Kind::layer && task.item) ||
        (task.kind == LayerTask::Kind::mask && task.mask_alpha == 1 && !task.inverse_mask))
        if (task.layer && (task.layer->flags & Layer::needs_bg)) return true;
    for (const refcounted_ptr<LayerTask>& mask : task.masks)
        if (deferred(*mask)) return true;
    if (drawn_as_group(task))
        for (const auto& [item, sub] : task.subtasks)
            if (deferred(*sub)) return true;
    return false;
}

// The part of the task's bounds its layer's content can reach, measured with the task's own base.
// Without a layer, or with infinite content, that is the whole bounds; with empty content it is
// nothing.
Bounds FrameRenderer::held_pixels(const LayerTask& task) const {
    Bounds held = task.bounds;
    if (!task.layer) return held;
    const Rect content = const_cast<Layer*>(task.layer)->bounds();
    if (content.is_empty()) return Bounds();
    if (!content.is_infinite()) held.intersect(Bounds(content * task.base));
    return held;
}

void FrameRenderer::clear_outside(Vulkan::Pass& pass, const LayerTask& task, const Bounds& held) {
    const Bounds whole = pass.bounds;
    const Bounds area(task.x(), task.y(), task.width(), task.height());
    Bounds inside(held.x + task.offset_x(), held.y + task.offset_y(), held.width, held.height);
    // Clipping to the area first keeps the strips below from reaching past the task into its
    // neighbours.
    inside.intersect(area);
    const int32_t right = area.x + area.width, bottom = area.y + area.height;
    std::vector<Bounds> strips;
    // Nothing is held inside the task, so all of it is wiped.
    if (inside.width <= 0 || inside.height <= 0) strips.push_back(area);
    else {
        const int32_t in_right = inside.x + inside.width, in_bottom = inside.y + inside.height;
        // Top and bottom strips take the full width, left and right only the height between them,
        // so no pixel is covered twice. For an area of 100 by 100 and an inside of 40 by 50 at
        // (20, 30), they are 100 by 30, 100 by 20, 20 by 50 and 40 by 50.
        strips = {Bounds(area.x, area.y, area.width, inside.y - area.y),
                  Bounds(area.x, in_bottom, area.width, bottom - in_bottom),
                  Bounds(area.x, inside.y, inside.x - area.x, inside.height),
                  Bounds(in_right, inside.y, right - in_right, inside.height)};
    }
    for (const Bounds& strip : strips) {
        // A strip is empty where the inside touches that edge of the area.
        if (strip.width <= 0 || strip.height <= 0) continue;
        pass.bounds = strip;
        cover(pass, 1, BlendMode::dest_out);
    }
    pass.bounds = whole;
}

// Draws a texture over an area as one quad, with no path coverage or clip masks. When a projected
// map is given, the affine one is ignored.
void FrameRenderer::draw_plane(Vulkan::Pass& pass, const Texture* texture, const std::array<float, 6>& map,
                               const std::array<float, 4>& clamp, float alpha, BlendMode mode, const Bounds& area,
                               const std::array<float, 9>* projected, int filter) {
    pass.set_texture(0, texture, image_filter_sampler(filter));
    bind_plane(pass, area);
    // Binding the globals also yields the program bits that match the kind of map, so they are
    // combined with the blend mode's into a single state.
    const RenderState state = Program::accumulator_image |
                              (projected ? bind_projected_image_globals(pass, alpha, *projected, clamp)
                                         : bind_pixel_image_globals(pass, alpha, map, clamp)) |
                              blend_bits(uint8_t(mode));
    pass.draw_indexed_primitives(state, area, PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
    pass.set_texture(0, nullptr);
}

} // namespace QX::GPURender
