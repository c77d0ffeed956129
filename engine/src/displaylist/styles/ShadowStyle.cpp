/*
 * Draws a blurred, tinted and offset copy of an item together with, or in place of, the item
 * itself, and measures, interpolates, serializes and prints that effect. Drawing makes the shadow
 * from the item or a copy of it, then either sends both straight to the layer or gathers them in a
 * group that carries the item's own alpha and blend. Bounds and region of interest share one
 * growth routine that differs only in the offset's direction. Encoding and decoding have to agree
 * on field numbers and on which values are left out as defaults.
 */
#include "displaylist/styles/ShadowStyle.h"

#include "base/GaussianKernel.h"
#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "color/EnumConverters.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/EffectStyles.h"

#include <cfloat>
#include <cmath>
#include <iterator>

namespace QX::DisplayList {

// Passes on only the shadow's own six values; the base part (previous, transform, clip, metadata)
// is not set here. The copy lives in the builder's contents heap, and mix() uses it as its
// starting point.
Style* ShadowStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<ShadowStyle>(radius, midpoint, offset, color, blend, flags);
}

// The shadow cannot show: the content alone goes on, or nothing when it asked for the
// shadow only.
void ShadowStyle::draw_content_only(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) const {
    if (flags & only) {
        // Only the destructor is run, with no memory freed, because the item is not going to be
        // drawn by anyone after this.
        item->~Item();
        return;
    }
    // The item moves on to the rest of the chain, so this style's clip has to be joined to the
    // item's own clip here or it would be lost.
    item->styles = previous;
    item->clip = builder.join_clip_lists(item->clip, clip);
    builder.draw(item, layer, draw_flags);
}

// The shadow's own steps on a copy of the content (or the content itself): blurred by the
// radius, coloured (through the bent alpha ramp, or the colour times the content's alpha
// or what it leaves out) and moved by the offset in the style's space. Null when a step
// leaves nothing.
Item* ShadowStyle::blur_tint_and_offset(Builder& builder, Item* shadow) const {
    Heap& heap = builder.contents()->heap;
    // The sign of the radius is dropped and a blur of 0.01 or less is skipped, so a hard-edged
    // shadow costs no filter. Each step tests for null again because the step before it may have
    // left nothing.
    if (shadow && std::fabs(radius) > 0.01f) {
        const uint32_t blur_flags = (flags & dither) ? Filter::GaussianBlur::dither : 0;
        auto* blur = heap.emplace<GenericFilter<Filter::GaussianBlur>>(
            Filter::GaussianBlur(std::fabs(radius), nullptr, nullptr, blur_flags));
        shadow = builder.apply_filter_(shadow, blur, transform, nullptr);
        if (shadow) shadow->set_blend_mode(blend);
    }
    // A midpoint within 0.01 of one half counts as a straight ramp, for which a plain colour
    // filter is enough. The gradient carries the colour as well, so exactly one of the two
    // branches tints the shadow.
    if (shadow && std::fabs(midpoint - 0.5f) > 0.01f) {
        // A bent alpha ramp: the shadow's alpha is mapped through a two-stop gradient whose
        // midpoint is the ramp's.
        shadow = apply_alpha_gradient(builder, shadow, ramp_effect(builder));
    } else if (shadow) {
        // The shadow takes its colour, with the content's alpha (or what it leaves out).
        if (flags & inverse) {
            ColorStyle::Matrix tint;
            tint.value.set_inverse_alpha_multiply(color.rgba(), false);
            // An identity matrix would change nothing, so no filter is added for it.
            if (!tint.value.is_identity())
                shadow = builder.apply_color_matrix_fn(shadow, ColorStyle::MatrixFn<ColorStyle::Matrix>(tint), 0,
                                                       transform, nullptr);
        } else {
            ColorStyle::AlphaMultiply tint;
            tint.value.color = color;
            shadow = builder.apply_color_matrix_fn(shadow, ColorStyle::MatrixFn<ColorStyle::AlphaMultiply>(tint), 0,
                                                   transform, nullptr);
        }
    }
    if (shadow && (offset.x != 0 || offset.y != 0)) {
        // The offset is a displacement, so only the linear part of the transform applies and its
        // translation is left out. With a = d = 2 and b = c = 0, an offset of (3, 4) becomes (6,
        // 8); with a quarter turn (a = 0, b = 1, c = -1, d = 0) it becomes (-4, 3).
        const AffineTransform& t = transform ? *transform : AffineTransform::identity();
        const double dx = t.a * offset.x + t.c * offset.y;
        const double dy = t.b * offset.x + t.d * offset.y;
        CachedTransform move(builder, AffineTransform{1, 0, 0, 1, dx, dy}, nullptr);
        shadow->apply_transform(move, false);
    }
    return shadow;
}

