#include "render/gpu/FrameRenderer.h"

#include "base/Config.h"
#include "displaylist/FiniteGeometry.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/FallbackRules.h"
#include "render/gpu/LayerEffects.h"

namespace QX::GPURender {

Bounds FrameRenderer::pixels_of(const Rect& rect) const {
    if (rect.is_empty()) return {};
    if (rect.is_infinite()) return Bounds::infinite();
    Bounds b(rect * base_);
    b.x -= 1;
    b.y -= 1;
    b.width += 2;
    b.height += 2;
    return b;
}

Bounds FrameRenderer::content_pixels(const Layer& layer, const Bounds& reader) const {
    const Rect content = const_cast<Layer&>(layer).bounds();
    if (content.is_empty()) return {};
    if (content.is_infinite()) return reader;
    Bounds b(content * base_);
    b.intersect(reader);
    return b;
}

bool FrameRenderer::drawable(const Bounds& b) {
    if (!(b.width > 0 && b.height > 0 && b.width <= max_task_side && b.height <= max_task_side)) return false;
    widest_task_ = std::max(widest_task_, b.width);
    tallest_task_ = std::max(tallest_task_, b.height);
    return true;
}

Bounds FrameRenderer::layer_task_bounds(const Layer& layer, const Bounds& reader) const {
    // A layer that reads its backdrop holds it wherever its reader has pixels; a
    // filtered one also wherever its filters read them.
    if ((layer.flags & Layer::needs_bg) && !layer.filters) return reader;
    Rect content = const_cast<Layer&>(layer).bounds();
    // The layer's bounds are its reader's; its items and filters lie in its own space.
    if (const float s = layer.scale == 0 ? 1 : layer.scale; s != 1 && !content.is_infinite() && !content.is_empty())
        content = Rect(content.origin.x * s, content.origin.y * s, content.size.x * s, content.size.y * s);
    if (!layer.filters) {
        Bounds b = pixels_of(content);
        b.intersect(reader);
        return b;
    }
    Rect read = Rect(float(reader.x), float(reader.y), float(reader.width), float(reader.height)) * inverse_base_;
    std::vector<const DisplayList::LayerFilter*> chain;
    for (const DisplayList::LayerFilter* f = layer.filters; f; f = f->next) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->roi(read);
    content.intersect(read);
    return pixels_of(content);
}

bool FrameRenderer::spills(const LayerTask& planned, const LayerItem& item) {
    static const bool inline_layers = debug_bool("QX_INLINE_LAYERS").value_or(true);
    if (!inline_layers || !planned.spills.empty() || !planned.masks.empty() || !planned.clips.empty() ||
        planned.projection || planned.effect || (item.layer->flags & Layer::has_custom_item) ||
        !blends_on_gpu(item.blend_mode()) || (item.layer->flags & Layer::needs_bg) ||
        (item.layer->scale != 0 && item.layer->scale != 1))
        return false;
    for (const DisplayList::LayerFilter* filter = item.layer->filters; filter; filter = filter->next)
        if (!filter->can_render_inline()) return false;
    // What its reader reaches over a backdrop is drawn in passes of its own.
    for (const auto& [key, sub] : planned.subtasks)
        if (deferred(*sub)) return false;
    for (const Item* inner = item.layer->items; inner; inner = inner->next) {
        if (Vulkan::blends_with_backdrop(uint8_t(inner->blend_mode()))) return false;
        if (const auto* sub = dynamic_cast<const LayerItem*>(inner); sub && (sub->layer->flags & Layer::needs_bg))
            return false;
    }
    return true;
}

const DisplayList::EffectObject* FrameRenderer::mapped_effect(const Fill::Gradient& gradient) {
    auto object = std::make_unique<DisplayList::GenericEffect<AlphaGradientEffect>>();
    object->effect.gradient = gradient;
    return maps_.emplace_back(std::move(object)).get();
}

void FrameRenderer::plan_items(LayerTask& task, const Layer& layer, const ClipChains& outer) {
    for (const Item* item = layer.items; item; item = item->next) {
        if (!DisplayList::has_finite_geometry(*item)) continue;
        if (std::string why = undrawable(*item); !why.empty()) {
            fail("no GPU path for " + why, FrameResult::Failure::unsupported_content);
            return;
        }
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            ClipChains chains = outer;
            if (sub->clip) chains.push_back(sub->clip);
            // A layer rasterised at another scale is planned through the map from its
            // space, into its own pixels (its reader's times the scale) when filtered,
            // and its clips apply when it is composited, in its reader's space.
            const float scale = sub->layer->scale == 0 ? 1 : sub->layer->scale;
            const float raster = sub->layer->filters ? scale : 1;
            std::optional<ScopedBase> scaled;
            Bounds reader = task.bounds;
            if (scale != 1) {
                scaled.emplace(*this, raster_base(base_, scale, raster != 1));
                reader = Bounds(Rect(float(reader.x) * raster, float(reader.y) * raster, float(reader.width) * raster,
                                     float(reader.height) * raster));
            }
            // An effect that paints where its layer is transparent paints all its reader
            // shows, whatever the layer's content covers.
            const ProjectionMatrix* projection = sub->effect.matrix();
            const Bounds bounds = projection ? projected_task_bounds(*sub->layer, *projection, task.bounds)
                                  : sub->effect.needs_zero_alpha() ? task.bounds
                                                                   : layer_task_bounds(*sub->layer, reader);
            if (bounds.width <= 0 || bounds.height <= 0) continue;
            // Filters and effects work on the layer's content as a whole, a projection
            // moves it and a scaled layer is resampled: the clips around it apply to the
            // result when it is composited.
            const bool clipped_after = (sub->layer->filters || sub->effect.tag() != 0 || scale != 1) && !chains.empty();
            // Soft masks, blurred clips and the modes the program blends need the clips
            // applied before the reader composites (a scaled layer or one that reads its
            // backdrop takes none of them here).
            const bool apart = clipped_after && scale == 1 && !(sub->layer->flags & Layer::needs_bg) &&
                               drawn_alone(*item, outer);
            const ClipChains inner = clipped_after ? ClipChains{} : chains;
            const auto child = refcounted_ptr<LayerTask>::adopt(
                new LayerTask(*this, LayerTask::Kind::layer, sub->layer, item, bounds, inner));
            if (projection) project(*child, *projection, task.bounds);
            child->effect = drawn_effect(sub->effect);
            if (reads_to_edges(sub->effect)) child->effect_reads = content_pixels(*sub->layer, reader);
            if (clipped_after && !apart) child->clips = chains;
            child->raster = raster;
            plan_items(*child, *sub->layer, inner);
            // The soft masks lie in the reader's space.
            scaled.reset();
            if (apart) {
                if (drawable(bounds)) plan_clipped(task, *item, child, chains, outer);
                continue;
            }
            plan_masks(*child, item->clip, outer);
            if (spills(*child, *sub)) {
                // The layer's items are drawn by this task: what they read is its.
                task.move_children(*child);
                for (auto& entry : child->subtasks) task.subtasks.push_back(std::move(entry));
                task.spills.emplace_back(item, bounds);
                continue;
            }
            if (!drawable(bounds)) continue;
            task.add_child(refcounted_ptr<RenderTask>(child.get()), true);
            task.subtasks.emplace_back(item, child);
            continue;
        }
        const bool blurred = item_blur(*item, base_) > 0;
        // An item that took a gradient map into its fill is drawn unclipped, as its
        // blurred pixels are, and composited through the map under its clips; where the
        // map paints at alpha 0 it paints all its reader shows.
        const Fill::Gradient* map = mapped_gradient(*item);
        const bool alone = blurred || map;
        if (!alone && !drawn_alone(*item, outer)) continue;
        Bounds bounds = map && map->sample_alpha(0) > 0 ? task.bounds : pixels_of(item->bounds(0));
        bounds.intersect(task.bounds);
        if (!drawable(bounds)) continue;
        const auto child =
            refcounted_ptr<LayerTask>::adopt(new LayerTask(*this,
                                                           map       ? LayerTask::Kind::mapped_item
                                                           : blurred ? LayerTask::Kind::blurred_item
                                                                     : LayerTask::Kind::masked_item,
                                                           nullptr, item, bounds, alone ? ClipChains{} : outer));
        if (map) child->effect = mapped_effect(*map);
        if (!alone) plan_masks(*child, item->clip, outer);
        else if (drawn_alone(*item, outer) && (item->clip || !outer.empty() || map)) {
            // Its blurred or mapped pixels go under its clips before its reader composites them.
            ClipChains chains = outer;
            if (item->clip) chains.push_back(item->clip);
            plan_clipped(task, *item, child, chains, outer);
            continue;
        }
        if (const Coverage::Primitive* shape = coverage_blurred(*item))
            plan_blurred_mask(*child, nullptr, item).inverse_mask = shape->inverse();
        task.add_child(refcounted_ptr<RenderTask>(child.get()), true);
        task.subtasks.emplace_back(item, child);
    }
}

