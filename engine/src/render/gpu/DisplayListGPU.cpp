#include "render/gpu/DisplayListGPU.h"
#include "render/gpu/FillTargetsGPU.h"

#include "base/BlendMode.h"
#include "base/Config.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "color/SharedColorSpaces.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/PathRenderer.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "cpu/Context.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "displaylist/fills/MeshGradient.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/filters/LayerFilter.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/styles/AlphaEffects.h"
#include "gpu/ColorFilterDraws.h"
#include "gpu/MultipassFilter.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/SurfaceImages.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "path/Callbacks.h"
#include "path/PlatformPath.h"
#include "render/RenderTask.h"
#include "render/gpu/CoverageItemsGPU.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace QX::GPURender {

namespace {

using DisplayList::Item;
using DisplayList::Layer;
using DisplayList::LayerItem;
using PathClip = DisplayList::GenericClip<Coverage::Path>;
using PrimitiveClip = DisplayList::GenericClip<Coverage::Primitive>;

// The blend modes the device blends with fixed factors and that keep the destination where
// the source is transparent, so that a shape or a layer's plane leaves the rest alone.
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

bool covered_by_paths(uint8_t rendering_mode) { return rendering_mode <= uint8_t(RenderingMode::aliased); }

// Primitives drawn as the outline of their shape: rectangles, rounded rectangles and
// ellipses, filled or stroked (the stroke's outline filled), lines (their stroke's outline,
// capped by their kind), and the infinite and empty coverages. An inverse one is the pass's area with the filled shape cut out; an inverse
// stroke is its outline filled by the non-zero rule and inverted (the outline may overlap
// itself, which a cut's even-odd rule would leave uncovered). A blurred one is its sharp
// coverage blurred, and for an inverse one inverted after. The reason a primitive is drawn
// by the CPU; empty when it is not.
std::string unsupported_primitive(const Coverage::Primitive& p) {
    using P = Coverage::Primitive;
    const bool bounded = p.kind == P::rect || p.kind == P::round_rect || p.kind == P::continuous_rect ||
                         p.kind == P::ellipse;
    if (!p.is_line() && !bounded && p.kind != P::empty && p.kind != P::infinite) return "a primitive of unknown kind";
    if (!covered_by_paths(p.rendering_mode)) return "a primitive drawn as a distance field";
    // A line is its stroke, which covers nothing without width (see primitive_path).
    if (!p.is_line() && !(p.line_width >= 0)) return "a primitive of negative line width";
    if (p.inverse() && !bounded && !p.is_line()) return "an inverse empty or infinite primitive";
    return {};
}

// An inverse primitive whose coverage is a stroke's outline: it is filled by the non-zero
// rule and inverted through the clip mask, not cut out of the pass's area.
bool inverse_stroke(const Coverage::Primitive& p) {
    return p.inverse() && p.line_width > 0 && p.kind != Coverage::Primitive::infinite &&
           p.kind != Coverage::Primitive::empty;
}

// Generic items name their coverage and fill in their type word.
std::string describe_item(const Item& item) {
    using namespace DisplayList;
    const uint32_t type = item.type_id();
    if ((type & item_kind_mask) == generic_item_kind) {
        static const char* const coverages[] = {"",      "a primitive", "a path", "a stroked path", "a stroke object",
                                                "glyphs"};
        static const char* const fills[] = {"",         "a colour",        "a gradient",
                                            "an image", "a custom shader", "a mesh gradient"};
        const uint32_t coverage = (type >> item_coverage_shift) & item_coverage_mask, fill = type >> item_fill_shift;
        if (coverage >= 1 && coverage <= 5 && fill >= 1 && fill <= 5)
            return std::string(coverages[coverage]) + " filled with " + fills[fill];
    }
    return "item of type " + std::to_string(type);
}

// Image fills are read through the device: platform images and clients' textures through
// its texture caches, engine surfaces through their own textures there, shared surfaces'
// pixels uploaded through the caches (four 8-bit channels only).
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

// The coverage and fill of an item the GPU draws; none for the others.
struct ItemParts {
    const AffineTransform* transform = nullptr;
    const Coverage::Path* path = nullptr;
    const Coverage::Primitive* primitive = nullptr;
    const Fill::Color* color = nullptr;
    const Fill::Gradient* gradient = nullptr;
    const Fill::Image* image = nullptr;
    const Fill::MeshGradient* mesh = nullptr;
    const Fill::Custom* custom = nullptr;
    // Strokes, stroke objects and glyph runs.
    std::optional<CoverageItem> covered;
};

template <typename C, typename F>
bool take(const Item& item, ItemParts& parts, const F* ItemParts::*fill) {
    const auto* generic = dynamic_cast<const DisplayList::GenericItem<C, F>*>(&item);
    if (!generic) return false;
    parts.transform = generic->transform;
    if constexpr (std::is_same_v<C, Coverage::Path>) parts.path = &generic->coverage;
    else parts.primitive = &generic->coverage;
    parts.*fill = &generic->fill;
    return true;
}

std::optional<ItemParts> parts_of(const Item& item) {
    ItemParts parts;
    if (take<Coverage::Path>(item, parts, &ItemParts::color) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::color) ||
        take<Coverage::Path>(item, parts, &ItemParts::gradient) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::gradient) ||
        take<Coverage::Path>(item, parts, &ItemParts::image) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::image) ||
        take<Coverage::Path>(item, parts, &ItemParts::mesh) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::mesh) ||
        take<Coverage::Path>(item, parts, &ItemParts::custom) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::custom))
        return parts;
    if (std::optional<CoverageItem> covered = coverage_item(item)) {
        parts.transform = covered->transform;
        parts.color = covered->color;
        parts.gradient = covered->gradient;
        parts.image = covered->image;
        parts.covered = covered;
        return parts;
    }
    return std::nullopt;
}

// The gradient an item took into its fill from a gradient map of its alpha: the item is
// drawn as its coverage at its alpha in a task of its own, which its reader composites
// through the map, as the 2-D context maps the item's own pixels.
const Fill::Gradient* mapped_gradient(const Item& item) {
    // Most items are not gradients: their type word says so without a search of the kinds.
    const uint32_t type = item.type_id();
    if ((type & DisplayList::item_kind_mask) != DisplayList::generic_item_kind ||
        (type >> DisplayList::item_fill_shift) != DisplayList::FillKind<Fill::Gradient>::number)
        return nullptr;
    const std::optional<ItemParts> parts = parts_of(item);
    return parts && parts->gradient && parts->gradient->type == Fill::Gradient::Type::alpha ? parts->gradient : nullptr;
}

std::string unsupported_soft_mask(const DisplayList::LayerClip& clip, bool first_of_its_mask);

template <typename C>
bool take_clip(const DisplayList::Clip& clip, CoverageItem& parts, const C* CoverageItem::*coverage) {
    const auto* generic = dynamic_cast<const DisplayList::GenericClip<C>*>(&clip);
    if (!generic) return false;
    parts.transform = generic->transform;
    parts.*coverage = &generic->coverage;
    return true;
}

// A side rounded up to a power of two, so that targets of nearby sizes are shared, but no
// larger than the most a target may have.
uint32_t power_of_two_side(uint32_t need, uint32_t most) { return std::min(std::bit_ceil(std::min(need, most)), most); }

// A clip by a stroked path, a stroke object or glyphs: its coverage is drawn as the item's
// would be, into the clip mask.
std::optional<CoverageItem> clip_coverage(const DisplayList::Clip& clip) {
    CoverageItem parts;
    if (take_clip(clip, parts, &CoverageItem::stroke) || take_clip(clip, parts, &CoverageItem::stroke_object) ||
        take_clip(clip, parts, &CoverageItem::glyphs))
        return parts;
    return std::nullopt;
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
            if (!covered_by_paths(path->coverage.rendering_mode())) return "a path clip drawn as a distance field";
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

std::string unsupported_layer(const Layer& layer, bool clipped);
std::vector<const DisplayList::LayerClip*> soft_masks(const DisplayList::ClipNode* chain,
                                                      const std::vector<const DisplayList::ClipNode*>& outer);
std::vector<const PrimitiveClip*> blurred_clips(const DisplayList::ClipNode* chain,
                                                const std::vector<const DisplayList::ClipNode*>& outer);

// The filters the device runs over a layer's task; the others keep the frame on the CPU.
// Each kind is dispatched in FrameRenderer::apply_filters.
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

// A layer drawn through a projection is drawn in a task of its own, which its reader
// samples through the projection: filters and a backdrop would have to be read around the
// projection, which the task's pixels do not hold.
std::string unsupported_projection(const Layer& layer) {
    if (layer.flags & Layer::needs_bg) return "a layer that reads its backdrop drawn through a projection";
    if (layer.filters) return "a filtered layer drawn through a projection";
    return {};
}

// The effects the device draws as the processor does, pixel by pixel: a threshold, a
// gradient map and the glass highlight, which reads around each pixel up to the edges of
// the processor's bitmap, so it reads its task's pixels no further (content_pixels). A glass
// displacement has no form on the processor, which composites the layer's pixels as they
// are, so its task is composited without it. A client's effect reads layers of its own.
template <typename E>
const E* effect_of(const DisplayList::EffectObject& object) {
    const auto* generic = dynamic_cast<const DisplayList::GenericEffect<E>*>(&object);
    return generic ? &generic->effect : nullptr;
}

bool effect_on_gpu(const DisplayList::EffectObject& object) {
    return effect_of<AlphaThresholdEffect>(object) || effect_of<AlphaGradientEffect>(object) ||
           effect_of<GlassHighlightEffect>(object) || effect_of<GlassDisplacementEffect>(object);
}

// The effect a task's reader draws it through: none for a glass displacement.
const DisplayList::EffectObject* drawn_effect(Layer::Effect effect) {
    const DisplayList::EffectObject* object = effect.object();
    return object && effect_of<GlassDisplacementEffect>(*object) ? nullptr : object;
}

// Whether the effect reads around each pixel up to the edges of the layer's pixels.
bool reads_to_edges(Layer::Effect effect) {
    const DisplayList::EffectObject* object = effect.object();
    return object && effect_of<GlassHighlightEffect>(*object);
}

void draw_effect(const DisplayList::EffectObject& object, RenderPass& pass, const EffectDraw& draw) {
    if (const auto* threshold = effect_of<AlphaThresholdEffect>(object)) threshold->render(pass, draw);
    else if (const auto* gradient = effect_of<AlphaGradientEffect>(object)) gradient->render(pass, draw);
    else if (const auto* highlight = effect_of<GlassHighlightEffect>(object)) highlight->render(pass, draw);
}

// A layer drawn through an effect is drawn in a task of its own, which the effect turns
// into the layer's output as its reader composites it: without filters or a backdrop of its
// own, and as an item in a blend mode the device blends with fixed factors.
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

bool holds_layers(const Layer& layer) {
    for (const Item* item = layer.items; item; item = item->next)
        if (dynamic_cast<const LayerItem*>(item)) return true;
    return false;
}

// A soft mask's layer that reads its backdrop reads what the masked item's reader drew
// before it, when the CPU renderer clips to the mask directly: an inverse or translucent
// one it paints into a mask of its own, whose pixels it reads instead: the first painted
// there reads nothing of a translucent mask (which starts transparent) and all of an
// inverse one (which starts opaque). A filtered one's filters run in a task of their own,
// which does not wait for the reader.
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

// Whether a soft mask of the chain reads its backdrop.
bool masked_over_backdrop(const DisplayList::ClipNode* chain) {
    for (const DisplayList::ClipNode* node = chain; node; node = node->parent)
        if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(node->clip());
            mask && (mask->layer->flags & Layer::needs_bg))
            return true;
    return false;
}

// clipped: the layer is drawn under a clip of an enclosing item, which the GPU applies to
// the layer's items; a filtered layer is drawn unclipped and its filtered result composited
// under the clips instead.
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
        if (parts->path && !covered_by_paths(parts->path->rendering_mode())) return "a path drawn as a distance field";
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

