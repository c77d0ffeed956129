/*
 * Implements the display-list side of the three colour filters: joining, blending between two
 * states, saving, loading and printing them, without touching pixels. All three keep their
 * encoding and premultiplication choices in one flags word, and filters whose flags differ are
 * neither joined nor blended. Callers ask can_mix before mix, which doesn't check flags itself.
 * Each encode leaves out false flags, and the matching decode has to read the same field numbers
 * and supply the values that were left out.
 */
#include "displaylist/filters/ColorFilters.h"

#include "base/Heap.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/styles/ColorFunctions.h"

#include <cfloat>

namespace QX::Filter {

void Curve::coefficients(float out[4]) const {
    out[0] = p[3] - p[0] + 3 * (p[1] - p[2]);
    out[1] = 3 * (p[0] + p[2] - 2 * p[1]);
    out[2] = 3 * (p[1] - p[0]);
    out[3] = p[0];
}

Curve Curve::mixed(const Curve& other, float t) const {
    Curve c;
    for (int i = 0; i < 4; ++i) c.p[i] = p[i] + (other.p[i] - p[i]) * t;
    return c;
}

// If both encoding bits are set, linear wins and the other is not printed.
void print_color_flags(SexpString& sexp, uint32_t flags) {
    if (flags & linear_flag) {
        sexp.print(false, "linear");
    } else if (flags & non_linear_flag) {
        sexp.print(false, "non-linear");
    }
    if (flags & premultiplied_flag) sexp.print(false, "premultiplied");
}

void read_flag(ProtobufDecoder& decoder, ProtobufDecoder::Field field, uint32_t& flags, uint32_t bit) {
    // A stored false clears the bit, so when a field is repeated the last value counts.
    flags = decoder.bool_field(field) ? flags | bit : flags & ~bit;
}

void write_flag(ProtobufEncoder& encoder, uint32_t field, bool value) {
    // False is expressed by absence, so a reader has to start with the bit clear.
    if (!value) return;
    encoder.key(field, wire_varint);
    encoder.encode_varint(1);
}

namespace {

bool test(const ColorMatrixFn& fn, ColorStyle::Property property, unsigned flags) {
    // The property is cast by value, so the two enumerations have to number the same properties
    // alike.
    return fn.test(static_cast<ColorMatrixFn::Property>(property), flags);
}

} // namespace

// The functions are copied into the given heap, so the new filter doesn't depend on the arena that
// holds the other's nodes.
ColorMatrix::ColorMatrix(const ColorMatrix& other, Heap& heap)
    : flags(other.flags), fn(other.fn ? other.fn->copy(heap) : nullptr) {}

bool ColorMatrix::append(uint32_t other_id, const void* data) {
    // The id has to be compared before the cast, since data is a ColorMatrix only when it matches.
    if (other_id != id) return false;
    const auto& other = *static_cast<const ColorMatrix*>(data);
    if (other.flags != flags) return false;
    // The later filter's functions take this chain, which may be null, and return the joined one.
    // A later filter without functions is the identity: nothing changes, yet it still counts as
    // absorbed.
    if (other.fn) fn = other.fn->append(fn);
    return true;
}

void ColorMatrix::dod(Rect& rect) const {
    // A constant added to alpha makes pixels appear where there was nothing.
    if (fn && test(*fn, ColorStyle::alpha_offset, flags)) rect = Rect::infinite();
}

void ColorMatrix::color_info(ColorInfo& info) const {
    if (fn) fn->color_info(info);
}

// Tells whether a caller that needs only the resulting alpha may drop the layer's colour. That
// fails only when the functions compute alpha from colour; alpha_unchanged additionally reports
// that alpha passes through untouched.
bool ColorMatrix::can_discard_color(bool& alpha_unchanged) const {
    if (!fn) {
        alpha_unchanged = true;
        return true;
    }
    alpha_unchanged = test(*fn, ColorStyle::alpha_identity, flags);
    return alpha_unchanged || !test(*fn, ColorStyle::alpha_color_dependent, flags);
}

Mixable ColorMatrix::can_mix(const ColorMatrix*) const { return Mixable::none; }

void ColorMatrix::encode(ProtobufEncoder& encoder) const {
    if (fn) {
        QX::ColorMatrix matrix;
        // The whole chain is reduced to a single matrix, so decoding yields one matrix node
        // instead of the original functions. With no functions the field is omitted, and fn stays
        // null in a fresh filter.
        fn->color_matrix(matrix, std::nullopt, 0, flags);
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        matrix.encode(encoder);
        encoder.end_length_delimited();
    }
    write_flag(encoder, 2, flags & linear_flag);
    write_flag(encoder, 3, flags & non_linear_flag);
    write_flag(encoder, 4, flags & premultiplied_flag);
}

void ColorMatrix::decode(ProtobufDecoder& decoder, Heap& heap) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            // The matrix is a nested message, so any other wire type makes the decoder fail here,
            // before its bytes are misread.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.fail();
                return;
            }
            ColorStyle::Matrix m;
            decoder.begin_message();
            m.value.decode(decoder);
            decoder.end_message();
            fn = heap.emplace<ColorStyle::MatrixFn<ColorStyle::Matrix>>(m);
            break;
        }
        case 2: read_flag(decoder, field, flags, linear_flag); break;
        case 3: read_flag(decoder, field, flags, non_linear_flag); break;
        case 4: read_flag(decoder, field, flags, premultiplied_flag); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void ColorMatrix::print(SexpString& sexp, uint32_t) const {
    sexp.push("color-matrix");
    print_color_flags(sexp, flags);
    // A node prints the rest of its chain after itself.
    if (fn) fn->print(sexp);
    sexp.pop();
}

