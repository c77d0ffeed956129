#include "render/gpu/FallbackRules.h"

#include "base/BlendMode.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/SurfaceImages.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/FillTargetsGPU.h"
#include "render/gpu/LayerEffects.h"

namespace QX::GPURender {

namespace {

// Coverage drawn antialiased or aliased goes through the path renderer, and in a distance
// mode as a mask of its ramp; a byte that names no mode has neither.
bool named_mode(uint8_t rendering_mode) { return rendering_mode < rendering_mode_count; }

bool holds_layers(const Layer& layer) {
    for (const Item* item = layer.items; item; item = item->next)
        if (dynamic_cast<const LayerItem*>(item)) return true;
    return false;
}

// Whether a soft mask of the chain reads its backdrop.
bool masked_over_backdrop(const DisplayList::ClipNode* chain) {
    for (const DisplayList::ClipNode* node = chain; node; node = node->parent)
        if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(node->clip());
            mask && (mask->layer->flags & Layer::needs_bg))
            return true;
    return false;
}

} // namespace

bool blends_on_gpu(BlendMode mode) {
    switch (mode) {
    case BlendMode::source_over:
    case BlendMode::source_atop:
    case BlendMode::dest_over:
    case BlendMode::dest_out:
    case BlendMode::exclusive_or:
    case BlendMode::screen: return true;
    default: return false;
    }
}

std::string unsupported_primitive(const Coverage::Primitive& p) {
    using P = Coverage::Primitive;
    const bool bounded = p.kind == P::rect || p.kind == P::round_rect || p.kind == P::continuous_rect ||
                         p.kind == P::ellipse;
    if (!p.is_line() && !bounded && p.kind != P::empty && p.kind != P::infinite) return "a primitive of unknown kind";
    if (!named_mode(p.rendering_mode)) return "a primitive in a rendering mode of no name";
    // The CPU renderer ramps such a primitive's blurred coverage.
    if (drawn_as_distance(p) && p.blurred() && p.amount > 0) return "a blurred primitive drawn as a distance field";
    // A line is its stroke, which covers nothing without width (see primitive_path).
    if (!p.is_line() && !(p.line_width >= 0)) return "a primitive of negative line width";
    if (p.inverse() && !bounded && !p.is_line()) return "an inverse empty or infinite primitive";
    return {};
}

bool image_on_gpu(const Fill::Image& image) {
    const void* object = image.texture.object;
    if (!object) return false;
    switch (image_kind_of(image.texture.kind_word)) {
    case image_kind_platform: return true;
    case image_kind_client_texture: return *static_cast<const Vulkan::TextureRef*>(object) != nullptr;
    case image_kind_engine_surface: return surface_image_reader().engine_surface_texture != nullptr;
    case image_kind_shared_surface:
        return surface_image_reader().shared_surface_pixels &&
               surface_image_reader().shared_surface_pixels(object).has_value();
    default: return false;
    }
}

std::string unsupported_clip(const DisplayList::ClipNode* chain) {
    // The CPU renderer paints the chain's inverse clips into one mask and its translucent
    // ones into another, from the item's own outwards.
    bool inverse_before = false, translucent_before = false;
    for (const DisplayList::ClipNode* node = chain; node; node = node->parent) {
        const DisplayList::Clip* clip = node->clip();
        if (!clip) continue;
        const bool inverse = clip->mode == ClipMode::inverse;
        const bool translucent = !inverse && !(clip->clip_flags & DisplayList::Clip::rectangular) &&
                                 clip->gx_alpha() != 1;
        const bool first_of_its_mask = !(inverse && inverse_before) && !(translucent && translucent_before);
        inverse_before = inverse_before || inverse;
        translucent_before = translucent_before || translucent;
        if (const auto* path = dynamic_cast<const PathClip*>(clip)) {
            if (!named_mode(path->coverage.rendering_mode())) return "a path clip in a rendering mode of no name";
            continue;
        }
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(clip)) {
            if (std::string reason = unsupported_primitive(primitive->coverage); !reason.empty())
                return "a clip by " + reason;
            continue;
        }
        if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(clip)) {
            if (std::string inner = unsupported_soft_mask(*mask, first_of_its_mask); !inner.empty()) return inner;
            continue;
        }
        if (const std::optional<CoverageItem> covered = clip_coverage(*clip)) {
            if (std::string reason = unsupported_coverage(*covered); !reason.empty()) return "a clip by " + reason;
            continue;
        }
        return "a clip of type " + std::to_string(clip->type_id());
    }
    return {};
}