std::string FrameRenderer::undrawable(const Item& item) const {
    if (const std::optional<ItemParts> parts = parts_of(item); parts && parts->covered)
        if (std::string why = undrawable_coverage(*parts->covered, base_); !why.empty()) return why;
    for (const DisplayList::ClipNode* node = item.clip; node; node = node->parent) {
        const DisplayList::Clip* clip = node->clip();
        const std::optional<CoverageItem> covered = clip ? clip_coverage(*clip) : std::nullopt;
        if (!covered) continue;
        if (std::string why = undrawable_coverage(*covered, base_); !why.empty()) return "a clip by " + why;
    }
    return {};
}

void FrameRenderer::plan_filtered(LayerTask& reader, const Layer& layer) {
    // A layer whose items lie in a space the scale larger than its reader's is drawn in
    // pixels of its own, its reader's times the scale, and resampled as it is blitted.
    const float scale = layer.scale == 0 ? 1 : layer.scale;
    std::optional<ScopedBase> scaled;
    Bounds wanted = reader.bounds;
    if (scale != 1) {
        scaled.emplace(*this, raster_base(base_, scale, true));
        wanted = Bounds(Rect(float(wanted.x) * scale, float(wanted.y) * scale, float(wanted.width) * scale,
                             float(wanted.height) * scale));
    }
    const Bounds bounds = layer_task_bounds(layer, wanted);
    if (!drawable(bounds)) return;
    const auto child =
        refcounted_ptr<LayerTask>::adopt(new LayerTask(*this, LayerTask::Kind::layer, &layer, nullptr, bounds, {}));
    child->raster = scale;
    plan_items(*child, layer, {});
    reader.add_child(refcounted_ptr<RenderTask>(child.get()), true);
    reader.filtered = child;
}

