/*
 * Gives four layer effects their value operations (mixing, bounds, printing, protobuf archiving)
 * and turns the plain values into effect objects owned by a display list's contents. can_mix
 * decides whether two values can blend; mix then changes the first one in place and does not check
 * again. encode leaves out scalar fields that hold their default, so decode has to start from a
 * freshly constructed value, as read_effect does. New objects go through make_effect_object, which
 * places them in the contents' heap and destroy list. The shared flag set there tells
 * writable_effect whether an object must be copied before it is changed.
 */
#include "displaylist/styles/AlphaEffects.h"

#include "archive/Archive.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/styles/ColorLowering.h"

namespace QX {

namespace {

// t is not clamped, so values outside 0 to 1 extrapolate. For example, lerp(2, 6, 0.25) is 2 + 4 *
// 0.25 = 3.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
Point2f lerp(Point2f a, Point2f b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

// The mix level of two colours, limited to "still" when other values differ too.
Mixable with_other_changes(Mixable colors, bool others_differ) {
    // The minimum can lower the colours' level but never raise it, so colours that cannot mix stay
    // that way, while equal colours beside a differing range come out as still.
    return others_differ ? min(colors, Mixable::still) : colors;
}

// The colour's encoded size is not known beforehand, so its bytes are bracketed by a begin and end
// pair, which must stay balanced. Unlike the scalar helpers below, this writes the field even for
// a default colour.
void color_message(ProtobufEncoder& encoder, uint32_t field, const Fill::Color& color) {
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
}

// The omitted value must be the one a new effect holds before decoding, because a missing field
// leaves that value in place. Changing a member's default therefore means changing it in encode
// too, and alters how existing archives read.
void optional_float(ProtobufEncoder& encoder, uint32_t field, float value, float omitted) {
    // Compared by bits so that a NaN or a negative zero is written as it is.
    if (std::memcmp(&value, &omitted, sizeof value) != 0) encoder.float_field(field, value);
}

// Follows the same rule as optional_float: the omitted value has to match the default of the
// member that is read back.
void varint_field(ProtobufEncoder& encoder, uint32_t field, uint64_t value, uint64_t omitted) {
    if (value == omitted) return;
    encoder.key(field, wire_varint);
    encoder.encode_varint(value);
}

// Components outside red..alpha would reach into the other bits of the draw's variant.
void read_component(ProtobufDecoder& decoder, ProtobufDecoder::Field field, uint8_t& component) {
    // The range check is made on the full 64 bits before narrowing. Cast first, 259 would turn
    // into 3 and pass as alpha. A value out of range keeps the previous component and raises no
    // error.
    const uint64_t value = decoder.uint_field(field);
    if (value <= alpha_component) component = static_cast<uint8_t>(value);
}

void read_distance_gradient(ProtobufDecoder& decoder, ProtobufDecoder::Field field, DistanceGradient& kind) {
    const uint64_t value = decoder.uint_field(field);
    // 5 is one past stored_float_inverse, the last enumerator, so the bound must grow with the
    // enum. Larger values leave the kind unchanged.
    if (value < 5) kind = static_cast<DistanceGradient>(value);
}

void print_component(SexpString& sexp, uint8_t component) {
    if (component != alpha_component) sexp.printf(false, "#:component %d", int(component));
}

} // namespace

// The function is folded into the stored colour itself, so nothing new has to be allocated and the
// contents go unused.
void PaintedColor::append_color_fn(const ColorMatrixFn& fn, uint32_t flags, DisplayList::Contents&) {
    DisplayList::fold_color_fn(color, fn, flags, false);
}

bool PaintedColor::matches(const DisplayList::Predicate& predicate) const { return predicate.matches_color(color); }

void PaintedColor::apply_transform(const DisplayList::Transform& transform, DisplayList::Contents&) {
    transform.apply_to_color(color);
}

// Threshold.

Mixable AlphaThresholdEffect::can_mix(const AlphaThresholdEffect& other) const {
    // These properties have no halfway state. A finite maximum cannot be blended towards an
    // infinite one, so [0.2, 0.8] and "0.2 and above" do not mix.
    if (component != other.component || one_sided() != other.one_sided()) return Mixable::none;
    return with_other_changes(color.can_mix(other.color), range != other.range);
}

// The component is not touched here; the result is only meaningful when can_mix has already found
// it equal in both effects.
void AlphaThresholdEffect::mix(const AlphaThresholdEffect& other, float t, Heap&) {
    range = lerp(range, other.range, t);
    // The weights add up to 1: at t = 0.25 the colour keeps 0.75 of its own value and takes 0.25
    // of the other.
    color.mix(other.color, 1 - t, t, ColorInterpolation::space);
}

// rect comes in as the content's bounds and is left alone unless one of the two cases applies. The
// empty range is tested first: for (-1, -2) the minimum is negative too, and the second test alone
// would report infinite bounds for an effect that paints nothing.
void AlphaThresholdEffect::dod(Rect& rect) const {
    if (draws_nothing()) {
        rect = Rect();
    } else if (range.x < 0) {
        rect = Rect::infinite();
    }
}

void AlphaThresholdEffect::print(SexpString& sexp, uint32_t) const {
    sexp.push("threshold-effect");
    print_component(sexp, component);
    // A one-sided range prints its minimum alone, as in (alpha 0.5), where a two-sided one prints
    // (alpha [0.5 0.8]).
    if (one_sided()) {
        sexp.printf(false, "(alpha %g)", double(range.x));
    } else {
        sexp.printf(false, "(alpha [%g %g])", double(range.x), double(range.y));
    }
    color.print(sexp);
    sexp.pop();
}

void AlphaThresholdEffect::encode(ProtobufEncoder& encoder) const {
    optional_float(encoder, 1, range.x, 0);
    // An infinite maximum is the default here, so a one-sided threshold is archived without field
    // 2. The other effects leave out 1 instead, as their ranges start as (0, 1).
    optional_float(encoder, 2, range.y, INFINITY);
    color_message(encoder, 3, color);
    varint_field(encoder, 4, component, alpha_component);
}

// Fields may arrive in any order, and those that are absent keep the value the effect already had.
void AlphaThresholdEffect::decode(ProtobufDecoder& decoder, Heap&) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: range.x = decoder.float_field(field); break;
        case 2: range.y = decoder.float_field(field); break;
        case 3:
            // Returning leaves the effect partly read; read_effect looks at the decoder's error
            // state before it makes an object from it.
            if (!color.decode_field(decoder, field)) return;
            break;
        case 4: read_component(decoder, field, component); break;
        // An unknown field's payload still has to be consumed, or the next read would take its
        // bytes for a field key.
        default: decoder.skip_field(field); break;
        }
    }
}

