/*
 * Implements the alpha threshold, gradient map and two glass effects as one style template, plus
 * the State functions that record them. Drawing makes an effect object, places it on a layer
 * around the item, and sends the result on through the previous styles. A gradient map can
 * sometimes skip the layer by becoming the fill of the item itself. Styles and their effects are
 * built in the heap of the contents being recorded, so copying and mixing always name the
 * destination heap.
 */
#include "displaylist/styles/EffectStyles.h"

#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericItem.h"

#include <type_traits>

namespace QX::DisplayList {

namespace {

// Layer requests of the builder: keep the item's clip outside (0x80) and let the layer be
// replaced by a fitting one (0x100); 0x20 lets the layer drop its colour when the effect
// reads alpha alone.
constexpr uint32_t effect_layer_request = 0x180;
// Added to the request above when only alpha is read, giving 0x1a0 in total.
constexpr uint32_t alpha_only_request = 0x20;

// The ids tell the styles apart, and the casts in can_mix and mix rely on both sides being the
// same instantiation. An effect type not tested here falls through to 14.
template <typename E>
constexpr uint32_t type_id_of() {
    if constexpr (std::is_same_v<E, AlphaThresholdEffect>) return 11;
    if constexpr (std::is_same_v<E, AlphaGradientEffect>) return 12;
    if constexpr (std::is_same_v<E, GlassHighlightEffect>) return 13;
    return 14;
}

// Puts the effect on the layer item the builder gave; a layer item with an effect of its
// own is never given back, so nothing is replaced.
void set_effect(Item* item, EffectObject* effect) {
    // The builder may return either kind of layer item, and each has its own effect member.
    if (auto* group = dynamic_cast<LayerItem*>(item)) {
        group->effect = Layer::Effect::object(effect);
    } else if (auto* detached = dynamic_cast<DetachedLayerItem*>(item)) {
        detached->effect = Layer::Effect::object(effect);
    }
}

// The returned group does not yet carry the style's clip or the rest of the style chain;
// EffectStyle::draw sets both for every path.
Item* in_effect_layer(Builder& builder, Item* item, EffectObject* effect, bool reads_alpha_only) {
    Item* group = builder.ensure_layer(item, effect_layer_request | (reads_alpha_only ? alpha_only_request : 0), 0);
    set_effect(group, effect);
    return group;
}

// A colour item takes an alpha-only gradient map over the whole alpha range as a gradient
// fill whose alpha is the colour's.
template <typename C>
Item* absorb_alpha_gradient(Builder& builder, Item* item, const AlphaGradientEffect& effect) {
    // Matches only this coverage type with a plain colour fill. Null tells the caller to try the
    // next type, and the item is still untouched at that point.
    auto* source = dynamic_cast<GenericItem<C, Fill::Color>*>(item);
    if (!source) return nullptr;
    Heap& heap = builder.contents()->heap;
    // Both alphas are folded into one and rounded to half precision: a fill alpha of 0.5 on an
    // item alpha of 0.5 gives 0.25.
    const float alpha = float(half(float(source->fill.a) * float(source->alpha)));
    auto* made = heap.emplace<GenericItem<C, Fill::Gradient>>(heap, source->coverage,
                                                              Fill::Gradient(effect.gradient, std::nullopt, heap),
                                                              source->transform, alpha, source->blend_mode());
    // Has to come before the destructor below, since it still reads from the source.
    made->take_header(*source);
    // The new item replaces the source, whose memory stays with the heap. The caller's old pointer
    // must not be used after this.
    source->~GenericItem();
    return made;
}

Item* absorb_alpha_gradient(Builder& builder, Item* item, const AlphaGradientEffect& effect) {
    // Any other component or range would need a remapping that a plain gradient fill does not
    // express, so those cases go to a layer.
    if (effect.component != alpha_component || effect.range != Point2f{0, 1}) return nullptr;
    // An item has one coverage type, so at most one of these attempts succeeds and the order does
    // not affect the result.
    if (Item* made = absorb_alpha_gradient<Coverage::Primitive>(builder, item, effect)) return made;
    if (Item* made = absorb_alpha_gradient<Coverage::Path>(builder, item, effect)) return made;
    if (Item* made = absorb_alpha_gradient<Coverage::Stroke>(builder, item, effect)) return made;
    if (Item* made = absorb_alpha_gradient<Coverage::CustomStroke>(builder, item, effect)) return made;
    return absorb_alpha_gradient<Coverage::Glyphs>(builder, item, effect);
}

// Bounds that reach everywhere the style's clip lets them.
Rect unbounded(const ClipNode* clip) { return clip ? clip->bounds : Rect::infinite(); }

} // namespace

// Tries the fill first, as it needs no extra layer. On that path the effect is only read from, not
// attached to anything.
Item* apply_alpha_gradient(Builder& builder, Item* item, GenericEffect<AlphaGradientEffect>* effect) {
    if (Item* made = absorb_alpha_gradient(builder, item, effect->effect)) return made;
    return in_effect_layer(builder, item, effect, effect->effect.component == alpha_component);
}

template <typename E>
EffectStyle<E>::EffectStyle(const E& value, Heap& heap) : effect(value) {
    // A gradient map is rebuilt with the given heap because its gradient takes storage from one;
    // the other effects are plain values and the copy above is enough.
    if constexpr (std::is_same_v<E, AlphaGradientEffect>) effect = AlphaGradientEffect(value, heap);
}

template <typename E>
uint32_t EffectStyle<E>::type_id() const {
    return type_id_of<E>();
}

template <typename E>
Style* EffectStyle<E>::copy(Builder& builder) const {
    Heap& heap = builder.contents()->heap;
    // The heap is the destination builder's, so the copy does not lean on the contents this style
    // lives in.
    return heap.template emplace<EffectStyle>(effect, heap);
}

template <typename E>
void EffectStyle<E>::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    // A new object is made for each draw, which leaves the style's own effect unchanged.
    GenericEffect<E>* object = make_effect_object(effect, *builder.contents(), true);
    Item* result;
    if constexpr (std::is_same_v<E, AlphaGradientEffect>) {
        result = apply_alpha_gradient(builder, item, object);
    } else if constexpr (std::is_same_v<E, AlphaThresholdEffect>) {
        result = in_effect_layer(builder, item, object, effect.component == alpha_component);
    } else {
        result = in_effect_layer(builder, item, object, effect.can_discard_color());
    }
    // Applies to an absorbed item as much as to a layer: this style has now been dealt with, and
    // only the earlier ones remain.
    result->styles = previous;
    // Joined after the effect is in place, so the style's clip cuts the finished result.
    result->clip = builder.join_clip_lists(result->clip, clip);
    builder.draw(result, layer, flags);
}