Mixable LuminanceCurve::can_mix(const LuminanceCurve* other) const {
    // With no counterpart the filter fades out through its tint's alpha. At zero alpha the tint
    // has no effect, so there is nothing to animate.
    if (!other) return float(color.a) == 0 ? Mixable::equal : Mixable::still;
    if (other->flags != flags) return Mixable::none;
    return min(other->curve == curve ? Mixable::equal : Mixable::still, color.can_mix(other->color));
}

void LuminanceCurve::mix(float t, const LuminanceCurve* other) {
    if (!other) {
        // Only alpha shrinks: 0.8 at t = 0.25 becomes 0.6, while the curve and the tint's colour
        // stay.
        color.a = half(float(color.a) * (1 - t));
        return;
    }
    curve = curve.mixed(other->curve, t);
    color.mix(other->color, 1 - t, t, ColorInterpolation::space);
}

void LuminanceCurve::encode(ProtobufEncoder& encoder) const {
    encoder.float4_field(1, curve.as_float4());
    encoder.key(2, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
    write_flag(encoder, 3, flags & linear_flag);
    write_flag(encoder, 4, flags & non_linear_flag);
    write_flag(encoder, 5, flags & premultiplied_flag);
}

void LuminanceCurve::decode(ProtobufDecoder& decoder, Heap&) {
    // The reader's defaults: a flat zero curve, as the writer leaves that out.
    curve = Curve{};
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: curve = Curve::from(decoder.float4_field(field)); break;
        case 2:
            // A colour that can't be decoded ends the reading at once; later fields keep their
            // current values.
            if (!color.decode_field(decoder, field)) return;
            break;
        case 3: read_flag(decoder, field, flags, linear_flag); break;
        case 4: read_flag(decoder, field, flags, non_linear_flag); break;
        case 5: read_flag(decoder, field, flags, premultiplied_flag); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void LuminanceCurve::print(SexpString& sexp, uint32_t) const {
    sexp.push("luminance-curve");
    print_color_flags(sexp, flags);
    sexp.printf(false, "(curve %g %g %g %g)", double(curve.p[0]), double(curve.p[1]), double(curve.p[2]),
                double(curve.p[3]));
    // The default tint is left out of the text, but white with a headroom or headroom limit is
    // still printed.
    const bool plain_white = color.rgba() == ColorStyle::opaque_white().rgba() && float(color.headroom) == 0 &&
                             float(color.headroom_limit) == 0;
    if (!plain_white) color.print(sexp);
    sexp.pop();
}

Mixable RGBACurves::can_mix(const RGBACurves* other) const {
    // Never reports equal here, even when all four curves are already the identity.
    if (!other) return Mixable::still;
    if (other->flags != flags) return Mixable::none;
    const bool equal = other->red == red && other->green == green && other->blue == blue && other->alpha == alpha;
    return equal ? Mixable::equal : Mixable::still;
}

// Flags are left alone, as can_mix has already refused a counterpart whose flags differ.
void RGBACurves::mix(float t, const RGBACurves* other) {
    // Alone, each curve moves toward leaving its channel as it is.
    const Curve neutral = Curve::identity();
    red = red.mixed(other ? other->red : neutral, t);
    green = green.mixed(other ? other->green : neutral, t);
    blue = blue.mixed(other ? other->blue : neutral, t);
    alpha = alpha.mixed(other ? other->alpha : neutral, t);
}

void RGBACurves::encode(ProtobufEncoder& encoder) const {
    encoder.float4_field(1, red.as_float4());
    encoder.float4_field(2, green.as_float4());
    encoder.float4_field(3, blue.as_float4());
    encoder.float4_field(4, alpha.as_float4());
    write_flag(encoder, 5, flags & linear_flag);
    write_flag(encoder, 6, flags & non_linear_flag);
    write_flag(encoder, 7, flags & premultiplied_flag);
}

// A new object starts with identity curves, so without the reset below a channel saved as all
// zeros would come back unchanged instead of zeroed.
void RGBACurves::decode(ProtobufDecoder& decoder, Heap&) {
    // A curve the writer left out was all zeros.
    red = green = blue = alpha = Curve{};
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: red = Curve::from(decoder.float4_field(field)); break;
        case 2: green = Curve::from(decoder.float4_field(field)); break;
        case 3: blue = Curve::from(decoder.float4_field(field)); break;
        case 4: alpha = Curve::from(decoder.float4_field(field)); break;
        case 5: read_flag(decoder, field, flags, linear_flag); break;
        case 6: read_flag(decoder, field, flags, non_linear_flag); break;
        case 7: read_flag(decoder, field, flags, premultiplied_flag); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void RGBACurves::print(SexpString& sexp, uint32_t) const {
    sexp.push("rgba-curves");
    print_color_flags(sexp, flags);
    // Prints one channel, for example (red-curve 0 0.333333 0.666667 1) for the identity.
    const auto curve = [&](const char* name, const Curve& c) {
        sexp.printf(false, "(%s-curve %g %g %g %g)", name, double(c.p[0]), double(c.p[1]), double(c.p[2]),
                    double(c.p[3]));
    };
    curve("red", red);
    curve("green", green);
    curve("blue", blue);
    curve("alpha", alpha);
    sexp.pop();
}

} // namespace QX::Filter