// Gradient.

AlphaGradientEffect::AlphaGradientEffect() { gradient.type = Fill::Gradient::Type::alpha; }

AlphaGradientEffect::AlphaGradientEffect(const AlphaGradientEffect& source, Heap& heap)
    : range(source.range), gradient(source.gradient, std::nullopt, heap), component(source.component) {}

void AlphaGradientEffect::append_color_fn(const ColorMatrixFn& fn, uint32_t flags, DisplayList::Contents&) {
    gradient.append_color_fn(fn, flags);
}

// A gradient has no single colour to compare, so the predicate is asked its non-colour question.
bool AlphaGradientEffect::matches(const DisplayList::Predicate& predicate) const {
    return predicate.matches_non_color();
}

Mixable AlphaGradientEffect::can_mix(const AlphaGradientEffect& other) const {
    if (component != other.component) return Mixable::none;
    return gradient.can_mix(other.gradient);
}

void AlphaGradientEffect::mix(const AlphaGradientEffect& other, float t, Heap& heap) {
    range = lerp(range, other.range, t);
    // Stops are changed in place: this effect's gradient must be a copy of its own.
    gradient = Fill::Gradient(gradient, std::nullopt, heap);
    // Works on the fresh copy made just above, so other effects that hold the earlier stops do not
    // see them change.
    gradient.mix(other.gradient, t, heap);
}

void AlphaGradientEffect::dod(Rect& rect) const {
    // When transparent input gives visible output, the content no longer limits what is painted.
    // Otherwise rect stays as the caller passed it.
    if (needs_zero_alpha()) rect = Rect::infinite();
}

void AlphaGradientEffect::print(SexpString& sexp, uint32_t) const {
    sexp.push("gradient-effect");
    print_component(sexp, component);
    sexp.printf(false, "(alpha [%g %g])", double(range.x), double(range.y));
    gradient.print(sexp);
    sexp.pop();
}