// The shadow below the content, or above it, or alone (the content then freed unless the
// shadow took it over).
void ShadowStyle::draw_in_order(Builder& builder, Layer& target, uint32_t target_flags, Item* item, Item* shadow,
                                bool item_consumed) const {
    // This flag is tested first, so it outranks "above" when both are set.
    if (flags & only) {
        if (shadow) builder.draw(shadow, target, target_flags);
        // When the shadow was made from the item itself, or the item became its clip, destroying
        // it here would pull it out from under the shadow.
        if (!item_consumed) item->~Item();
    } else if (flags & above) {
        builder.draw(item, target, target_flags);
        if (shadow) builder.draw(shadow, target, target_flags);
    } else {
        if (shadow) builder.draw(shadow, target, target_flags);
        builder.draw(item, target, target_flags);
    }
}

// Works in a fixed order: save the content's state, neutralize it, derive the shadow, cut out the
// content if asked, hand the saved state back to whatever is drawn, then draw. The content's
// values must be saved first because the same item may be altered or turned into the shadow on the
// way.
void ShadowStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    if (float(color.a) == 0 && may_discard_alpha(item->blend_mode())) {
        draw_content_only(builder, layer, item, draw_flags);
        return;
    }
    const BlendMode content_blend = item->blend_mode();
    const float content_alpha = float(item->alpha);
    const Metadata* content_metadata = item->metadata;
    const uint32_t content_identifier = item->identifier;
    // Shadow and content are drawn as one group when the content's own alpha or blend, or
    // the shadow's blend, must apply to both together.
    const bool grouped = !(flags & (only | no_layer)) && !(content_blend == BlendMode::source_over &&
                                                           blend == BlendMode::source_over && content_alpha == 1);
    // Set before the copy below is made, so the shadow does not inherit the content's blend mode.
    item->set_blend_mode(BlendMode::source_over);
    // The group takes over alpha, metadata and identifier, so they are cleared here to avoid
    // applying them twice. For content with alpha 0.5, both parts are drawn at 1 inside the group
    // and the group at 0.5, so the shadow does not show through the content.
    if (grouped) {
        item->alpha = half(1.0f);
        item->metadata = nullptr;
        item->identifier = 0;
    }

    bool item_consumed = false;
    Item* shadow = nullptr;
    // With no content to draw and no cut-out to make, the item can become the shadow directly and
    // the copy is saved. From here on it belongs to the shadow steps, even if they return null.
    if ((flags & only) && !(flags & knock_out)) {
        shadow = item;
        item_consumed = true;
    } else {
        shadow = item->copy(builder, 0);
    }
    Heap& heap = builder.contents()->heap;
    if (shadow) shadow = blur_tint_and_offset(builder, shadow);
    // The cut-out comes after the blur and the offset, so the hole stays where the content is and
    // does not move with the shadow.
    if (shadow && (flags & knock_out)) {
        Item* clipper = item;
        // The clip takes over the item when the content is not drawn. Otherwise the item is still
        // needed for drawing, so a copy does the clipping.
        if (flags & only) {
            item_consumed = true;
        } else {
            clipper = item->copy(builder, 0);
        }
        builder.push_item_clip(shadow, clipper, 1, ClipMode::inverse);
    }
    // Applied last, to whatever item the steps returned, since a filter step may hand back a
    // different one from the item that went in.
    if (shadow) {
        shadow->set_blend_mode(blend);
        shadow->metadata = content_metadata;
        shadow->identifier = content_identifier;
    }

    Layer* target = &layer;
    uint32_t target_flags = draw_flags;
    if (grouped) {
        target = builder.make_layer(0);
        // The caller's draw flags are held back for the group's own draw at the end.
        target_flags = 0;
    } else {
        const ClipNode* joined = builder.join_clip_lists(item->clip, clip);
        if (shadow) {
            shadow->styles = previous;
            shadow->clip = builder.join_clip_lists(shadow->clip, clip);
        }
        // Content that is drawn directly gets its saved blend, metadata and identifier back. Its
        // alpha was not touched on this path, as only grouping resets it.
        if (!(flags & only)) {
            item->styles = previous;
            item->clip = joined;
            item->set_blend_mode(content_blend);
            item->metadata = content_metadata;
            item->identifier = content_identifier;
        }
    }
    draw_in_order(builder, *target, target_flags, item, shadow, item_consumed);
    if (grouped) {
        // The group stands in for the content: it has the content's alpha, blend and identity, and
        // continues with the remaining styles. The style's clip is joined once here, not to the
        // two parts inside.
        auto* group = heap.emplace<LayerItem>(content_alpha, content_blend, target);
        group->styles = previous;
        group->clip = builder.join_clip_lists(group->clip, clip);
        group->metadata = content_metadata;
        group->identifier = content_identifier;
        builder.draw(group, layer, draw_flags);
    }
}

