/*
 * Draws a layer's items into an open pass, in list order. draw_items either blits what an earlier
 * task rendered for an item or hands the item to draw_item, which paints it directly. draw_item
 * puts the clips into a mask, then tries the primitive programs and falls back to path or coverage
 * rendering with a paint for the fill. Mesh gradients and custom fills first go through
 * draw_fill_target, whose targets are shared by size. Image fills and particle strokes rely on the
 * textures that images_ has already prepared, and a false return abandons the drawing.
 */
#include "render/gpu/FrameRenderer.h"

#include "displaylist/FiniteGeometry.h"
#include "displaylist/items/GenericItem.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/FallbackRules.h"
#include "render/gpu/FillTargetsGPU.h"
#include "render/gpu/PlanePaints.h"
#include "render/gpu/PrimitiveDraws.h"

namespace QX::GPURender {

// outer holds the clip chains that apply from outside this layer. An item for which no task is
// found is skipped without failing, except where it is drawn directly or spilled.
bool FrameRenderer::draw_items(Vulkan::Pass& pass, LayerTask& task, const Layer& layer, const ClipChains& outer) {
    for (const Item* item = layer.items; item; item = item->next) {
        // Infinite or NaN geometry is left out quietly rather than failing the frame.
        if (!DisplayList::has_finite_geometry(*item)) continue;
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            if (LayerTask* drawn = task.find(item)) {
                // A deferred task gets its pixels only now, since it needs what this pass has
                // drawn beneath it; it must be complete before the blit reads it.
                if (deferred(*drawn) && !draw_over_backdrop(pass, task, *drawn)) return false;
                blit(pass, task, *drawn, float(sub->alpha), item->blend_mode(), drawn->clips);
            } else if (const Bounds* region = task.spilled(item))
                if (!draw_spilled(pass, task, *sub, *region, outer)) return false;
            continue;
        }
        if (item_blur(*item, base_) > 0 || mapped_gradient(*item)) {
            // Its clips apply to the blurred or mapped pixels.
            ClipChains chains = outer;
            if (item->clip) chains.push_back(item->clip);
            // A task of the clipped kind is blitted with no chains, so that its clips are not
            // applied a second time.
            if (LayerTask* drawn = task.find(item))
                blit(pass, task, *drawn, 1, item->blend_mode(),
                     drawn->kind == LayerTask::Kind::clipped ? ClipChains{} : chains);
            continue;
        }
        if (drawn_alone(*item, outer)) {
            if (LayerTask* drawn = task.find(item)) {
                if (deferred(*drawn) && !draw_over_backdrop(pass, task, *drawn)) return false;
                blit(pass, task, *drawn, 1, item->blend_mode());
            }
            continue;
        }
        if (!draw_item(pass, *item, outer, item->blend_mode())) return false;
    }
    return true;
}