void AlphaGradientEffect::encode(ProtobufEncoder& encoder) const {
    // The gradient's message needs the archive's encoder; it is written through one of its
    // own and copied in.
    Encoder nested;
    gradient.encode(nested);
    const auto bytes = nested.take_data();
    // Checked before anything is written to the outer encoder, so a failed gradient sets the error
    // without leaving a key that has no payload.
    if (!bytes) {
        encoder.set_error();
        return;
    }
    encoder.key(1, wire_length_delimited);
    encoder.encode_data(bytes->bytes.get(), bytes->size);
    optional_float(encoder, 2, range.x, 0);
    optional_float(encoder, 3, range.y, 1);
    varint_field(encoder, 4, component, alpha_component);
}

void AlphaGradientEffect::decode(ProtobufDecoder& decoder, Heap& heap) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            // The gradient is a nested message, so any other wire type means the data is
            // malformed, and the whole decode fails instead of ignoring the field.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                return;
            }
            const DataRange data = decoder.data_field(field);
            // The range is only used once the outer decoder is known to be good, since the nested
            // decoder reads straight from those bytes.
            if (decoder.error()) return;
            Decoder nested(data.bytes, data.bytes + data.length, heap);
            // Read into a separate gradient and assigned only on success, so a broken message does
            // not leave the effect with half a gradient. If field 1 is repeated, the last one
            // replaces the earlier ones whole.
            Fill::Gradient read;
            read.decode(nested);
            if (nested.error()) {
                decoder.fail();
                return;
            }
            gradient = read;
            break;
        }
        case 2: range.x = decoder.float_field(field); break;
        case 3: range.y = decoder.float_field(field); break;
        case 4: read_component(decoder, field, component); break;
        default: decoder.skip_field(field); break;
        }
    }
}

// The gradients have to reach the equal mix level and also agree in space and headroom. The
// headrooms are compared as plain floats, so a NaN on either side makes the effects unequal.
bool operator==(const AlphaGradientEffect& a, const AlphaGradientEffect& b) {
    return a.range == b.range && a.component == b.component && a.gradient.can_mix(b.gradient) == Mixable::equal &&
           a.gradient.space == b.gradient.space &&
           float(a.gradient.content_headroom) == float(b.gradient.content_headroom);
}

// Glass highlight.

Mixable GlassHighlightEffect::can_mix(const GlassHighlightEffect& other) const {
    // Both are choices between distinct modes with nothing in between, so a difference rules out
    // mixing altogether.
    if (component != other.component || distance_gradient != other.distance_gradient) return Mixable::none;
    // Each float that mix interpolates must be listed here. One left out would let two different
    // effects be reported as equal.
    const bool floats_differ = range != other.range || offset != other.offset || height != other.height ||
                               angle != other.angle || spread != other.spread || bias != other.bias ||
                               curvature != other.curvature;
    return with_other_changes(color.can_mix(other.color), floats_differ);
}

void GlassHighlightEffect::mix(const GlassHighlightEffect& other, float t, Heap&) {
    range = lerp(range, other.range, t);
    offset = lerp(offset, other.offset, t);
    height = lerp(height, other.height, t);
    // The angle is mixed as a plain number without wrapping: from 6 to 0.2, t = 0.5 gives 3.1.
    angle = lerp(angle, other.angle, t);
    spread = lerp(spread, other.spread, t);
    bias = lerp(bias, other.bias, t);
    curvature = lerp(curvature, other.curvature, t);
    color.mix(other.color, 1 - t, t, ColorInterpolation::space);
}

void GlassHighlightEffect::print(SexpString& sexp, uint32_t) const {
    // Only the name is printed, so two highlights with different values look the same in the
    // output.
    sexp.push("glass-highlight");
    sexp.pop();
}

// The reader starts a glass range from (0, 1): the maximum is written whenever it is not 1,
// so that 0 reads back as 0.
void GlassHighlightEffect::encode(ProtobufEncoder& encoder) const {
    color_message(encoder, 1, color);
    optional_float(encoder, 2, range.x, 0);
    optional_float(encoder, 3, range.y, 1);
    optional_float(encoder, 4, offset, 0);
    optional_float(encoder, 5, height, 0);
    optional_float(encoder, 6, angle, 0);
    optional_float(encoder, 7, spread, 0);
    optional_float(encoder, 8, bias, 0);
    optional_float(encoder, 9, curvature, 0);
    varint_field(encoder, 10, component, alpha_component);
    // 0 is DistanceGradient::computed, the member's default.
    varint_field(encoder, 11, uint64_t(distance_gradient), 0);
}

