#pragma once

// Image operations on a whole layer that read one colour component of its pixels: keep a
// colour where the component lies in a range, map the component through a gradient, and
// the lit rim and the refraction displacement of the glass material. Each is a plain value
// with its own mixing, archive, print and render operations; GenericEffect over it is the
// layer effect a layer item carries, and an effect style attaches it to a drawing state.

#include "base/BlendMode.h"
#include "base/Sampling.h"
#include "color/FillColor.h"
#include "displaylist/EffectObject.h"
#include "displaylist/fills/Gradient.h"
#include "gpu/Frame.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace QX {

class ColorMatrixFn;
class Heap;
class ProtobufDecoder;
class ProtobufEncoder;

namespace DisplayList {
class Contents;
class Predicate;
class Transform;
} // namespace DisplayList

// Where a glass effect takes its surface gradient from: computed from the component, or
// stored in the layer's green and blue channels as bytes or floats, optionally negated.
enum class DistanceGradient : uint8_t {
    computed = 0,
    stored = 1,
    stored_inverse = 2,
    stored_float = 3,
    stored_float_inverse = 4,
};
inline constexpr uint8_t alpha_component = 3;

// What every effect's GPU draw receives from the layer task: where the layer lands in the
// pass, the layer's texture and how it is sampled, and how the result is composited.
struct EffectDraw {
    Rect destination;
    std::array<int32_t, 2> origin{0, 0};
    const Texture* source = nullptr;
    InterpolationMode interpolation = 0;
    AffineTransform texture_transform; // pass pixels to texture coordinates
    Rect source_rect;                  // in texture coordinates
    bool flag = false;
    float alpha = 1;
    BlendMode blend = BlendMode::source_over;
};

namespace Shader {
// The globals every alpha effect's shader reads: the plane it covers, the mapping from
// normalised device position to source texture coordinates, the clamp rectangle of the
// source and 32 bytes of the effect's own values.
struct AlphaEffectGlobals {
    float axis_x[2], axis_y[2], origin[2], depth;
    float texture_map[6];
    float source_min[2], source_max[2];
    uint8_t values[32];
};
static_assert(sizeof(AlphaEffectGlobals) == 100);
} // namespace Shader

// The pipeline of every alpha effect, in bits 0-5 of the draw's state word.
inline constexpr uint32_t alpha_effect_program = Program::alpha_effect;

// What the effects that paint one colour share: colour functions, predicates and
// display-list transforms act on that colour.
class PaintedColor {
public:
    Fill::Color color{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};

    bool can_append_color_fn(const ColorMatrixFn&, uint32_t) const { return true; }
    void append_color_fn(const ColorMatrixFn& fn, uint32_t flags, DisplayList::Contents& contents);
    bool matches(const DisplayList::Predicate& predicate) const;
    void apply_transform(const DisplayList::Transform& transform, DisplayList::Contents& contents);
    ColorInfo color_info() const { return color.color_info(); }
    friend bool operator==(const PaintedColor&, const PaintedColor&) = default;
};

class AlphaThresholdEffect : public PaintedColor {
public:
    static constexpr uint32_t archive_field = 2;
    // One-sided (everything at or above the minimum) while the maximum is +infinity.
    Point2f range{0, INFINITY};
    uint8_t component = alpha_component;

    bool one_sided() const { return !(range.y < INFINITY) || std::isnan(range.y); }
    // Transparent input passes the test, so the effect paints outside its content.
    bool needs_zero_alpha() const { return range.x <= 0; }
    bool draws_nothing() const { return !(range.y > range.x); }
    bool can_discard_color() const { return component == alpha_component; }

    Mixable can_mix(const AlphaThresholdEffect& other) const;
    void mix(const AlphaThresholdEffect& other, float t, Heap& heap);