std::vector<uint8_t> rgba_of(::GXContext& bitmap) {
    const size_t width = bitmap.width(), height = bitmap.height();
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.data() + y * bitmap.bytesPerRow();
        uint8_t* out = pixels.data() + y * width * 4;
        for (size_t x = 0; x < width; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    return pixels;
}

// The paint state of a fill's program over the coverage the renderer accumulated.
RenderState paint_state(uint8_t program, uint32_t coverage_state, bool clipped, const RenderPass& pass, uint8_t blend) {
    RenderState state = program | (RenderState(coverage_state) << coverage_state_shift) | blend_bits(blend);
    if (clipped) state |= fill_flag_bit;
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    return state;
}

// Binds the plane over the bounds as the draw's parameters.
void bind_plane(RenderPass& pass, const Bounds& bounds) {
    Shader::PlaneGlobals plane{};
    Coverage::set_plane(plane, pass,
                        bounds.is_infinite()
                            ? Rect::infinite()
                            : Rect(float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)));
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof plane, 4, 0);
    if (region.buffer) std::memcpy(region.data(), &plane, sizeof plane);
    pass.bind_parameters(region);
}

// Binds the plane over the bounds and an alpha after it, as the draws of the programs that
// take one alpha (entering or leaving a layer, the coverage into the clip mask) read them.
void bind_plane_alpha(RenderPass& pass, const Bounds& bounds, float alpha) {
    struct {
        Shader::PlaneGlobals plane;
        half alpha, unused;
    } record{};
    Coverage::set_plane(record.plane, pass,
                        Rect(float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)));
    record.alpha = half(alpha);
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    if (region.buffer) std::memcpy(region.data(), &record, sizeof record);
    pass.bind_parameters(region);
}

// A gradient over the covered area, its item's alpha passed apart from its stops.
class GradientPaint final : public Path::Renderer::Paint {
public:
    GradientPaint(const Fill::Gradient& gradient, const AffineTransform& m, float alpha, bool clipped, uint8_t blend)
        : gradient_(gradient), m_(m), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        RenderState state = paint_state(Program::accumulator_gradient, coverage_state, clipped_, pass, blend_);
        gradient_.set_fill_state(state, pass, alpha_);
        gradient_.bind_gradient(pass, alpha_, m_);
        bind_plane(pass, bounds);
        renderer.paint_quad(state, bounds);
    }

private:
    const Fill::Gradient& gradient_;
    AffineTransform m_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
};

// An image fill's texture over the covered area; the texture's slot is let go after.
class ImagePaint final : public Path::Renderer::Paint {
public:
    ImagePaint(const Fill::Image& image, const Texture* texture, const AffineTransform& m, float alpha, bool clipped,
               uint8_t blend)
        : image_(image), texture_(texture), m_(m), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        Shader::ImageGlobals globals{};
        Fill::set_image(globals, pass, texture_, m_, image_.data, alpha_);
        if (alpha_ == 1 && image_.texture.opaque) globals.flags |= ImageFlag::opaque;
        const RenderState state = paint_state(Program::accumulator_image, coverage_state, clipped_, pass, blend_) |
                                  (RenderState(globals.flags) << fill_state_shift);
        if (Fill::set_image_globals(pass, &globals, sizeof globals, 4, state)) {
            bind_plane(pass, bounds);
            renderer.paint_quad(state, bounds);
        }
        pass.set_texture(0, nullptr);
    }

private:
    const Fill::Image& image_;
    const Texture* texture_;
    AffineTransform m_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
};

// The pixels of the tasks' textures: four 8-bit channels, as the frame's target.
constexpr PixelFormat task_pixel_format = 70;

// The clips of a chain the filter wants, up to where it joins one of the outer chains (whose
// clips apply to the layer the chain's item is drawn in).
template <typename C>
std::vector<const C*> clips_of(const DisplayList::ClipNode* chain,
                               const std::vector<const DisplayList::ClipNode*>& outer, bool (*wanted)(const C&)) {
    auto shared = [&](const DisplayList::ClipNode* node) {
        for (const DisplayList::ClipNode* o : outer)
            for (; o; o = o->parent)
                if (o == node) return true;
        return false;
    };
    std::vector<const C*> clips;
    for (const DisplayList::ClipNode* node = chain; node && !shared(node); node = node->parent)
        if (const auto* clip = dynamic_cast<const C*>(node->clip()); clip && wanted(*clip)) clips.push_back(clip);
    return clips;
}

// The soft masks of a clip chain.
std::vector<const DisplayList::LayerClip*> soft_masks(const DisplayList::ClipNode* chain,
                                                      const std::vector<const DisplayList::ClipNode*>& outer) {
    return clips_of<DisplayList::LayerClip>(chain, outer, [](const DisplayList::LayerClip&) { return true; });
}

// A clip drawn as a mask of the task its item is drawn in, not into the clip mask: one by a
// blurred primitive, and one outside a stroked inverse primitive at partial alpha, whose
// alpha scales what the stroke leaves uncovered (which the clip mask's blending cannot).
bool drawn_as_mask(const PrimitiveClip& clip) {
    return clip.coverage.blurred() ||
           (inverse_stroke(clip.coverage) && clip.mode == ClipMode::inverse && clip.alpha < 1);
}

// The clips by blurred primitives (and the others drawn as masks) of a clip chain, up to
// where it joins an outer chain: each is drawn as a soft mask is, its sharp primitive
// blurred (when it is) into what hides or shows.
std::vector<const PrimitiveClip*> blurred_clips(const DisplayList::ClipNode* chain,
                                                const std::vector<const DisplayList::ClipNode*>& outer) {
    return clips_of<PrimitiveClip>(chain, outer, drawn_as_mask);
}

// The primitive of an item drawn through its blurred coverage: its fill painted over its
// area alone, then its sharp primitive blurred (and inverted for an inverse one) taken out
// as a mask, as the 2-D context fills through the blurred shape's mask. A colour that is
// not inverse is blurred with its pixels instead (item_blur); null for other items.
const Coverage::Primitive* coverage_blurred(const Item& item) {
    using namespace DisplayList;
    // Most items are not primitives: their type word says so without a search of the kinds.
    const uint32_t type = item.type_id();
    if ((type & item_kind_mask) != generic_item_kind ||
        ((type >> item_coverage_shift) & item_coverage_mask) != CoverageKind<Coverage::Primitive>::number)
        return nullptr;
    const std::optional<ItemParts> parts = parts_of(item);
    if (!parts || !parts->primitive || !parts->primitive->blurred() || !(parts->primitive->amount > 0)) return nullptr;
    return parts->color && !parts->primitive->inverse() ? nullptr : parts->primitive;
}

// Items under soft masks or clips by blurred primitives, and items the program blends with the backdrop (whose backdrop
// is what the layer held before them), are drawn alone first, then composited.
bool drawn_alone(const Item& item, const std::vector<const DisplayList::ClipNode*>& outer) {
    return !soft_masks(item.clip, outer).empty() || !blurred_clips(item.clip, outer).empty() ||
           Vulkan::blends_with_backdrop(uint8_t(item.blend_mode())) || coverage_blurred(item);
}

// A blurred primitive's blur in device pixels under the map from its space; 0 when it draws
// sharp (not blurred, or too little to blur). Such an item is drawn sharp and alone, its
// pixels blurred, then composited under its clips: the blur is linear, so blurring a
// colour's coverage and blurring the colour drawn through it agree.
float primitive_blur(const Coverage::Primitive& primitive, const AffineTransform& m) {
    if (!primitive.blurred() || !(primitive.amount > 0)) return 0;
    const float radius = primitive.amount * float(m.scale());
    return Filter::blur_draws(radius, radius) ? radius : 0;
}

float item_blur(const Item& item, const AffineTransform& base) {
    const auto* generic = dynamic_cast<const DisplayList::GenericItem<Coverage::Primitive, Fill::Color>*>(&item);
    return generic && !generic->coverage.inverse() ? primitive_blur(generic->coverage, *generic->transform * base) : 0;
}

class FrameRenderer;
using ClipChains = std::vector<const DisplayList::ClipNode*>;

// A rectangle of the frame drawn offscreen, sized to what its reader needs: a nested
// layer (its content, or what its filters read), an item drawn alone under soft masks,
// a soft mask's layer turned into the coverage it hides, or a result drawn without its
// item's clips put under them. The root task draws the frame itself. Tasks read by
// another are its children: the scheduler draws them a generation earlier, packed side by
// side into shared textures, and the reader blits them.
class LayerTask final : public RenderTask {
public:
    enum class Kind : uint8_t {
        root,
        layer,
        masked_item,
        mask,
        blurred_item,
        blurred_clip,
        blurred_coverage,
        clipped,
        mapped_item
    };
    LayerTask(FrameRenderer& owner, Kind kind, const Layer* layer, const Item* item, Bounds bounds, ClipChains outer);

    void render(RenderPass& pass, RenderTaskContext& context) override;
    void postprocess(RenderPass& pass, RenderGroup& group, RenderTaskContext& context) override;
    refcounted_ptr<RenderTaskTexture> make_texture(RenderTaskContext& context, int32_t width, int32_t height) override;
    void print_items(SexpString& s) const override;

    // The sub-task drawing the item (a layer item or an item under soft masks), or null.
    LayerTask* find(const Item* key) const {
        for (const auto& [item, task] : subtasks)
            if (item == key) return task.get();
        return nullptr;
    }
    // The frame pixels of the sub-layer the layer item spills into this task's pass, or null.
    const Bounds* spilled(const Item* key) const {
        for (const auto& [item, bounds] : spills)
            if (item == key) return &bounds;
        return nullptr;
    }
    // Where frame pixels lie in the task's texture.
    int32_t offset_x() const { return x() - bounds.x; }
    int32_t offset_y() const { return y() - bounds.y; }

    FrameRenderer& owner;
    const Kind kind;
    const Layer* const layer;
    const Item* const item;
    // In frame pixels, y down from the top row; may reach beyond the frame where filters
    // read content outside it.
    const Bounds bounds;
    // The clips of the layer items this task's items are nested in (see draw_items).
    const ClipChains outer;
    std::vector<std::pair<const Item*, refcounted_ptr<LayerTask>>> subtasks;
    // Sub-layers drawn inline, in the pass that draws this task: their items go into the
    // pass's layer target, which leaving the layer composites with the layer item's alpha
    // and blend mode. Their own sub-tasks are this task's.
    std::vector<std::pair<const Item*, Bounds>> spills;
    // Soft masks, each drawn as what it hides, taken out of the task's pixels after its items.
    std::vector<refcounted_ptr<LayerTask>> masks;
    // A clip by a blurred primitive: its primitive drawn sharp, blurred, for a mask to read.
    const PrimitiveClip* blurred_clip = nullptr;
    // A mask's clip: its alpha, and whether it hides what its layer covers instead.
    float mask_alpha = 1;
    bool inverse_mask = false;
    // A mask of an inverse blurred primitive: what its blurred primitive leaves uncovered
    // is what its clip's alpha applies to.
    bool inverse_coverage = false;
    // A filtered layer's items are drawn without the clips around it: its reader composites
    // the filtered result under these.
    ClipChains clips;
    // A filtered layer drawn in a task of its own, which this one blits: a soft mask's layer,
    // filtered before it becomes what it hides, or the root layer, whose filters read what
    // lies outside the frame. For a clipped task: the result it puts under the clips.
    refcounted_ptr<LayerTask> filtered;
    // A layer drawn through a projection: its reader samples the task through the matrix
    // (in the recording's units) over where the layer lands (frame pixels).
    const ProjectionMatrix* projection = nullptr;
    Bounds landing;
    // A layer drawn through an effect: its reader composites the task through the effect.
    const DisplayList::EffectObject* effect = nullptr;
    // A soft mask's layer drawn through a projection or an effect: only its task draws it.
    bool drawn_through = false;
    // Where the effect reads the task's pixels, when not all of them (frame pixels).
    std::optional<Bounds> effect_reads;
    // The task whose pass drew this one when it reached it (see draw_over_backdrop).
    const LayerTask* drawn_into = nullptr;
    // The map from the layer's space onto the task's pixels (before its place in its
    // texture): the frame's, but for a layer rasterised at another scale, whose pixels are
    // its reader's times the scale (raster).
    const AffineTransform base;
    float raster = 1;

private:
    ~LayerTask() override = default;
};

