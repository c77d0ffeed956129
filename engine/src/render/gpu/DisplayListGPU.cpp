#include "render/gpu/DisplayListGPU.h"
#include "render/gpu/FillTargetsGPU.h"

#include "base/BlendMode.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "coverage/PathCoverage.h"
#include "coverage/PathRenderer.h"
#include "coverage/Primitive.h"
#include "cpu/Context.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "displaylist/fills/MeshGradient.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "path/Callbacks.h"
#include "path/PlatformPath.h"
#include "render/gpu/CoverageItemsGPU.h"

#include <GXGraphics/GXContext.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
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

// Primitives drawn as the outline of their shape: filled rectangles, rounded rectangles and
// ellipses, and the infinite and empty coverages.
bool primitive_as_path(const Coverage::Primitive& p) {
    using P = Coverage::Primitive;
    const bool shape = p.kind == P::empty || p.kind == P::infinite || p.kind == P::rect || p.kind == P::round_rect ||
                       p.kind == P::continuous_rect || p.kind == P::ellipse;
    return shape && p.flags == 0 && p.line_width == 0 && covered_by_paths(p.rendering_mode);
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

// Image fills are read through the device's texture caches, which serve platform images.
bool image_on_gpu(const Fill::Image& image) {
    return platform_object(image.texture.kind_word, image.texture.object) != nullptr;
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

std::string unsupported_soft_mask(const DisplayList::LayerClip& clip);

std::string unsupported_clip(const DisplayList::ClipNode* chain) {
    for (const DisplayList::ClipNode* node = chain; node; node = node->parent) {
        const DisplayList::Clip* clip = node->clip();
        if (!clip) continue;
        if (const auto* path = dynamic_cast<const PathClip*>(clip)) {
            if (!covered_by_paths(path->coverage.rendering_mode())) return "a path clip drawn as a distance field";
            continue;
        }
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(clip)) {
            if (!primitive_as_path(primitive->coverage)) return "a clip by a stroked, blurred or inverse primitive";
            continue;
        }
        if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(clip)) {
            if (std::string inner = unsupported_soft_mask(*mask); !inner.empty()) return inner;
            continue;
        }
        return "a clip of type " + std::to_string(clip->type_id());
    }
    return {};
}

std::string unsupported_layer(const Layer& layer);

// A soft mask is drawn as a layer of its own whose alpha multiplies what the clipped item
// or layer drew, before that is composited.
std::string unsupported_soft_mask(const DisplayList::LayerClip& clip) {
    if (clip.effect.tag() != 0) return "a soft mask drawn through a projection or an effect";
    return unsupported_layer(*clip.layer);
}

std::string unsupported_layer(const Layer& layer) {
    if (layer.filters) return "a layer with filters";
    if (layer.scale != 0 && layer.scale != 1) return "a layer rasterised at another scale";
    if (layer.flags & (Layer::needs_bg | Layer::alpha_only)) return "a layer that reads its backdrop";
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->styles) return "an item with styles";
        if (std::string clip = unsupported_clip(item->clip); !clip.empty()) return clip;
        if (!blends_on_gpu(item->blend_mode()) && !Vulkan::blends_with_backdrop(uint8_t(item->blend_mode())))
            return std::string("blend mode ") + blend_name(item->blend_mode()) + " without fixed blending";
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            if (sub->effect.tag() != 0) return "a layer drawn through a projection or an effect";
            if (std::string inner = unsupported_layer(*sub->layer); !inner.empty()) return inner;
            continue;
        }
        const std::optional<ItemParts> parts = parts_of(*item);
        if (!parts) return describe_item(*item);
        if (std::string reason = parts->covered ? unsupported_coverage(*parts->covered) : ""; !reason.empty())
            return reason;
        if (parts->path && !covered_by_paths(parts->path->rendering_mode())) return "a path drawn as a distance field";
        if (parts->primitive && !primitive_as_path(*parts->primitive)) return "a stroked, blurred or inverse primitive";
        if (parts->image && !image_on_gpu(*parts->image)) return "an image fill of a surface or a client's texture";
        if (parts->mesh)
            if (std::string mesh = unsupported_mesh(*parts->mesh); !mesh.empty()) return mesh;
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