std::string unsupported_filter(const DisplayList::LayerFilter& filter) {
    const auto [id, data] = filter.filter_data();
    switch (id) {
    case DisplayList::color_matrix_filter:
    case DisplayList::luminance_curve_filter:
    case DisplayList::rgba_curves_filter:
    case DisplayList::distance_filter: return {};
    case DisplayList::gaussian_blur_filter: return {};
    case DisplayList::custom_filter: return {};
    default: return "a filter of kind " + std::to_string(id);
    }
}

std::string unsupported_projection(const Layer& layer) {
    if (layer.flags & Layer::needs_bg) return "a layer that reads its backdrop drawn through a projection";
    if (layer.filters) return "a filtered layer drawn through a projection";
    return {};
}

std::string unsupported_effect(const DisplayList::EffectObject& effect, const Layer& layer) {
    if (!effect_on_gpu(effect)) return "a layer drawn through a client's effect";
    if (layer.flags & Layer::needs_bg) return "a layer that reads its backdrop drawn through an effect";
    if (layer.filters) return "a filtered layer drawn through an effect";
    return {};
}

std::string unsupported_effect(const LayerItem& item) {
    if (std::string reason = unsupported_effect(*item.effect.object(), *item.layer); !reason.empty()) return reason;
    if (!blends_on_gpu(item.blend_mode()))
        return std::string("a layer drawn through an effect in blend mode ") + blend_name(item.blend_mode());
    return {};
}

std::string unsupported_soft_mask(const DisplayList::LayerClip& clip, bool first_of_its_mask) {
    if (clip.effect.tag() == 2)
        if (std::string reason = unsupported_effect(*clip.effect.object(), *clip.layer); !reason.empty()) return reason;
    if (clip.effect.tag() == 1)
        if (std::string reason = unsupported_projection(*clip.layer); !reason.empty()) return reason;
    // One at another scale whose layer holds items alone is drawn straight at its reader's
    // scale, as the CPU renderer draws it.
    if (clip.layer->scale != 0 && clip.layer->scale != 1 &&
        (clip.layer->filters || clip.effect.tag() != 0 || holds_layers(*clip.layer)))
        return "a soft mask rasterised at another scale that is filtered, drawn through a projection or an effect, "
               "or holds layers";
    if ((clip.layer->flags & Layer::needs_bg) &&
        (((clip.mode != ClipMode::normal || clip.alpha != 1) && !first_of_its_mask) || clip.layer->filters))
        return "a filtered soft mask, or an inverse or translucent one under another of its kind, whose layer "
               "reads its backdrop";
    return unsupported_layer(*clip.layer, false);
}