void GlassHighlightEffect::decode(ProtobufDecoder& decoder, Heap&) {
    // The order of this table is part of the archive format: entry i belongs to field i + 2, so
    // field 5 goes to floats[3], the height. The eight entries match the accepted numbers 2 to 9
    // exactly, and encode must keep the same order.
    float* const floats[] = {&range.x, &range.y, &offset, &height, &angle, &spread, &bias, &curvature};
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        if (number == 1) {
            if (!color.decode_field(decoder, field)) return;
        } else if (number >= 2 && number <= 9) {
            *floats[number - 2] = decoder.float_field(field);
        } else if (number == 10) {
            read_component(decoder, field, component);
        } else if (number == 11) {
            read_distance_gradient(decoder, field, distance_gradient);
        } else {
            decoder.skip_field(field);
        }
    }
}

// Glass displacement.

void GlassDisplacementEffect::append_color_fn(const ColorMatrixFn&, uint32_t, DisplayList::Contents&) {
    // Does not return. Callers must ask can_append_color_fn first, which is false for this effect.
    precondition_failure("glass displacement cannot take a colour function");
}

bool GlassDisplacementEffect::matches(const DisplayList::Predicate& predicate) const {
    return predicate.matches_non_color();
}

Mixable GlassDisplacementEffect::can_mix(const GlassDisplacementEffect& other) const {
    if (component != other.component || distance_gradient != other.distance_gradient) return Mixable::none;
    const bool floats_differ = range != other.range || offset != other.offset || height != other.height ||
                               curvature != other.curvature || angle != other.angle || mask_offset != other.mask_offset;
    // There is no colour to mix here, so the floats alone decide, and still is the highest level
    // two differing effects can reach.
    return floats_differ ? Mixable::still : Mixable::equal;
}

void GlassDisplacementEffect::mix(const GlassDisplacementEffect& other, float t, Heap&) {
    range = lerp(range, other.range, t);
    offset = lerp(offset, other.offset, t);
    height = lerp(height, other.height, t);
    curvature = lerp(curvature, other.curvature, t);
    angle = lerp(angle, other.angle, t);
    mask_offset = lerp(mask_offset, other.mask_offset, t);
}

void GlassDisplacementEffect::print(SexpString& sexp, uint32_t) const {
    sexp.push("glass-displacement");
    sexp.pop();
}

// The numbering differs from the highlight's: there is no colour message, the range starts at
// field 1, and curvature comes before angle.
void GlassDisplacementEffect::encode(ProtobufEncoder& encoder) const {
    optional_float(encoder, 1, range.x, 0);
    optional_float(encoder, 2, range.y, 1);
    optional_float(encoder, 3, offset, 0);
    optional_float(encoder, 4, height, 0);
    optional_float(encoder, 5, curvature, 0);
    optional_float(encoder, 6, angle, 0);
    optional_float(encoder, 7, mask_offset, 0);
    varint_field(encoder, 8, component, alpha_component);
    varint_field(encoder, 9, uint64_t(distance_gradient), 0);
}

void GlassDisplacementEffect::decode(ProtobufDecoder& decoder, Heap&) {
    // Entry i belongs to field i + 1, so field 5 goes to floats[4], the curvature. The seven
    // entries cover fields 1 to 7, and a new float needs its place here, in the bound below and in
    // encode.
    float* const floats[] = {&range.x, &range.y, &offset, &height, &curvature, &angle, &mask_offset};
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        if (number >= 1 && number <= 7) {
            *floats[number - 1] = decoder.float_field(field);
        } else if (number == 8) {
            read_component(decoder, field, component);
        } else if (number == 9) {
            read_distance_gradient(decoder, field, distance_gradient);
        } else {
            decoder.skip_field(field);
        }
    }
}

// Generic effects.

void AlphaThresholdEffect::encode(Encoder& encoder, const LayerWriter&) const { encode(encoder); }
// With a single argument the call resolves to the ProtobufEncoder overload, so it does not
// recurse. The layer writer is not needed.
void AlphaGradientEffect::encode(Encoder& encoder, const LayerWriter&) const { encode(encoder); }
void GlassHighlightEffect::encode(Encoder& encoder, const LayerWriter&) const { encode(encoder); }
void GlassDisplacementEffect::encode(Encoder& encoder, const LayerWriter&) const { encode(encoder); }