// A gradient over the covered area, its item's alpha passed apart from its stops.
class GradientPaint final : public Path::Renderer::Paint {
public:
    GradientPaint(const Fill::Gradient& gradient, const AffineTransform& m, float alpha, bool clipped, uint8_t blend)
        : gradient_(gradient), m_(m), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        RenderState state = paint_state(Program::accumulator_gradient, coverage_state, clipped_, pass, blend_);
        gradient_.set_fill_state(state, pass, alpha_);
        Shader::GradientGlobals globals{};
        gradient_.set_gradient(globals, alpha_, pass, m_);
        BufferRegion region = pass.frame().alloc_buffer_region(sizeof globals, 4, 0);
        if (region.buffer) std::memcpy(region.data(), &globals, sizeof globals);
        pass.fill_globals = pass.binding(region);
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
        if (alpha_ == 1 && image_.texture.opaque) globals.flags |= Shader::ImageGlobals::opaque;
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

// A target drawn before the frame's passes (a mesh gradient's, a custom fill's) over the
// covered area.
class TargetPaint final : public Path::Renderer::Paint {
public:
    TargetPaint(const Texture* target, float alpha, bool clipped, uint8_t blend)
        : target_(target), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        pass.set_texture(0, target_, image_filter_sampler(0));
        const RenderState state = paint_state(Program::accumulator_image, coverage_state, clipped_, pass, blend_) |
                                  bind_pixel_image_globals(pass, alpha_);
        bind_plane(pass, bounds);
        renderer.paint_quad(state, bounds);
        pass.set_texture(0, nullptr);
    }

private:
    const Texture* target_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
};

// The soft masks of a clip chain, up to where it joins one of the outer chains (whose masks
// apply to the layer the chain's item is drawn in).
std::vector<const DisplayList::LayerClip*> soft_masks(const DisplayList::ClipNode* chain,
                                                      const std::vector<const DisplayList::ClipNode*>& outer = {}) {
    auto shared = [&](const DisplayList::ClipNode* node) {
        for (const DisplayList::ClipNode* o : outer)
            for (; o; o = o->parent)
                if (o == node) return true;
        return false;
    };
    std::vector<const DisplayList::LayerClip*> masks;
    for (const DisplayList::ClipNode* node = chain; node && !shared(node); node = node->parent)
        if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(node->clip())) masks.push_back(mask);
    return masks;
}

class FrameRenderer {
public:
    FrameRenderer(Vulkan::Device& device, const FrameRequest& request)
        : device_(device), frame_(device), request_(request),
          shape_bitmap_(::GXContext::makeBitmap(1, 1, GXColorSpace::sRGB())) {
        if (shape_bitmap_) shapes_ = std::make_unique<QX::GXContext>(*shape_bitmap_, ColorSpace(0x11), 1.0f);
        // The recording's units, y up from the bottom row, onto the target's pixels, y down.
        base_ = AffineTransform{request.scale, 0, 0, -request.scale, 0, double(request.height)};
    }

    // Draws the layer and reads the picture back; none with the reason when the GPU could
    // not draw it.
    std::optional<std::vector<uint8_t>> draw(const Layer& root, std::string& reason) {
        coverage_ = Vulkan::Target::make_coverage(device_, request_.width, request_.height);
        std::unique_ptr<Vulkan::Target> target =
            Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
        if (!target || !coverage_ || !shapes_) {
            reason = "the device could not make the frame's targets";
            return std::nullopt;
        }
        if (!prepare_images(root)) {
            reason = failure_;
            return std::nullopt;
        }
        if (!draw_layer(root, *target, {})) {
            reason = failure_;
            return std::nullopt;
        }
        frame_.read_back(*target);
        if (!frame_.submit()) {
            reason = device_.is_lost() ? "the GPU device was lost" : "the GPU failed the frame";
            return std::nullopt;
        }
        return target->pixels();
    }

private:
    bool fail(std::string reason) {
        if (failure_.empty()) failure_ = std::move(reason);
        return false;
    }

    std::optional<std::array<float, 4>> transparent() const { return std::array<float, 4>{0, 0, 0, 0}; }

    // The clips of the layer items the layer is nested in apply to each of its items: what
    // lies outside them is transparent in the layer, which every blend mode drawn here
    // composites as nothing.
    using ClipChains = std::vector<const DisplayList::ClipNode*>;

