/*
 * Implements the arithmetic, comparison, storage and shader preparation of a solid colour.
 * Conversion between spaces and headrooms goes through ColorSpace::Conversion; convert changes the
 * colour in place, and mixing, luminance, matching and the white test run it on copies. Mixing
 * takes both colours to a working space, weights them there and brings the result back to the
 * first colour's space. A component of -32768 means absent and has to be tested on the original
 * values, because conversion treats it as an ordinary number. The encoder leaves out default
 * fields, and the decoder relies on the same defaults.
 */
#include "color/FillColor.h"

#include "base/Logs.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "color/ColorMatrix.h"
#include "color/EnumConverters.h"

#include <algorithm>
#include <cmath>

namespace QX::Fill {

namespace {

float3v rgb_of(const Color& c) { return {c.r, c.g, c.b}; }

// Rounds to half precision and leaves alpha, headrooms and space as they were.
void set_rgb(Color& c, float3v v) {
    c.r = half(v.r);
    c.g = half(v.g);
    c.b = half(v.b);
}

// An exact comparison is enough, since -32768 is a power of two that a half holds without
// rounding.
bool is_absent(half h) { return float(h) == absent_component; }

// The working space of a mix, chosen from the other colour's space.
std::optional<ColorSpace> working_space(std::optional<ColorSpace> other, ColorInterpolation interpolation) {
    // A colour without a space counts as sRGB when its primaries are needed. The space mode
    // instead passes the missing space on, and mix then skips the conversion.
    const ColorSpace base = other.value_or(srgb_space);
    switch (interpolation) {
    case ColorInterpolation::space: return other;
    case ColorInterpolation::srgb_curve: return ColorSpace::make(base.primaries(), 1);
    case ColorInterpolation::linear: return ColorSpace::make(base.primaries(), 0);
    case ColorInterpolation::oklab: return srgb_linear_space;
    }
    return other;
}

} // namespace

// A colour without a space is only labelled with the target; its components stay as they are. The
// colour's own limit is used up here: it caps the requested headroom and is then cleared.
void Color::convert(ColorSpace target, float h) {
    const float limit = headroom_limit;
    const float H = limit != 0 ? std::min(h, limit) : h;
    if (space) {
        // A headroom of 0 requests no tone mapping. With headroom 4, limit 2 and a request of 8, H
        // is 2 and the colour is converted even if its space already matches.
        const bool needs_tone_map = H != 0 && float(headroom) > H;
        if (!(*space == target) || needs_tone_map) {
            const ColorSpace::Conversion conversion(*space, headroom, target, H);
            set_rgb(*this, conversion(rgb_of(*this)));
        }
    }
    space = target;
    headroom = half(H);
    headroom_limit = half(0.0f);
}

// The weights are used as given and need not add up to 1. Absent components of this colour stay
// absent.
void Color::mix(const Color& other, float wa, float wb, ColorInterpolation interpolation) {
    auto weighted = [&](half x, half y) -> half {
        const float p = x, q = y;
        // Zero means unset, so a headroom set on one side only is taken whole: 2 and 0 give 2,
        // while 2 and 4 at equal weights give 3.
        if (p != 0 && q != 0) return half(wa * p + wb * q);
        return p != 0 ? x : y;
    };
    const half mixed_headroom = weighted(headroom, other.headroom);
    const half mixed_limit = weighted(headroom_limit, other.headroom_limit);
    const bool same_space = space == other.space;
    // Equal colour components need no trip through a working space, which also spares them its
    // rounding; only alpha and the headrooms are mixed.
    if (same_space && r == other.r && g == other.g && b == other.b) {
        if (!is_absent(a)) a = half(wa * float(a) + wb * float(other.a));
        headroom = mixed_headroom;
        headroom_limit = mixed_limit;
        return;
    }
    const Color original = *this;
    const auto working = working_space(other.space, interpolation);
    auto to_working = [&](Color c) {
        // Works on a copy, so neither input is altered. The headroom of 0 keeps convert from
        // tone-mapping for headroom alone.
        if (working) c.convert(*working, 0);
        float3v v = rgb_of(c);
        if (interpolation == ColorInterpolation::oklab) v = linear_srgb_to_oklab(v);
        return v;
    };
    float3v p = to_working(*this), q = to_working(other);
    // An absent alpha weighs as opaque.
    const float pa = is_absent(a) ? 1.0f : float(a), qa = is_absent(other.a) ? 1.0f : float(other.a);
    // With equal alphas, premultiplying and dividing again would cancel out, so both steps are
    // skipped.
    const bool premultiply = pa != qa;
    if (premultiply) {
        p = {p.r * pa, p.g * pa, p.b * pa};
        q = {q.r * qa, q.g * qa, q.b * qa};
    }
    float3v m{wa * p.r + wb * q.r, wa * p.g + wb * q.g, wa * p.b + wb * q.b};
    const float ma = wa * pa + wb * qa;
    // Undoes the premultiplication. Mixing an opaque p with a fully transparent q at 0.5 each
    // gives m = 0.5p and ma = 0.5, hence p again: the transparent colour adds no tint. The test
    // for 0 prevents a division by zero.
    if (premultiply && ma != 0 && ma != 1) m = {m.r / ma, m.g / ma, m.b / ma};
    if (interpolation == ColorInterpolation::oklab) m = oklab_to_linear_srgb(m);

    Color result = *this;
    set_rgb(result, m);
    result.a = half(ma);
    result.space = working;
    // Cleared so that the conversion back starts without a headroom or limit; the mixed values
    // computed at the top are stored at the end.
    result.headroom = half(0.0f);
    result.headroom_limit = half(0.0f);
    if (original.space) result.convert(*original.space, 0);
    // What this colour lacked stays absent.
    r = is_absent(original.r) ? original.r : result.r;
    g = is_absent(original.g) ? original.g : result.g;
    b = is_absent(original.b) ? original.b : result.b;
    a = is_absent(original.a) ? original.a : result.a;
    headroom = mixed_headroom;
    headroom_limit = mixed_limit;
}

// The weights turn linear sRGB into luminance Y and add up to 1, so white gives Y = 1, f = 1 and a
// result of 1.
float Color::cielab_luminance() const {
    Color linear = *this;
    linear.convert(srgb_linear_space, 0);
    const float Y = 0.2224952f * float(linear.r) + 0.716895f * float(linear.g) + 0.0606098f * float(linear.b);
    // The cube root applies above the CIELAB threshold; below it a straight line avoids the root's
    // steep slope near zero.
    const float f = Y > 0.008856453f ? std::cbrt(Y) : 7.787036f * Y + 0.137931f;
    // Black gives f = 0.137931 and a result a hair below 0, which the maximum lifts to 0.
    return std::max(1.16f * f - 0.16f, 0.0f);
}

bool operator==(const Color& x, const Color& y) {
    // A missing space agrees with any other, so equality is not transitive: an sRGB and a Display
    // P3 colour can both equal one without a space, yet differ from each other. Do not build a
    // hash or a sorted key on it.
    const bool spaces_agree = !x.space || !y.space || *x.space == *y.space;
    return float(x.r) == float(y.r) && float(x.g) == float(y.g) && float(x.b) == float(y.b) &&
           float(x.a) == float(y.a) && float(x.headroom) == float(y.headroom) &&
           float(x.headroom_limit) == float(y.headroom_limit) && spaces_agree;
}

Mixable Color::can_mix(const Color& other) const {
    if (*this == other) return Mixable::equal;
    const half mine[4] = {r, g, b, a}, theirs[4] = {other.r, other.g, other.b, other.a};
    // Absence must agree component by component, since a marker value cannot be interpolated with
    // a real one. Differing spaces are no obstacle, because mix converts them.
    for (int i = 0; i < 4; ++i)
        if (is_absent(mine[i]) != is_absent(theirs[i])) return Mixable::none;
    return Mixable::still;
}

ColorInfo Color::color_info() const {
    float low = 0, high = 0;
    bool first = true;
    for (half h : {r, g, b, a}) {
        const float v = is_absent(h) ? 0.0f : float(h);
        // The first component seeds both bounds. Starting from 0 instead would report a low of 0
        // for a colour whose components are all 1.
        low = first ? v : std::min(low, v);
        high = first ? v : std::max(high, v);
        first = false;
    }
    const float content = headroom, limit = headroom_limit;
    // The last value is the content headroom capped by a nonzero limit: 4 with limit 2 gives 2,
    // and 4 with limit 0 stays 4.
    return ColorInfo{required_color_depth(low, high), headroom, half(limit != 0 && limit < content ? limit : content)};
}

// This colour is the pattern, so the test is not symmetric: absent components in the other colour
// are not wildcards.
bool Color::matches(const Color& other) const {
    if (is_absent(r) && is_absent(g) && is_absent(b) && is_absent(a)) return true;
    Color pattern = *this;
    if (other.space) pattern.convert(*other.space, 0);
    const half mine[4] = {pattern.r, pattern.g, pattern.b, pattern.a};
    // Absence is read from the unconverted components, because conversion may change the marker.
    const half own[4] = {r, g, b, a};
    const half theirs[4] = {other.r, other.g, other.b, other.a};
    for (int i = 0; i < 4; ++i) {
        const float want = is_absent(own[i]) ? float(theirs[i]) : float(mine[i]);
        // A wildcard is compared with itself and passes. Written as a negated less-than, the test
        // also rejects NaN.
        if (!(std::fabs(want - float(theirs[i])) < 0.0019607844f)) return false;
    }
    return true;
}

// Alpha must be exactly 1, while the converted components may be off by less than 0.001.
bool Color::is_white(ColorSpace target) const {
    if (float(a) != 1) return false;
    Color copy = *this;
    copy.convert(target, 0);
    return std::fabs(float(copy.r) - 1) < 0.001f && std::fabs(float(copy.g) - 1) < 0.001f &&
           std::fabs(float(copy.b) - 1) < 0.001f;
}

void Color::encode(ProtobufEncoder& encoder) const {
    encoder.color_field(1, rgba());
    const QXColorSpace number = space ? qx_color_space(std::optional<ColorSpaceByte>(space->value)) : 0;
    // Number 1 is sRGB, which decode assumes when the field is missing. A colour without a space
    // must therefore write an explicit 0, as does a space that has no public number.
    if (number != 1) {
        encoder.key(2, wire_varint);
        encoder.encode_varint(static_cast<uint64_t>(number));
    }
    if (float(headroom) != 0) encoder.float_field(3, headroom);
    if (float(headroom_limit) != 0) encoder.float_field(4, headroom_limit);
}

bool Color::decode_field(ProtobufDecoder& decoder, uint64_t field) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        // The field is consumed before the decoder is marked as failed, and the colour is left
        // untouched.
        decoder.skip_field(field);
        decoder.fail();
        return false;
    }
    decoder.begin_message();
    decode(decoder);
    decoder.end_message();
    return true;
}

