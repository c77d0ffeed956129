/*
 * Turns the parameters of colour functions into colour matrices and answers questions about those
 * matrices from the parameters. A colour held by a function first goes through working_color,
 * which brings it into the space and alpha form the matrix is built for. Mixing moves a function
 * toward a partner; with a null partner several functions fade toward having no effect instead.
 * Encoding omits several default values, so decoding has to start from a default-constructed
 * function to get them back.
 */
#include "displaylist/styles/ColorFunctions.h"

#include "base/SexpString.h"

namespace QX::ColorStyle {

Fill::Color opaque_white() {
    // White at full alpha is the neutral factor of a colour multiply, with both headroom values at
    // zero and no colour space named.
    return Fill::Color{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
}

Fill::Color working_color(const Fill::Color& color, std::optional<ColorSpace> space, float headroom, unsigned flags) {
    Fill::Color c = color;
    // The conversion comes before the premultiplication so that it sees the straight channels;
    // scaling them by alpha first would give another result wherever the conversion is not linear.
    if (const std::optional<ColorSpace> working = color_flags_space(flags, space)) c.convert(*working, headroom);
    if (flags & premultiplied_flag) {
        // Alpha itself is left as it is: red 0.8 at alpha 0.5 becomes 0.4, still at alpha 0.5.
        c.r = half(float(c.r) * float(c.a));
        c.g = half(float(c.g) * float(c.a));
        c.b = half(float(c.b) * float(c.a));
    }
    return c;
}

void ColorField::encode(ProtobufEncoder& encoder, uint32_t field) const {
    // The key and the begin and end calls wrap the colour's own fields in a nested message, so
    // their numbers cannot clash with those of the enclosing function.
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
}

void ColorField::decode(ProtobufDecoder& decoder, ProtobufDecoder::Field field) { color.decode_field(decoder, field); }

void ColorMultiply::matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const {
    m.set_color(working_color(value.color, space, headroom, flags).rgba());
}

bool ColorMultiply::test(Property property, unsigned flags) const {
    const float alpha = float(value.color.a);
    switch (property) {
    // A colour multiply scales alpha by one constant, so a caller that sets ignore_alpha_factor
    // sees alpha as unchanged even at 0.5.
    case alpha_identity: return (flags & ignore_alpha_factor) || alpha == 1;
    case alpha_zero: return alpha == 0;
    case diagonal: return true;
    // Identity ends up here as well, so even an opaque white multiply does not report itself as an
    // identity.
    default: return false;
    }
}

void ColorMultiply::print(SexpString& sexp) const {
    sexp.push(word);
    value.color.print(sexp);
    sexp.pop();
}

Mixable ColorMultiply::can_mix(const ColorMultiply& other) const {
    return value.color == other.value.color ? Mixable::equal : Mixable::still;
}

void ColorMultiply::mix(const ColorMultiply* other, float t) {
    // Without a partner the colour heads for opaque white, which multiplies by one and so fades
    // the effect out.
    const Fill::Color target = other ? other->value.color : opaque_white();
    value.color.mix(target, 1 - t, t, ColorInterpolation::space);
}

bool ColorMultiply::decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    // False tells the caller that the field was not consumed; nothing has been read from the
    // decoder at this point.
    if (ProtobufDecoder::field_number(field) != 1) return false;
    value.decode(decoder, field);
    return true;
}

void AlphaMultiply::matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const {
    // The premultiplied flag is used twice: working_color scales the channels by alpha, and the
    // matrix is told which form it is given.
    m.set_alpha_multiply(working_color(value.color, space, headroom, flags).rgba(), flags & premultiplied_flag);
}

bool AlphaMultiply::test(Property property, unsigned flags) const {
    const float alpha = float(value.color.a);
    switch (property) {
    case alpha_identity: return (flags & ignore_alpha_factor) || alpha == 1;
    case alpha_zero: return alpha == 0;
    // The one property answered differently from ColorMultiply, which reports diagonal here
    // instead.
    case alpha_multiply: return true;
    default: return false;
    }
}

void AlphaMultiply::print(SexpString& sexp) const {
    sexp.push(word);
    value.color.print(sexp);
    sexp.pop();
}

void AlphaMultiply::mix(const AlphaMultiply* other, float t) {
    if (other) value.color.mix(other->value.color, 1 - t, t, ColorInterpolation::space);
}

void Amount::encode_value(ProtobufEncoder& encoder, float neutral) const {
    // A neutral amount is not written. Saturation 1 leaves the message empty, while brightness 1
    // writes field 1 because its neutral value is 0.
    if (amount != neutral) encoder.float_field(1, amount);
}

bool Amount::decode_value(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    if (ProtobufDecoder::field_number(field) != 1) return false;
    amount = decoder.float_field(field);
    return true;
}

bool HueRotation::test(Property property, unsigned) const {
    // Only an angle of exactly 0 counts; a full turn is not recognised as an identity. Alpha is
    // untouched at any angle.
    if (property == identity) return amount == 0;
    return property == alpha_identity;
}

void HueRotation::print(SexpString& sexp) const {
    sexp.push(word);
    // The stored angle is in radians and is printed in degrees, so an amount of about 1.5708
    // prints as 90.
    sexp.printf(false, "(angle %g deg)", double(amount) * 57.29577951308232);
    sexp.pop();
}

template <uint32_t Kind>
void AmountFunction<Kind>::matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const {
    // The kind is fixed at compile time, so each instantiation keeps just one of these calls. A
    // negative saturation is clamped here and not in the stored amount: -0.5 builds the matrix for
    // 0 but still prints and encodes as -0.5.
    if constexpr (Kind == saturation_kind) m.set_saturate(amount < 0 ? 0 : amount);
    if constexpr (Kind == brightness_kind) m.set_brightness(amount);
    if constexpr (Kind == contrast_kind) m.set_contrast(amount);
    if constexpr (Kind == color_invert_kind) m.set_color_invert(amount);
}

template <uint32_t Kind>
bool AmountFunction<Kind>::test(Property property, unsigned) const {
    switch (property) {
    // The comparison is exact. Contrast 1 is an identity without an offset, while contrast 1.5 is
    // no identity and reports a colour offset.
    case identity: return amount == neutral;
    case alpha_identity: return true;
    // Saturation only mixes the channels; the others add a constant away from neutral.
    case color_offset: return Kind != saturation_kind && amount != neutral;
    default: return false;
    }
}

template <uint32_t Kind>
void AmountFunction<Kind>::print(SexpString& sexp) const {
    sexp.push(word);
    sexp.printf(false, "(amount %g)", double(amount));
    sexp.pop();
}

// The template bodies above are visible only in this source file, so each kind used elsewhere
// needs its instantiation here, paired with the extern declaration in the header.
template struct AmountFunction<saturation_kind>;
template struct AmountFunction<brightness_kind>;
template struct AmountFunction<contrast_kind>;
template struct AmountFunction<color_invert_kind>;

// There are no parameters to show, so the bare word is printed instead of opening a list.
void LuminanceToAlpha::print(SexpString& sexp) const { sexp.print(false, word); }

void ColorMonochrome::matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const {
    m.set_color_monochrome(amount, working_color(value.color, space, headroom, flags).rgba(), bias);
}

bool ColorMonochrome::test(Property property, unsigned) const {
    switch (property) {
    case identity: return amount == 0;
    // At amount 0 the tint has no effect whatever its colour; otherwise alpha is kept only if the
    // tint colour is opaque.
    case alpha_identity: return amount == 0 || float(value.color.a) == 1;
    case color_offset: return true;
    default: return false;
    }
}

void ColorMonochrome::print(SexpString& sexp) const {
    sexp.push(word);
    sexp.printf(false, "(amount %g)", double(amount));
    if (bias != 0) sexp.printf(false, "(bias %g)", double(bias));
    value.color.print(sexp);
    sexp.pop();
}

Mixable ColorMonochrome::can_mix(const ColorMonochrome& other) const {
    const bool equal = value.color == other.value.color && amount == other.amount && bias == other.bias;
    return equal ? Mixable::equal : Mixable::still;
}

void ColorMonochrome::mix(const ColorMonochrome* other, float t) {
    if (!other) {
        // Fading the amount is enough, since amount 0 is the identity: 0.8 at t 0.25 becomes 0.6.
        // Colour and bias stay, so the tint does not shift while it fades.
        amount *= 1 - t;
        return;
    }
    value.color.mix(other->value.color, 1 - t, t, ColorInterpolation::space);
    amount += (other->amount - amount) * t;
    bias += (other->bias - bias) * t;
}

void ColorMonochrome::encode(ProtobufEncoder& encoder) const {
    const Fill::Color& c = value.color;
    // The headrooms are compared separately because rgba() alone would not show them; a white with
    // a headroom set must still be written.
    const bool white = c.rgba() == opaque_white().rgba() && float(c.headroom) == 0 && float(c.headroom_limit) == 0;
    if (!white) value.encode(encoder, 1);
    if (amount != 0) encoder.float_field(2, amount);
    if (bias != 0) encoder.float_field(3, bias);
}

bool ColorMonochrome::decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    switch (ProtobufDecoder::field_number(field)) {
    case 1: value.decode(decoder, field); return true;
    case 2: amount = decoder.float_field(field); return true;
    case 3: bias = decoder.float_field(field); return true;
    default: return false;
    }
}

