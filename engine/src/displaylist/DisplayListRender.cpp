#include "displaylist/DisplayListRender.h"

#include "base/Config.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "color/ColorMatrix.h"
#include "cpu/LinearResample.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/EffectObject.h"
#include "displaylist/FiniteGeometry.h"
#include "displaylist/LayerItem.h"
#include "displaylist/filters/BitmapFilters.h"
#include "displaylist/filters/LayerFilter.h"
#include "displaylist/items/CustomItem.h"
#include "geometry/PlatformGeometry.h"

#include <cstdio>
#include <vector>

namespace QX::DisplayList {

namespace {

// Offscreen bitmaps of one layer never exceed this many pixels, whatever bounds a
// recording claims.
constexpr double most_offscreen_pixels = 64.0 * 1024 * 1024;

bool has_filters(const Layer& layer) { return layer.filters != nullptr; }

// The bitmap's state is already reset to copy with no clip or transform.
void apply_filters(const Layer& layer, GXContext& bitmap) {
    for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) filter->render(bitmap);
}

// Items of a layer lie in coordinates the layer's raster scale larger than its parent's.
float raster_scale(const Layer& layer) { return layer.scale == 0 ? 1 : layer.scale; }

// The layer's content bounds in its parent's space, grown by what its filters spread; the
// layer caches them lazily.
Rect parent_bounds(const Layer& layer) { return const_cast<Layer&>(layer).bounds(); }

Rect scaled(const Rect& rect, float s) {
    if (s == 1 || rect.is_infinite()) return rect;
    return Rect(rect.origin.x * s, rect.origin.y * s, rect.size.x * s, rect.size.y * s);
}

// What the layer's filters read to write wanted (parent space): a blur needs its spread
// around the wanted area drawn, though only the wanted area is kept.
Rect filters_roi(const Layer& layer, const Rect& wanted) {
    if (!has_filters(layer) || wanted.is_infinite()) return wanted;
    std::vector<const LayerFilter*> chain;
    for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) chain.push_back(filter);
    const float s = raster_scale(layer);
    Rect read = scaled(wanted, s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->roi(read);
    return scaled(read, 1 / s);
}

// The whole target bitmap in the space the base transform maps from, its linear part
// divided by the layer scale.
Rect target_rect_in_base(const GXContext& context, float layer_scale) {
    const ::GXContext& target = context.platform();
    AffineTransform inverse = context.base_transform();
    inverse.a /= layer_scale;
    inverse.b /= layer_scale;
    inverse.c /= layer_scale;
    inverse.d /= layer_scale;
    if (!inverse.invert()) inverse = context.base_transform();
    return Rect(0, 0, float(target.width()), float(target.height())) * inverse;
}

// The target's clip in base space, where wanted areas are measured.
Rect clip_in_base(GXContext& context) {
    context.reset_ctm();
    return context.clip_bounding_box();
}

// Draws the layer through an offscreen image over the target's clip.
void draw_through_image(const Layer& layer, GXContext& context, Layer::Effect effect, bool extended,
                        const void* start) {
    Rect rect = clip_in_base(context);
    if (const std::optional<GXImage> image = layer.make_cgimage(context, rect, effect, extended, start))
        context.platform().drawImage(to_gx(rect), *image);
}

// The state offscreen pixels are replaced in: no transform, no clip, full alpha, copy.
void reset_for_copy(GXContext& context, const Rect& bounds) {
    context.update_state(nullptr, nullptr, 1, BlendMode::copy, bounds);
}

} // namespace

void render(const Contents& contents, GXContext& context, const void* start) {
    if (contents.unoptimized) {
        if (start) {
            // An optimising copy would not keep the start item; the recording draws as it is.
            contents.root.render_items(context, start);
            return;
        }
        Builder builder;
        builder.set_optimized(true);
        builder.draw(contents, builder.state(), 1);
        Contents* optimized = builder.move_contents();
        if (!optimized) return;
        if (optimized->unoptimized) precondition_failure("internal error");
        render(*optimized, context, nullptr);
        optimized->release();
        return;
    }
    static const bool print_tree = (debug_int("QX_PRINT_TREE").value_or(0) & print_drawn_tree) != 0;
    if (print_tree) {
        SexpString sexp;
        sexp.push("render-cg");
        sexp.print(false, context.clip_bounding_box().description());
        contents.print(sexp);
        sexp.pop();
        std::fprintf(stderr, "%s\n", sexp.text().c_str());
    }
    const Layer& root = contents.root;
    // A root at another scale holds items in a space larger than the target's: it is drawn
    // in pixels of its own and resampled, as a filtered one.
    if (!has_filters(root) && !(root.flags & Layer::needs_bg) && raster_scale(root) == 1 &&
        compatible_layer_flags(context, root.flags))
        root.render_items(context, start);
    else draw_through_image(root, context, {}, false, start);
}

