#pragma once

// A layer effect that is an object (tag 2 of a layer's effect word): the operations the
// layer, its items and the archive ask of it, forwarded by GenericEffect to the effect
// it wraps. Effect objects live in a contents' arena and are destroyed through its
// destroy list.

#include "base/Precondition.h"
#include "color/ColorMode.h"
#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <functional>

namespace QX {
class ColorMatrixFn;
class Encoder;
class GXContext;
class SexpString;
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Contents;
class Layer;
class Predicate;
class Transform;
template <typename T>
class GenericEffect;
// The builder's contents, for templates that only see the builder declared.
Contents& builder_contents(Builder& builder);
} // namespace QX::DisplayList

namespace QX {
// Defined with the alpha effects: the object itself, or an unshared copy in the contents.
template <typename E>
DisplayList::GenericEffect<E>* writable_effect(DisplayList::GenericEffect<E>* object, DisplayList::Contents& contents);
} // namespace QX

namespace QX::DisplayList {

class EffectObject {
public:
    // Set on an effect made from a style or from another effect: it is copied before it
    // is changed in place. Copies start unshared.
    bool shared = false;

    virtual ~EffectObject() = default;
    // The archive field of the layer-effect message that holds the effect.
    virtual uint32_t field() const = 0;
    // A copy in the builder's contents.
    virtual EffectObject* copy(Builder& builder) const = 0;
    virtual void apply_transform(CachedTransform& transform) = 0;
    // The effect with its colours mapped by a display-list transform: this object, or a
    // copy in the contents when this one is shared.
    virtual EffectObject* apply_transform(const Transform& transform, Contents& contents) = 0;
    virtual void roi(Rect& rect) const = 0;
    virtual void dod(Rect& rect) const = 0;
    virtual bool splits_parent(const Bounds& bounds, const BoundsAccumulator* accumulator) const = 0;
    virtual bool equals(const EffectObject& other) const = 0;
    // Whether the effect reads only the alpha of its layer, so the layer may drop colour.
    virtual bool can_discard_color() const = 0;
    // Whether a colour function applied after the effect can be folded into it.
    virtual bool can_append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) const = 0;
    struct ColorFnResult {
        EffectObject* effect;
        float alpha_factor; // what the caller must still apply (1 when absorbed)
    };
    // Only after can_append_color_fn; a shared effect is copied into the builder first.
    virtual ColorFnResult append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags, Builder& builder) = 0;
    // Adds the colour range the effect paints with to the layer's.
    virtual void color_info(ColorInfo& info) const = 0;
    virtual bool matches(const Predicate& predicate) const = 0;
    // Whether the effect paints where its layer is transparent.
    virtual bool needs_zero_alpha() const = 0;
    virtual void print(SexpString& sexp, uint32_t print_flags) const = 0;
    // Applies the effect to the layer drawn in the context's bitmap, on the processor.
    virtual void render(GXContext& context) const = 0;
    // The argument layers go through the archive's own layer writer.
    using LayerWriter = std::function<void(const Layer& layer)>;
    virtual void prepare_encode(Encoder& encoder, const LayerWriter& prepare_layer) const = 0;
    virtual void encode(Encoder& encoder, const LayerWriter& write_layer) const = 0;
};

template <typename T>
class GenericEffect final : public EffectObject {
public:
    T effect;

    template <typename... Args>
    explicit GenericEffect(Args&&... args) : effect(std::forward<Args>(args)...) {}

    uint32_t field() const override { return T::archive_field; }
    EffectObject* copy(Builder& builder) const override { return T::copy_object(effect, builder); }
    void apply_transform(CachedTransform& transform) override { effect.apply_transform(transform); }
    EffectObject* apply_transform(const Transform& transform, Contents& contents) override {
        if constexpr (requires { effect.apply_transform(transform, contents); }) {
            GenericEffect* target = writable_effect(this, contents);
            target->effect.apply_transform(transform, contents);
            return target;
        } else {
            return this; // an effect without colours of its own keeps them as they are
        }
    }
    void roi(Rect& rect) const override { effect.roi(rect); }
    void dod(Rect& rect) const override { effect.dod(rect); }
    bool splits_parent(const Bounds& bounds, const BoundsAccumulator* accumulator) const override {
        return effect.splits_parent(bounds, accumulator);
    }
    bool equals(const EffectObject& other) const override {
        const auto* peer = dynamic_cast<const GenericEffect*>(&other);
        return peer && effect == peer->effect;
    }
    bool can_discard_color() const override { return effect.can_discard_color(); }
    bool can_append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) const override {
        if constexpr (requires { effect.can_append_color_fn(fn, color_flags); }) {
            return effect.can_append_color_fn(fn, color_flags);
        } else {
            return false;
        }
    }
    ColorFnResult append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags, Builder& builder) override {
        if constexpr (requires(Contents & contents) { effect.append_color_fn(fn, color_flags, contents); }) {
            auto* target = shared ? static_cast<GenericEffect*>(T::copy_object(effect, builder)) : this;
            target->effect.append_color_fn(fn, color_flags, builder_contents(builder));
            return {target, 1.0f};
        } else {
            precondition_failure("this effect cannot take a colour function");
        }
    }
    void color_info(ColorInfo& info) const override { info += effect.color_info(); }
    bool matches(const Predicate& predicate) const override { return effect.matches(predicate); }
    bool needs_zero_alpha() const override { return effect.needs_zero_alpha(); }
    void print(SexpString& sexp, uint32_t print_flags) const override { effect.print(sexp, print_flags); }
    void render(GXContext& context) const override { effect.render(context); }
    void prepare_encode(Encoder& encoder, const LayerWriter& prepare_layer) const override {
        effect.prepare_encode(encoder, prepare_layer);
    }
    void encode(Encoder& encoder, const LayerWriter& write_layer) const override {
        effect.encode(encoder, write_layer);
    }
};

} // namespace QX::DisplayList