// Usually the effect stays within what is enclosed. The exceptions are effects that paint where
// the input is empty, and a threshold that paints nothing at all.
template <typename E>
Rect EffectStyle<E>::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    if constexpr (std::is_same_v<E, AlphaThresholdEffect>) {
        if (effect.draws_nothing()) return Rect();
        // With a negative lower end, a component of 0 is inside the range. For -0.5 to 1.5 the
        // ramp puts 0 at 0.25, between its ends 0 and 1, so empty pixels are painted too.
        if (effect.range.x < 0) return unbounded(clip);
    } else if constexpr (std::is_same_v<E, AlphaGradientEffect>) {
        // Here the gradient itself decides whether empty input can show, and the area is then
        // limited by the clip alone.
        if (effect.needs_zero_alpha()) return unbounded(clip);
    }
    return Style::bounds(enclosed, item, flags);
}

template <typename E>
Mixable EffectStyle<E>::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::none;
    return effect.can_mix(static_cast<const EffectStyle*>(other)->effect);
}

template <typename E>
Style* EffectStyle<E>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    // Null means there is nothing to mix with; can_mix reports none for the same case.
    if (!other) return nullptr;
    Heap& heap = ct.builder().contents()->heap;
    // Mixing happens in a local copy, so both source styles stay as they were. Storage needed on
    // the way comes from the heap that will hold the result.
    E mixed = effect;
    mixed.mix(static_cast<const EffectStyle*>(other)->effect, state.progress, heap);
    return heap.template emplace<EffectStyle>(mixed, heap);
}