void Layer::render(GXContext& context, Effect effect, bool extended) const {
    if (!has_filters(*this) && effect.tag() == 0 && !(flags & needs_bg) && compatible_layer_flags(context, flags)) {
        Rect bounds = parent_bounds(*this);
        effect.apply_to_bounds(bounds);
        // The platform layer shows the items at the parent's scale.
        context.begin_layer(1 / raster_scale(*this), Bounds(bounds));
        render_items(context, nullptr);
        context.end_layer();
        return;
    }
    draw_through_image(*this, context, effect, extended, nullptr);
}

void Layer::render_items(GXContext& context, const void* start) const {
    const Item* first = start ? static_cast<const Item*>(start)->next : items;
    const ClipNode* run_clip = nullptr;
    for (const Item* item = first; item; item = item->next) {
        if (!has_finite_geometry(*item)) continue;
        // A run of items under one clip shares the soft masks built for their union.
        if (item->clip && item->clip != run_clip && item->next && item->next->clip == item->clip) {
            Rect run = item->bounds(0);
            for (const Item* next = item->next; next && next->clip == item->clip; next = next->next)
                run.Union(next->bounds(0));
            context.update_state(nullptr, item->clip, context.alpha(), context.blend_mode(), run);
        }
        run_clip = item->clip;
        item->render(context);
    }
}