void FrameRenderer::plan_clipped(LayerTask& reader, const Item& item, const refcounted_ptr<LayerTask>& result,
                                 const ClipChains& chains, const ClipChains& outer) {
    Bounds bounds = result->projection ? result->landing : result->bounds;
    if (result->effect && result->effect->needs_zero_alpha()) bounds = reader.bounds;
    bounds.intersect(reader.bounds);
    if (item.clip) bounds.intersect(pixels_of(item.clip->bounds));
    if (!drawable(bounds)) return;
    const auto clipped = refcounted_ptr<LayerTask>::adopt(
        new LayerTask(*this, LayerTask::Kind::clipped, nullptr, nullptr, bounds, chains));
    clipped->add_child(refcounted_ptr<RenderTask>(result.get()), true);
    clipped->filtered = result;
    plan_masks(*clipped, item.clip, outer);
    reader.add_child(refcounted_ptr<RenderTask>(clipped.get()), true);
    reader.subtasks.emplace_back(&item, clipped);
}

Rect FrameRenderer::projected_source(const Layer& layer, const ProjectionMatrix& projection,
                                     const Bounds& reader) const {
    Rect source = const_cast<Layer&>(layer).bounds();
    if (!reader.is_infinite()) {
        Rect wanted = Rect(float(reader.x), float(reader.y), float(reader.width), float(reader.height)) * inverse_base_;
        if (unapply(wanted, projection)) source.intersect(wanted);
    }
    return source;
}

Bounds FrameRenderer::projected_task_bounds(const Layer& layer, const ProjectionMatrix& projection,
                                            const Bounds& reader) const {
    return pixels_of(projected_source(layer, projection, reader));
}

void FrameRenderer::project(LayerTask& task, const ProjectionMatrix& projection, const Bounds& reader) const {
    task.projection = &projection;
    const Rect source = projected_source(*task.layer, projection, reader);
    const Rect landed = source.is_empty() ? Rect() : source * projection;
    task.landing = landed.is_empty() ? Bounds() : Bounds(landed * base_);
}

void FrameRenderer::plan_through(LayerTask& reader, const Layer& layer, Layer::Effect effect) {
    // Without a task of its own (its content shows nowhere in the mask), it hides all.
    reader.drawn_through = true;
    const ProjectionMatrix* projection = effect.matrix();
    const Bounds bounds = projection                  ? projected_task_bounds(layer, *projection, reader.bounds)
                          : effect.needs_zero_alpha() ? reader.bounds
                                                      : layer_task_bounds(layer, reader.bounds);
    if (!drawable(bounds)) return;
    const auto child =
        refcounted_ptr<LayerTask>::adopt(new LayerTask(*this, LayerTask::Kind::layer, &layer, nullptr, bounds, {}));
    if (projection) project(*child, *projection, reader.bounds);
    child->effect = drawn_effect(effect);
    if (reads_to_edges(effect)) child->effect_reads = content_pixels(layer, reader.bounds);
    plan_items(*child, layer, {});
    reader.add_child(refcounted_ptr<RenderTask>(child.get()), true);
    reader.filtered = child;
}