// Writes two nested messages: field 7 for the style, and inside it the field that names the effect
// type. Each begin needs its end, innermost first, or the lengths would not match the content.
template <typename E>
void EffectStyle<E>::encode(ProtobufEncoder& encoder) const {
    encoder.key(7, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(E::archive_field, wire_length_delimited);
    encoder.begin_length_delimited();
    effect.encode(encoder);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

template <typename E>
void EffectStyle<E>::print(SexpString& sexp, uint32_t flags) const {
    effect.print(sexp, flags);
    print_base(sexp, flags);
}

// The member bodies live in this source file, so only the types instantiated here can be linked
// elsewhere. A new effect needs a line here and an id of its own in type_id_of.
template class EffectStyle<AlphaThresholdEffect>;
template class EffectStyle<AlphaGradientEffect>;
template class EffectStyle<GlassHighlightEffect>;
template class EffectStyle<GlassDisplacementEffect>;

// The range may have an infinite upper end, which the pixel code takes as no upper edge. A
// component above 3 paints nothing there.
void add_color_threshold(State& state, Builder& builder, uint8_t component, Point2f range, const Fill::Color& color) {
    AlphaThresholdEffect effect;
    effect.component = component;
    effect.range = range;
    effect.color = color;
    state.add_style(builder, builder.contents()->heap.emplace<AlphaThresholdStyle>(effect));
}

void add_gradient_map(State& state, Builder& builder, uint8_t component, Point2f range, uint64_t count,
                      const QXColor* colors, std::optional<ColorSpace> space, float headroom, const double* locations,
                      uint32_t flags) {
    Heap& heap = builder.contents()->heap;
    AlphaGradientEffect effect;
    effect.component = component;
    effect.range = range;
    // Without colours the effect keeps its default gradient, and the style is still added.
    if (count && colors) {
        // A colour space given by the caller wins; otherwise the state's default is used. The
        // points and radii are zero, as this gradient is looked up by value and not by position.
        effect.gradient = Fill::Gradient(heap, Fill::Gradient::Type::alpha, count, colors,
                                         space ? space : state.default_color_space, headroom, locations, {0, 0}, {0, 0},
                                         0, 0, flags);
        effect.gradient.target_headroom = state.target_headroom;
    }
    state.add_style(builder, heap.emplace<AlphaGradientStyle>(effect));
}

// The angles are in radians: an angle of 0 gives the light direction (-sin 0, cos 0) = (0, 1). A
// bias of 0.5 leaves the shading as it is, since 1 / 0.5 - 2 = 0.
void add_glass_highlight(State& state, Builder& builder, uint8_t component, DistanceGradient distance_gradient,
                         const Fill::Color& color, Point2f range, float offset, float height, float angle, float spread,
                         float bias, float curvature) {
    GlassHighlightEffect effect;
    effect.component = component;
    effect.distance_gradient = distance_gradient;
    effect.color = color;
    effect.range = range;
    effect.offset = offset;
    effect.height = height;
    effect.angle = angle;
    effect.spread = spread;
    effect.bias = bias;
    effect.curvature = curvature;
    state.add_style(builder, builder.contents()->heap.emplace<GlassHighlightStyle>(effect));
}

// Curvature comes before angle here, but last in add_glass_highlight. All are floats, so arguments
// swapped between the two compile without complaint.
void add_glass_displacement(State& state, Builder& builder, uint8_t component, DistanceGradient distance_gradient,
                            Point2f range, float offset, float height, float curvature, float angle,
                            float mask_offset) {
    GlassDisplacementEffect effect;
    effect.component = component;
    effect.distance_gradient = distance_gradient;
    effect.range = range;
    effect.offset = offset;
    effect.height = height;
    effect.curvature = curvature;
    effect.angle = angle;
    effect.mask_offset = mask_offset;
    state.add_style(builder, builder.contents()->heap.emplace<GlassDisplacementStyle>(effect));
}

} // namespace QX::DisplayList