std::optional<GXImage> Layer::make_cgimage(GXContext& context, Rect& rect, Effect effect, bool extended,
                                           const void* start) const {
    const float s = raster_scale(*this);
    const Rect wanted = rect;
    // What the layer paints: its content, or with a backdrop everything the target shows.
    Rect area = (flags & (needs_bg | needs_bg_below)) ? target_rect_in_base(context, 1) : parent_bounds(*this);
    Rect second;
    if (effect.tag() == 0) {
        area.intersect(filters_roi(*this, wanted));
        second = area;
        second.intersect(wanted);
    } else {
        // The effect moves pixels within the bitmap, which must hold where they land too.
        Rect target = target_rect_in_base(context, 1);
        if (const ProjectionMatrix* matrix = effect.matrix()) {
            // What a projection shows on the wanted part of the target comes from that part
            // looked at back through it (anywhere, when the part reaches beyond the
            // projection's horizon), not from the part itself.
            target.intersect(wanted);
            if (!unapply(target, *matrix)) target = Rect::infinite();
        }
        area.intersect(target);
        second = area;
        effect.apply_to_bounds(second);
        second.intersect(wanted);
        area.Union(second);
    }
    if (area.is_empty() || second.is_empty() || area.is_infinite()) return std::nullopt;
    const double pixels = double(area.size.x) * context.scale() * s * double(area.size.y) * context.scale() * s;
    if (!(pixels <= most_offscreen_pixels)) return std::nullopt;

    const std::optional<GXContext::BitmapFormat> format = extended ? std::optional(GXContext::BitmapFormat::rgba_half)
                                                                   : std::nullopt;
    const ColorSpace space = (flags & linear)       ? ColorSpace(1)
                             : (flags & non_linear) ? ColorSpace(17)
                                                    : context.color_space();
    Rect layer_rect = scaled(area, s);
    std::unique_ptr<GXContext> bitmap = context.begin_bitmap(layer_rect, format, space);
    if (!bitmap) return std::nullopt;

    // A layer drawn from its first item (no start) begins as a copy of its backdrop.
    if ((flags & needs_bg) && !start) {
        const Rect backdrop = target_rect_in_base(context, s);
        reset_for_copy(*bitmap, backdrop);
        bitmap->platform().drawImage(to_gx(backdrop), context.image());
    }
    render_items(*bitmap, start);
    if (has_filters(*this)) {
        reset_for_copy(*bitmap, layer_rect);
        apply_filters(*this, *bitmap);
    }
    Rect image_rect = layer_rect;
    if (s != 1) {
        // Back to the parent's scale: the layer's pixels are resampled into a second bitmap.
        // Drawn back up from a reduced scale (a wide blur's), they are interpolated linearly
        // by the engine's own sampling where the bitmap holds bytes; the platform's filter,
        // which averages a layer drawn down, would round them down.
        image_rect = scaled(layer_rect, 1 / s);
        std::unique_ptr<GXContext> resampled = context.begin_bitmap(image_rect, format, space);
        if (!resampled) return std::nullopt;
        const GXRect onto = to_gx(scaled(layer_rect, 1 / s));
        const std::optional<GXContext::BitmapFormat> held = bitmap->bitmap_format();
        const unsigned channels = held == GXContext::BitmapFormat::alpha_only ? 1
                                  : held == GXContext::BitmapFormat::rgba8    ? 4
                                                                              : 0;
        if (s > 1 || held != resampled->bitmap_format() ||
            !draw_resampled_linearly(bitmap->platform(), resampled->platform(), onto, channels))
            resampled->platform().drawImage(onto, bitmap->image());
        bitmap = std::move(resampled);
    }
    if (effect.tag() != 0) {
        reset_for_copy(*bitmap, image_rect);
        if (const ProjectionMatrix* matrix = effect.matrix())
            Filter::apply_projection_matrix(*bitmap, image_rect, *matrix);
        else if (const EffectObject* object = effect.object()) object->render(*bitmap);
    }
    const GXImage image = bitmap->image();
    const double sx = double(image.width()) / image_rect.size.x, sy = double(image.height()) / image_rect.size.y;
    // Image rows run from the top, the base space's y upwards.
    const GXRect crop((second.origin.x - image_rect.origin.x) * sx,
                      (image_rect.origin.y + image_rect.size.y - second.origin.y - second.size.y) * sy,
                      second.size.x * sx, second.size.y * sy);
    std::optional<GXImage> cropped = image.cropped(crop);
    if (!cropped) return std::nullopt;
    // cropped() keeps whole pixels; the rectangle follows them.
    rect = Rect(float(image_rect.origin.x + std::floor(crop.origin.x) / sx),
                float(image_rect.origin.y + image_rect.size.y -
                      (std::floor(crop.origin.y) + double(cropped->height())) / sy),
                float(double(cropped->width()) / sx), float(double(cropped->height()) / sy));
    return cropped;
}

void LayerItem::render(GXContext& context) const {
    context.update_state(nullptr, clip, float(alpha), blend_mode(), bounds(0));
    layer->render(context, effect, false);
}

void DetachedLayerItem::render(GXContext& context) const {
    context.update_state(nullptr, clip, float(alpha), blend_mode(), bounds(0));
    if (!contents->unoptimized && raster_transform->is_identity()) {
        layer->render(context, effect, false);
        return;
    }
    // The shared layer is drawn for this item alone: an optimised copy under the raster
    // transform.
    Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    Layer* copy = layer->copy(builder, 0);
    CachedTransform transform(builder, *raster_transform, nullptr);
    copy->apply_transform(transform);
    copy->render(context, effect, (raster_flags & DetachedLayerItem::sharing_mask) != 0);
}

void BackdropColorMatrixItem::render(GXContext& context) const {
    context.update_state(nullptr, clip, float(alpha), blend_mode(), bounds(0));
    Rect area = context.clip_bounding_box();
    area.intersect(styled_bounds(0));
    if (area.is_empty()) return;
    const Rect backdrop_rect = target_rect_in_base(context, 1);
    const GXImage backdrop = context.image();
    if (!matrix) {
        context.platform().drawImage(to_gx(backdrop_rect), backdrop);
        return;
    }
    std::unique_ptr<GXContext> bitmap = context.begin_bitmap(area, context.color_format(), context.color_space());
    if (!bitmap) return;
    bitmap->platform().drawImage(to_gx(backdrop_rect), backdrop);
    Filter::apply_color_matrix(*bitmap, *matrix, false);
    context.platform().drawImage(to_gx(area), bitmap->image());
}