// A texture the scheduler packed tasks into (or the frame's own target for the root): its
// target and coverage are made when its first generation draws, cleared then.
class TaskTexture final : public RenderTaskTexture {
public:
    TaskTexture(FrameRenderer& owner, int32_t width, int32_t height, Vulkan::Target* target = nullptr)
        : owner(owner), width(width), height(height), target(target) {}
    void render(RenderTaskContext& context, uint32_t generation) override;

    FrameRenderer& owner;
    const int32_t width, height;
    Vulkan::Target* target;
    Vulkan::Target* coverage = nullptr;
    bool cleared = false;

private:
    ~TaskTexture() override = default;
};

class FrameRenderer final : public RenderTaskContext {
public:
    FrameRenderer(Vulkan::Device& device, const FrameRequest& request)
        : device_(device), frame_(device), request_(request),
          shape_bitmap_(::GXContext::makeBitmap(1, 1, GXColorSpace::sRGB())) {
        if (shape_bitmap_) shapes_ = std::make_unique<QX::GXContext>(*shape_bitmap_, ColorSpace(0x11), 1.0f);
        // The recording's units, y up from the bottom row, onto the target's pixels, y down.
        base_ = AffineTransform{request.scale, 0, 0, -request.scale, 0, double(request.height)};
        inverse_base_ = base_;
        if (!inverse_base_.invert()) inverse_base_ = base_;
        current_ = base_;
    }

    // Draws the layer and reads the picture back; none with the reason when the GPU could
    // not draw it.
    std::optional<std::vector<uint8_t>> draw(const Layer& root, std::string& reason, FrameResult::Failure& code) {
        const int32_t width = int32_t(request_.width), height = int32_t(request_.height);
        Vulkan::Target* target = keep(make_target(request_.width, request_.height));
        if (!target || !shapes_) {
            reason = "the device could not make the frame's targets";
            code = FrameResult::Failure::out_of_memory;
            return std::nullopt;
        }
        if (!prepare_images(root)) {
            reason = failure_, code = failure_code_;
            return std::nullopt;
        }
        {
            const auto task = refcounted_ptr<LayerTask>::adopt(
                new LayerTask(*this, LayerTask::Kind::root, &root, nullptr, Bounds(0, 0, width, height), {}));
            // A root at another scale is drawn in pixels of its own, as a filtered one.
            if (root.filters || (root.scale != 0 && root.scale != 1)) plan_filtered(*task, root);
            else plan_items(*task, root, {});
            // A frame that cannot be planned whole is not drawn in part.
            if (!failure_.empty()) {
                reason = failure_, code = failure_code_;
                return std::nullopt;
            }
            const auto texture =
                refcounted_ptr<RenderTaskTexture>::adopt(new TaskTexture(*this, width, height, target));
            task->set_texture(texture, 0, 0);
            RenderTask* const roots[] = {task.get()};
            // Every task fits a bin: filtered layers may be larger than the frame.
            RenderTask::schedule_many(roots, std::max({width, min_bin_side, widest_task_}),
                                      std::max({height, min_bin_side, tallest_task_}), *this);
            texture->render(*this, 0);
        }
        if (!failure_.empty()) {
            reason = failure_, code = failure_code_;
            return std::nullopt;
        }
        frame_.read_back(*target);
        if (!frame_.submit()) {
            const bool lost = device_.is_lost();
            reason = lost ? "the GPU device was lost" : "the GPU failed the frame";
            code = lost ? FrameResult::Failure::device_lost : FrameResult::Failure::device_failed;
            return std::nullopt;
        }
        return target->pixels();
    }

    // ---- task rendering ----

    void render_texture(TaskTexture& texture, uint32_t generation) {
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
            Vulkan::Pass pass(frame_, *texture.target, texture.cleared ? std::nullopt : transparent(),
                              texture.coverage);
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

    void render_task(LayerTask& task, Vulkan::Pass& pass) {
        const ScopedBase scoped(*this, task.base);
        const Bounds whole = pass.bounds;
        pass.bounds = Bounds(task.x(), task.y(), task.width(), task.height());
        current_ = base_;
        current_.tx += task.offset_x();
        current_.ty += task.offset_y();
        current_task_ = &task;
        // What reads its backdrop is drawn when its reader reaches it.
        if (deferred(task) && &task != over_backdrop_) {
            task.needs_postprocess = false;
            pass.bounds = whole;
            return;
        }
        switch (task.kind) {
        case LayerTask::Kind::mask:
            if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over);
            else if (task.layer && !task.layer->filters && !task.drawn_through) {
                // An inverse mask's layer that reads its backdrop reads an opaque one.
                if (task.inverse_mask && (task.layer->flags & Layer::needs_bg)) cover(pass, 1, BlendMode::source_over);
                draw_items(pass, task, *task.layer, {});
            }
            if (task.inverse_coverage) hide_uncovered(pass);
            if (task.mask_alpha < 1) fade(pass, task.mask_alpha);
            // An inverse mask hides what its layer covers: it is taken out as it is drawn.
            if (!task.inverse_mask) hide_uncovered(pass);
            break;
        case LayerTask::Kind::masked_item: draw_item(pass, *task.item, task.outer, BlendMode::source_over); break;
        case LayerTask::Kind::blurred_item: draw_item(pass, *task.item, {}, BlendMode::source_over, false); break;
        case LayerTask::Kind::mapped_item: draw_item(pass, *task.item, {}, BlendMode::source_over, false); break;
        case LayerTask::Kind::blurred_clip: draw_blurred_clip(pass, *task.blurred_clip); break;
        case LayerTask::Kind::blurred_coverage: draw_blurred_coverage(pass, *task.item); break;
        // The path clips cut the result as it comes in; its masks are taken out below.
        case LayerTask::Kind::clipped:
            if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over, task.outer);
            break;
        case LayerTask::Kind::root:
            if (task.filtered) blit(pass, task, *task.filtered, 1, BlendMode::source_over);
            else if (!task.layer->filters && (task.layer->scale == 0 || task.layer->scale == 1))
                draw_items(pass, task, *task.layer, task.outer);
            break;
        case LayerTask::Kind::layer: draw_items(pass, task, *task.layer, task.outer); break;
        }
        for (const refcounted_ptr<LayerTask>& mask : task.masks) blit(pass, task, *mask, 1, BlendMode::dest_out);
        task.needs_postprocess = (task.kind == LayerTask::Kind::layer && task.layer->filters) ||
                                 task.kind == LayerTask::Kind::blurred_item || task_blur(task) > 0;
        pass.bounds = whole;
    }

    // Filters change the pixels the pass drew: its draws are encoded first.
    void resolve(RenderPass& pass, RenderGroup& group) override {
        static_cast<Vulkan::Pass&>(pass).end();
        for (const std::shared_ptr<void>& entry : group.entries) apply_filters(*static_cast<LayerTask*>(entry.get()));
    }

    refcounted_ptr<RenderTaskTexture> make_texture(int32_t width, int32_t height) {
        return refcounted_ptr<RenderTaskTexture>::adopt(new TaskTexture(*this, width, height));
    }

    ColorSpace color_space() const { return request_.color_space; }
    // The frame's colour targets: 8-bit, or half floats with the request's headroom for a
    // request that asks for them.
    std::unique_ptr<Vulkan::Target> make_target(uint32_t width, uint32_t height) {
        if (!request_.half_float) return Vulkan::Target::make(device_, width, height, request_.color_space);
        auto target =
            Vulkan::Target::make_layer(device_, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, request_.color_space);
        if (target) target->set_headroom(request_.headroom);
        return target;
    }

    // The map from the space of the layer planned or drawn onto its task's pixels.
    const AffineTransform& base() const { return base_; }
    uint32_t task_textures() const { return task_textures_; }
    uint64_t task_texture_pixels() const { return task_texture_pixels_; }
    uint32_t fill_targets() const { return fill_target_count_; }
    uint32_t filter_scratches() const { return filter_scratch_count_; }