// Builds a two-stop gradient from transparent to the shadow colour, indexed by the content's
// alpha. An inverse shadow swaps the stops and mirrors the midpoint: with midpoint 0.3 the
// half-tinted point lies at alpha 0.3 for a normal shadow and at 0.7 for an inverse one.
GenericEffect<AlphaGradientEffect>* ShadowStyle::ramp_effect(Builder& builder) const {
    Heap& heap = builder.contents()->heap;
    const QXColor clear{0, 0, 0, 0};
    const QXColor tint{float(color.r), float(color.g), float(color.b), float(color.a)};
    const bool inner = flags & inverse;
    const QXColor colors[2] = {inner ? tint : clear, inner ? clear : tint};
    // Two stops at 0 and 1, each with the absolute midpoint of the segment that follows.
    const double m = inner ? 1 - midpoint : midpoint;
    const double locations[4] = {0, m, 1, 1};
    AlphaGradientEffect ramp;
    ramp.gradient = Fill::Gradient(heap, Fill::Gradient::Type::alpha, 2, colors, color.space, float(color.headroom),
                                   locations, {0, 0}, {0, 0}, 0, 0, Fill::Gradient::stops_midpoint);
    return make_effect_object(ramp, *builder.contents(), true);
}

// Moves the rectangle into the style's space, updating m to match, then widens it by the blur's
// reach and shifts it. If the reach were 10, a 100 by 50 rectangle at the origin with offset (5,
// 0) would give a shadow from (-5, -10) to (115, 60). For the region of interest the shift is
// reversed, giving (-15, -10) to (105, 60), because a shadow pixel is fed by content lying back
// along the offset.
Rect ShadowStyle::grow(Rect r, AffineTransform& m, bool region_of_interest) const {
    // Written as a negated comparison so that NaN is caught along with infinite and maximal sizes.
    // Such a rectangle is returned as it is, and m is left unchanged.
    if (!(std::fabs(r.size.x) < FLT_MAX) || !(std::fabs(r.size.y) < FLT_MAX)) return r;
    r.move(m, transform ? *transform : AffineTransform::identity());
    // As far as the shadow's blur reaches.
    const float e = radius * float(Gaussian::reach_in_sigmas);
    Rect g = r;
    g.origin.x -= e;
    g.origin.y -= e;
    g.size.x += 2 * e;
    g.size.y += 2 * e;
    const float sign = region_of_interest ? -1.0f : 1.0f;
    g.translate(sign * offset.x, sign * offset.y);
    // Without the content only the shadow's area counts; otherwise the result has to cover both.
    if (flags & only) return g;
    r.Union(g);
    return r;
}

// The decided bit is set whatever the colour, so the predicate gets a final answer here; matched
// is added only when the colour fits.
uint32_t ShadowStyle::matches(const Predicate& predicate) const {
    return decided | (predicate.matches_color(color) ? matched : 0);
}

// Starts from the bounds of the enclosed styles, grows them in the style's space and brings them
// back through m before clipping, so the result is in the space the bounds came in.
Rect ShadowStyle::bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const {
    AffineTransform m = AffineTransform::identity();
    Rect r = grow(enclosed_bounds(enclosed, item, draw_flags), m, false);
    r.move_identity(m);
    return clipped(r);
}

// With no counterpart the shadow fades out, which changes nothing if it is already transparent. A
// different blend or flag set cannot be interpolated. A changed offset or radius turns an equal
// colour into mixable, but a colour that cannot mix still rules it out.
Mixable ShadowStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return float(color.a) != 0 ? Mixable::mixable : Mixable::equal;
    const auto& o = static_cast<const ShadowStyle&>(*other);
    // mix() relies on this check, as it keeps this style's blend and flags without looking at the
    // other's.
    if (o.blend != blend || o.flags != flags) return Mixable::none;
    const Mixable c = color.can_mix(o.color);
    if (o.offset != offset || o.radius != radius) return c != Mixable::none ? Mixable::mixable : Mixable::none;
    return c;
}

