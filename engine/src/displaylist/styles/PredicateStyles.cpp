/*
 * Passes items down a style list while filtering them, rewriting their terms, carrying an
 * animation along or fading them with an earlier item, and picks the animation that times a change
 * between two items. Each draw sets the item's styles to what lies below this style before handing
 * it to the builder, unless the item is dropped. Copies and mixes are built in the heap of the
 * receiving builder's contents. find_animation walks the style lists of both items in step and
 * pairs their animation styles.
 */
#include "displaylist/styles/PredicateStyles.h"

#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/styles/StyleCodec.h"
#include "xml/XMLDocument.h"

#include <string>

namespace QX::DisplayList {

namespace {

// The style's clips joined onto the item's, then the item drawn on with the styles the
// style encloses.
void draw_through(const Style& style, Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    item->styles = style.previous;
    item->clip = builder.join_clip_lists(item->clip, style.clip);
    builder.draw(item, layer, flags);
}

// Elements made by a value's xml_elements, printed as the tokens of the open list.
template <typename Describe>
void print_elements(SexpString& sexp, uint32_t flags, Describe&& describe) {
    XML::Document scratch;
    describe(scratch);
    scratch.print_children(sexp, flags);
}

std::string uuid_text(const UUID& uuid) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[uuid.bytes[i] >> 4];
        text += digits[uuid.bytes[i] & 15];
    }
    return text;
}

// The field number tells the kind of style in the enclosing message. Calls nest, as in
// AnimationStyle::encode, because each write runs between its own begin and end.
template <typename Write>
void kind_field(ProtobufEncoder& encoder, uint32_t field, Write&& write) {
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    write();
    encoder.end_length_delimited();
}

} // namespace

// Predicate style.

Style* PredicateStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<PredicateStyle>(predicate);
}

void PredicateStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    // Equality drops: with inverts_result false an item that does not match goes, with it true an
    // item that matches goes.
    if (item->matches(predicate.predicate) == predicate.inverts_result) {
        // Only the destructor runs, since the storage belongs to the contents' heap; the caller
        // must not touch the item after this returns.
        item->~Item();
        return;
    }
    draw_through(*this, builder, layer, item, flags);
}

Mixable PredicateStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::none;
    return predicate.can_mix(static_cast<const PredicateStyle*>(other)->predicate);
}

Style* PredicateStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    if (!other) return nullptr;
    auto* made = ct.builder().contents()->heap.emplace<PredicateStyle>(predicate);
    made->predicate.predicate.mix(static_cast<const PredicateStyle*>(other)->predicate.predicate, state.progress);
    return made;
}

void PredicateStyle::encode(ProtobufEncoder& encoder) const {
    kind_field(encoder, 8, [&] { predicate.encode(encoder); });
}

void PredicateStyle::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("display-list-predicate");
    if (predicate.inverts_result) sexp.print(false, "inverts-result");
    print_elements(sexp, flags, [&](XML::Document& document) { predicate.predicate.xml_elements(document); });
    print_base(sexp, flags);
    sexp.pop();
}

// Transform style.

Style* TransformStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<TransformStyle>(transform_terms);
}

void TransformStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    item->styles = previous;
    item->clip = builder.join_clip_lists(item->clip, clip);
    item->apply_transform(transform_terms, *builder.contents());
    builder.draw(item, layer, flags);
}

Mixable TransformStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::none;
    return transform_terms.can_mix(static_cast<const TransformStyle*>(other)->transform_terms);
}

Style* TransformStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    if (!other) return nullptr;
    auto* made = ct.builder().contents()->heap.emplace<TransformStyle>(transform_terms);
    made->transform_terms.mix(static_cast<const TransformStyle*>(other)->transform_terms, state.progress);
    return made;
}

void TransformStyle::encode(ProtobufEncoder& encoder) const {
    kind_field(encoder, 9, [&] { transform_terms.encode(encoder); });
}

void TransformStyle::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("display-list-transform");
    print_elements(sexp, flags, [&](XML::Document& document) { transform_terms.xml_elements(document); });
    print_base(sexp, flags);
    sexp.pop();
}

// Animation style.

AnimationStyle::AnimationStyle(const Animation* animation, const UUID& id, uint32_t flags)
    : animation_id(id), animation_flags(flags) {
    // A null animation leaves the member in its default state; this-> is needed because the
    // parameter hides it.
    if (animation) this->animation = *animation;
}

Style* AnimationStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<AnimationStyle>(&animation, animation_id, animation_flags);
}

void AnimationStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    draw_through(*this, builder, layer, item, flags);
}

Style* AnimationStyle::mix(const Interpolator::State&, const Style* other, CachedTransform& ct) const {
    // An animation has no halfway form here: the other style is taken whole at any progress, and
    // this one only when there is no other.
    return (other ? other : this)->copy(ct.builder());
}

