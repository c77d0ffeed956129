#pragma once

// A layer effect that is an object (tag 2 of a layer's effect word): the operations the
// layer, its items and the archive ask of it, forwarded by GenericEffect to the effect
// it wraps. Effect objects live in a contents' arena and are destroyed through its
// destroy list.

#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <functional>

namespace QX {
class Encoder;
class GXContext;
class SexpString;
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Layer;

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
    virtual void roi(Rect& rect) const = 0;
    virtual void dod(Rect& rect) const = 0;
    virtual bool splits_parent(const Bounds& bounds, const BoundsAccumulator* accumulator) const = 0;
    virtual bool equals(const EffectObject& other) const = 0;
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
    void roi(Rect& rect) const override { effect.roi(rect); }
    void dod(Rect& rect) const override { effect.dod(rect); }
    bool splits_parent(const Bounds& bounds, const BoundsAccumulator* accumulator) const override {
        return effect.splits_parent(bounds, accumulator);
    }
    bool equals(const EffectObject& other) const override {
        const auto* peer = dynamic_cast<const GenericEffect*>(&other);
        return peer && effect == peer->effect;
    }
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