bool Matrix::test(Property property, unsigned flags) const {
    const bool premultiplied = flags & premultiplied_flag;
    switch (property) {
    case identity: return value.is_identity();
    case alpha_identity: {
        if (!(flags & ignore_alpha_factor)) return value.is_alpha_identity();
        // The uniform alpha factor is removed from a copy, so the stored matrix keeps it.
        ColorMatrix reduced = value;
        reduced.remove_alpha_factor(premultiplied);
        return reduced.is_alpha_identity();
    }
    case alpha_zero: return value.is_alpha_zero();
    case diagonal: return value.is_diagonal();
    case alpha_multiply: return value.is_alpha_multiply(premultiplied);
    case alpha_color_dependent: return value.is_alpha_color_dependent();
    case color_offset: {
        // The fifth column holds the constants added to the channels. Alpha's constant counts here
        // too, so a matrix that adds only to alpha answers true to both color_offset and
        // alpha_offset.
        const half4& o = value.c[4];
        return float(o.r) != 0 || float(o.g) != 0 || float(o.b) != 0 || float(o.a) != 0;
    }
    case alpha_offset: return float(value.c[4].a) != 0;
    }
    return false;
}

void Matrix::print(SexpString& sexp) const {
    sexp.push(word);
    value.print(sexp);
    sexp.pop();
}

} // namespace QX::ColorStyle