    bool draw_layer(const Layer& layer, Vulkan::Target& target, const ClipChains& outer) {
        std::optional<Vulkan::Pass> pass;
        bool cleared = false;
        auto begin = [&] {
            if (pass) return;
            pass.emplace(frame_, target, cleared ? std::nullopt : transparent(), coverage_.get());
            cleared = true;
        };
        auto end = [&] {
            if (!pass) return;
            pass->end();
            pass.reset();
        };
        for (const Item* item = layer.items; item; item = item->next) {
            if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
                begin();
                end();
                if (!draw_layer_item(*sub, target, outer)) return false;
                continue;
            }
            // Blended with the backdrop, the item is drawn alone first.
            if (!soft_masks(item->clip, outer).empty() || Vulkan::blends_with_backdrop(uint8_t(item->blend_mode()))) {
                begin();
                end();
                if (!draw_masked_item(*item, target, outer)) return false;
                continue;
            }
            begin();
            if (!draw_item(*pass, *item, outer, item->blend_mode())) return false;
        }
        begin();
        end();
        return true;
    }

    // The sub-layer in a target of its own, its items clipped by the item's clips too,
    // composited.
    bool draw_layer_item(const LayerItem& item, Vulkan::Target& target, const ClipChains& outer) {
        std::unique_ptr<Vulkan::Target> layer =
            Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
        if (!layer) return fail("the device could not make a layer's target");
        ClipChains chains = outer;
        if (item.clip) chains.push_back(item.clip);
        if (!draw_layer(*item.layer, *layer, chains)) return false;
        if (!apply_soft_masks(*layer, item.clip, outer)) return false;
        layers_.push_back(std::move(layer));
        return composite(target, *layers_.back(), float(item.alpha), item.blend_mode());
    }

    bool composite(Vulkan::Target& target, Vulkan::Target& layer, float alpha, BlendMode mode) {
        // A mode the program blends reads a copy of what the target holds.
        Vulkan::Target* backdrop = nullptr;
        if (Vulkan::blends_with_backdrop(uint8_t(mode))) {
            std::unique_ptr<Vulkan::Target> copy =
                Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
            if (!copy) return fail("the device could not make a backdrop's target");
            Vulkan::Pass(frame_, *copy, transparent()).end();
            composite(*copy, target, 1, BlendMode::source_over);
            layers_.push_back(std::move(copy));
            backdrop = layers_.back().get();
        }
        Vulkan::Pass pass(frame_, target, std::nullopt);
        pass.set_texture(0, frame_.sample(layer.image()), image_filter_sampler(0));
        if (backdrop)
            pass.set_texture(Vulkan::backdrop_texture_slot, frame_.sample(backdrop->image()), image_filter_sampler(0));
        Shader::PlaneGlobals plane{};
        Coverage::set_plane(plane, pass);
        BufferRegion parameters = frame_.alloc_buffer_region(sizeof plane, 4, 0);
        if (parameters.buffer) std::memcpy(parameters.data(), &plane, sizeof plane);
        pass.bind_parameters(parameters);
        const RenderState state = Program::accumulator_image | bind_pixel_image_globals(pass, alpha) |
                                  blend_bits(uint8_t(mode));
        pass.draw_indexed_primitives(state, pass.bounds, PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
        return true;
    }

    AffineTransform clip_transform(const DisplayList::Clip& clip) const {
        if (const auto* path = dynamic_cast<const PathClip*>(&clip)) return *path->transform * base_;
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) return *primitive->transform * base_;
        return base_;
    }

    std::optional<Coverage::Path> clip_path(const DisplayList::Clip& clip, float& alpha, bool& inverse) {
        inverse = clip.mode == ClipMode::inverse;
        if (const auto* path = dynamic_cast<const PathClip*>(&clip)) {
            alpha = path->alpha;
            return path->coverage;
        }
        if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) {
            alpha = primitive->alpha;
            return primitive_path(primitive->coverage, *primitive->transform * base_);
        }
        return std::nullopt;
    }

    // The primitive's outline as a path coverage; the infinite one as the target's
    // rectangle seen from the primitive's space.
    Coverage::Path primitive_path(const Coverage::Primitive& primitive, const AffineTransform& m) {
        GXPath outline;
        if (primitive.kind == Coverage::Primitive::infinite) {
            AffineTransform inverse = m;
            Rect area(-1, -1, float(request_.width) + 2, float(request_.height) + 2);
            if (inverse.invert()) area = area * inverse;
            GXMutablePath path;
            path.addRect(GXRect{{area.origin.x, area.origin.y}, {area.size.x, area.size.y}});
            outline = path.copy();
        } else {
            outline = primitive.path(*shapes_);
        }
        const QXPath value = Path::make_with_gx_path(outline);
        Coverage::Path coverage(value, nullptr, 0, false, primitive.rendering_mode);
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
                if (!node->clip()) continue;
                float alpha = 1;
                bool inverse = false;
                std::optional<Coverage::Path> path = clip_path(*node->clip(), alpha, inverse);
                if (!path) continue;
                const BlendMode mode = first
                                           ? (inverse ? BlendMode::clip_copy_inverse : BlendMode::clip_copy)
                                           : (inverse ? BlendMode::clip_intersect_inverse : BlendMode::clip_intersect);
                Path::ImmediateRenderer renderer(pass, clip_transform(*node->clip()), *path, true);
                renderer.renderer().render_coverage(alpha, uint8_t(mode));
                first = false;
            }
        return !first;
    }

    // The item alone in a target of its own, multiplied by its soft masks, composited with
    // its blend mode: every blend mode drawn here is linear in the source, so that the
    // masked source blends as the source would through the mask's coverage.
    bool draw_masked_item(const Item& item, Vulkan::Target& target, const ClipChains& outer) {
        std::unique_ptr<Vulkan::Target> drawn =
            Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
        if (!drawn) return fail("the device could not make a masked item's target");
        {
            Vulkan::Pass pass(frame_, *drawn, transparent(), coverage_.get());
            if (!draw_item(pass, item, outer, BlendMode::source_over)) return false;
            pass.end();
        }
        if (!apply_soft_masks(*drawn, item.clip, outer)) return false;
        layers_.push_back(std::move(drawn));
        return composite(target, *layers_.back(), 1, item.blend_mode());
    }

    // Keeps the target's pixels in proportion to the alpha of each soft mask's layer (times
    // the clip's alpha), or for an inverse mask to what that alpha leaves. The fixed blend
    // modes have no destination-in: the mask's layer takes its alpha out of an opaque plane,
    // and what is left takes itself out of the target; an inverse mask takes itself out of
    // the target directly.
    bool apply_soft_masks(Vulkan::Target& target, const DisplayList::ClipNode* chain, const ClipChains& outer) {
        for (const DisplayList::LayerClip* clip : soft_masks(chain, outer)) {
            std::unique_ptr<Vulkan::Target> mask =
                Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
            std::unique_ptr<Vulkan::Target> outside =
                Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
            if (!mask || !outside) return fail("the device could not make a soft mask's targets");
            if (!draw_layer(*clip->layer, *mask, {})) return false;
            if (clip->mode == ClipMode::inverse) {
                composite(target, *mask, clip->alpha, BlendMode::dest_out);
            } else {
                Vulkan::Pass(frame_, *outside, std::array<float, 4>{0, 0, 0, 1}).end();
                composite(*outside, *mask, clip->alpha, BlendMode::dest_out);
                composite(target, *outside, 1, BlendMode::dest_out);
            }
            layers_.push_back(std::move(mask));
            layers_.push_back(std::move(outside));
        }
        return true;
    }

    bool draw_item(Vulkan::Pass& pass, const Item& item, const ClipChains& outer, BlendMode mode) {
        const std::optional<ItemParts> parts = parts_of(item);
        if (!parts) return fail(describe_item(item));
        const AffineTransform m = *parts->transform * base_;
        ClipChains chains = outer;
        if (item.clip) chains.push_back(item.clip);
        const bool clipped = draw_clip_masks(pass, chains);
        const uint8_t blend = uint8_t(mode);
        const float alpha = float(item.alpha);
        if (parts->covered) return draw_covered(pass, *parts, m, clipped, blend, alpha);
        const Coverage::Path coverage = parts->path ? *parts->path : primitive_path(*parts->primitive, m);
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
            const auto drawn = fill_targets_.find(parts->mesh ? static_cast<const void*>(parts->mesh) : parts->custom);
            if (drawn == fill_targets_.end()) return fail("a mesh gradient or custom fill without its target");
            TargetPaint paint(frame_.sample(drawn->second->image()), alpha, clipped, blend);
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
    bool draw_covered(Vulkan::Pass& pass, const ItemParts& parts, const AffineTransform& m, bool clipped, uint8_t blend,
                      float alpha) {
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
            for (const DisplayList::LayerClip* mask : soft_masks(item->clip))
                if (!prepare_images(*mask->layer)) return false;
            if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
                if (!prepare_images(*sub->layer)) return false;
                continue;
            }
            const std::optional<ItemParts> parts = parts_of(*item);
            if (parts && (parts->mesh || parts->custom) && !prepare_fill_target(*parts)) return false;
            if (!parts || !parts->image || textures_.count(parts->image)) continue;
            const Texture* texture = image_texture(*parts->image, *parts->transform * base_);
            if (!texture) return fail("the device could not make an image's texture");
            textures_.emplace(parts->image, texture);
        }
        return true;
    }

    // Draws a mesh gradient or a custom fill into a target of its own, once.
    bool prepare_fill_target(const ItemParts& parts) {
        const void* fill = parts.mesh ? static_cast<const void*>(parts.mesh) : parts.custom;
        if (fill_targets_.count(fill)) return true;
        std::unique_ptr<Vulkan::Target> drawn =
            Vulkan::Target::make(device_, request_.width, request_.height, request_.color_space);
        const AffineTransform m = *parts.transform * base_;
        if (!drawn) return fail("the device could not make a fill's target");
        if (parts.mesh && !draw_mesh(frame_, *drawn, *parts.mesh, m))
            return fail("the device could not draw a mesh gradient");
        if (parts.custom && !draw_custom_fill(frame_, *drawn, *parts.custom, m))
            return fail("the device could not draw a custom fill");
        fill_targets_.emplace(fill, std::move(drawn));
        return true;
    }

    const Texture* image_texture(const Fill::Image& image, const AffineTransform& m) {
        const ImageObject* object = platform_object(image.texture.kind_word, image.texture.object);
        if (!object) return nullptr;
        const GXImage& gx = object->image;
        Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
        const TextureCacheKey key{reinterpret_cast<uintptr_t>(object), TextureCacheKey::platform_image, std::nullopt};
        // The cache keeps the image alive while it lives.
        object->retain();
        const std::shared_ptr<const void> retained(object, [](const void* p) {
            static_cast<const ImageObject*>(p)->release();
        });
        const auto [width, height] = TextureCache::image_base_size(uint32_t(gx.width()), uint32_t(gx.height()));
        TextureCache& cache = caches.caches().make(key, caches.retain_source(key, retained), width, height);
        const TextureCache::Params params =
            Fill::texture_cache_params(request_.color_space, &image.data, &m, 0, width, height);
        Vulkan::CacheFrame cache_frame(frame_, caches.programs());
        if (!Vulkan::prepare_image(cache_frame, cache, params, gx)) return nullptr;
        const CachedTexture* cached = cache.lookup(params);
        return cached ? frame_.use(Vulkan::image_of(*cached)) : nullptr;
    }

    Vulkan::Device& device_;
    Vulkan::Frame frame_;
    FrameRequest request_;
    AffineTransform base_;
    // The 2-D context primitives make their outlines with.
    std::unique_ptr<::GXContext> shape_bitmap_;
    std::unique_ptr<QX::GXContext> shapes_;
    std::unique_ptr<Vulkan::Target> coverage_;
    // Layers' targets live until the frame completed.
    std::vector<std::unique_ptr<Vulkan::Target>> layers_;
    std::unordered_map<const Fill::Image*, const Texture*> textures_;
    // Mesh gradients' and custom fills' targets, drawn before the frame's passes.
    std::unordered_map<const void*, std::unique_ptr<Vulkan::Target>> fill_targets_;
    std::string failure_;
};

} // namespace

