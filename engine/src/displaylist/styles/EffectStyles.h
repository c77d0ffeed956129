#pragma once

// Styles that put everything drawn through a drawing state into an offscreen layer whose
// effect is one of the alpha effects: a component threshold, a gradient map, or the glass
// material's highlight or displacement. A gradient map over a plain colour item becomes a
// gradient item instead, with no layer.

#include "displaylist/Style.h"
#include "displaylist/styles/AlphaEffects.h"

#include <Vantrel/QXColor.h>

namespace QX::DisplayList {

class State;

template <typename E>
class EffectStyle final : public Style {
public:
    E effect;

    EffectStyle() = default;
    explicit EffectStyle(const E& value) : effect(value) {}
    EffectStyle(const E& value, Heap& heap);

    uint32_t type_id() const override;
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
};

using AlphaThresholdStyle = EffectStyle<AlphaThresholdEffect>;
using AlphaGradientStyle = EffectStyle<AlphaGradientEffect>;
using GlassHighlightStyle = EffectStyle<GlassHighlightEffect>;
using GlassDisplacementStyle = EffectStyle<GlassDisplacementEffect>;

extern template class EffectStyle<AlphaThresholdEffect>;
extern template class EffectStyle<AlphaGradientEffect>;
extern template class EffectStyle<GlassHighlightEffect>;
extern template class EffectStyle<GlassDisplacementEffect>;

// The item to draw with the gradient map applied: a colour item turned into a gradient
// item when it can take the map exactly, else the item in an offscreen layer that carries
// the effect.
Item* apply_alpha_gradient(Builder& builder, Item* item, GenericEffect<AlphaGradientEffect>* effect);

// The drawing state's adders: each makes its style in the builder's contents and makes it
// the newest style of the state.
void add_color_threshold(State& state, Builder& builder, uint8_t component, Point2f range, const Fill::Color& color);
// The gradient is of the alpha kind, built from the colours (straight, in the space given
// or else the state's default) and the locations, as a gradient fill takes them.
void add_gradient_map(State& state, Builder& builder, uint8_t component, Point2f range, uint64_t count,
                      const QXColor* colors, std::optional<ColorSpace> space, float headroom, const double* locations,
                      uint32_t flags);
void add_glass_highlight(State& state, Builder& builder, uint8_t component, DistanceGradient distance_gradient,
                         const Fill::Color& color, Point2f range, float offset, float height, float angle, float spread,
                         float bias, float curvature);
void add_glass_displacement(State& state, Builder& builder, uint8_t component, DistanceGradient distance_gradient,
                            Point2f range, float offset, float height, float curvature, float angle, float mask_offset);

// Reads the style of a member of the effect group of the style message (2, 3, 5 or 6) into
// the reader's new style; false for another member.
template <typename Make>
bool read_effect_style(uint32_t member, Make&& make) {
    switch (member) {
    case AlphaThresholdEffect::archive_field: make(static_cast<AlphaThresholdStyle*>(nullptr)); return true;
    case AlphaGradientEffect::archive_field: make(static_cast<AlphaGradientStyle*>(nullptr)); return true;
    case GlassHighlightEffect::archive_field: make(static_cast<GlassHighlightStyle*>(nullptr)); return true;
    case GlassDisplacementEffect::archive_field: make(static_cast<GlassDisplacementStyle*>(nullptr)); return true;
    default: return false;
    }
}

} // namespace QX::DisplayList