void AnimationStyle::encode(ProtobufEncoder& encoder) const {
    kind_field(encoder, 11, [&] {
        if (!animation.empty()) kind_field(encoder, 1, [&] { animation.encode(encoder); });
        encoder.key(2, wire_length_delimited);
        encoder.encode_data(animation_id.bytes, sizeof animation_id.bytes);
        // Compared with 0x111 and not with zero, because zero is a meaningful value (never, in all
        // three modes) and a missing field decodes as the default.
        if (animation_flags != default_flags) {
            encoder.key(3, wire_varint);
            encoder.encode_varint(animation_flags);
        }
    });
}

void AnimationStyle::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.fail();
                return;
            }
            decoder.begin_message();
            animation.decode(decoder);
            decoder.end_message();
            break;
        case 2: {
            // Only the 16 raw bytes name an animation; anything else leaves it cleared.
            const DataRange data = decoder.data_field(field);
            if (!decoder.error() && data.length == 16) std::memcpy(animation_id.bytes, data.bytes, 16);
            break;
        }
        case 3: animation_flags = uint32_t(decoder.uint_field(field)); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void AnimationStyle::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("animation");
    if (animation_flags != default_flags) sexp.printf(false, "(flags 0x%x)", animation_flags);
    sexp.printf(false, "(id %s)", uuid_text(animation_id).c_str());
    if (!animation.empty())
        print_elements(sexp, flags, [&](XML::Document& document) { animation.xml_elements(document); });
    print_base(sexp, flags);
    sexp.pop();
}

// Cross-fade style.

CrossFadeStyle::~CrossFadeStyle() {
    if (source) source->~Item();
}

Style* CrossFadeStyle::copy(Builder& builder) const {
    // Each style destroys its own source, so sharing the pointer would destroy the item twice.
    Item* copied = source ? source->copy(builder, Item::copy_as_is) : nullptr;
    return builder.contents()->heap.emplace<CrossFadeStyle>(copied, progress, target_alpha);
}

void CrossFadeStyle::apply_transform(CachedTransform& transform, bool attach) {
    // The source hangs off this style, not off a display list, so the transform has to be passed
    // on to it here.
    if (source) source->apply_transform(transform, attach);
}

void CrossFadeStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    Item* from = nullptr;
    if (source) {
        // Drawing uses items up, so a copy is drawn and the style keeps its source for the next
        // draw or bounds call.
        from = source->copy(builder, Item::copy_as_is);
        if (from) from->apply_alpha(1 - progress);
    }
    // s brings the group back to the alpha the item is to end with; the item inside it
    // takes the rest of its share of the fade.
    float s = 0;
    // Worked through with item alpha 0.4, target 0.8 and progress 0.25: s is 0.5, the item is
    // scaled by 0.25 / 0.5 = 0.5 to 0.2, and the group's 0.5 brings it to 0.1, which is 0.4 *
    // 0.25. A target of 0 leaves s at 0, and the whole result is faded out below.
    if (target_alpha != 0) {
        const float alpha = float(item->alpha);
        s = alpha == 1 ? target_alpha : alpha / target_alpha;
        // An item already transparent stays so (a zero s would divide by zero).
        if (s != 0) {
            // Each of the two lines after the division is a Newton step r * (2 - s * r), which
            // leaves an exact reciprocal alone: for s = 0.5, 2 * (2 - 1) = 2.
            float reciprocal = 1 / s;
            reciprocal *= 2 - s * reciprocal;
            reciprocal *= 2 - s * reciprocal;
            item->apply_alpha(progress * reciprocal);
        }
    }
    // The remaining styles stay with the item, so when there is a group they act inside it and not
    // on the source or the group.
    item->styles = previous;
    Item* handed_on = item;
    if (from) {
        // Read before they are cleared below: the group item takes over the item's blend mode,
        // metadata and identifier and stands for it in the layer.
        const BlendMode mode = item->blend_mode();
        const Metadata* metadata = item->metadata;
        const uint32_t identifier = item->identifier;
        // With opaque items at progress 0.5, adding gives 0.5 + 0.5 = 1; source-over for both
        // would give 0.5 + 0.5 * 0.5 = 0.75 and let the backdrop through. The source must be drawn
        // first, since the additive item lands on it.
        from->set_blend_mode(BlendMode::source_over);
        item->set_blend_mode(BlendMode::additive);
        from->metadata = item->metadata = nullptr;
        from->identifier = item->identifier = 0;
        Layer* group = builder.make_layer(0);
        builder.draw(from, *group, 0);
        builder.draw(item, *group, 0);
        auto* group_item = builder.contents()->heap.emplace<LayerItem>(1.0f, mode, group);
        group_item->metadata = metadata;
        group_item->identifier = identifier;
        handed_on = group_item;
    }
    handed_on->apply_alpha(s);
    // Joined to what is handed on, so the style's clip cuts source and item together, while the
    // item's own clip stays inside the group and does not cut the source.
    handed_on->clip = builder.join_clip_lists(handed_on->clip, clip);
    builder.draw(handed_on, layer, flags);
}