std::string unsupported_layer(const Layer& layer, bool clipped) {
    for (const DisplayList::LayerFilter* filter = layer.filters; filter; filter = filter->next)
        if (std::string kind = unsupported_filter(*filter); !kind.empty()) return kind;
    // A layer item's layer at another scale is drawn as the CPU renderer draws it: a
    // filtered one in its own pixels, resampled onto its reader's; an unfiltered one
    // straight at its reader's scale (the root and soft masks are screened before).
    if ((layer.scale != 0 && layer.scale != 1) &&
        (layer.flags & (Layer::needs_bg | Layer::read_as_bg | Layer::needs_bg_below)))
        return "a layer rasterised at another scale that reads its backdrop or holds a reader of one";
    // An alpha-only layer is drawn as any other: a soft mask, where the recording makes
    // them, reads its alpha alone, and the CPU renderer keeps its colour elsewhere too.
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->styles) return "an item with styles";
        if (std::string clip = unsupported_clip(item->clip); !clip.empty()) return clip;
        // The CPU renderer makes one mask for a run of items under one clip chain, over the
        // backdrop before the first.
        if (item->next && item->next->clip == item->clip && masked_over_backdrop(item->clip))
            return "a soft mask that reads its backdrop over consecutive items";
        if (!blends_on_gpu(item->blend_mode()) && !Vulkan::blends_with_backdrop(uint8_t(item->blend_mode())))
            return std::string("blend mode ") + blend_name(item->blend_mode()) + " without fixed blending";
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            if (sub->effect.tag() == 2)
                if (std::string reason = unsupported_effect(*sub); !reason.empty()) return reason;
            const bool projected = sub->effect.tag() == 1;
            if (projected)
                if (std::string reason = unsupported_projection(*sub->layer); !reason.empty()) return reason;
            const bool scaled = sub->layer->scale != 0 && sub->layer->scale != 1;
            if (scaled && sub->effect.tag() != 0)
                return "a layer rasterised at another scale drawn through a projection or an effect";
            const bool under = clipped || item->clip;
            // A scaled layer's reader composites it under its clips, which the program's blend
            // modes do not apply; nor are a scaled filtered layer's soft masks and blurred clips
            // applied after its filters.
            if (scaled && under && Vulkan::blends_with_backdrop(uint8_t(item->blend_mode())))
                return std::string("a layer rasterised at another scale under a clip in blend mode ") +
                       blend_name(item->blend_mode());
            if (scaled && sub->layer->filters && under &&
                (!soft_masks(item->clip, {}).empty() || !blurred_clips(item->clip, {}).empty()))
                return "a filtered layer rasterised at another scale under a soft mask or a blurred clip";
            // A filtered layer that reads its backdrop is drawn when its reader reaches it, not
            // through a task that puts its result under its clips.
            if (sub->layer->filters && (sub->layer->flags & Layer::needs_bg) && under &&
                (!soft_masks(item->clip, {}).empty() || !blurred_clips(item->clip, {}).empty() ||
                 Vulkan::blends_with_backdrop(uint8_t(item->blend_mode()))))
                return "a filtered layer that reads its backdrop under a soft mask, a blurred clip or a clip in a "
                       "blend mode the program blends";
            // A layer drawn through a projection or an effect, as a filtered one, is
            // composited under the clips around it, its result put under soft masks and
            // blurred clips, or blended by the program under a clip, in a task of its own.
            const bool clipped_after = sub->layer->filters || sub->effect.tag() != 0 || scaled;
            if (std::string inner = unsupported_layer(*sub->layer, under && !clipped_after); !inner.empty())
                return inner;
            continue;
        }
        const std::optional<ItemParts> parts = parts_of(*item);
        if (!parts) return describe_item(*item);
        if (std::string reason = parts->covered ? unsupported_coverage(*parts->covered) : ""; !reason.empty())
            return reason;
        if (parts->path && !named_mode(parts->path->rendering_mode())) return "a path in a rendering mode of no name";
        if (parts->primitive)
            if (std::string reason = unsupported_primitive(*parts->primitive); !reason.empty()) return reason;
        if (parts->image && !image_on_gpu(*parts->image)) return "an image fill of a surface or a client's texture";
        // A gradient map taken into the fill maps the item's coverage after a blur of it.
        if (parts->gradient && parts->gradient->type == Fill::Gradient::Type::alpha && parts->primitive &&
            parts->primitive->blurred() && parts->primitive->amount > 0)
            return "a gradient map taken into a blurred primitive's fill";
        if (parts->custom)
            if (std::string custom = unsupported_custom(*parts->custom); !custom.empty()) return custom;
    }
    return {};
}

} // namespace QX::GPURender