// Resets only the space, and the encoder omits headrooms of zero, so decode into a fresh colour or
// old headrooms remain. A repeated field overwrites the earlier one.
void Color::decode(ProtobufDecoder& decoder) {
    space = srgb_space;
    while (auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const half4 c = decoder.color_field(field);
            r = c.r, g = c.g, b = c.b, a = c.a;
            break;
        }
        case 2: {
            const auto byte = qx_color_space(static_cast<QXColorSpace>(decoder.uint_field(field)));
            space = byte ? std::optional<ColorSpace>(ColorSpace(*byte)) : std::nullopt;
            break;
        }
        case 3: headroom = half(decoder.float_field(field)); break;
        case 4: headroom_limit = half(decoder.float_field(field)); break;
        default: decoder.skip_field(field); break;
        }
    }
}

// Headrooms appear only when nonzero, as in the encoded form; the colour space is not printed.
void Color::print(SexpString& sexp) const {
    sexp.push("color");
    sexp.printf(false, "[%g %g %g %g]", double(float(r)), double(float(g)), double(float(b)), double(float(a)));
    if (float(headroom) != 0) sexp.printf(false, "(content-headroom %g)", double(float(headroom)));
    if (float(headroom_limit) != 0) sexp.printf(false, "(target-headroom %g)", double(float(headroom_limit)));
    sexp.pop();
}