void FrameRenderer::plan_masks(LayerTask& task, const DisplayList::ClipNode* chain, const ClipChains& outer) {
    for (const DisplayList::LayerClip* clip : soft_masks(chain, outer)) {
        // A layer whose items lie in a space the scale larger than the task's is drawn
        // straight into the task's pixels (only an unfiltered one gets here).
        const float scale = clip->layer->scale == 0 ? 1 : clip->layer->scale;
        std::optional<ScopedBase> scaled;
        if (scale != 1) scaled.emplace(*this, raster_base(base_, scale, false));
        const auto mask = refcounted_ptr<LayerTask>::adopt(
            new LayerTask(*this, LayerTask::Kind::mask, clip->layer, nullptr, task.bounds, {}));
        mask->mask_alpha = clip->alpha;
        mask->inverse_mask = clip->mode == ClipMode::inverse;
        // The layer's filters run before it is turned into what it hides; a filtered
        // layer with nothing to draw hides everything.
        if (clip->effect.tag() != 0) plan_through(*mask, *clip->layer, clip->effect);
        else if (clip->layer->filters) plan_filtered(*mask, *clip->layer);
        else plan_items(*mask, *clip->layer, {});
        task.add_child(refcounted_ptr<RenderTask>(mask.get()), true);
        task.masks.push_back(mask);
    }
    for (const PrimitiveClip* clip : blurred_clips(chain, outer)) {
        LayerTask& mask = plan_blurred_mask(task, clip, nullptr);
        mask.mask_alpha = clip->alpha;
        mask.inverse_mask = clip->mode == ClipMode::inverse;
        mask.inverse_coverage = clip->coverage.inverse();
    }
}

LayerTask& FrameRenderer::plan_blurred_mask(LayerTask& task, const PrimitiveClip* clip, const Item* item) {
    const auto mask = refcounted_ptr<LayerTask>::adopt(
        new LayerTask(*this, LayerTask::Kind::mask, nullptr, nullptr, task.bounds, {}));
    const double reach_pixels = std::ceil(3 * double(clip ? clip_blur(*clip) : coverage_blur(*item))) + 2;
    const int32_t reach = reach_pixels <= max_task_side ? int32_t(reach_pixels) : max_task_side + 1;
    const Bounds bounds(task.bounds.x - reach, task.bounds.y - reach,
                        int32_t(std::min<int64_t>(int64_t(task.bounds.width) + 2 * reach, INT32_MAX)),
                        int32_t(std::min<int64_t>(int64_t(task.bounds.height) + 2 * reach, INT32_MAX)));
    if (!drawable(bounds)) {
        fail(clip ? "a clip blurred beyond the largest task the device draws"
                  : "a primitive blurred beyond the largest task the device draws");
    } else {
        const auto blurred = refcounted_ptr<LayerTask>::adopt(
            new LayerTask(*this, clip ? LayerTask::Kind::blurred_clip : LayerTask::Kind::blurred_coverage, nullptr,
                          item, bounds, {}));
        blurred->blurred_clip = clip;
        mask->add_child(refcounted_ptr<RenderTask>(blurred.get()), true);
        mask->filtered = blurred;
    }
    task.add_child(refcounted_ptr<RenderTask>(mask.get()), true);
    task.masks.push_back(mask);
    return *mask;
}

float FrameRenderer::coverage_blur(const Item& item) const {
    const std::optional<ItemParts> parts = parts_of(item);
    return parts && parts->primitive ? primitive_blur(*parts->primitive, *parts->transform * base_) : 0;
}

float FrameRenderer::task_blur(const LayerTask& task) const {
    switch (task.kind) {
    case LayerTask::Kind::blurred_item: return item_blur(*task.item, base_);
    case LayerTask::Kind::blurred_clip: return clip_blur(*task.blurred_clip);
    case LayerTask::Kind::blurred_coverage: return coverage_blur(*task.item);
    default: return 0;
    }
}

} // namespace QX::GPURender