template <typename E>
DisplayList::GenericEffect<E>* make_effect_object(const E& effect, DisplayList::Contents& contents, bool shared) {
    DisplayList::GenericEffect<E>* object;
    // A gradient effect refers to stops held in a heap, so it is built with the constructor that
    // copies them. A plain copy would keep pointing at the source's stops, which may belong to
    // other contents. The remaining effects hold their values directly.
    if constexpr (std::is_same_v<E, AlphaGradientEffect>) {
        object = contents.heap.emplace<DisplayList::GenericEffect<E>>(effect, contents.heap);
    } else {
        object = contents.heap.emplace<DisplayList::GenericEffect<E>>(effect);
    }
    object->shared = shared;
    // Registered once the object is fully built, so that its destruction is tied to the contents
    // and callers must not delete it.
    contents.destroy_later(object);
    return object;
}

template <typename E>
DisplayList::GenericEffect<E>* writable_effect(DisplayList::GenericEffect<E>* object, DisplayList::Contents& contents) {
    // An unshared object is returned as it is, so repeated calls make at most one copy. Callers
    // must go on with the returned pointer, because after a copy the original remains unchanged
    // and shared.
    if (!object->shared) return object;
    return make_effect_object(object->effect, contents, false);
}

DisplayList::EffectObject* AlphaThresholdEffect::copy_object(const AlphaThresholdEffect& source,
                                                             DisplayList::Builder& builder) {
    // The builder must have contents at this point, as the pointer is dereferenced unchecked. The
    // copy starts unshared and can be changed in place.
    return make_effect_object(source, *builder.contents(), false);
}

DisplayList::EffectObject* AlphaGradientEffect::copy_object(const AlphaGradientEffect& source,
                                                            DisplayList::Builder& builder) {
    return make_effect_object(source, *builder.contents(), false);
}

DisplayList::EffectObject* GlassHighlightEffect::copy_object(const GlassHighlightEffect& source,
                                                             DisplayList::Builder& builder) {
    return make_effect_object(source, *builder.contents(), false);
}

DisplayList::EffectObject* GlassDisplacementEffect::copy_object(const GlassDisplacementEffect& source,
                                                                DisplayList::Builder& builder) {
    return make_effect_object(source, *builder.contents(), false);
}

// The header only declares these two templates, so other source files can link only to the
// instantiations made here. A new effect type needs its own line below.
#define QX_ALPHA_EFFECT(E)                                                                              \
    template DisplayList::GenericEffect<E>* make_effect_object(const E&, DisplayList::Contents&, bool); \
    template DisplayList::GenericEffect<E>* writable_effect(DisplayList::GenericEffect<E>*, DisplayList::Contents&);

QX_ALPHA_EFFECT(AlphaThresholdEffect)
QX_ALPHA_EFFECT(AlphaGradientEffect)
QX_ALPHA_EFFECT(GlassHighlightEffect)
QX_ALPHA_EFFECT(GlassDisplacementEffect)

#undef QX_ALPHA_EFFECT

namespace {

template <typename E>
DisplayList::EffectObject* read_effect(ProtobufDecoder& decoder, DisplayList::Contents& contents) {
    // Starts from the defaults that encode leaves out, so fields missing from the message read
    // back correctly.
    E effect;
    effect.decode(decoder, contents.heap);
    // Tested before the object is made, so a partly read effect never reaches the contents'
    // destroy list.
    if (decoder.error()) return nullptr;
    // The local effect ends with this function, so the contents receive a copy of it.
    return make_effect_object(effect, contents, false);
}

} // namespace

// A null result has two meanings: the message failed to decode, which the decoder's error state
// shows, or the number is not one of these effects.
DisplayList::EffectObject* decode_alpha_effect(uint32_t field_number, ProtobufDecoder& decoder,
                                               DisplayList::Contents& contents) {
    // The labels come from each type's archive_field, while is_alpha_effect_field repeats the
    // numbers 2, 3, 5 and 6 by hand; the two have to change together.
    switch (field_number) {
    case AlphaThresholdEffect::archive_field: return read_effect<AlphaThresholdEffect>(decoder, contents);
    case AlphaGradientEffect::archive_field: return read_effect<AlphaGradientEffect>(decoder, contents);
    case GlassHighlightEffect::archive_field: return read_effect<GlassHighlightEffect>(decoder, contents);
    case GlassDisplacementEffect::archive_field: return read_effect<GlassDisplacementEffect>(decoder, contents);
    // The decoder has not been touched here, so the caller can still read or skip the field.
    default: return nullptr;
    }
}

} // namespace QX
