/*
 * Holds a colour transform as five half-precision columns: c[0] to c[3] weigh the input's red,
 * green, blue and alpha, and c[4] is added as an offset. Setters fill it for particular effects,
 * the is_ tests recognise simpler shapes, and apply and operator* evaluate and combine matrices
 * with the same fused steps. print uses the tests to pick a short form, while encode and decode
 * share one numbering of the elements and treat the identity as the default. Helpers for chained
 * colour functions and for choosing a colour space from flags follow.
 */
#include "color/ColorMatrix.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"

#include <cmath>

namespace QX {

namespace {

half& lane(half4& v, int i) { return i == 0 ? v.r : (i == 1 ? v.g : (i == 2 ? v.b : v.a)); }
half lane(const half4& v, int i) { return i == 0 ? v.r : (i == 1 ? v.g : (i == 2 ? v.b : v.a)); }

// The sign is masked off, so -0 counts as zero.
bool is_zero(half h) { return (h.bits & half_magnitude_mask) == 0; }

bool equal(half a, half b) { return a == b; }

bool equal(const half4& a, const half4& b) {
    return equal(a.r, b.r) && equal(a.g, b.g) && equal(a.b, b.b) && equal(a.a, b.a);
}

const half4 zero4{half(0.0f), half(0.0f), half(0.0f), half(0.0f)};

half4 make4(float r, float g, float b, float a) { return {half(r), half(g), half(b), half(a)}; }

// acc + x * y in half precision: the product and sum in float, rounded once to half.
half fma_half(half x, half y, half acc) { return half(std::fma(float(x), float(y), float(acc))); }

half4 fma4(const half4& x, half y, const half4& acc) {
    return {fma_half(x.r, y, acc.r), fma_half(x.g, y, acc.g), fma_half(x.b, y, acc.b), fma_half(x.a, y, acc.a)};
}

} // namespace

// The column picks the vector and the row its channel: element(0, 4) is c[4].r, the offset of red.
half& ColorMatrix::element(int row, int column) { return lane(c[column], row); }
half ColorMatrix::element(int row, int column) const { return lane(c[column], row); }

bool ColorMatrix::operator==(const ColorMatrix& other) const {
    for (int k = 0; k < 5; ++k) {
        if (!equal(c[k], other.c[k])) return false;
    }
    return true;
}

// Depends on a default-constructed matrix being the identity, as encode does.
bool ColorMatrix::is_identity() const { return *this == ColorMatrix(); }

bool ColorMatrix::has_alpha() const {
    // All of c[3] is compared, so alpha feeding a colour channel counts as well; is_alpha_identity
    // looks only at what reaches the output alpha.
    return !equal(c[3], make4(0, 0, 0, 1)) || !is_zero(c[0].a) || !is_zero(c[1].a) || !is_zero(c[2].a) ||
           !is_zero(c[4].a);
}

bool ColorMatrix::is_alpha_identity() const {
    return is_zero(c[0].a) && is_zero(c[1].a) && is_zero(c[2].a) && equal(c[3].a, half(1.0f)) && is_zero(c[4].a);
}

bool ColorMatrix::is_alpha_zero() const {
    return is_zero(c[0].a) && is_zero(c[1].a) && is_zero(c[2].a) && is_zero(c[3].a) && is_zero(c[4].a);
}

bool ColorMatrix::is_alpha_color_dependent() const { return !is_zero(c[0].a) || !is_zero(c[1].a) || !is_zero(c[2].a); }

bool ColorMatrix::is_diagonal() const {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (row != column && !is_zero(element(row, column))) return false;
        }
    }
    // Offsets must be zero too, so that four factors describe the whole matrix.
    return equal(c[4], zero4);
}

// Only the input's alpha may matter here. In the premultiplied form the colour sits in c[3] with
// no offset; otherwise it is the constant offset and c[3] only scales alpha. These are the layouts
// that set_alpha_multiply writes.
bool ColorMatrix::is_alpha_multiply(bool premultiplied) const {
    if (!equal(c[0], zero4) || !equal(c[1], zero4) || !equal(c[2], zero4)) return false;
    if (premultiplied) return equal(c[4], zero4);
    return is_zero(c[3].r) && is_zero(c[3].g) && is_zero(c[3].b) && is_zero(c[4].a);
}

