/*
 * Puts a blurred, offset, coloured shadow behind or instead of an item's content. Drawing drops a
 * shadow that cannot show and otherwise leaves the style on the item for the renderer, while
 * bounds enlarges the content's rectangle by the blur and the offset. Mixing first asks can_mix,
 * which rejects differing blend modes and flags, so mix interpolates the numbers and the colour
 * and takes the rest from the copy. Encoding and decoding must agree on field numbers, and the
 * flag bits are spread over fields 5 to 9 and 11.
 */
#include "styles/ShadowStyle.h"

#include "archive/ProtobufDecoder.h"
#include "base/EnumConverters.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "interpolation/Interpolator.h"

#include <cfloat>
#include <cmath>

namespace QX::DisplayList {

Style* ShadowStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<ShadowStyle>(radius, midpoint, offset, color, blend, flags);
}

void ShadowStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    // A zero alpha is not enough by itself: the blend mode must also allow transparent drawing to
    // be dropped, as some modes change what lies beneath even then.
    if (float(color.a) == 0 && may_discard_alpha(item->blend_mode())) {
        // The shadow cannot show: the content alone goes on, or nothing when it asked
        // for the shadow only.
        if (flags & only) {
            // Runs the destructor without releasing the storage; the caller must not touch the
            // item after this draw.
            item->~Item();
            return;
        }
        item->styles = previous;
        item->clip = builder.join_clip_lists(item->clip, clip);
        builder.draw(item, layer, draw_flags);
        return;
    }
    // The blurred copy is made by the renderer from the style the item keeps.
    keep_on_item(builder, layer, item, draw_flags);
}

// Gives the area covered by shadow and content or, for a region of interest, the content needed to
// produce the area asked for. m is updated along with the rectangle's space.
Rect ShadowStyle::grow(Rect r, AffineTransform& m, bool region_of_interest) const {
    // Written as a negated comparison so that NaN sizes return here too, along with infinite ones;
    // m is then left as it was.
    if (!(std::fabs(r.size.x) < FLT_MAX) || !(std::fabs(r.size.y) < FLT_MAX)) return r;
    r.move(m, transform ? *transform : AffineTransform::identity());
    // The blur is taken to reach 2.8 radii: with radius 10 each side grows by 28. A content span
    // of 0 to 100 with offset 5 then has its shadow from -23 to 133.
    const float e = radius * 2.8f;
    Rect g = r;
    g.origin.x -= e;
    g.origin.y -= e;
    g.size.x += 2 * e;
    g.size.y += 2 * e;
    // A shadow pixel comes from content lying one offset back, so the region of interest moves the
    // opposite way.
    const float sign = region_of_interest ? -1.0f : 1.0f;
    g.translate(sign * offset.x, sign * offset.y);
    // With the content hidden, its own rectangle does not count; otherwise the result must cover
    // both.
    if (flags & only) return g;
    r.Union(g);
    return r;
}

// m begins as the identity and receives the space grow leaves the rectangle in; move_identity
// needs it to bring the result back before clipping.
Rect ShadowStyle::bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const {
    AffineTransform m = AffineTransform::identity();
    Rect r = grow(enclosed_bounds(enclosed, item, draw_flags), m, false);
    r.move_identity(m);
    return clipped(r);
}

// Against no shadow there is something to fade only if this one has alpha. Otherwise blend and
// flags must match, because they have no values in between, and the colours must be mixable
// whatever the offset and radius do.
Mixable ShadowStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return float(color.a) != 0 ? Mixable::mixable : Mixable::equal;
    const auto& o = static_cast<const ShadowStyle&>(*other);
    if (o.blend != blend || o.flags != flags) return Mixable::none;
    const Mixable c = color.can_mix(o.color);
    if (o.offset != offset || o.radius != radius) return c != Mixable::none ? Mixable::mixable : Mixable::none;
    return c;
}

// Fading to no shadow changes the alpha alone, so the shadow keeps its place and blur: an alpha of
// 0.8 at progress 0.25 becomes 0.6.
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

constexpr const char* flag_words[] = {"above", "only", "inverse", "no-layer", "dither"};
// Indexed by flag bit. Field 10 belongs to the midpoint, so bit 5 goes to 11; decode inverts this
// same mapping.
constexpr uint32_t flag_fields[] = {5, 6, 7, 8, 9, 11};

} // namespace

void ShadowStyle::encode(ProtobufEncoder& encoder) const {
    encoder.key(4, wire_length_delimited);
    encoder.begin_length_delimited();
    // A radius of 0, a blend mode of 0 and a midpoint of 0.5 are left out, and a reader then keeps
    // what its object started with.
    if (radius != 0) encoder.float_field(1, radius);
    encoder.float2_field(2, float2{offset.x, offset.y});
    encoder.key(3, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
    if (const QXBlendMode mode = qx_blend_mode(blend); mode != 0) {
        encoder.key(4, wire_varint);
        // The step through uint32_t keeps a negative value from being sign-extended to 64 bits and
        // taking the longest varint.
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
            // The colour is a nested message; any other wire type fails the whole decoding.
            // begin_message and end_message keep color.decode within its own bytes.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.fail();
                return;
            }
            decoder.begin_message();
            color.decode(decoder);
            decoder.end_message();
            break;
        case 4: blend = qx_blend_mode(static_cast<QXBlendMode>(decoder.uint_field(field))); break;
        case 10: midpoint = decoder.float_field(field); break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11: {
            // Field 7 gives 1 << 2 = 4, and field 11 gives 32. The bit is cleared before it is
            // set, so an explicit false also turns off a flag that was on.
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
    // The mask and the loop cover the five bits that have a word in flag_words; both have to grow
    // together with that table.
    if (flags & 0x1f) {
        sexp.push("flags");
        for (uint32_t bit = 0; bit < 5; ++bit) {
            if (flags & (1u << bit)) sexp.print(false, flag_words[bit]);
        }
        sexp.pop();
    }
    print_base(sexp, print_flags);
    sexp.pop();
}

} // namespace QX::DisplayList
