#pragma once

// Styles that leave pixels alone: a predicate that keeps or drops what is drawn, a
// display-list transform that rewrites its colours and fonts, an animation that travels
// with an item so that interpolation can find which timing drives its change, and the
// cross-fade the interpolator puts on an item that changed beyond mixing.

#include "animation/Animation.h"
#include "base/ProtobufEncoder.h"
#include "displaylist/Predicate.h"
#include "displaylist/Style.h"
#include "displaylist/Transform.h"

namespace QX::DisplayList {

class StyleEncodeReferences;

class PredicateStyle final : public Style {
public:
    static constexpr uint32_t type = 3;
    InvertiblePredicate predicate;

    PredicateStyle() = default;
    explicit PredicateStyle(const InvertiblePredicate& predicate) : predicate(predicate) {}

    uint32_t type_id() const override { return type; }
    Style* copy(Builder& builder) const override;
    // Drops (destroys) the item when its match equals the inversion, else passes it on.
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
};

class TransformStyle final : public Style {
public:
    static constexpr uint32_t type = 4;
    Transform transform_terms;

    TransformStyle() = default;
    explicit TransformStyle(const Transform& terms) : transform_terms(terms) {}

    uint32_t type_id() const override { return type; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    // Font terms need the archive's font entries, which a style message cannot name: a
    // transform with one fails the encoder.
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
};

class AnimationStyle final : public Style {
public:
    static constexpr uint32_t type = 7;
    // Three 4-bit modes: bits 0-3 for items that appear, 4-7 for items that disappear,
    // 8-11 for items in both lists. Mode 1 applies when the animation identifiers do
    // not already say the change belongs to the same animation; mode 2 always.
    static constexpr uint32_t default_flags = 0x111;
    Animation animation;
    UUID animation_id;
    uint32_t animation_flags = default_flags;

    AnimationStyle() = default;
    AnimationStyle(const Animation* animation, const UUID& id, uint32_t flags);

    uint32_t type_id() const override { return type; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Mixable can_mix(const Interpolator::Contents&, const Style*) const override { return Mixable::equal; }
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp, uint32_t flags) const override;

    // A four-bit mode per side of the flags word: the animation plays never, unless both
    // sides share it, or always.
    enum Mode : uint32_t { mode_never = 0, mode_unless_shared = 1, mode_always = 2 };
    static constexpr uint32_t mode_mask = 0xf;
    uint32_t mode(uint32_t shift) const { return (animation_flags >> shift) & mode_mask; }
};

// The earlier item faded out at 1 - progress under the current item faded in, the two
// composited in a group so that overlapping parts add up instead of showing through.
class CrossFadeStyle final : public Style {
public:
    static constexpr uint32_t type = 10;
    Item* source = nullptr; // owned
    float progress = 0;
    float target_alpha = 1;

    CrossFadeStyle() = default;
    CrossFadeStyle(Item* source, float progress, float target_alpha)
        : source(source), progress(progress), target_alpha(target_alpha) {}
    ~CrossFadeStyle() override;
    CrossFadeStyle(const CrossFadeStyle&) = delete;
    CrossFadeStyle& operator=(const CrossFadeStyle&) = delete;

    uint32_t type_id() const override { return type; }
    Style* copy(Builder& builder) const override;
    void apply_transform(CachedTransform& transform, bool attach) override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    // The earlier item is drawn too, wherever it lies: the fade covers both ends.
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override;
    // The source item needs the archive's references; without them a cross-fade that has
    // one fails the encoder.
    void encode(ProtobufEncoder& encoder) const override { encode(encoder, nullptr); }
    void encode(ProtobufEncoder& encoder, StyleEncodeReferences* references) const;
    void print(SexpString& sexp, uint32_t flags) const override;
};

// The animation that drives the change from the source item to the target item (either
// may be null), read from their animation styles; null when none applies.
const Animation* find_animation(const Item* source, const Item* target);

} // namespace QX::DisplayList