bool ColorMatrix::is_luminance_to_alpha() const {
    ColorMatrix reference;
    // Building the reference with the setter gives it the same rounding to half, so exact
    // comparison works.
    reference.set_luminance_to_alpha();
    return *this == reference;
}

void ColorMatrix::set_identity() {
    c[0] = make4(1, 0, 0, 0);
    c[1] = make4(0, 1, 0, 0);
    c[2] = make4(0, 0, 1, 0);
    c[3] = make4(0, 0, 0, 1);
    c[4] = zero4;
}

// The input runs row by row, five values each: m[9] is row 1, column 4, the offset of green.
void ColorMatrix::set_color_matrix(const float m[20]) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 5; ++column) element(row, column) = half(m[5 * row + column]);
    }
}

void ColorMatrix::set_color(const half4& color) {
    set_identity();
    c[0].r = color.r;
    c[1].g = color.g;
    c[2].b = color.b;
    c[3].a = color.a;
}

void ColorMatrix::set_alpha_multiply(const half4& color, bool premultiplied) {
    c[0] = c[1] = c[2] = zero4;
    const float r = color.r, g = color.g, b = color.b, a = color.a;
    if (premultiplied) {
        // The colour arrives unpremultiplied: (1, 0.5, 0, 0.5) becomes the column (0.5, 0.25, 0,
        // 0.5), which the input alpha then scales.
        c[3] = make4(r * a, g * a, b * a, a);
        c[4] = zero4;
    } else {
        c[3] = make4(0, 0, 0, a);
        c[4] = make4(r, g, b, 0);
    }
}

// Output alpha is a * (1 - alpha): with a of 0.5, an input alpha of 0.25 gives 0.5 - 0.125 =
// 0.375. Premultiplied colour falls off in the same way, while unpremultiplied colour stays
// constant.
void ColorMatrix::set_inverse_alpha_multiply(const half4& color, bool premultiplied) {
    c[0] = c[1] = c[2] = zero4;
    const float r = color.r, g = color.g, b = color.b, a = color.a;
    if (premultiplied) {
        c[3] = make4(-r * a, -g * a, -b * a, -a);
        c[4] = make4(r * a, g * a, b * a, a);
    } else {
        c[3] = make4(0, 0, 0, -a);
        c[4] = make4(r, g, b, a);
    }
}

// Meaningful only when is_alpha_multiply holds for the same flag; the premultiplied result has its
// alpha already multiplied in.
half4 ColorMatrix::alpha_multiply_color(bool premultiplied) const {
    if (premultiplied) return c[3];
    return {c[4].r, c[4].g, c[4].b, c[3].a};
}

namespace {

// Fills the 3 x 3 colour part row by row (outputs) from input columns; alpha and offsets
// as the identity.
void set_rgb(ColorMatrix& m, const float rows[3][3]) {
    m.set_identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) m.element(row, column) = half(rows[row][column]);
    }
}

} // namespace

// The angle is in radians. Each row's weights add up to about 1 at any angle, so greys stay nearly
// unchanged.
void ColorMatrix::set_hue_rotate(float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float rows[3][3] = {
        {0.2126f + 0.7873f * cs - 0.2126f * sn, 0.7152f - 0.7152f * cs - 0.7152f * sn,
         0.0722f - 0.0722f * cs + 0.9278f * sn},
        {0.2126f - 0.2126f * cs + 0.143f * sn, 0.7152f + 0.2848f * cs + 0.14f * sn,
         0.0722f - 0.0722f * cs - 0.283f * sn},
        {0.2126f - 0.2126f * cs - 0.7873f * sn, 0.7152f - 0.7152f * cs + 0.7152f * sn,
         0.0722f + 0.9278f * cs + 0.0722f * sn},
    };
    set_rgb(*this, rows);
}

