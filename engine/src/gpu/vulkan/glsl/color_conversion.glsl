// A premultiplied colour from one colour space into another, by the conversion record in
// the fill globals (ColorConversionRecord): the source's transfer undone, the primaries
// changed through one or two matrices with the tone curve between them, the destination's
// transfer applied, each on the colour divided by its alpha. The curves follow the
// processor's formulas. Needs curve_encodings. The record starts at word
// QX_CONVERSION_RECORD_WORD of the fill globals.
float conversion_word(uint i) { return uintBitsToFloat(fill_globals.words[QX_CONVERSION_RECORD_WORD + i]); }
float srgb_decode(float x) {
    const float m = abs(x);
    return with_sign(m <= 0.04045 ? m * 0.07739938 : pow(m * 0.94786733 + 0.0521327, 2.4), x);
}
float srgb_encode(float x) {
    const float m = abs(x);
    return with_sign(m <= 0.0031308 ? 12.92 * m : 1.055 * pow(m, 0.41667) - 0.055, x);
}
vec3 power_curve(vec3 v, uint at) {
    const vec3 p = vec3(conversion_word(at), conversion_word(at + 1u), conversion_word(at + 2u));
    return vec3(power_encode(v.r, p), power_encode(v.g, p), power_encode(v.b, p));
}
float pq_decode(float x) {
    const float p = pow(abs(x), 0.0126833);
    const float y = max(p - 0.835938, 0.0) / (18.8516 - 18.6875 * p);
    return with_sign(pow(y, 6.27739) * 49.261086, x);
}
float hlg_scene(float e) {
    const float m = abs(e);
    return with_sign(m <= 0.5 ? 4.0 * m * m : exp((m - 0.55991073) / 0.17883277) + 0.28466892, e);
}
vec3 hlg_decode(vec3 v) {
    const vec3 s = vec3(hlg_scene(v.r), hlg_scene(v.g), hlg_scene(v.b));
    const float y = 0.010945833 * s.r + 0.02825 * s.g + 0.0024708335 * s.b + 0.041666668 * max(s.r, max(s.g, s.b));
    const float gain = (y < 0.0 ? -1.0 : 1.0) * pow(max(abs(y), 0.0001), 0.2) * (1.0 / 12.0) * 4.9261084;
    return s * gain;
}
vec3 conversion_matrix(uint at, vec3 v) {
    const vec3 c0 = vec3(conversion_word(at), conversion_word(at + 1u), conversion_word(at + 2u));
    const vec3 c1 = vec3(conversion_word(at + 3u), conversion_word(at + 4u), conversion_word(at + 5u));
    const vec3 c2 = vec3(conversion_word(at + 6u), conversion_word(at + 7u), conversion_word(at + 8u));
    return c0 * v.r + c1 * v.g + c2 * v.b;
}
// The record's layout, defined from ColorConversionRecord in front of the module.
const uint srgb_curve = QX_TRANSFER_SRGB, power_curve_type = QX_TRANSFER_POWER, pq_curve = QX_TRANSFER_PQ;
const uint hlg_curve = QX_TRANSFER_HLG, transfer_mask = QX_CONVERSION_TRANSFER_MASK;
const uint destination_transfer_shift = QX_CONVERSION_DESTINATION_SHIFT;
const uint first_matrix_flag = QX_CONVERSION_FIRST_MATRIX, second_matrix_flag = QX_CONVERSION_SECOND_MATRIX;
const uint tone_map_flag = QX_CONVERSION_TONE_MAP;
const uint decode_word = QX_CONVERSION_DECODE_WORD, encode_word = QX_CONVERSION_ENCODE_WORD;
const uint first_matrix_word = QX_CONVERSION_FIRST_MATRIX_WORD, second_matrix_word = QX_CONVERSION_SECOND_MATRIX_WORD;
const uint tone_word = QX_CONVERSION_TONE_WORD;
float tone_term(uint i) { return conversion_word(tone_word + i); }
// The gain the largest channel's curve gives, applied to all three: below 1 a straight
// knee, up to the source's headroom a quadratic Bezier, beyond it a straight tail, bent by
// the exponent towards the destination's headroom.
vec3 tone_map(vec3 v) {
    const float source_headroom = tone_term(0u), destination_headroom = tone_term(1u);
    const float l = max(v.r, max(v.g, max(v.b, 0.001)));
    float y;
    if (l < 1.0) {
        y = tone_term(2u) * l;
    } else if (l > source_headroom) {
        y = tone_term(3u) + tone_term(4u) * l;
    } else {
        const float d = tone_term(6u);
        const float u = sqrt(max(d * l + tone_term(7u), 0.0)) / d + tone_term(8u);
        y = tone_term(9u) + u * tone_term(10u) + u * u * tone_term(11u);
    }
    const float mapped = destination_headroom * pow(y / destination_headroom, tone_term(5u));
    return v * clamp(mapped / l, 0.0, 1.0);
}
vec3 convert_rgb(vec3 v) {
    const uint flags = fill_globals.words[QX_CONVERSION_RECORD_WORD];
    const uint from = flags & transfer_mask, to = (flags >> destination_transfer_shift) & transfer_mask;
    if (from == srgb_curve) v = vec3(srgb_decode(v.r), srgb_decode(v.g), srgb_decode(v.b));
    else if (from == power_curve_type) v = power_curve(v, decode_word);
    else if (from == pq_curve) v = vec3(pq_decode(v.r), pq_decode(v.g), pq_decode(v.b));
    else if (from == hlg_curve) v = hlg_decode(v);
    if ((flags & first_matrix_flag) != 0u) v = conversion_matrix(first_matrix_word, v);
    if ((flags & tone_map_flag) != 0u) v = tone_map(v);
    if ((flags & second_matrix_flag) != 0u) v = conversion_matrix(second_matrix_word, v);
    if (to == srgb_curve) v = vec3(srgb_encode(v.r), srgb_encode(v.g), srgb_encode(v.b));
    else if (to == power_curve_type) v = power_curve(v, encode_word);
    else if (to == pq_curve) v = vec3(pq_encode(v.r), pq_encode(v.g), pq_encode(v.b));
    else if (to == hlg_curve) v = hlg_encode(v);
    return v;
}
vec4 convert_color(vec4 c) {
    if (c.a <= 0.0) return vec4(0.0);
    return vec4(convert_rgb(c.rgb / c.a) * c.a, c.a);
}