// With own_clip false the item's own clip is left out, while the outer chains still apply. True
// also covers the cases where nothing had to be painted.
bool FrameRenderer::draw_item(Vulkan::Pass& pass, const Item& item, const ClipChains& outer, BlendMode mode,
                              bool own_clip) {
    std::optional<ItemParts> parts = parts_of(item);
    if (!parts) return fail("no GPU path for " + describe_item(item), FrameResult::Failure::unsupported_content);
    // A gradient map taken into the fill: the coverage at the item's alpha, which the
    // task's reader maps.
    static const Fill::Color opaque{half(0.0f), half(0.0f), half(0.0f), half(1.0f)};
    // Only the local parts change, not the item. The colour is static because parts keeps a
    // pointer to it.
    if (parts->gradient && parts->gradient->type == Fill::Gradient::Type::alpha) {
        parts->gradient = nullptr;
        parts->color = &opaque;
    }
    const AffineTransform m = *parts->transform * current_;
    ClipChains chains = outer;
    if (item.clip && own_clip) chains.push_back(item.clip);
    // The mask has to be in place before anything below paints; clipped tells each of those draws
    // whether to read it.
    bool clipped = draw_clip_masks(pass, chains);
    const uint8_t blend = uint8_t(mode);
    const float alpha = float(item.alpha);
    // A distance field's mask is painted by any fill (mesh gradients and custom fills below).
    if (parts->covered && !parts->mesh && !parts->custom) return draw_covered(pass, *parts, m, clipped, blend, alpha);
    // A copy, since the cases below rewrite the shape and the item must keep its own.
    Coverage::Primitive shape = parts->primitive ? *parts->primitive : Coverage::Primitive{};
    const bool sharp_primitive = parts->primitive && !parts->covered;
    if (sharp_primitive && coverage_blurred(item)) {
        // The fill covers the task's area; the blurred primitive is one of its masks.
        shape.kind = Coverage::Primitive::infinite;
        shape.line_width = 0;
        // Inversion and blur already sit in the mask; left set here, they would be applied twice.
        shape.flags &= uint8_t(~(Coverage::Primitive::flag_inverse | Coverage::Primitive::flag_blur));
    } else if (sharp_primitive && inverse_stroke(shape)) {
        // The stroke's outline goes into the clip mask inverted (intersecting the item's
        // clips), and the item paints the pass's area through it.
        const Coverage::Path outline = primitive_path(shape, m, pass.bounds, false);
        Path::ImmediateRenderer cut(pass, m, outline, true);
        // With a mask present the inverted outline is intersected with it; without one it
        // overwrites the mask, as there is nothing to keep. From here on the item is clipped
        // either way.
        cut.renderer().render_coverage(1, uint8_t(clipped ? BlendMode::clip_intersect_inverse
                                                          : BlendMode::clip_copy_inverse));
        clipped = true;
        shape.kind = Coverage::Primitive::infinite;
        shape.line_width = 0;
        // The mask is inverted already, and an inverse infinite shape would cover nothing.
        shape.flags &= uint8_t(~Coverage::Primitive::flag_inverse);
    }
    // A colour, gradient or image in a blend mode of fixed blending fills a primitive
    // through the primitive programs where they draw it (mesh gradients and custom fills
    // below, from their targets).
    if (sharp_primitive && parts->color && blends_on_gpu(mode)) {
        Fill::Color color = *parts->color;
        // Item alpha scales only the colour's alpha: 0.8 at item alpha 0.5 gives 0.4.
        color.a = half(float(color.a) * alpha);
        // False is not an error here: the primitive programs do not take this shape, and the path
        // renderer further down draws it.
        if (render_primitive(pass, m, shape, color, clipped, blend)) return true;
    }
    if (sharp_primitive && parts->gradient && blends_on_gpu(mode) &&
        render_primitive(pass, m, shape, *parts->gradient, clipped, alpha, blend))
        return true;
    if (sharp_primitive && parts->image && blends_on_gpu(mode)) {
        const Texture* texture = images_.texture(*parts->image);
        if (!texture) return fail("an image fill without its texture");
        if (render_primitive(pass, m, shape, *parts->image, texture, clipped, alpha, blend)) return true;
    }
    // A mesh gradient or custom fill is drawn into a target first, from which the item's
    // pixels are painted pixel for pixel; none when none of them lies in the task.
    struct FromTarget {
        const Texture* texture;
        std::array<float, 6> map;
        std::array<float, 4> clamp;
    };
    // Three outcomes: false is a failure, true with from empty means nothing to paint, and true
    // with from set gives the target to sample.
    auto draw_target = [&](std::optional<FromTarget>& from) {
        if (!current_task_) return fail("a mesh gradient or custom fill outside a task");
        const LayerTask& task = *current_task_;
        // The fill's target covers the item's pixels in the task, from their origin.
        Bounds area = pixels_of(item.bounds(0));
        area.intersect(task.bounds);
        // The item misses the task entirely, which counts as success.
        if (area.width <= 0 || area.height <= 0) return true;
        Vulkan::Target* drawn = draw_fill_target(pass, task, *parts, area);
        if (!drawn) return false;
        const auto* into = static_cast<const TaskTexture*>(task.texture());
        // Half a texel is kept clear at each edge so that filtering does not reach past the
        // target: for a width of 64 the x range is 0.0078125 to 0.9921875.
        const double tw = drawn->width(), th = drawn->height();
        // The offsets lead from the task texture's pixels to the target's: bounds.x 100, task.x()
        // 2 and area.x 110 give -12, so pixel 12 there meets pixel 0 here.
        from = FromTarget{frame_.sample(drawn->image()),
                          pixel_map(into->width, into->height, tw, th, task.bounds.x - task.x() - area.x,
                                    task.bounds.y - task.y() - area.y),
                          {float(0.5 / tw), float(0.5 / th), float(1 - 0.5 / tw), float(1 - 0.5 / th)}};
        return true;
    };
    // The programs are asked before the target is drawn, so a refused shape reaches the path code
    // below without having drawn its fill for nothing. It is also why the result of
    // render_primitive can be ignored.
    if (sharp_primitive && (parts->mesh || parts->custom) && blends_on_gpu(mode) &&
        primitive_programs_take(pass, m, shape, blend)) {
        std::optional<FromTarget> from;
        if (!draw_target(from)) return false;
        if (!from) return true;
        pass.set_texture(0, from->texture, image_filter_sampler(0));
        render_primitive(pass, m, shape, bind_pixel_image_globals(pass, alpha, from->map, from->clamp), clipped, blend);
        // Globals and texture are unbound so that later draws in this pass do not pick up this
        // fill's state.
        pass.fill_globals = Binding();
        pass.set_texture(0, nullptr);
        return true;
    }
    // Covered shapes keep an empty path, as draw_coverage produces their pixels; a primitive that
    // no program took is turned into an outline.
    const Coverage::Path coverage = parts->covered ? Coverage::Path()
                                    : parts->path  ? *parts->path
                                                   : primitive_path(shape, m, pass.bounds, shape.inverse());
    std::optional<Path::ImmediateRenderer> immediate;
    if (!parts->covered) immediate.emplace(pass, m, coverage, true);
    if (parts->color) {
        // immediate is set here because a covered item with a plain colour has already left
        // through draw_covered; this relies on parts carrying a single fill.
        Path::ImmediateRenderer& renderer = *immediate;
        Fill::Color color = *parts->color;
        color.a = half(float(color.a) * alpha);
        renderer.renderer().render(color, clipped, blend);
        return true;
    }
    const bool discardable = may_discard_shape(blend, coverage.rendering_mode());
    // Lets each paint below work alike for distance-field coverage and for paths.
    auto paint_coverage = [&](Path::Renderer::Paint& paint) {
        if (parts->covered) draw_coverage(pass, *parts->covered, m, paint, blend);
        else immediate->renderer().draw(paint, discardable);
    };
    if (parts->gradient) {
        GradientPaint paint(*parts->gradient, m, alpha, clipped, blend);
        paint_coverage(paint);
        return true;
    }
    if (parts->mesh || parts->custom) {
        std::optional<FromTarget> from;
        if (!draw_target(from)) return false;
        if (!from) return true;
        BlitPaint paint(from->texture, from->map, from->clamp, alpha, clipped, blend);
        paint_coverage(paint);
        return true;
    }
    // Every other fill has returned by now, so parts must hold an image.
    const Texture* texture = images_.texture(*parts->image);
    if (!texture) return fail("an image fill without its texture");
    ImagePaint paint(*parts->image, texture, m, alpha, clipped, blend);
    paint_coverage(paint);
    return true;
}