// A mask drawn from a layer needs the layer's content as alpha or luminance; any other
// filter list is drawn through an image.
void LayerClip::clip(GXContext& context) const {
    const Rect wanted = clip_in_base(context);
    Rect area = wanted;
    area.intersect(bounds);
    if (area.is_empty()) {
        context.clip_to_rect(Rect());
        return;
    }
    const bool direct = !has_filters(*layer) && effect.tag() == 0 && !(layer->flags & Layer::needs_bg) &&
                        compatible_layer_flags(context, layer->flags);
    if (direct) {
        const Layer& clipped = *layer;
        context.add_soft_mask(GXContext::SoftMaskMode::alpha, area, [&clipped](GXContext& mask) {
            mask.begin_layer(1 / raster_scale(clipped), Bounds(parent_bounds(clipped)));
            clipped.render_items(mask, nullptr);
            mask.end_layer();
        });
        return;
    }
    Rect image_rect = area;
    if (const std::optional<GXImage> image = layer->make_cgimage(context, image_rect, effect, false, nullptr))
        context.add_alpha_mask(*image, image_rect);
    else context.clip_to_rect(Rect());
}

void ItemClip::clip(GXContext& context) const {
    Rect area = clip_in_base(context);
    area.intersect(bounds);
    if (area.is_empty()) {
        context.clip_to_rect(Rect());
        return;
    }
    const Item& clipping = *item;
    context.add_soft_mask(GXContext::SoftMaskMode::alpha, area,
                          [&clipping](GXContext& mask) { clipping.render(mask); });
}

void Clip::fill(GXContext& context, const Fill::Color& color) const {
    context.save();
    if (clip_flags & rectangular) {
        context.set_aliasing_mode(true);
        context.clip_to_rect(bounds);
    } else {
        clip(context);
    }
    context.set_fill_color(color);
    Rect area = bounds;
    area.intersect(context.clip_bounding_box());
    if (!area.is_empty()) context.fill_rect(area);
    context.restore();
}

} // namespace QX::DisplayList

namespace QX::DisplayList {

bool apply_clip_chain(GXContext& context, const ClipNode* chain, const Bounds& bounds) {
    // Clips are recorded in base space.
    context.reset_ctm();
    bool inverse_mask = false, alpha_mask = false;
    for (const ClipNode* node = chain; node; node = node->parent) {
        const Clip* clip = node->clip();
        if (clip->mode == ClipMode::inverse) inverse_mask = true;
        else if (clip->clip_flags & Clip::rectangular) {
            context.set_aliasing_mode(true);
            context.clip_to_rect(clip->bounds);
        } else if (clip->gx_alpha() == 1) clip->clip(context);
        else alpha_mask = true;
    }
    if (!inverse_mask && !alpha_mask) return false;
    Bounds area = bounds;
    area.intersect(Bounds(chain->bounds));
    area.intersect(Bounds(context.clip_bounding_box()));
    if (area.is_empty()) {
        // Nothing of these items can show through the chain.
        context.clip_to_rect(Rect());
        return true;
    }
    const Rect rect = area.is_infinite() ? Rect::infinite()
                                         : Rect(float(area.x), float(area.y), float(area.width), float(area.height));
    // Every masked clip of one kind paints into one mask, so they multiply.
    auto fill_masked = [chain](GXContext& mask, bool inverse) {
        for (const ClipNode* node = chain; node; node = node->parent) {
            const Clip* clip = node->clip();
            const bool is_inverse = clip->mode == ClipMode::inverse;
            if (is_inverse != inverse) continue;
            if (!inverse && ((clip->clip_flags & Clip::rectangular) || clip->gx_alpha() == 1)) continue;
            clip->fill(mask, Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(clip->gx_alpha())});
        }
    };
    if (inverse_mask)
        context.add_soft_mask(GXContext::SoftMaskMode::inverse, rect,
                              [&](GXContext& mask) { fill_masked(mask, true); });
    if (alpha_mask)
        context.add_soft_mask(GXContext::SoftMaskMode::alpha, rect, [&](GXContext& mask) { fill_masked(mask, false); });
    return true;
}

bool compatible_layer_flags(const GXContext& context, uint32_t flags) {
    if (flags & Layer::read_as_bg) return false;
    if (!(flags & Layer::non_normal_blend)) return true;
    // Blend modes inside a layer need the layer's own colour pixels to blend with.
    return context.is_mask_context() || !context.platform().isAlphaOnly();
}

} // namespace QX::DisplayList