private:
    // The scheduler's packing size is at least this in each dimension.
    static constexpr int32_t min_bin_side = 1024;
    // Tasks wider or taller than this are not drawn offscreen.
    static constexpr int32_t max_task_side = 32768;

    // Whatever the device could not make or draw counts as memory it could not have.
    bool fail(std::string reason, FrameResult::Failure code = FrameResult::Failure::out_of_memory) {
        if (failure_.empty()) failure_ = std::move(reason), failure_code_ = code;
        return false;
    }

    Vulkan::Target* keep(std::unique_ptr<Vulkan::Target> target) {
        if (!target) return nullptr;
        targets_.push_back(std::move(target));
        return targets_.back().get();
    }

    // Whether a task the texture draws at the level spills a sub-layer into the pass.
    static bool spills_at(const TaskTexture& texture, uint32_t level) {
        for (const RenderTask* t = texture.tasks(); t && t->generation() >= level; t = t->next_in_texture())
            if (t->generation() == level && !static_cast<const LayerTask*>(t)->spills.empty()) return true;
        return false;
    }

    // Takes a level's tasks off the texture without drawing them.
    void skip_level(TaskTexture& texture, uint32_t level) {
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

    std::optional<std::array<float, 4>> transparent() const { return std::array<float, 4>{0, 0, 0, 0}; }

    // Makes the map onto a task's pixels the one planning and drawing use, for a scope.
    class ScopedBase {
    public:
        ScopedBase(FrameRenderer& owner, const AffineTransform& base)
            : owner_(owner), base_(owner.base_), inverse_(owner.inverse_base_) {
            owner.base_ = base;
            owner.inverse_base_ = base;
            if (!owner.inverse_base_.invert()) owner.inverse_base_ = base;
        }
        ~ScopedBase() {
            owner_.base_ = base_;
            owner_.inverse_base_ = inverse_;
        }
        ScopedBase(const ScopedBase&) = delete;
        ScopedBase& operator=(const ScopedBase&) = delete;

    private:
        FrameRenderer& owner_;
        const AffineTransform base_, inverse_;
    };

    // The map onto the pixels of a layer rasterised at the scale (its items lie in a space
    // the scale larger than its reader's) from the map onto its reader's: its pixels are
    // its reader's times the scale. An unfiltered one is drawn straight into its reader's
    // pixels.
    static AffineTransform raster_base(const AffineTransform& reader, float scale, bool own_pixels) {
        if (!own_pixels)
            return {reader.a / scale, reader.b / scale, reader.c / scale, reader.d / scale, reader.tx, reader.ty};
        return {reader.a, reader.b, reader.c, reader.d, reader.tx * scale, reader.ty * scale};
    }

    // ---- planning ----

    // The frame pixels covering a rectangle of the base space, one more on every side for
    // antialiasing; empty when nothing is left.
    Bounds pixels_of(const Rect& rect) const {
        if (rect.is_empty()) return {};
        if (rect.is_infinite()) return Bounds::infinite();
        Bounds b(rect * base_);
        b.x -= 1;
        b.y -= 1;
        b.width += 2;
        b.height += 2;
        return b;
    }

    // The pixels of a layer's content, without the margin of its task, as the processor's
    // bitmap has them: an effect that reads up to the edges of the layer's pixels reads no
    // further.
    Bounds content_pixels(const Layer& layer, const Bounds& reader) const {
        const Rect content = const_cast<Layer&>(layer).bounds();
        if (content.is_empty()) return {};
        if (content.is_infinite()) return reader;
        Bounds b(content * base_);
        b.intersect(reader);
        return b;
    }

    bool drawable(const Bounds& b) {
        if (!(b.width > 0 && b.height > 0 && b.width <= max_task_side && b.height <= max_task_side)) return false;
        widest_task_ = std::max(widest_task_, b.width);
        tallest_task_ = std::max(tallest_task_, b.height);
        return true;
    }

    // What a sub-layer drawn into the reader's bounds must render: its content there, or
    // for a filtered layer its content wherever the filters read to write the reader's
    // bounds (which may lie outside the frame).
    Bounds layer_task_bounds(const Layer& layer, const Bounds& reader) const {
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

    // Whether a sub-layer planned as the task can be drawn inline in its reader's pass
    // instead, through the pass's layer target: the layer target is one deep, so the layer
    // spills nothing itself; leaving it composites by fixed blending alone; filters that
    // work on each pixel alone run over the layer target, but what reads around a pixel
    // (blurs, distance fields), takes soft masks out of the layer's pixels or reads a
    // backdrop of them (items the program blends, which read a copy of the colour target)
    // keeps a texture, as does a layer holding a client's custom item, which the recording
    // marks to stay apart.
    static bool spills(const LayerTask& planned, const LayerItem& item) {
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

    // The gradient map an item took into its fill, as the effect its task is composited through.
    const DisplayList::EffectObject* mapped_effect(const Fill::Gradient& gradient) {
        auto object = std::make_unique<DisplayList::GenericEffect<AlphaGradientEffect>>();
        object->effect.gradient = gradient;
        return maps_.emplace_back(std::move(object)).get();
    }

    // Plans the sub-tasks the layer's items read: nested layers and items under soft masks.
    // A nested layer that qualifies spills into the task instead of getting one of its own.
    void plan_items(LayerTask& task, const Layer& layer, const ClipChains& outer) {
        for (const Item* item = layer.items; item; item = item->next) {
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
                    reader = Bounds(Rect(float(reader.x) * raster, float(reader.y) * raster,
                                         float(reader.width) * raster, float(reader.height) * raster));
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
                const bool clipped_after = (sub->layer->filters || sub->effect.tag() != 0 || scale != 1) &&
                                           !chains.empty();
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

    // Why the item's coverage, or that of a clip it lies under, cannot be drawn at the
    // frame's scale (undrawable_coverage); empty when both can.
    std::string undrawable(const Item& item) const {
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

    // Plans the filtered layer as a task the reader blits: its items unclipped over whatever
    // its filters read to write the reader's bounds. None when it has no pixels to draw.
    void plan_filtered(LayerTask& reader, const Layer& layer) {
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

    // Puts a result drawn without its item's clips (a filtered layer's, a blurred
    // primitive's) under them in a task of its own, over the part of it the reader shows:
    // the path clips cut it as it is blitted in, the soft masks and blurred clips are taken
    // out of it after, and the reader composites that with the item's alpha and blend mode
    // (the modes the program blends have no clip mask, and leave the backdrop alone where
    // the task is transparent, as the others do). A projected result covers where it lands;
    // an effect that paints where its layer is transparent covers all the reader shows.
    void plan_clipped(LayerTask& reader, const Item& item, const refcounted_ptr<LayerTask>& result,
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

    // What of a layer drawn through a projection its reader shows (in the recording's
    // units): the content that the reader's pixels look back at through the projection,
    // all of it when they look beyond the projection's horizon.
    Rect projected_source(const Layer& layer, const ProjectionMatrix& projection, const Bounds& reader) const {
        Rect source = const_cast<Layer&>(layer).bounds();
        if (!reader.is_infinite()) {
            Rect wanted =
                Rect(float(reader.x), float(reader.y), float(reader.width), float(reader.height)) * inverse_base_;
            if (unapply(wanted, projection)) source.intersect(wanted);
        }
        return source;
    }

    Bounds projected_task_bounds(const Layer& layer, const ProjectionMatrix& projection, const Bounds& reader) const {
        return pixels_of(projected_source(layer, projection, reader));
    }

    // Marks the task as drawn through the projection, landing where the content its reader
    // shows goes (whole pixels around it).
    void project(LayerTask& task, const ProjectionMatrix& projection, const Bounds& reader) const {
        task.projection = &projection;
        const Rect source = projected_source(*task.layer, projection, reader);
        const Rect landed = source.is_empty() ? Rect() : source * projection;
        task.landing = landed.is_empty() ? Bounds() : Bounds(landed * base_);
    }

    // A soft mask's layer drawn through a projection or an effect: a task of its own, which
    // the mask samples through the projection, or the effect turns into its output, before
    // it becomes what it hides.
    void plan_through(LayerTask& reader, const Layer& layer, Layer::Effect effect) {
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

    // Each soft mask covers the whole of the task it masks: where its layer draws nothing,
    // it hides everything.
    void plan_masks(LayerTask& task, const DisplayList::ClipNode* chain, const ClipChains& outer) {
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

    // A mask of the task made of a blurred primitive, a clip's or an item's (drawn through its
    // blurred coverage): the primitive is drawn sharp in a task of its own, reaching beyond
    // the mask as far as its blur reaches into it, and blurred. A blur reaching further than
    // the device's largest task cannot be drawn: without its task the mask would hide
    // everything, so the frame goes to the CPU instead.
    LayerTask& plan_blurred_mask(LayerTask& task, const PrimitiveClip* clip, const Item* item) {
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

    float clip_blur(const PrimitiveClip& clip) const { return primitive_blur(clip.coverage, *clip.transform * base_); }

    float coverage_blur(const Item& item) const {
        const std::optional<ItemParts> parts = parts_of(item);
        return parts && parts->primitive ? primitive_blur(*parts->primitive, *parts->transform * base_) : 0;
    }

    // The blur in device pixels of a task that blurs a primitive's pixels after its pass.
    float task_blur(const LayerTask& task) const {
        switch (task.kind) {
        case LayerTask::Kind::blurred_item: return item_blur(*task.item, base_);
        case LayerTask::Kind::blurred_clip: return clip_blur(*task.blurred_clip);
        case LayerTask::Kind::blurred_coverage: return coverage_blur(*task.item);
        default: return 0;
        }
    }

    // A blurred primitive drawn sharp, opaque, over the task's pass; its pixels are blurred
    // after the pass. An inverse one is drawn as it is not inverse, and inverted once blurred.
    void draw_sharp(Vulkan::Pass& pass, const Coverage::Primitive& primitive, const AffineTransform& m) {
        const Coverage::Path path = primitive_path(primitive, m, pass.bounds, false);
        Path::ImmediateRenderer renderer(pass, m, path, true);
        const Fill::Color black{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
        renderer.renderer().render(black, false, uint8_t(BlendMode::source_over));
    }

    void draw_blurred_clip(Vulkan::Pass& pass, const PrimitiveClip& clip) {
        draw_sharp(pass, clip.coverage, clip_transform(clip));
    }

    void draw_blurred_coverage(Vulkan::Pass& pass, const Item& item) {
        const std::optional<ItemParts> parts = parts_of(item);
        if (parts && parts->primitive) draw_sharp(pass, *parts->primitive, *parts->transform * current_);
    }

    // ---- drawing ----

    // The clips of the layer items the layer is nested in apply to each of its items: what
    // lies outside them is transparent in the layer, which every blend mode drawn here
    // composites as nothing.
    bool draw_items(Vulkan::Pass& pass, LayerTask& task, const Layer& layer, const ClipChains& outer) {
        for (const Item* item = layer.items; item; item = item->next) {
            if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
                if (LayerTask* drawn = task.find(item)) {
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

    // A spilled sub-layer: its items are drawn into the pass's layer target (which starts
    // transparent, as a layer's own texture would), within the layer's region, with the
    // clips of the layer items around it; leaving the layer composites the region onto the
    // colour target with the layer item's alpha and blend mode and clears it for the next.
    bool draw_spilled(Vulkan::Pass& pass, LayerTask& task, const LayerItem& item, const Bounds& region,
                      const ClipChains& outer) {
        Bounds area(region.x + task.offset_x(), region.y + task.offset_y(), region.width, region.height);
        area.intersect(pass.bounds);
        if (area.width <= 0 || area.height <= 0) return true;
        ClipChains chains = outer;
        if (item.clip) chains.push_back(item.clip);
        const Bounds whole = pass.bounds;
        const uint32_t kind = pass.kind;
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
            const Filter::Int2 frame_origin{area.x - task.offset_x(), area.y - task.offset_y()};
            for (const DisplayList::LayerFilter* filter = item.layer->filters; filter; filter = filter->next)
                pixel_filter(*filter, layer->texture(), source, area, frame_origin);
            if (!failure_.empty()) return false;
        }
        bind_plane_alpha(pass, area, float(item.alpha));
        pass.draw_indexed_primitives(Program::spill | blend_bits(uint8_t(item.blend_mode())), area,
                                     PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
        return true;
    }

    // The pass's coverage over a rectangle of its pixels, whole pixels only.
    static Coverage::Path rectangle(const Bounds& b) {
        GXMutablePath outline;
        outline.addRect(GXRect{{double(b.x), double(b.y)}, {double(b.width), double(b.height)}});
        const QXPath value = Path::make_with_gx_path(outline.copy());
        Coverage::Path coverage(value, nullptr, 0, false, uint8_t(RenderingMode::aliased));
        Path::call_release(value);
        return coverage;
    }

    // A soft mask's layer becomes what it hides: opaque black drawn exclusive-or over it
    // keeps black where the layer is transparent, in proportion to its missing alpha.
    void hide_uncovered(Vulkan::Pass& pass) { cover(pass, 1, BlendMode::exclusive_or); }

    // Multiplies the pass's pixels by the alpha: black at the alpha's complement taken out.
    void fade(Vulkan::Pass& pass, float alpha) { cover(pass, 1 - alpha, BlendMode::dest_out); }

    // Black at the alpha over the whole of the pass's area, in the blend mode.
    void cover(Vulkan::Pass& pass, float alpha, BlendMode mode) {
        Path::ImmediateRenderer renderer(pass, AffineTransform{1, 0, 0, 1, 0, 0}, rectangle(pass.bounds), true);
        const Fill::Color black{half(0.0f), half(0.0f), half(0.0f), half(alpha), half(0.0f), half(0.0f), std::nullopt};
        renderer.renderer().render(black, false, uint8_t(mode));
    }

    // A texture over the covered area, pixel for pixel (by the map from clip space to its
    // coordinates), with an alpha: a finished task's, or a fill's drawn before the passes.
    class BlitPaint final : public Path::Renderer::Paint {
    public:
        BlitPaint(const Texture* texture, std::array<float, 6> map, std::array<float, 4> clamp, float alpha,
                  bool clipped, uint8_t blend, const std::array<float, 9>* projected = nullptr, int filter = 0)
            : texture_(texture), map_(map), clamp_(clamp), alpha_(alpha), clipped_(clipped), blend_(blend),
              projected_(projected), filter_(filter) {}
        void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
            RenderPass& pass = renderer.pass();
            pass.set_texture(0, texture_, image_filter_sampler(filter_));
            const RenderState state = paint_state(Program::accumulator_image, coverage_state, clipped_, pass, blend_) |
                                      (projected_ ? bind_projected_image_globals(pass, alpha_, *projected_, clamp_)
                                                  : bind_pixel_image_globals(pass, alpha_, map_, clamp_));
            bind_plane(pass, bounds);
            renderer.paint_quad(state, bounds);
            pass.set_texture(0, nullptr);
        }

    private:
        const Texture* texture_;
        std::array<float, 6> map_;
        std::array<float, 4> clamp_;
        float alpha_;
        bool clipped_;
        uint8_t blend_;
        // Through a projection: the map to homogeneous texture coordinates, clamp_ the
        // texels' bounds.
        const std::array<float, 9>* projected_;
        int filter_;
    };

    // The map from a pass's clip space (its target pw by ph pixels) to the coordinates of a
    // texture of tw by th pixels, whose pixel (x + dx, y + dy) lies under the pass's (x, y).
    static std::array<float, 6> pixel_map(double pw, double ph, double tw, double th, double dx, double dy) {
        return {float(0.5 * pw / tw),       0, 0, float(-0.5 * ph / th), float((0.5 * pw + dx) / tw),
                float((0.5 * ph + dy) / th)};
    }

    // The map from the reader's pass (pw by ph pixels) to homogeneous coordinates of the
    // task's texture (tw by th) through the task's projection: a pixel of the reader, in the
    // recording's units, looks back through the projection for the layer's point it shows.
    // All zero, showing nothing, when the projection cannot be inverted.
    std::array<float, 9> projected_map(const LayerTask& reader, const LayerTask& task, double pw, double ph, double tw,
                                       double th) const {
        ProjectionMatrix back = *task.projection;
        std::array<float, 9> map{};
        if (!back.invert()) return map;
        const ProjectionMatrix clip{
            {float(0.5 * pw), 0, 0, 0, float(-0.5 * ph), 0, float(0.5 * pw), float(0.5 * ph), 1}};
        const AffineTransform to_units =
            AffineTransform{1, 0, 0, 1, -double(reader.offset_x()), -double(reader.offset_y())} * inverse_base_;
        const AffineTransform to_texture =
            base_ * AffineTransform{1 / tw, 0, 0, 1 / th, task.offset_x() / tw, task.offset_y() / th};
        const ProjectionMatrix m = clip * to_units * back * to_texture;
        std::copy(std::begin(m.m), std::end(m.m), map.begin());
        return map;
    }

    // The same for a texture whose pixels are the pass's times the scale: the pass's (x, y)
    // lies over the texture's (scale x + dx, scale y + dy).
    static std::array<float, 6> resampling_map(double pw, double ph, double tw, double th, double dx, double dy,
                                               double scale) {
        const double sx = 0.5 * scale * pw, sy = 0.5 * scale * ph;
        return {float(sx / tw), 0, 0, float(-sy / th), float((sx + dx) / tw), float((sy + dy) / th)};
    }

    // Composites a finished sub-task over its bounds in the reader's texture, pixel for
    // pixel (or through its projection, where it lands), with the alpha and blend mode,
    // under the clip chains (a filtered or projected layer's).
    void blit(Vulkan::Pass& pass, const LayerTask& reader, const LayerTask& task, float alpha, BlendMode mode,
              const ClipChains& clips = {}) {
        const auto* texture = static_cast<const TaskTexture*>(task.texture());
        const auto* into = static_cast<const TaskTexture*>(reader.texture());
        if (!texture || !texture->target || !into || !into->target) return;
        const double tw = texture->width, th = texture->height;
        // A layer rasterised at another scale is resampled linearly onto its reader's pixels.
        const double s = task.raster;
        const std::array<float, 6> map = resampling_map(into->width, into->height, tw, th,
                                                        task.offset_x() - s * reader.offset_x(),
                                                        task.offset_y() - s * reader.offset_y(), s);
        // The task's pixel centres: nothing of its neighbours in the texture is sampled.
        std::array<float, 4> clamp{float((task.x() + 0.5) / tw), float((task.y() + 0.5) / th),
                                   float((task.x() + task.width() - 0.5) / tw),
                                   float((task.y() + task.height() - 0.5) / th)};
        Bounds destination = task.bounds;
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
            destination = task.landing;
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
        // A layer rasterised at another scale is sampled linearly.
        const int filter = s == 1 ? 0 : 1;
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

    // A mode the program blends reads what the reader's texture held before the blit: the
    // pass hands over its draws so far, a copy of the destination's pixels is drawn into a
    // backdrop of the texture's size (the program reads it at the pixel it writes), and the
    // task's pixels are drawn over the destination through the program, in a pass of their
    // own (plane paints have no program for a pass with a coverage target); the reader's
    // pass goes on over what that left.
    void blend_with_backdrop(Vulkan::Pass& pass, const TaskTexture& into, const Texture* source,
                             const std::array<float, 6>& map, const std::array<float, 4>& clamp, float alpha,
                             BlendMode mode, const Bounds& destination, const std::array<float, 9>* projected = nullptr,
                             int filter = 0) {
        // One backdrop of each size serves every such blit of the frame: each is copied and
        // read before the next blit copies into it, and a frame of many items in these modes
        // would otherwise hold a texture-sized target for each.
        Vulkan::Target*& backdrop = backdrops_[{uint32_t(into.width), uint32_t(into.height)}];
        if (!backdrop) backdrop = keep(make_target(uint32_t(into.width), uint32_t(into.height)));
        if (!backdrop) {
            fail("the device could not make a backdrop's target");
            return;
        }
        pass.flush_draws();
        {
            Vulkan::Pass copy(frame_, *backdrop, transparent());
            draw_plane(copy, frame_.sample(into.target->image()), pixel_map(1, 1, 1, 1, 0, 0), {0, 0, 1, 1}, 1,
                       BlendMode::source_over, destination);
            copy.end();
        }
        Vulkan::Pass blended(frame_, *into.target, std::nullopt);
        blended.set_texture(backdrop_texture_slot, frame_.sample(backdrop->image()), image_filter_sampler(0));
        draw_plane(blended, source, map, clamp, alpha, mode, destination, projected, filter);
        blended.end();
    }

    // A layer that reads its backdrop starts from a copy of what its reader has drawn under
    // it so far: the reader's draws are handed over, its pixels copied into a backdrop of
    // the reader's texture size and from there into the task's area (the two may share a
    // texture), and the layer's items drawn over them in a pass of their own, its filters
    // run over the whole; the reader's pass then goes on and composites the task as any
    // other. The clips the layer's items are drawn under apply to the copy as well: outside
    // them the task stays transparent, and composites as nothing. A soft mask's layer that
    // reads its backdrop reads what the masked task's reader drew, and is drawn first. A
    // group drawn straight over its reader's pixels (as the CPU renderer draws it, without a
    // bitmap of its own) starts transparent, and what reads the backdrop inside it reads
    // what lies under the group: its reader's pixels.
    bool draw_over_backdrop(Vulkan::Pass& pass, const LayerTask& reader, LayerTask& task) {
        task.drawn_into = &reader;
        const LayerTask* source = &reader;
        while (drawn_as_group(*source) && source->drawn_into) source = source->drawn_into;
        auto* texture = static_cast<TaskTexture*>(task.texture());
        const auto* into = static_cast<const TaskTexture*>(source->texture());
        if (!texture || !texture->target || !texture->coverage || !into || !into->target) return true;
        Bounds under(task.bounds.x + source->offset_x(), task.bounds.y + source->offset_y(), task.width(),
                     task.height());
        // Only the reader's own pixels: others' may share its texture.
        under.intersect(Bounds(source->x(), source->y(), source->width(), source->height()));
        if (under.width <= 0 || under.height <= 0) return true;
        for (const refcounted_ptr<LayerTask>& mask : task.masks)
            if (deferred(*mask) && !draw_over_backdrop(pass, reader, *mask)) return false;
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
            cleared.bounds = area;
            cover(cleared, 1, BlendMode::dest_out);
            cleared.end();
        }
        if (reads) {
            Vulkan::Pass copy(frame_, *texture->target, std::nullopt, texture->coverage);
            copy.bounds = area;
            const std::array<float, 6> map = pixel_map(texture->width, texture->height, into->width, into->height,
                                                       source->offset_x() - task.offset_x(),
                                                       source->offset_y() - task.offset_y());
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
            if (!task.spills.empty() && !drawn.set_extra_attachments(Vulkan::Pass::ExtraAttachments::layer)) {
                drawn.end();
                return fail("the device could not make a pass's layer target");
            }
            const LayerTask* const outer = std::exchange(over_backdrop_, &task);
            render_task(task, drawn);
            over_backdrop_ = outer;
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

    // Whether the CPU renderer draws the task's layer as a group straight over what its
    // reader drew, without a bitmap of its own: what reads the backdrop inside it reads what
    // lies under the group.
    static bool drawn_as_group(const LayerTask& task) {
        return task.kind == LayerTask::Kind::layer && task.item && !task.layer->filters && !task.projection &&
               !task.effect && !(task.layer->flags & (Layer::needs_bg | Layer::read_as_bg));
    }

    // Whether the task is drawn when its reader reaches it rather than in a level of its
    // own: a layer item's layer or a soft mask's layer that reads its backdrop, a task under
    // such a mask, and a group holding such a task (whose backdrop lies under the group).
    static bool deferred(const LayerTask& task) {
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

    // The frame pixels a task holds content in: its bounds, within its layer's content.
    // A layer drawn into a bitmap of its own on the processor has pixels there alone.
    Bounds held_pixels(const LayerTask& task) const {
        Bounds held = task.bounds;
        if (!task.layer) return held;
        const Rect content = const_cast<Layer*>(task.layer)->bounds();
        if (content.is_empty()) return Bounds();
        if (!content.is_infinite()) held.intersect(Bounds(content * task.base));
        return held;
    }

    // Takes out what the task drew outside the frame pixels held (a filtered backdrop
    // reader's items beyond its reader's pixels, which its filters must read as
    // transparent).
    void clear_outside(Vulkan::Pass& pass, const LayerTask& task, const Bounds& held) {
        const Bounds whole = pass.bounds;
        const Bounds area(task.x(), task.y(), task.width(), task.height());
        Bounds inside(held.x + task.offset_x(), held.y + task.offset_y(), held.width, held.height);
        inside.intersect(area);
        const int32_t right = area.x + area.width, bottom = area.y + area.height;
        std::vector<Bounds> strips;
        if (inside.width <= 0 || inside.height <= 0) strips.push_back(area);
        else {
            const int32_t in_right = inside.x + inside.width, in_bottom = inside.y + inside.height;
            strips = {Bounds(area.x, area.y, area.width, inside.y - area.y),
                      Bounds(area.x, in_bottom, area.width, bottom - in_bottom),
                      Bounds(area.x, inside.y, inside.x - area.x, inside.height),
                      Bounds(in_right, inside.y, right - in_right, inside.height)};
        }
        for (const Bounds& strip : strips) {
            if (strip.width <= 0 || strip.height <= 0) continue;
            pass.bounds = strip;
            cover(pass, 1, BlendMode::dest_out);
        }
        pass.bounds = whole;
    }

    // A texture's plane over a rectangle of the pass's pixels, without coverage.
    void draw_plane(Vulkan::Pass& pass, const Texture* texture, const std::array<float, 6>& map,
                    const std::array<float, 4>& clamp, float alpha, BlendMode mode, const Bounds& area,
                    const std::array<float, 9>* projected = nullptr, int filter = 0) {
        pass.set_texture(0, texture, image_filter_sampler(filter));
        bind_plane(pass, area);
        const RenderState state = Program::accumulator_image |
                                  (projected ? bind_projected_image_globals(pass, alpha, *projected, clamp)
                                             : bind_pixel_image_globals(pass, alpha, map, clamp)) |
                                  blend_bits(uint8_t(mode));
        pass.draw_indexed_primitives(state, area, PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4,
                                     1);
        pass.set_texture(0, nullptr);
    }

    // ---- filters ----

    // Runs the layer's filters over the task's pixels, in order, through the device's
    // filter programs: colour filters in one pass each (into a scratch texture, copied
    // back), blurs and distance fields through a filter group.
    void apply_filters(const LayerTask& task) {
        const auto* texture = static_cast<const TaskTexture*>(task.texture());
        if (!texture || !texture->target || skipping_) return;
        const ScopedBase scoped(*this, task.base);
        const Vulkan::TextureRef& image = texture->target->texture();
        const Filter::Int2 origin{task.x(), task.y()}, size{task.width(), task.height()};
        if (task.kind == LayerTask::Kind::blurred_item || task.kind == LayerTask::Kind::blurred_clip ||
            task.kind == LayerTask::Kind::blurred_coverage) {
            // The processor's blur of the sharp item's pixels, as the 2-D context blurs a
            // blurred primitive's coverage.
            Filter::BlurSettings settings;
            settings.radius_x = settings.radius_y = task_blur(task);
            Vulkan::FilterGroup group;
            group.add_multipass_renderer(
                std::make_unique<Filter::BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                                       std::array<float, 2>{float(size.x), float(size.y)}),
                origin, size, 0, request_.color_space);
            group.resolve(frame_, Vulkan::DeviceTextureCaches::of(device_).programs(), image);
            return;
        }
        const Bounds rect(task.x(), task.y(), task.width(), task.height());
        const Bounds scratch_rect(0, 0, task.width(), task.height());
        const ColorSpace space = request_.color_space;
        Vulkan::FilterPrograms& programs = Vulkan::DeviceTextureCaches::of(device_).programs();
        const Texture* source = frame_.sample(texture->target->image());
        for (const DisplayList::LayerFilter* filter = task.layer->filters; filter; filter = filter->next) {
            const auto [id, data] = filter->filter_data();
            if (filter->can_render_inline()) {
                pixel_filter(*filter, image, source, rect, Filter::Int2{task.bounds.x, task.bounds.y});
                continue;
            }
            switch (id) {
            case DisplayList::gaussian_blur_filter: {
                const auto& blur = *static_cast<const Filter::GaussianBlur*>(data);
                if (blur.mask) {
                    variable_blur(task, blur, image);
                    break;
                }
                // The processor's blur: one sigma, the radii's mean, in device pixels, over
                // the whole layer.
                Filter::BlurSettings settings;
                settings.radius_x = settings.radius_y = base_.scale() * 0.5f * (blur.radius.x + blur.radius.y);
                settings.opaque = blur.flags & Filter::GaussianBlur::opaque;
                settings.quality = blur.quality();
                if (!Filter::blur_draws(settings.radius_x, settings.radius_y)) break;
                Vulkan::FilterGroup group;
                group.add_multipass_renderer(
                    std::make_unique<Filter::BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                                           std::array<float, 2>{float(size.x), float(size.y)}),
                    origin, size, 0, space);
                group.resolve(frame_, programs, image);
                break;
            }
            case DisplayList::distance_filter: {
                const auto& distance = *static_cast<const Filter::Distance*>(data);
                std::unique_ptr<Filter::MultipassRenderer> renderer = distance.gpu_renderer(size);
                if (!renderer) {
                    Vulkan::FilterPassEncoder pass(frame_, programs, image, "filter-layer");
                    pass.draw(distance.gpu_constant_draw(rect));
                    if (!pass.end()) fail("the device could not draw a layer's filter");
                    break;
                }
                Vulkan::FilterGroup group;
                group.add_multipass_renderer(std::move(renderer), origin, size,
                                             distance.gpu_settings().intermediate_format(), space);
                group.resolve(frame_, programs, image);
                break;
            }
            default:
                // Screened out before the frame began (unsupported_filter).
                fail("no GPU path for " + unsupported_filter(*filter), FrameResult::Failure::unsupported_content);
                return;
            }
        }
    }

    // A filter that works on each pixel alone (colour matrices, curves, a client's function)
    // over a rectangle of a texture whose top left pixel is the frame's pixel at frame_origin:
    // one pass into a scratch texture and a copy back.
    void pixel_filter(const DisplayList::LayerFilter& filter, const Vulkan::TextureRef& image, const Texture* source,
                      const Bounds& rect, Filter::Int2 frame_origin) {
        const Bounds scratch_rect(0, 0, rect.width, rect.height);
        const Filter::Int2 origin{rect.x, rect.y};
        const ColorSpace space = request_.color_space;
        const auto [id, data] = filter.filter_data();
        switch (id) {
        case DisplayList::color_matrix_filter:
            color_filter(static_cast<const Filter::ColorMatrix*>(data)->gpu_draw(space, scratch_rect, origin, source),
                         image, rect);
            break;
        case DisplayList::luminance_curve_filter:
            color_filter(static_cast<const Filter::LuminanceCurve*>(data)->gpu_draw(space, scratch_rect, origin,
                                                                                    source),
                         image, rect);
            break;
        case DisplayList::rgba_curves_filter:
            color_filter(static_cast<const Filter::RGBACurves*>(data)->gpu_draw(space, scratch_rect, origin, source),
                         image, rect);
            break;
        case DisplayList::custom_filter: {
            // The filter's space is taken to the task's pixels through the frame's
            // transform, as the layer's context takes it on the processor.
            Filter::Custom custom = *static_cast<const Filter::Custom*>(data);
            custom.transform = custom.transform * base_;
            color_filter(custom.gpu_draw(frame_, space, scratch_rect, origin, source,
                                         Filter::Int2{-frame_origin.x, -frame_origin.y}),
                         image, rect);
            break;
        }
        default:
            fail("no GPU path for " + unsupported_filter(filter), FrameResult::Failure::unsupported_content);
            break;
        }
    }

    // A variable blur: the mask item's coverage, drawn over the task's pixels as the layer's
    // context draws it, sets the strength of the blur at each of them. Without room for the
    // mask nothing is blurred, as on the processor.
    void variable_blur(const LayerTask& task, const Filter::GaussianBlur& blur, const Vulkan::TextureRef& image) {
        const float radius_x = base_.scale() * blur.radius.x, radius_y = base_.scale() * blur.radius.y;
        if (!Filter::variable_blur_draws(radius_x, radius_y)) return;
        const Filter::Int2 size{task.width(), task.height()};
        AffineTransform m = base_;
        m.tx -= task.bounds.x;
        m.ty -= task.bounds.y;
        const std::vector<uint8_t> coverage =
            blur.mask_coverage(uint32_t(size.x), uint32_t(size.y), m, request_.color_space, request_.scale);
        if (coverage.empty()) return;
        const Vulkan::TextureRef mask =
            Vulkan::filter_mask_texture(frame_, coverage, uint32_t(size.x), uint32_t(size.y));
        if (!mask) {
            fail("the device could not make a variable blur's mask");
            return;
        }
        Vulkan::FilterGroup group;
        group.add_multipass_renderer(std::make_unique<Filter::VariableBlurRenderer>(
                                         Filter::variable_blur_sigma(radius_x, radius_y),
                                         (blur.flags & Filter::GaussianBlur::opaque) != 0, size,
                                         std::array<float, 2>{0, 0}, std::array<float, 2>{float(size.x), float(size.y)},
                                         frame_.use(mask), Filter::Int2{0, 0}),
                                     Filter::Int2{task.x(), task.y()}, Filter::VariableBlurRenderer::scratch_size(size),
                                     Filter::VariableBlurRenderer::intermediate_format(), request_.color_space,
                                     Bounds(task.x(), task.y(), task.width(), task.height()));
        group.resolve(frame_, Vulkan::DeviceTextureCaches::of(device_).programs(), image);
    }

    // A colour filter (or a client's function) reads the pixel it writes: it draws into a
    // scratch texture of the task's size, which one copy puts back.
    template <typename Draw>
    void color_filter(std::optional<Draw> draw, const Vulkan::TextureRef& image, const Bounds& rect) {
        if (!draw) return;
        Vulkan::FilterPrograms& programs = Vulkan::DeviceTextureCaches::of(device_).programs();
        const Vulkan::TextureRef scratch = filter_scratch(*image, uint32_t(rect.width), uint32_t(rect.height));
        if (!scratch) {
            fail("the device could not make a filter's texture");
            return;
        }
        {
            Vulkan::FilterPassEncoder pass(frame_, programs, scratch, "filter-layer");
            pass.draw(std::move(*draw));
            if (!pass.end()) fail("the device could not draw a layer's filter");
        }
        Vulkan::FilterPassEncoder back(frame_, programs, image, "filter-layer");
        back.draw(Filter::color_matrix_draw(QX::ColorMatrix(), true, rect, {0, 0}, frame_.use(scratch)));
        if (!back.end()) fail("the device could not draw a layer's filter");
    }

    // A scratch texture of the image's format at least the size, from its top left corner.
    // The frame's pixel filters share them by format and size, each side rounded up to a
    // power of two: each filter draws into one and is copied back before the next draws
    // into it, so that thousands of filtered layers hold a few of them, not one each.
    Vulkan::TextureRef filter_scratch(const Vulkan::Image& image, uint32_t width, uint32_t height) {
        const uint32_t most = device_.max_texture_size();
        const std::tuple<uint32_t, uint32_t, uint32_t> key{uint32_t(image.vk_format()), power_of_two_side(width, most),
                                                           power_of_two_side(height, most)};
        Vulkan::TextureRef& scratch = filter_scratches_[key];
        if (!scratch) {
            scratch = frame_.alloc_texture(image.vk_format(), image.format, std::get<1>(key), std::get<2>(key), 1,
                                           request_.color_space, Vulkan::TextureUsage::render_target);
            if (scratch) ++filter_scratch_count_;
        }
        return scratch;
    }

    // ---- items ----

    AffineTransform clip_transform(const DisplayList::Clip& clip) const {
        if (const auto* path = dynamic_cast<const PathClip*>(&clip)) return *path->transform * current_;
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) return *primitive->transform * current_;
        return current_;
    }

    std::optional<Coverage::Path> clip_path(const DisplayList::Clip& clip, float& alpha, bool& inverse,
                                            const Bounds& area) {
        inverse = clip.mode == ClipMode::inverse;
        if (const auto* path = dynamic_cast<const PathClip*>(&clip)) {
            alpha = path->alpha;
            return path->coverage;
        }
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) {
            alpha = primitive->alpha;
            return primitive_path(primitive->coverage, *primitive->transform * current_, area,
                                  primitive->coverage.inverse());
        }
        return std::nullopt;
    }

    // The primitive's outline as a path coverage; the infinite one as the pass's area seen
    // from the primitive's space, and an inverse one (invert) as that area with the outline
    // cut out by the even-odd rule.
    Coverage::Path primitive_path(const Coverage::Primitive& primitive, const AffineTransform& m, const Bounds& pass,
                                  bool invert) {
        auto pass_area = [&] {
            AffineTransform inverse = m;
            Rect area(float(pass.x) - 1, float(pass.y) - 1, float(pass.width) + 2, float(pass.height) + 2);
            if (inverse.invert()) area = area * inverse;
            return GXRect{{area.origin.x, area.origin.y}, {area.size.x, area.size.y}};
        };
        GXPath outline;
        if (primitive.kind == Coverage::Primitive::infinite) {
            GXMutablePath path;
            path.addRect(pass_area());
            outline = path.copy();
        } else if (primitive.is_line() && !(primitive.line_width > 0)) {
            // The 2-D context strokes a line of no width (or less) as nothing at all.
        } else {
            outline = primitive.path(*shapes_);
        }
        if (primitive.line_width > 0 && primitive.kind != Coverage::Primitive::infinite &&
            primitive.kind != Coverage::Primitive::empty) {
            // The stroke's outline, joined and capped as the 2-D context strokes a primitive,
            // flattened finely enough for the pixels it lands on.
            GXStrokeStyle style;
            style.lineWidth = primitive.line_width;
            style.lineCap = primitive.kind == Coverage::Primitive::round_line    ? GXLineCap::round
                            : primitive.kind == Coverage::Primitive::square_line ? GXLineCap::square
                                                                                 : GXLineCap::butt;
            style.lineJoin = GXLineJoin::miter;
            style.miterLimit = 10;
            outline = outline.strokedCopy(style, 0.05 / std::max(1.0f, m.scale()));
        }
        if (invert) {
            GXMutablePath cut;
            cut.addRect(pass_area());
            cut.addPath(outline);
            outline = cut.copy();
        }
        const QXPath value = Path::make_with_gx_path(outline);
        Coverage::Path coverage(value, nullptr, 0, invert, primitive.rendering_mode);
        Path::call_release(value);
        return coverage;
    }

    // Draws the path and primitive clips of the chains into the coverage target's red, and
    // says whether there were any (soft masks apply apart): the first replaces what
    // is there, the others intersect.
    bool draw_clip_masks(Vulkan::Pass& pass, const ClipChains& chains) {
        bool first = true;
        for (const DisplayList::ClipNode* chain : chains)
            for (const DisplayList::ClipNode* node = chain; node; node = node->parent) {
                const DisplayList::Clip* clip = node->clip();
                if (!clip) continue;
                // A clip by a blurred primitive is a mask of the task the item is drawn in.
                if (const auto* p = dynamic_cast<const PrimitiveClip*>(clip); p && drawn_as_mask(*p)) continue;
                auto mode_of = [&](bool inverse) {
                    return first ? (inverse ? BlendMode::clip_copy_inverse : BlendMode::clip_copy)
                                 : (inverse ? BlendMode::clip_intersect_inverse : BlendMode::clip_intersect);
                };
                if (std::optional<CoverageItem> covered = clip_coverage(*clip)) {
                    covered->particle_image = particle_texture(*covered);
                    const BlendMode mode = mode_of(clip->mode == ClipMode::inverse);
                    ClipPaint paint(clip->gx_alpha(), uint8_t(mode));
                    draw_coverage(pass, *covered, *covered->transform * current_, paint, uint8_t(mode));
                    // Nothing of the coverage lies in the pass: the mask is set all the same.
                    if (!paint.painted()) {
                        Path::Renderer resolve(pass, false, 0, 0, nullptr, 0);
                        paint.fill(resolve, pass.bounds, ClipPaint::filled_coverage);
                    }
                    first = false;
                    continue;
                }
                if (const auto* p = dynamic_cast<const PrimitiveClip*>(clip); p && inverse_stroke(p->coverage)) {
                    // As an inverse stroke item's: its outline, filled by the non-zero rule,
                    // goes in inverted, and the clip's alpha scales what that leaves. A clip
                    // outside one, at full alpha only (drawn_as_mask), keeps the outline.
                    const AffineTransform m = clip_transform(*clip);
                    Path::ImmediateRenderer renderer(pass, m, primitive_path(p->coverage, m, pass.bounds, false), true);
                    const bool inside = clip->mode != ClipMode::inverse;
                    renderer.renderer().render_coverage(1, uint8_t(mode_of(inside)));
                    first = false;
                    if (inside && p->alpha < 1) {
                        Path::ImmediateRenderer plane(pass, AffineTransform{1, 0, 0, 1, 0, 0}, rectangle(pass.bounds),
                                                      true);
                        plane.renderer().render_coverage(p->alpha, uint8_t(BlendMode::clip_intersect));
                    }
                    continue;
                }
                float alpha = 1;
                bool inverse = false;
                std::optional<Coverage::Path> path = clip_path(*clip, alpha, inverse, pass.bounds);
                if (!path) continue;
                Path::ImmediateRenderer renderer(pass, clip_transform(*clip), *path, true);
                renderer.renderer().render_coverage(alpha, uint8_t(mode_of(inverse)));
                first = false;
            }
        return !first;
    }

    // Puts the coverage a stroke or glyph renderer added up into the clip mask at the alpha,
    // by the clip mode, over the whole of the pass's area: the renderers paint only where
    // their coverage lies, and the mask must be set (or intersected) everywhere else too,
    // where the added-up coverage is nothing.
    class ClipPaint final : public Path::Renderer::Paint {
    public:
        // The coverage state of a paint over what the renderers added up.
        static constexpr uint32_t filled_coverage = 1;
        ClipPaint(float alpha, uint8_t mode) : alpha_(alpha), mode_(mode) {}
        void fill(Path::Renderer& renderer, const Bounds&, uint32_t coverage_state) override {
            RenderPass& pass = renderer.pass();
            const Bounds& area = pass.bounds;
            bind_plane_alpha(pass, area, alpha_);
            renderer.paint_quad(paint_state(Program::accumulator_coverage, coverage_state, false, pass, mode_), area);
            painted_ = true;
        }
        bool painted() const { return painted_; }

    private:
        float alpha_;
        uint8_t mode_;
        bool painted_ = false;
    };

    // Unclipped (own_clip false), the item is drawn without its own clip, which its reader
    // applies.
    bool draw_item(Vulkan::Pass& pass, const Item& item, const ClipChains& outer, BlendMode mode,
                   bool own_clip = true) {
        std::optional<ItemParts> parts = parts_of(item);
        if (!parts) return fail("no GPU path for " + describe_item(item), FrameResult::Failure::unsupported_content);
        // A gradient map taken into the fill: the coverage at the item's alpha, which the
        // task's reader maps.
        static const Fill::Color opaque{half(0.0f), half(0.0f), half(0.0f), half(1.0f)};
        if (parts->gradient && parts->gradient->type == Fill::Gradient::Type::alpha) {
            parts->gradient = nullptr;
            parts->color = &opaque;
        }
        const AffineTransform m = *parts->transform * current_;
        ClipChains chains = outer;
        if (item.clip && own_clip) chains.push_back(item.clip);
        bool clipped = draw_clip_masks(pass, chains);
        const uint8_t blend = uint8_t(mode);
        const float alpha = float(item.alpha);
        if (parts->covered) return draw_covered(pass, *parts, m, clipped, blend, alpha);
        Coverage::Primitive shape = parts->primitive ? *parts->primitive : Coverage::Primitive{};
        if (parts->primitive && coverage_blurred(item)) {
            // The fill covers the task's area; the blurred primitive is one of its masks.
            shape.kind = Coverage::Primitive::infinite;
            shape.line_width = 0;
            shape.flags &= uint8_t(~(Coverage::Primitive::flag_inverse | Coverage::Primitive::flag_blur));
        } else if (parts->primitive && inverse_stroke(shape)) {
            // The stroke's outline goes into the clip mask inverted (intersecting the item's
            // clips), and the item paints the pass's area through it.
            const Coverage::Path outline = primitive_path(shape, m, pass.bounds, false);
            Path::ImmediateRenderer cut(pass, m, outline, true);
            cut.renderer().render_coverage(1, uint8_t(clipped ? BlendMode::clip_intersect_inverse
                                                              : BlendMode::clip_copy_inverse));
            clipped = true;
            shape.kind = Coverage::Primitive::infinite;
            shape.line_width = 0;
            shape.flags &= uint8_t(~Coverage::Primitive::flag_inverse);
        }
        const Coverage::Path coverage = parts->path ? *parts->path
                                                    : primitive_path(shape, m, pass.bounds, shape.inverse());
        Path::ImmediateRenderer renderer(pass, m, coverage, true);
        if (parts->color) {
            Fill::Color color = *parts->color;
            color.a = half(float(color.a) * alpha);
            renderer.renderer().render(color, clipped, blend);
            return true;
        }
        const bool discardable = may_discard_shape(blend, coverage.rendering_mode());
        if (parts->gradient) {
            GradientPaint paint(*parts->gradient, m, alpha, clipped, blend);
            renderer.renderer().draw(paint, discardable);
            return true;
        }
        if (parts->mesh || parts->custom) {
            if (!current_task_) return fail("a mesh gradient or custom fill outside a task");
            const LayerTask& task = *current_task_;
            // The fill's target covers the item's pixels in the task, from their origin.
            Bounds area = pixels_of(item.bounds(0));
            area.intersect(task.bounds);
            if (area.width <= 0 || area.height <= 0) return true;
            Vulkan::Target* drawn = draw_fill_target(pass, task, *parts, area);
            if (!drawn) return false;
            const auto* into = static_cast<const TaskTexture*>(task.texture());
            const double tw = drawn->width(), th = drawn->height();
            BlitPaint paint(frame_.sample(drawn->image()),
                            pixel_map(into->width, into->height, tw, th, task.bounds.x - task.x() - area.x,
                                      task.bounds.y - task.y() - area.y),
                            {float(0.5 / tw), float(0.5 / th), float(1 - 0.5 / tw), float(1 - 0.5 / th)}, alpha,
                            clipped, blend);
            renderer.renderer().draw(paint, discardable);
            return true;
        }
        const auto texture = textures_.find(parts->image);
        if (texture == textures_.end()) return fail("an image fill without its texture");
        ImagePaint paint(*parts->image, texture->second, m, alpha, clipped, blend);
        renderer.renderer().draw(paint, discardable);
        return true;
    }

    // Strokes, stroke objects and glyph runs: their own coverage, painted as a path's.
    bool draw_covered(Vulkan::Pass& pass, ItemParts parts, const AffineTransform& m, bool clipped, uint8_t blend,
                      float alpha) {
        parts.covered->particle_image = particle_texture(*parts.covered);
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
        const auto texture = textures_.find(parts.image);
        if (texture == textures_.end()) return fail("an image fill without its texture");
        ImagePaint paint(*parts.image, texture->second, m, alpha, clipped, blend);
        draw_coverage(pass, *parts.covered, m, paint, blend);
        return true;
    }

    // The textures of the frame's image fills, made through the device's caches before any
    // pass begins (the caches draw and copy in passes of their own).
    bool prepare_images(const Layer& layer) {
        for (const Item* item = layer.items; item; item = item->next) {
            for (const DisplayList::LayerClip* mask : soft_masks(item->clip, {}))
                if (!prepare_images(*mask->layer)) return false;
            prepare_clip_particle_images(item->clip);
            if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
                const float scale = sub->layer->scale == 0 ? 1 : sub->layer->scale;
                std::optional<ScopedBase> scaled;
                if (scale != 1) scaled.emplace(*this, raster_base(base_, scale, sub->layer->filters != nullptr));
                if (!prepare_images(*sub->layer)) return false;
                continue;
            }
            const std::optional<ItemParts> parts = parts_of(*item);
            if (parts && parts->covered && parts->covered->stroke_object)
                prepare_particle_image(*parts->covered->stroke_object);
            if (!parts || !parts->image || textures_.count(parts->image)) continue;
            const Texture* texture = image_texture(*parts->image, *parts->transform * base_);
            if (!texture) return fail("the device could not make an image's texture");
            textures_.emplace(parts->image, texture);
        }
        return true;
    }

    // Draws a mesh gradient's or custom fill's plane into a fill target from the origin of
    // the item's area (frame pixels in the task), just before the item paints from it: the
    // pass hands over its draws so far, the fill is drawn in a pass of its own, and the
    // item's pass goes on. Targets are shared by size, each side the area's rounded up to a
    // power of two (no more than the task's): every such item of the frame draws into one
    // and is read before the next draws into it. A list of thousands of them holds a few
    // targets (at most about four times the task's pixels in all), and each draws a few
    // times its own area rather than the task's.
    Vulkan::Target* draw_fill_target(Vulkan::Pass& pass, const LayerTask& task, const ItemParts& parts,
                                     const Bounds& area) {
        const uint32_t width = power_of_two_side(uint32_t(std::max(area.width, 0)), uint32_t(task.width())),
                       height = power_of_two_side(uint32_t(std::max(area.height, 0)), uint32_t(task.height()));
        Vulkan::Target*& drawn = fill_targets_[{width, height}];
        if (!drawn) {
            drawn = keep(make_target(width, height));
            if (!drawn) {
                fail("the device could not make a fill's target");
                return nullptr;
            }
            ++fill_target_count_;
        }
        pass.flush_draws();
        AffineTransform m = *parts.transform * base_;
        m.tx -= area.x;
        m.ty -= area.y;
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

    const Texture* image_texture(const Fill::Image& image, const AffineTransform& m) {
        const void* object = image.texture.object;
        if (!object) return nullptr;
        switch (image_kind_of(image.texture.kind_word)) {
        case image_kind_platform: return cached_texture(*static_cast<const ImageObject*>(object), &image.data, &m);
        case image_kind_client_texture: return client_texture(image, m);
        case image_kind_engine_surface: {
            const auto read = surface_image_reader().engine_surface_texture;
            Vulkan::Image* texture = read ? read(object, device_) : nullptr;
            return texture ? frame_.sample(*texture) : nullptr;
        }
        case image_kind_shared_surface: return shared_surface_texture(image, m);
        default: return nullptr;
        }
    }

    // A client's texture on the device, through the caches (which hold it weakly: a new
    // texture at the same address replaces it), in the space the fill names or its own.
    const Texture* client_texture(const Fill::Image& image, const AffineTransform& m) {
        const Vulkan::TextureRef& texture = *static_cast<const Vulkan::TextureRef*>(image.texture.object);
        const std::optional<TextureRequest> request = Fill::texture_request(image.texture, image.data, m, 0);
        if (!texture || !request) return nullptr;
        Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
        const TextureCacheKey key = TextureCacheKey::client(texture.get(), request->color_space);
        TextureCache& cache =
            caches.caches().make(key, std::weak_ptr<const void>(std::static_pointer_cast<const void>(texture)),
                                 texture->width, texture->height);
        const TextureCache::Params params = Fill::texture_cache_params(request_.color_space, &image.data, &m, 0,
                                                                       cache.base_width(), cache.base_height());
        Vulkan::CacheFrame cache_frame(frame_, caches.programs());
        if (!Vulkan::prepare_client_image(cache_frame, cache, params, texture)) return nullptr;
        const CachedTexture* cached = cache.lookup(params);
        return cached ? frame_.use(Vulkan::image_of(*cached)) : nullptr;
    }

    // A shared surface's pixels uploaded through the caches, as sRGB, premultiplied. Nothing
    // tells when a client writes into the surface's memory: the cache is keyed by what the
    // pixels hold as well, so that a changed surface is read again (the cache of what it
    // held before ages out unused).
    const Texture* shared_surface_texture(const Fill::Image& image, const AffineTransform& m) {
        const auto read = surface_image_reader().shared_surface_pixels;
        const std::optional<SurfacePixels> surface = read ? read(image.texture.object) : std::nullopt;
        if (!surface) return nullptr;
        const std::string_view bytes(reinterpret_cast<const char*>(surface->pixels.data()), surface->pixels.size());
        // The content's half is never 0, which keeps these keys apart from a surface's own id.
        const uint64_t content = (std::hash<std::string_view>{}(bytes)&0xffffffffu) | 1;
        const TextureCacheKey key{(content << 32) | surface->id, TextureCacheKey::shared_surface, std::nullopt};
        Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
        TextureCache& cache =
            caches.caches().make(key, caches.retain_source(key, surface->keep), surface->width, surface->height);
        const TextureCache::Params params = Fill::texture_cache_params(request_.color_space, &image.data, &m, 0,
                                                                       cache.base_width(), cache.base_height());
        Vulkan::CacheFrame cache_frame(frame_, caches.programs());
        if (!Vulkan::prepare_surface_pixels(cache_frame, cache, params, surface->pixels, surface->bytes_per_row,
                                            surface->bgra, TextureCache::SurfaceColors{}))
            return nullptr;
        const CachedTexture* cached = cache.lookup(params);
        return cached ? frame_.use(Vulkan::image_of(*cached)) : nullptr;
    }

    // A particle stroke's image, prepared once a frame through the device's caches as an
    // image fill's is: later frames find the texture the first one made. The image is read
    // at its full size with the default sampling (no transform), as its frames are cut from
    // its texels. A texture the device cannot make leaves the stroke without particles.
    void prepare_particle_image(const Coverage::CustomStroke& stroke) {
        if (stroke.stroke_type != Coverage::particle_stroke) return;
        const ImageObject* object = stroke.particle_image();
        if (!object || particle_textures_.count(object)) return;
        static const Fill::ImageData default_sampling;
        particle_textures_.emplace(object, cached_texture(*object, &default_sampling, nullptr));
    }

    // The particle images of the stroke objects the chain clips by, as an item's are.
    void prepare_clip_particle_images(const DisplayList::ClipNode* chain) {
        for (const DisplayList::ClipNode* node = chain; node; node = node->parent)
            if (const DisplayList::Clip* clip = node->clip())
                if (const std::optional<CoverageItem> covered = clip_coverage(*clip); covered && covered->stroke_object)
                    prepare_particle_image(*covered->stroke_object);
    }

    // The texture prepare_particle_image found for the item's stroke object; null without one.
    const Texture* particle_texture(const CoverageItem& covered) const {
        if (!covered.stroke_object) return nullptr;
        const auto found = particle_textures_.find(covered.stroke_object->particle_image());
        return found == particle_textures_.end() ? nullptr : found->second;
    }

    // The texture of the image's cache on the device, found or made for the request the
    // sampling data and transform (none: the image's own level) ask of it.
    const Texture* cached_texture(const ImageObject& image, const Fill::ImageData* data, const AffineTransform* m) {
        const ImageObject* object = &image;
        const GXImage& gx = image.image;
        Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
        const TextureCacheKey key{reinterpret_cast<uintptr_t>(object), TextureCacheKey::platform_image, std::nullopt};
        // The cache keeps the image alive while it lives.
        object->retain();
        const std::shared_ptr<const void> retained(object, [](const void* p) {
            static_cast<const ImageObject*>(p)->release();
        });
        const auto [width, height] = TextureCache::image_base_size(uint32_t(gx.width()), uint32_t(gx.height()));
        TextureCache& cache = caches.caches().make(key, caches.retain_source(key, retained), width, height);
        const TextureCache::Params params = Fill::texture_cache_params(request_.color_space, data, m, 0, width, height);
        Vulkan::CacheFrame cache_frame(frame_, caches.programs());
        if (!Vulkan::prepare_image(cache_frame, cache, params, gx)) return nullptr;
        const CachedTexture* cached = cache.lookup(params);
        return cached ? frame_.use(Vulkan::image_of(*cached)) : nullptr;
    }

    Vulkan::Device& device_;
    Vulkan::Frame frame_;
    FrameRequest request_;
    // The recording's units onto frame pixels, its inverse, and onto the pixels of the
    // texture of the task being drawn.
    AffineTransform base_, inverse_base_, current_;
    bool skipping_ = false;
    int32_t widest_task_ = 0, tallest_task_ = 0;
    uint32_t task_textures_ = 0;
    uint64_t task_texture_pixels_ = 0;
    // The 2-D context primitives make their outlines with.
    std::unique_ptr<::GXContext> shape_bitmap_;
    std::unique_ptr<QX::GXContext> shapes_;
    // The frame's target and the tasks' textures and coverage live until the frame completed.
    std::vector<std::unique_ptr<Vulkan::Target>> targets_;
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> backdrops_;
    // The gradient maps items took into their fills, as the effects their tasks go through.
    std::vector<std::unique_ptr<DisplayList::EffectObject>> maps_;
    std::unordered_map<const Fill::Image*, const Texture*> textures_;
    // Particle stroke objects' images' textures, by image (null: the device made none).
    std::unordered_map<const ImageObject*, const Texture*> particle_textures_;
    // Mesh gradients' and custom fills' targets by size (draw_fill_target).
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> fill_targets_;
    // Half-float targets by size that mesh gradients mixed in another space than the
    // frame's are mixed in before they are converted into their fill target.
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> mixing_targets_;
    uint32_t fill_target_count_ = 0;
    // The pixel filters' scratch textures by format and size (filter_scratch).
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Vulkan::TextureRef> filter_scratches_;
    uint32_t filter_scratch_count_ = 0;
    // The task being drawn.
    const LayerTask* current_task_ = nullptr;
    // The layer task drawn now over its backdrop (see draw_over_backdrop).
    const LayerTask* over_backdrop_ = nullptr;
    std::string failure_;
    FrameResult::Failure failure_code_ = FrameResult::Failure::none;
};

LayerTask::LayerTask(FrameRenderer& owner, Kind kind, const Layer* layer, const Item* item, Bounds bounds,
                     ClipChains outer)
    : RenderTask(task_pixel_format, bounds.width, bounds.height, owner.color_space()), owner(owner), kind(kind),
      layer(layer), item(item), bounds(bounds), outer(std::move(outer)), base(owner.base()) {}

void LayerTask::render(RenderPass& pass, RenderTaskContext&) {
    if (auto* vulkan = dynamic_cast<Vulkan::Pass*>(&pass)) owner.render_task(*this, *vulkan);
    else needs_postprocess = false;
}

void LayerTask::postprocess(RenderPass&, RenderGroup& group, RenderTaskContext&) {
    // The group holds the task only while the texture resolves it.
    group.entries.emplace_back(std::shared_ptr<void>(this, [](void*) {}));
}

refcounted_ptr<RenderTaskTexture> LayerTask::make_texture(RenderTaskContext&, int32_t width, int32_t height) {
    return owner.make_texture(width, height);
}

void LayerTask::print_items(SexpString& s) const {
    static const char* const kinds[] = {"root",         "layer",        "masked-item",      "mask",
                                        "blurred-item", "blurred-clip", "blurred-coverage", "clipped"};
    s.printf(false, "(%s (bounds %d %d %d %d))", kinds[uint8_t(kind)], bounds.x, bounds.y, bounds.width, bounds.height);
}

void TaskTexture::render(RenderTaskContext&, uint32_t generation) { owner.render_texture(*this, generation); }

struct ReleaseContents {
    void operator()(DisplayList::Contents* contents) const { contents->release(); }
};
using OwnedContents = std::unique_ptr<DisplayList::Contents, ReleaseContents>;

// Whether an item of the layer, of a layer in it or of a soft mask's layer kept its styles.
bool keeps_styles(const Layer& layer) {
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->styles) return true;
        for (const DisplayList::ClipNode* node = item->clip; node; node = node->parent)
            if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(node->clip());
                mask && mask->layer && keeps_styles(*mask->layer))
                return true;
        if (const auto* sub = dynamic_cast<const LayerItem*>(item); sub && sub->layer && keeps_styles(*sub->layer))
            return true;
    }
    return false;
}

// A recording that kept its items' styles (its builder did not optimise) is drawn as the
// CPU renderer draws it: through an optimised copy, in which the styles have become
// layers with their effects and filters, colours folded into fills and transforms
// applied. None for other contents (or when the copy could not be made).
OwnedContents optimized_copy(const DisplayList::Contents& contents) {
    if (!contents.unoptimized || !keeps_styles(contents.root)) return nullptr;
    DisplayList::Builder builder;
    builder.set_optimized(true);
    builder.draw(contents, builder.state(), 1);
    OwnedContents copy(builder.move_contents());
    if (copy && copy->unoptimized) return nullptr;
    return copy;
}

} // namespace

std::string unsupported_content(const DisplayList::Contents& contents) {
    if (const OwnedContents optimized = optimized_copy(contents)) return unsupported_content(*optimized);
    return unsupported_layer(contents.root, false);
}

FrameResult render_on_cpu(const DisplayList::Contents& contents, const FrameRequest& request, std::string reason) {
    FrameResult result;
    result.width = request.width;
    result.height = request.height;
    result.fallback_reason = std::move(reason);
    if (request.width == 0 || request.height == 0) return result;
    const GXColorSpace* requested =
        request.color_space.primaries() != ColorSpace::gray ? gx_color_space(request.color_space, false) : nullptr;
    result.color_space = requested ? request.color_space : ColorSpace(0x11);
    auto bitmap = ::GXContext::makeBitmap(request.width, request.height, requested ? *requested : GXColorSpace::sRGB());
    if (!bitmap) return result;
    bitmap->saveGState();
    bitmap->scaleCTM(request.scale, request.scale);
    {
        QX::GXContext context(*bitmap, result.color_space, request.scale);
        DisplayList::render(contents, context);
    }
    bitmap->restoreGState();
    result.pixels = rgba_of(*bitmap);
    return result;
}

FrameResult render(Vulkan::Device* device, const DisplayList::Contents& contents, const FrameRequest& request) {
    if (request.width == 0 || request.height == 0) return render_on_cpu(contents, request, {});
    if (const OwnedContents optimized = optimized_copy(contents)) return render(device, *optimized, request);
    using Failure = FrameResult::Failure;
    auto fall_back = [&](Failure failure, std::string reason) {
        if (misc_log().isEnabled(DKLogLevel::info))
            misc_log().log(DKLogLevel::info, "QXRenderer: drawing the frame on the CPU: " + reason);
        FrameResult result = render_on_cpu(contents, request, std::move(reason));
        result.failure = failure;
        return result;
    };
    if (!device) return fall_back(Failure::no_device, "no GPU device");
    if (device->is_lost()) return fall_back(Failure::device_lost, "the GPU device was lost");
    if (std::string unsupported = unsupported_content(contents); !unsupported.empty())
        return fall_back(Failure::unsupported_content, "no GPU path for " + unsupported);
    std::string reason;
    Failure failure = Failure::none;
    std::optional<std::vector<uint8_t>> pixels;
    FrameResult result;
    {
        FrameRenderer renderer(*device, request);
        pixels = renderer.draw(contents.root, reason, failure);
        result.task_textures = renderer.task_textures();
        result.task_texture_pixels = renderer.task_texture_pixels();
        result.fill_targets = renderer.fill_targets();
        result.filter_scratch_textures = renderer.filter_scratches();
    }
    // A device lost while the frame was drawn fails whatever it was making at the time.
    if (!pixels) return fall_back(device->is_lost() ? Failure::device_lost : failure, reason);
    result.width = request.width;
    result.height = request.height;
    result.on_gpu = true;
    result.pixels = std::move(*pixels);
    return result;
}

} // namespace QX::GPURender