    using PaintedColor::apply_transform;
    void apply_transform(DisplayList::CachedTransform&) {}
    void roi(Rect&) const {}
    void dod(Rect& rect) const;
    bool splits_parent(const Bounds&, const BoundsAccumulator*) const { return false; }
    void render(RenderPass& pass, const EffectDraw& draw) const;
    void render(GXContext& context) const;
    void print(SexpString& sexp, uint32_t print_flags = 0) const;
    using LayerWriter = DisplayList::EffectObject::LayerWriter;
    void prepare_encode(Encoder&, const LayerWriter&) const {}
    void encode(Encoder& encoder, const LayerWriter&) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);

    static DisplayList::EffectObject* copy_object(const AlphaThresholdEffect& source, DisplayList::Builder& builder);
    friend bool operator==(const AlphaThresholdEffect&, const AlphaThresholdEffect&) = default;
};

class AlphaGradientEffect {
public:
    static constexpr uint32_t archive_field = 3;
    // The component value v maps to the gradient at (v - start) / (end - start).
    Point2f range{0, 1};
    Fill::Gradient gradient; // stops in the owning contents' heap
    uint8_t component = alpha_component;

    AlphaGradientEffect();
    // The gradient's stops copied into the heap.
    AlphaGradientEffect(const AlphaGradientEffect& source, Heap& heap);
    AlphaGradientEffect(const AlphaGradientEffect&) = default;
    AlphaGradientEffect& operator=(const AlphaGradientEffect&) = default;

    bool needs_zero_alpha() const { return gradient.sample_alpha(range.x) > 0; }
    bool can_discard_color() const { return component == alpha_component; }
    bool can_append_color_fn(const ColorMatrixFn&, uint32_t) const { return true; }
    void append_color_fn(const ColorMatrixFn& fn, uint32_t flags, DisplayList::Contents& contents);
    bool matches(const DisplayList::Predicate& predicate) const;
    void apply_transform(const DisplayList::Transform&, DisplayList::Contents&) {}
    ColorInfo color_info() const { return gradient.color_info(); }

    Mixable can_mix(const AlphaGradientEffect& other) const;
    void mix(const AlphaGradientEffect& other, float t, Heap& heap);

    void apply_transform(DisplayList::CachedTransform&) {}
    void roi(Rect&) const {}
    void dod(Rect& rect) const;
    bool splits_parent(const Bounds&, const BoundsAccumulator*) const { return false; }
    void render(RenderPass& pass, const EffectDraw& draw) const;
    void render(GXContext& context) const;
    void print(SexpString& sexp, uint32_t print_flags = 0) const;
    using LayerWriter = DisplayList::EffectObject::LayerWriter;
    void prepare_encode(Encoder&, const LayerWriter&) const {}
    void encode(Encoder& encoder, const LayerWriter&) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);

    static DisplayList::EffectObject* copy_object(const AlphaGradientEffect& source, DisplayList::Builder& builder);
    friend bool operator==(const AlphaGradientEffect& a, const AlphaGradientEffect& b);
};

class GlassHighlightEffect : public PaintedColor {
public:
    static constexpr uint32_t archive_field = 5;
    Point2f range{0, 1};
    float offset = 0, height = 0, angle = 0, spread = 0, bias = 0, curvature = 0;
    uint8_t component = alpha_component;
    DistanceGradient distance_gradient = DistanceGradient::computed;

    bool needs_zero_alpha() const { return false; }
    bool can_discard_color() const {
        return component == alpha_component && distance_gradient == DistanceGradient::computed;
    }

    Mixable can_mix(const GlassHighlightEffect& other) const;
    void mix(const GlassHighlightEffect& other, float t, Heap& heap);

    using PaintedColor::apply_transform;
    void apply_transform(DisplayList::CachedTransform&) {}
    void roi(Rect&) const {}
    void dod(Rect&) const {}
    bool splits_parent(const Bounds&, const BoundsAccumulator*) const { return false; }
    void render(RenderPass& pass, const EffectDraw& draw) const;
    void render(GXContext& context) const;
    void print(SexpString& sexp, uint32_t print_flags = 0) const;
    using LayerWriter = DisplayList::EffectObject::LayerWriter;
    void prepare_encode(Encoder&, const LayerWriter&) const {}
    void encode(Encoder& encoder, const LayerWriter&) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);

    static DisplayList::EffectObject* copy_object(const GlassHighlightEffect& source, DisplayList::Builder& builder);
    friend bool operator==(const GlassHighlightEffect&, const GlassHighlightEffect&) = default;
};