Rect CrossFadeStyle::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    Rect rect = enclosed_bounds(enclosed, item, flags);
    if (source) rect.Union(source->styled_bounds(flags));
    return clipped(rect);
}

void CrossFadeStyle::encode(ProtobufEncoder& encoder, StyleEncodeReferences* references) const {
    // Checked before the field is opened, so a failure leaves no half-written message behind.
    if (source && !references) {
        encoder.set_error();
        return;
    }
    kind_field(encoder, 14, [&] {
        if (source) references->encode_item(1, *source);
        if (progress != 0) encoder.float_field(2, progress);
        if (target_alpha != 1) encoder.float_field(3, target_alpha);
    });
}

void CrossFadeStyle::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("cross-fade");
    sexp.printf(false, "(t %g)", double(progress));
    if (target_alpha != 1) sexp.printf(false, "(to-alpha %g)", double(target_alpha));
    if (source) {
        sexp.push("from");
        source->print(sexp, flags);
        sexp.pop();
    }
    print_base(sexp, flags);
    sexp.pop();
}

// Finding the animation of a change.

namespace {

// Used for the start and for each step of a walk, so styles with mixing disabled take no part in
// finding an animation.
const Style* enabled(const Style* style) {
    while (style && style->mix_disabled()) style = style->previous;
    return style;
}

const AnimationStyle* as_animation(const Style* style) {
    return style && style->type_id() == AnimationStyle::type ? static_cast<const AnimationStyle*>(style) : nullptr;
}

// The first enabled animation style from `from` on with the identity of `like`.
const Style* find_like(const Style* from, const Style& like) {
    for (const Style* style = enabled(from); style; style = enabled(style->previous)) {
        if (as_animation(style) && same_identity(*style, like)) return style;
    }
    return nullptr;
}

// shift picks the mode bits: 0 for an appearing item, 4 for a disappearing one. A style with flags
// 0x111 gives mode 1 and applies only with a null identifier; otherwise the walk goes on to the
// next animation style. The result points into the style found, so it is good only while that
// style lives.
const Animation* one_sided(const Item& item, uint32_t shift) {
    for (const Style* style = enabled(item.styles); style; style = enabled(style->previous)) {
        const AnimationStyle* a = as_animation(style);
        if (!a) continue;
        const uint32_t mode = a->mode(shift);
        if (mode == AnimationStyle::mode_always ||
            (mode == AnimationStyle::mode_unless_shared && a->animation_id.is_null()))
            return &a->animation;
    }
    return nullptr;
}

} // namespace

const Animation* find_animation(const Item* source, const Item* target) {
    if (!source && !target) return nullptr;
    if (!source) return one_sided(*target, 0);
    if (!target) return one_sided(*source, 4);
    const Style* s = enabled(source->styles);
    const Style* t = enabled(target->styles);
    while (s && t) {
        const Style* a = nullptr;
        const Style* b = nullptr;
        // The source's animation style leads when it has one here, and the target's is tried only
        // when the source's style is something else. Without a counterpart both lists simply move
        // on one style.
        if (as_animation(s)) {
            a = s;
            b = find_like(t, *s);
        } else if (as_animation(t)) {
            b = t;
            a = find_like(s, *t);
        }
        if (a && b) {
            s = a;
            t = b;
            const AnimationStyle& from = *as_animation(a);
            const AnimationStyle& to = *as_animation(b);
            // The target decides: its bits 8-11 are used and its animation is returned, while the
            // source supplies only its identifier.
            const uint32_t mode = to.mode(8);
            // Two null identifiers do not count as shared, so with the default flags such a pair
            // yields the target's animation; two equal non-null ones send the walk on to the next
            // styles.
            const bool same_animation = !from.animation_id.is_null() && !to.animation_id.is_null() &&
                                        from.animation_id == to.animation_id;
            if (mode == AnimationStyle::mode_always || (mode == AnimationStyle::mode_unless_shared && !same_animation))
                return &to.animation;
        }
        s = enabled(s->previous);
        t = enabled(t->previous);
    }
    return nullptr;
}

// The drawing state's adders.

void State::add_predicate(Builder& builder, const Predicate& predicate, bool inverts_result) {
    auto* style = builder.contents()->heap.emplace<PredicateStyle>();
    style->predicate.predicate = predicate;
    style->predicate.inverts_result = inverts_result;
    add_style(builder, style);
}

void State::add_transform(Builder& builder, const Transform& transform) {
    add_style(builder, builder.contents()->heap.emplace<TransformStyle>(transform));
}

void State::add_animation(Builder& builder, const Animation* animation, const UUID& id, uint32_t flags) {
    // The style is added even for a null animation, so that the identifier and modes still travel
    // with the item.
    add_style(builder, builder.contents()->heap.emplace<AnimationStyle>(animation, id, flags));
}

} // namespace QX::DisplayList