Style* ShadowStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = static_cast<ShadowStyle*>(copy(ct.builder()));
    const float t = state.progress;
    if (!other) {
        made->color.a = half(float(color.a) - float(color.a) * t);
        return made;
    }
    const auto& o = static_cast<const ShadowStyle&>(*other);
    const auto lerp = [t](float a, float b) { return a + (b - a) * t; };
    made->offset = {lerp(offset.x, o.offset.x), lerp(offset.y, o.offset.y)};
    made->radius = lerp(radius, o.radius);
    made->midpoint = lerp(midpoint, o.midpoint);
    made->color.mix(o.color, 1 - t, t, ColorInterpolation::space);
    return made;
}

namespace {

// The index is the bit number, so the order must follow ShadowFlag. The knock-out bit has no
// entry, and print() stops at the end of this table.
constexpr const char* flag_words[] = {"above", "only", "inverse", "no-layer", "dither"};
// Indexed by bit number like the words above. The last bit skips to 11 because field 10 holds the
// midpoint.
constexpr uint32_t flag_fields[] = {5, 6, 7, 8, 9, 11};

} // namespace

// Writes the shadow as field 4 of a style message. Radius, blend, midpoint and flags are left out
// at their defaults, which works because decoding starts from a default-constructed style;
// changing a default in the header would change how such data reads back.
void ShadowStyle::encode(ProtobufEncoder& encoder) const {
    encoder.key(4, wire_length_delimited);
    encoder.begin_length_delimited();
    if (radius != 0) encoder.float_field(1, radius);
    encoder.float2_field(2, float2{offset.x, offset.y});
    encoder.key(3, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
    if (const QXBlendMode mode = qx_blend_mode(blend); mode != default_blend_public) {
        encoder.key(4, wire_varint);
        // Going through 32 bits first keeps a negative enum value from being sign-extended into a
        // ten-byte varint.
        encoder.encode_varint(static_cast<uint64_t>(static_cast<uint32_t>(mode)));
    }
    for (uint32_t bit = 0; bit < 6; ++bit) {
        if (!(flags & (1u << bit))) continue;
        encoder.key(flag_fields[bit], wire_varint);
        encoder.encode_varint(1);
    }
    if (midpoint != 0.5f) encoder.float_field(10, midpoint);
    encoder.end_length_delimited();
}

// Fields may come in any order, and for the plain values a repeated one overrides the earlier.
// Unknown fields are skipped.
void ShadowStyle::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        switch (number) {
        case 1: radius = decoder.float_field(field); break;
        case 2: {
            const float2 o = decoder.float2_field(field);
            offset = {o.x, o.y};
            break;
        }
        case 3:
            if (!color.decode_field(decoder, field)) return;
            break;
        case 4: blend = qx_blend_mode(static_cast<QXBlendMode>(decoder.uint_field(field))); break;
        case 10: midpoint = decoder.float_field(field); break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11: {
            // Undoes the encoder's table: field 7 gives 1 << 2, the inverse flag, and 11 gives 32.
            // The bit is cleared before it is set, so an explicit false also takes effect.
            const uint32_t bit = number == 11 ? 32u : 1u << (number - 5);
            flags &= ~bit;
            if (decoder.bool_field(field)) flags |= bit;
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
}

void ShadowStyle::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("shadow");
    sexp.printf(false, "(radius %g)", double(radius));
    if (midpoint != 0.5f) sexp.printf(false, "(midpoint %g)", double(midpoint));
    if (offset.x != 0 || offset.y != 0) sexp.printf(false, "(offset %g %g)", double(offset.x), double(offset.y));
    color.print(sexp);
    if (blend != BlendMode::source_over) sexp.printf(false, "(blend %s)", blend_name(blend));
    // Tests the printable flags only, so a shadow whose sole flag is the knock-out does not print
    // an empty list.
    if (flags & printed_flags) {
        sexp.push("flags");
        for (uint32_t bit = 0; bit < std::size(flag_words); ++bit) {
            if (flags & (1u << bit)) sexp.print(false, flag_words[bit]);
        }
        sexp.pop();
    }
    print_base(sexp, print_flags);
    sexp.pop();
}

} // namespace QX::DisplayList