void log_key_color() {
    if (error_log().isEnabled(DKLogLevel::error))
        error_log().log(DKLogLevel::error, "Rendering with Declara key color: client bug");
}

half4 Color::prepare(ColorSpace target, float h) const {
    if (float(r) == -1 && float(g) == -1) {
        // A placeholder the client never replaced: drawn as opaque magenta so it shows.
        log_key_color();
        const Color magenta{half(1.0f), half(0.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
        // Recurses once at most, as magenta's red is 1. Having neither space nor headroom, it
        // skips conversion and is used directly as target values.
        return magenta.prepare(target, h);
    }
    Color c = *this;
    // Caps the headroom as convert does, but works on a copy. A colour with a headroom and no
    // space is taken to be in the target space already.
    if ((space && !(*space == target)) || float(headroom) != 0) {
        const float limit = headroom_limit;
        const float H = limit != 0 ? std::min(h, limit) : h;
        const ColorSpace::Conversion conversion(space.value_or(target), headroom, target, H);
        set_rgb(c, conversion(rgb_of(c)));
    }
    // Premultiplied in half precision, as the GPU reads it.
    const auto times_alpha = [&](half x) { return half(float(x) * float(c.a)); };
    return {times_alpha(c.r), times_alpha(c.g), times_alpha(c.b), c.a};
}

} // namespace QX::Fill

namespace QX {

// The matrix acts on the components as stored, in whatever space they are; the space label is
// kept.
Fill::Color& operator*=(Fill::Color& color, const ColorMatrix& matrix) {
    const half4 out = matrix.apply(color.rgba());
    color.r = out.r;
    color.g = out.g;
    color.b = out.b;
    color.a = out.a;
    color.headroom = half(0.0f);
    color.headroom_limit = half(0.0f);
    return color;
}

// The result holds lightness in r and the two opponent axes in g and b; white gives about (1, 0,
// 0). std::cbrt accepts negative input, which colours outside the sRGB gamut can produce.
float3v linear_srgb_to_oklab(float3v c) {
    const float l = std::cbrt(0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b);
    const float m = std::cbrt(0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b);
    const float s = std::cbrt(0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

float3v oklab_to_linear_srgb(float3v c) {
    const float l_ = c.r + 0.3963377774f * c.g + 0.2158037573f * c.b;
    const float m_ = c.r - 0.1055613458f * c.g - 0.0638541728f * c.b;
    const float s_ = c.r - 0.0894841775f * c.g - 1.2914855480f * c.b;
    // Cubing reverses the cube roots and keeps the sign. From (1, 0, 0) all three are 1, and each
    // row below adds up to about 1, which is white.
    const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
            -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
            -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

} // namespace QX
