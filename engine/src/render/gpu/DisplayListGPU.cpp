#include "render/gpu/DisplayListGPU.h"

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
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "path/Callbacks.h"
#include "path/PlatformPath.h"

#include <GXGraphics/GXContext.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace QX::GPURender {

namespace {

using DisplayList::Item;
using DisplayList::Layer;
using DisplayList::LayerItem;
using PathItem = DisplayList::GenericItem<Coverage::Path, Fill::Color>;
using PrimitiveItem = DisplayList::GenericItem<Coverage::Primitive, Fill::Color>;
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

std::string describe_item(const Item& item) { return "item of type " + std::to_string(item.type_id()); }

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
        if (dynamic_cast<const DisplayList::LayerClip*>(clip)) return "a soft mask (a clip by a layer's content)";
        return "a clip of type " + std::to_string(clip->type_id());
    }
    return {};
}

std::string unsupported_layer(const Layer& layer) {
    if (layer.filters) return "a layer with filters";
    if (layer.scale != 0 && layer.scale != 1) return "a layer rasterised at another scale";
    if (layer.flags & (Layer::needs_bg | Layer::alpha_only)) return "a layer that reads its backdrop";
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->styles) return "an item with styles";
        if (std::string clip = unsupported_clip(item->clip); !clip.empty()) return clip;
        if (!blends_on_gpu(item->blend_mode()))
            return std::string("blend mode ") + blend_name(item->blend_mode()) + " without fixed blending";
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            if (sub->effect.tag() != 0) return "a layer drawn through a projection or an effect";
            if (std::string inner = unsupported_layer(*sub->layer); !inner.empty()) return inner;
            continue;
        }
        if (const auto* path = dynamic_cast<const PathItem*>(item)) {
            if (!covered_by_paths(path->coverage.rendering_mode())) return "a path drawn as a distance field";
            continue;
        }
        if (const auto* primitive = dynamic_cast<const PrimitiveItem*>(item)) {
            if (!primitive_as_path(primitive->coverage)) return "a stroked, blurred or inverse primitive";
            continue;
        }
        return describe_item(*item);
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
            begin();
            if (!draw_item(*pass, *item, outer)) return false;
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
        composite(target, *layer, float(item.alpha), item.blend_mode());
        layers_.push_back(std::move(layer));
        return true;
    }

    void composite(Vulkan::Target& target, Vulkan::Target& layer, float alpha, BlendMode mode) {
        Vulkan::Pass pass(frame_, target, std::nullopt);
        pass.set_texture(0, frame_.sample(layer.image()), image_filter_sampler(0));
        Shader::PlaneGlobals plane{};
        Coverage::set_plane(plane, pass);
        BufferRegion parameters = frame_.alloc_buffer_region(sizeof plane, 4, 0);
        if (parameters.buffer) std::memcpy(parameters.data(), &plane, sizeof plane);
        pass.bind_parameters(parameters);
        // The image's globals: its flags (affine, tinted), the tint as four halves, the map
        // from clip space to texture coordinates and the clamp rectangle.
        constexpr uint32_t tinted = 1u << 10;
        struct {
            uint32_t flags;
            half4 tint;
            float map[6];
            float clamp[4];
        } globals{tinted,
                  {half(alpha), half(alpha), half(alpha), half(alpha)},
                  {0.5f, 0, 0, -0.5f, 0.5f, 0.5f},
                  {0, 0, 1, 1}};
        static_assert(sizeof(globals) == 52);
        BufferRegion region = frame_.alloc_buffer_region(sizeof globals, 4, 0);
        if (region.buffer) std::memcpy(region.data(), &globals, sizeof globals);
        pass.fill_globals = pass.binding(region);
        const RenderState state = Program::accumulator_image | (RenderState(tinted) << fill_state_shift) |
                                  blend_bits(uint8_t(mode));
        pass.draw_indexed_primitives(state, pass.bounds, PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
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

    // Draws the clip chains' masks into the coverage target's red: the first replaces what
    // is there, the others intersect.
    void draw_clip_masks(Vulkan::Pass& pass, const ClipChains& chains) {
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
    }

    bool draw_item(Vulkan::Pass& pass, const Item& item, const ClipChains& outer) {
        std::optional<Coverage::Path> coverage;
        AffineTransform m = base_;
        Fill::Color color;
        if (const auto* path = dynamic_cast<const PathItem*>(&item)) {
            m = *path->transform * base_;
            coverage = path->coverage;
            color = path->fill;
        } else if (const auto* primitive = dynamic_cast<const PrimitiveItem*>(&item)) {
            m = *primitive->transform * base_;
            coverage = primitive_path(primitive->coverage, m);
            color = primitive->fill;
        } else {
            return fail(describe_item(item));
        }
        color.a = half(float(color.a) * float(item.alpha));
        ClipChains chains = outer;
        if (item.clip) chains.push_back(item.clip);
        const bool clipped = !chains.empty();
        if (clipped) draw_clip_masks(pass, chains);
        Path::ImmediateRenderer renderer(pass, m, *coverage, true);
        renderer.renderer().render(color, clipped, uint8_t(item.blend_mode()));
        return true;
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