class GlassDisplacementEffect {
public:
    static constexpr uint32_t archive_field = 6;
    Point2f range{0, 1};
    float offset = 0, height = 0, curvature = 0, angle = 0, mask_offset = 0;
    uint8_t component = alpha_component;
    DistanceGradient distance_gradient = DistanceGradient::computed;

    bool needs_zero_alpha() const { return false; }
    bool can_discard_color() const {
        return component == alpha_component && distance_gradient == DistanceGradient::computed;
    }
    // Its output is a displacement, not a colour: colour functions cannot pass through it.
    bool can_append_color_fn(const ColorMatrixFn&, uint32_t) const { return false; }
    [[noreturn]] void append_color_fn(const ColorMatrixFn& fn, uint32_t flags, DisplayList::Contents& contents);
    bool matches(const DisplayList::Predicate& predicate) const;
    void apply_transform(const DisplayList::Transform&, DisplayList::Contents&) {}
    ColorInfo color_info() const { return {}; }

    Mixable can_mix(const GlassDisplacementEffect& other) const;
    void mix(const GlassDisplacementEffect& other, float t, Heap& heap);

    void apply_transform(DisplayList::CachedTransform&) {}
    void roi(Rect&) const {}
    void dod(Rect&) const {}
    bool splits_parent(const Bounds&, const BoundsAccumulator*) const { return false; }
    void render(RenderPass& pass, const EffectDraw& draw) const;
    // The displacement has no 2-D form: the context keeps its pixels.
    void render(GXContext&) const {}
    void print(SexpString& sexp, uint32_t print_flags = 0) const;
    using LayerWriter = DisplayList::EffectObject::LayerWriter;
    void prepare_encode(Encoder&, const LayerWriter&) const {}
    void encode(Encoder& encoder, const LayerWriter&) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);

    static DisplayList::EffectObject* copy_object(const GlassDisplacementEffect& source, DisplayList::Builder& builder);
    friend bool operator==(const GlassDisplacementEffect&, const GlassDisplacementEffect&) = default;
};

// A generic effect over the record, in the contents' heap and destroy list. A shared one
// (made from a style or from another effect) is copied before it is changed in place.
template <typename E>
DisplayList::GenericEffect<E>* make_effect_object(const E& effect, DisplayList::Contents& contents, bool shared);
// The effect to change in place: the object itself, or a private copy in the contents
// when it is shared.
template <typename E>
DisplayList::GenericEffect<E>* writable_effect(DisplayList::GenericEffect<E>* object, DisplayList::Contents& contents);

// The effects' pixel work on the bitmap behind a 2-D context (EffectPixels.cpp). Every pixel
// becomes the colour where its component lies in the range (lo, hi), and transparent
// elsewhere, antialiased over about a pixel at the range's edges; an infinite hi keeps
// everything at or above lo.
void apply_component_threshold(GXContext& context, uint8_t component, Point2f range, const Fill::Color& color);
// The glass material's lit rim, from the component's distance ramp and its surface direction.
void apply_glass_highlight(GXContext& context, const GlassHighlightEffect& effect);

inline bool is_alpha_effect_field(uint32_t field_number) {
    return field_number == 2 || field_number == 3 || field_number == 5 || field_number == 6;
}
// The effect of a layer's effect message field (2, 3, 5 or 6) read into a new object of
// the contents; null for another field number.
DisplayList::EffectObject* decode_alpha_effect(uint32_t field_number, ProtobufDecoder& decoder,
                                               DisplayList::Contents& contents);

} // namespace QX
