#pragma once

// A client's shader function run over the rendered content of a layer: a colour effect
// that computes each pixel from the layer's pixels, or a warp that moves them. It may
// read a second, argument layer rendered on its own. It is the payload of the layer
// effect object GenericEffect<CustomEffect>.

#include "base/Sampling.h"
#include "displaylist/EffectObject.h"
#include "gpu/Frame.h"
#include "shaders/CustomShader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace QX {

class Decoder;
class GXContext;

namespace DisplayList {
class Contents;
class Layer;
class Predicate;
} // namespace DisplayList

class CustomEffect {
public:
    static constexpr uint32_t archive_field = 4;
    enum Flag : uint32_t {
        type_mask = 3,
        warp_type = 2,
        dither = 1u << 2,
        alpha_only = 1u << 3,
        layer_outside_dod = 1u << 4, // the argument layer does not widen the domain of definition
        fixed_borders = 1u << 5,     // transforms leave the borders as they are
        layer_narrows_dod = 1u << 6, // the domain is intersected with the argument layer
    };
    // The shader filter's flags as the public interface passes them: the type in bits 0-3
    // (the shader reads the layer, computes colours or moves pixels), then how it draws.
    enum PublicFlag : uint32_t {
        public_type_mask = 0xf,
        public_layer_type = 0,
        public_color_type = 1,
        public_warp_type = 2,
        public_dither = 1u << 4,
        public_linear = 1u << 5,
        public_alpha_only = 1u << 6,
        public_layer_outside_dod = 1u << 7,
        public_layer_narrows_dod = 1u << 8,
    };

    CustomShader::Closure closure;
    DisplayList::Layer* layer = nullptr; // owned
    Point2f border{0, 0};
    Point2f layer_border{0, 0};
    AffineTransform transform;
    Rect bounds;
    uint32_t flags = 0;

    CustomEffect() = default;
    CustomEffect(const CustomShader::Closure& closure, DisplayList::Layer* layer, Point2f border, Point2f layer_border,
                 const Rect& bounds, uint32_t flags)
        : closure(closure), layer(layer), border(border), layer_border(layer_border), bounds(bounds), flags(flags) {}
    ~CustomEffect();
    CustomEffect(const CustomEffect&) = delete;
    CustomEffect& operator=(const CustomEffect&) = delete;

    bool is_warp() const { return (flags & type_mask) == warp_type; }
    // The function kind the GPU asks for, and the one of the 2-D image filter.
    CustomShader::Type gpu_type() const;
    CustomShader::Type imagefilter_type() const;

    // Scales a border as the transform scales lengths along each axis.
    static void transform_border(Point2f& border, const AffineTransform& m);
    void apply_transform(DisplayList::CachedTransform& transform);
    void roi(Rect& rect) const;
    void dod(Rect& rect) const;
    bool splits_parent(const Bounds& bounds, const BoundsAccumulator* accumulator) const;
    // A warp only moves the layer's pixels, so it keeps working when they lose colour; a
    // colour function reads the colours.
    bool can_discard_color() const { return is_warp(); }
    bool needs_zero_alpha() const { return false; }
    bool matches(const DisplayList::Predicate& predicate) const;
    ColorInfo color_info() const { return closure.color_info(); }

    // What the argument layer's render task covers: the current task's pixel bounds grown
    // by the layer border; none without an argument layer.
    std::optional<Bounds> argument_task_bounds(const Bounds& current) const;
    void prepare(const RenderParams& params) const { closure.prepare(params); }

    // The argument layer's texture as the current layer task rendered it.
    struct LayerTexture {
        const Texture* texture = nullptr;
        int32_t texture_width = 0, texture_height = 0;
        Bounds placement; // in the pass's pixels; a width of 0x7fffffff is unbounded
        uint8_t edge_flags = 0;

        enum EdgeFlag : uint8_t {
            edge_exact = 1u << 0, // the placement is exact at its edges
        };
    };
    // Finds the argument layer's texture; null means there is no current layer task.
    using FindLayerTask = std::function<std::optional<LayerTexture>(const DisplayList::Layer&)>;
    void render(RenderPass& pass, const FindLayerTask* find_task, const Rect& destination,
                const std::array<int32_t, 2>& offset, const Texture* source, InterpolationMode mode,
                const AffineTransform& m, const Rect& source_rect, bool fill_flag, float alpha,
                BlendMode blend_mode) const;
    void render(GXContext& context) const;

    void print(SexpString& sexp, uint32_t print_flags) const;
    using LayerWriter = DisplayList::EffectObject::LayerWriter;
    void prepare_encode(Encoder& encoder, const LayerWriter& prepare_layer) const;
    void encode(Encoder& encoder, const LayerWriter& write_layer) const;
    // read_layer decodes one layer message into the layer given.
    void decode(Decoder& decoder, const std::function<DisplayList::Layer*()>& read_layer);
    // Replaces the second layer by the one the nested message of the field holds; a field of
    // another wire type is skipped and fails the decoder.
    static void decode_layer_field(Decoder& decoder, uint64_t field, DisplayList::Layer*& layer,
                                   const std::function<DisplayList::Layer*()>& read_layer);

    static DisplayList::EffectObject* copy_object(const CustomEffect& source, DisplayList::Builder& builder);
    friend bool operator==(const CustomEffect& a, const CustomEffect& b);
};

namespace Shader {
// The plane of the effect's region, the clip-to-effect matrix and the alpha.
struct CustomEffectGlobals {
    float axis_x[2], axis_y[2], origin[2], depth;
    float matrix[6];
    half alpha;
    uint16_t pad;
};
static_assert(sizeof(CustomEffectGlobals) == 56);
} // namespace Shader

} // namespace QX