void ColorMatrix::set_saturate(float v) {
    // At 0 all rows become the same luminance weights and the result is grey; about 1 keeps the
    // colour, and larger values exaggerate it. Below 0 the weights would invert colours, hence the
    // limit.
    v = std::max(v, 0.0f);
    const float rows[3][3] = {
        {0.2126f + 0.7873f * v, 0.7152f - 0.7152f * v, 0.0722f - 0.0722f * v},
        {0.2126f - 0.2126f * v, 0.7152f + 0.2848f * v, 0.0722f - 0.0722f * v},
        {0.2126f - 0.2126f * v, 0.7152f - 0.7152f * v, 0.0722f + 0.9278f * v},
    };
    set_rgb(*this, rows);
}

void ColorMatrix::set_brightness(float amount) {
    set_identity();
    c[4] = make4(amount, amount, amount, 0);
}

void ColorMatrix::set_contrast(float k) {
    set_identity();
    c[0].r = c[1].g = c[2].b = half(k);
    // Keeps 0.5 fixed: with k of 2 the offset is -0.5, so 0.5 stays 0.5 and 0.75 becomes 1.
    const float offset = 0.5f - 0.5f * k;
    c[4] = make4(offset, offset, offset, 0);
}

void ColorMatrix::set_luminance_to_alpha() {
    // c[3] is cleared as well, so the input's alpha has no say in the result.
    for (auto& column : c) column = zero4;
    c[0].a = half(0.2126f);
    c[1].a = half(0.7152f);
    c[2].a = half(0.0722f);
}

void ColorMatrix::set_color_monochrome(float t, const half4& color, float q) {
    const float r = color.r, g = color.g, b = color.b, a = color.a;
    // Mixes the input, weighted 1 - t, with its luminance tinted by the colour, weighted t. The
    // bias q is added to the luminance before tinting: with t of 1 and r of 0.5, red becomes 0.5 *
    // (luminance + q). With t of 0 the matrix is the identity.
    const float rows[3][3] = {
        {(1 - t) + 0.2126f * r * t, 0.7152f * r * t, 0.0722f * r * t},
        {0.2126f * g * t, (1 - t) + 0.7152f * g * t, 0.0722f * g * t},
        {0.2126f * b * t, 0.7152f * b * t, (1 - t) + 0.0722f * b * t},
    };
    set_rgb(*this, rows);
    c[3].a = half((1 - t) + a * t);
    c[4] = make4(q * r * t, q * g * t, q * b * t, 0);
}

void ColorMatrix::set_color_invert(float t) {
    set_identity();
    // With t of 1 a channel x becomes 1 - x; with 0.5 the slope is 0 and every colour turns
    // mid-grey.
    c[0].r = c[1].g = c[2].b = half(1 - 2 * t);
    c[4] = make4(t, t, t, 0);
}

void ColorMatrix::multiply_alpha(float f, bool premultiplied) {
    if (premultiplied) {
        // Premultiplied colour has to shrink along with alpha, offsets included. The factor is
        // rounded to half first, whereas the unpremultiplied path below multiplies by f in float.
        const half factor(f);
        for (auto& column : c) {
            column = {half(float(column.r) * float(factor)), half(float(column.g) * float(factor)),
                      half(float(column.b) * float(factor)), half(float(column.a) * float(factor))};
        }
        return;
    }
    for (auto& column : c) column.a = half(float(column.a) * f);
}

float ColorMatrix::remove_alpha_factor(bool premultiplied) {
    // Other shapes are left untouched and report 1, a neutral factor for the caller.
    if (!is_diagonal() && !is_alpha_multiply(premultiplied)) return 1;
    const float factor = c[3].a;
    c[3].a = half(1.0f);
    return factor;
}

half4 ColorMatrix::apply(const half4& color) const {
    // Starts from the offset and adds one column per input channel. Each step rounds to half, so
    // the order can affect the last bits; nothing is clamped.
    half4 out = c[4];
    out = fma4(c[0], color.r, out);
    out = fma4(c[1], color.g, out);
    out = fma4(c[2], color.b, out);
    out = fma4(c[3], color.a, out);
    return out;
}