bool FrameRenderer::draw_covered(Vulkan::Pass& pass, ItemParts parts, const AffineTransform& m, bool clipped,
                                 uint8_t blend, float alpha) {
    // The particle texture is known only to images_, so it is filled in before any coverage is
    // drawn; null means no texture was made for it.
    parts.covered->particle_image = images_.particle_texture(*parts.covered);
    if (parts.color) {
        Fill::Color color = *parts.color;
        color.a = half(float(color.a) * alpha);
        Path::ColorPaint paint(color, clipped, blend);
        draw_coverage(pass, *parts.covered, m, paint, blend);
        return true;
    }
    if (parts.gradient) {
        GradientPaint paint(*parts.gradient, m, alpha, clipped, blend);
        draw_coverage(pass, *parts.covered, m, paint, blend);
        return true;
    }
    // draw_item keeps mesh gradients and custom fills away from here, so what is left is an image.
    const Texture* texture = images_.texture(*parts.image);
    if (!texture) return fail("an image fill without its texture");
    ImagePaint paint(*parts.image, texture, m, alpha, clipped, blend);
    draw_coverage(pass, *parts.covered, m, paint, blend);
    return true;
}

// Returns a target holding the fill with area's origin at its corner, or null after recording the
// failure. It may be larger than area, and its content lasts only until the next fill of the same
// size.
Vulkan::Target* FrameRenderer::draw_fill_target(Vulkan::Pass& pass, const LayerTask& task, const ItemParts& parts,
                                                const Bounds& area) {
    const uint32_t width = power_of_two_side(uint32_t(std::max(area.width, 0)), uint32_t(task.width())),
                   height = power_of_two_side(uint32_t(std::max(area.height, 0)), uint32_t(task.height()));
    // Targets are reused by size. A failed creation leaves a null entry, so the next request tries
    // again.
    Vulkan::Target*& drawn = fill_targets_[{width, height}];
    if (!drawn) {
        drawn = keep(make_target(width, height));
        if (!drawn) {
            fail("the device could not make a fill's target");
            return nullptr;
        }
        ++fill_target_count_;
    }
    // Draws still queued in the pass may sample this same target for an earlier fill, so they must
    // go out before it is overwritten.
    pass.flush_draws();
    AffineTransform m = *parts.transform * base_;
    // Moves area's corner to the target's origin: with area.x at 100, a point at pixel 130 lands
    // at 30.
    m.tx -= area.x;
    m.ty -= area.y;
    // The mesh also gets a mixing target slot, kept under the same size key but apart from the
    // fill's own target.
    if (parts.mesh && !draw_mesh(frame_, *drawn, *parts.mesh, m, mixing_targets_[{width, height}])) {
        fail("the device could not draw a mesh gradient");
        return nullptr;
    }
    if (parts.custom && !draw_custom_fill(frame_, *drawn, *parts.custom, m)) {
        fail("the device could not draw a custom fill");
        return nullptr;
    }
    return drawn;
}

} // namespace QX::GPURender
