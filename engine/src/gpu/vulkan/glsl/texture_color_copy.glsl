// The colour copy: each pixel unpremultiplied (unless it is not premultiplied), decoded
// from the source's transfer, taken through the primaries' matrix, encoded with the
// destination's and premultiplied. Words from 8: the flags (CopyFlag), then the matrix's
// columns. Follows the filter prelude.
const uint decode_srgb = 1u, encode_srgb = 2u, straight_alpha = 4u, has_matrix = 8u;
vec3 srgb_decode(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}
vec3 srgb_encode(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}
void main() {
    const uint flags = uint(g(8u));
    vec4 c = sample_source(source_position());
    vec3 rgb = (flags & straight_alpha) != 0u ? c.rgb : (c.a > 0.0 ? c.rgb / c.a : vec3(0.0));
    if ((flags & decode_srgb) != 0u) rgb = srgb_decode(max(rgb, vec3(0.0)));
    if ((flags & has_matrix) != 0u)
        rgb = mat3(g(9u), g(10u), g(11u), g(12u), g(13u), g(14u), g(15u), g(16u), g(17u)) * rgb;
    if ((flags & encode_srgb) != 0u) rgb = srgb_encode(max(rgb, vec3(0.0)));
    color = vec4(rgb * c.a, c.a);
}