std::string unsupported_content(const DisplayList::Contents& contents) { return unsupported_layer(contents.root); }

FrameResult render_on_cpu(const DisplayList::Contents& contents, const FrameRequest& request, std::string reason) {
    FrameResult result;
    result.width = request.width;
    result.height = request.height;
    result.fallback_reason = std::move(reason);
    if (request.width == 0 || request.height == 0) return result;
    auto bitmap = ::GXContext::makeBitmap(request.width, request.height, GXColorSpace::sRGB());
    if (!bitmap) return result;
    bitmap->saveGState();
    bitmap->scaleCTM(request.scale, request.scale);
    {
        QX::GXContext context(*bitmap, ColorSpace(0x11), request.scale);
        DisplayList::render(contents, context);
    }
    bitmap->restoreGState();
    result.pixels = rgba_of(*bitmap);
    return result;
}

FrameResult render(Vulkan::Device* device, const DisplayList::Contents& contents, const FrameRequest& request) {
    if (request.width == 0 || request.height == 0) return render_on_cpu(contents, request, {});
    auto fall_back = [&](std::string reason) {
        if (misc_log().isEnabled(DKLogLevel::info))
            misc_log().log(DKLogLevel::info, "QXRenderer: drawing the frame on the CPU: " + reason);
        return render_on_cpu(contents, request, std::move(reason));
    };
    if (!device) return fall_back("no GPU device");
    if (device->is_lost()) return fall_back("the GPU device was lost");
    if (std::string unsupported = unsupported_content(contents); !unsupported.empty())
        return fall_back("no GPU path for " + unsupported);
    std::string reason;
    std::optional<std::vector<uint8_t>> pixels;
    {
        FrameRenderer renderer(*device, request);
        pixels = renderer.draw(contents.root, reason);
    }
    if (!pixels) return fall_back(reason);
    FrameResult result;
    result.width = request.width;
    result.height = request.height;
    result.on_gpu = true;
    result.pixels = std::move(*pixels);
    return result;
}

} // namespace QX::GPURender
