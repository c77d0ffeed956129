/*
 * Holds small helpers for fills: building and packing colours, applying a colour matrix, and
 * writing archive fields. The two explicit writers put an all-zero vector in the archive as a
 * present field, while transform_field() leaves out what equals the default.
 */
#include "displaylist/fills/FillSupport.h"

#include "archive/Archive.h"
#include "color/ColorMatrix.h"

namespace QX::Fill {

Color color_of(const half4& c, std::optional<ColorSpace> space) {
    return Color{c.r, c.g, c.b, c.a, half(0.0f), half(0.0f), space};
}

uint64_t color_word(const half4& c) {
    // Red sits in the low 16 bits and alpha in the top 16. Widening comes first because a shift by
    // 32 or 48 would not fit an int.
    return uint64_t(c.r.bits) | (uint64_t(c.g.bits) << 16) | (uint64_t(c.b.bits) << 32) | (uint64_t(c.a.bits) << 48);
}

half4 apply_color_matrix(const ColorMatrix& matrix, const half4& c, bool premultiplied) {
    if (!premultiplied) return matrix.apply(c);
    // The colour is straight on the way in and out; only the matrix sees it premultiplied. A
    // matrix that just halves alpha takes (1, 0, 0, 0.5) to (0.5, 0, 0, 0.25), and dividing by
    // 0.25 returns red 2.
    const float a = c.a;
    const half4 out = matrix.apply({half(c.r * a), half(c.g * a), half(c.b * a), c.a});
    const float out_a = out.a;
    // Zero alpha cannot be divided out, so the matrix result is returned as it stands.
    if (out_a == 0) return out;
    return {half(out.r / out_a), half(out.g / out_a), half(out.b / out_a), out.a};
}

namespace {

void zero_vector_field(Encoder& encoder, uint32_t field) {
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.float_field(1, 0.0f);
    encoder.end_length_delimited();
}

} // namespace

void explicit_float2_field(Encoder& encoder, uint32_t field, float2 value) {
    if (value.x == 0 && value.y == 0) return zero_vector_field(encoder, field);
    encoder.float2_field(field, value);
}

void explicit_float4_field(Encoder& encoder, uint32_t field, float4 value) {
    if (value.x == 0 && value.y == 0 && value.z == 0 && value.w == 0) return zero_vector_field(encoder, field);
    encoder.float4_field(field, value);
}

void transform_field(Encoder& encoder, uint32_t field, const AffineTransform* transform) {
    // Null and identity are both left out, so a reader must take a missing field as identity.
    if (!transform || transform->is_identity()) return;
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    transform->encode(encoder);
    encoder.end_length_delimited();
}

} // namespace QX::Fill