// The product applies b first, then a. Only column 4 picks up a's offset: if b doubles and a adds
// 0.25, the result maps x to 2x + 0.25.
ColorMatrix operator*(const ColorMatrix& a, const ColorMatrix& b) {
    ColorMatrix result;
    for (int j = 0; j < 5; ++j) {
        const half4& column = b.c[j];
        half4 acc = j == 4 ? a.c[4] : zero4;
        acc = fma4(a.c[0], column.r, acc);
        acc = fma4(a.c[1], column.g, acc);
        acc = fma4(a.c[2], column.b, acc);
        acc = fma4(a.c[3], column.a, acc);
        result.c[j] = acc;
    }
    return result;
}

void ColorMatrix::encode(ProtobufEncoder& encoder) const {
    const ColorMatrix identity;
    for (uint32_t field = 1; field <= 20; ++field) {
        // Fields run down the columns, unlike set_color_matrix's input: field 6 is row 1, column
        // 1, and field 17 is the offset of red. decode must use the same mapping.
        const int row = static_cast<int>((field - 1) % 4), column = static_cast<int>((field - 1) / 4);
        const half value = element(row, column);
        // A NaN never equals the identity's value, so it is always written.
        if (value == identity.element(row, column)) continue;
        encoder.float_field(field, float(value));
    }
}

void ColorMatrix::decode(ProtobufDecoder& decoder) {
    // encode leaves out elements that equal the identity's, so they must be in place before
    // reading.
    set_identity();
    while (const auto field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        if (number >= 1 && number <= 20) {
            element(static_cast<int>((number - 1) % 4), static_cast<int>((number - 1) / 4)) =
                half(decoder.float_field(field));
        } else {
            decoder.skip_field(field);
        }
    }
}

void ColorMatrix::print(SexpString& sexp) const {
    auto four = [&sexp](const half4& v) {
        sexp.printf(false, "[%g %g %g %g]", double(float(v.r)), double(float(v.g)), double(float(v.b)),
                    double(float(v.a)));
    };
    // Tested first because a matrix with only c[3].a set is also an alpha multiply; it prints as a
    // colour multiply.
    if (is_diagonal()) {
        sexp.push("color-multiply");
        four({c[0].r, c[1].g, c[2].b, c[3].a});
        sexp.pop();
        return;
    }
    for (const bool premultiplied : {false, true}) {
        if (is_alpha_multiply(premultiplied)) {
            sexp.push(premultiplied ? "alpha-multiply*" : "alpha-multiply");
            four(alpha_multiply_color(premultiplied));
            sexp.pop();
            return;
        }
    }
    sexp.push("color-matrix");
    for (int row = 0; row < 4; ++row) {
        // The value after the semicolon is the row's offset.
        sexp.printf(true, "(row%d %g %g %g %g; %g)", row, double(float(element(row, 0))),
                    double(float(element(row, 1))), double(float(element(row, 2))), double(float(element(row, 3))),
                    double(float(element(row, 4))));
    }
    sexp.pop();
}

float ColorMatrixFn::content_headroom() const {
    ColorInfo info;
    color_info(info);
    return info.headroom;
}

ColorMatrixFn* ColorMatrixFn::append(ColorMatrixFn* chain) {
    // With no chain this function becomes its head. Otherwise it goes last and the old head is
    // returned; it must not already be in the chain, or the links would form a loop.
    if (!chain) return this;
    ColorMatrixFn* last = chain;
    while (last->next) last = last->next;
    last->next = this;
    return chain;
}

std::optional<ColorSpace> color_flags_space(unsigned flags, std::optional<ColorSpace> space) {
    // Linear wins when both flags are set. A given space keeps its primaries, and sRGB stands in
    // for a missing one; with neither flag the space passes through, even when empty.
    if (flags & linear_flag) return space ? ColorSpace::make(space->primaries(), 0) : srgb_linear_space;
    if (flags & non_linear_flag) return space ? ColorSpace::make(space->primaries(), 1) : srgb_space;
    return space;
}

} // namespace QX
