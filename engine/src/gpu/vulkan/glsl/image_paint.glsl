// An image fill's texels. Its globals: the flags word, the tint as four halves, then the
// map from clip space to unit image coordinates (rows x, y and the offset; three rows of
// three for the projected kind) and the clamp bounds, and with QX_IMAGE_CONVERTS the
// record that converts the texels into the pass's space (color_conversion.glsl) before
// the tint, which is the pass's already. QX_PROJECTED_IMAGE picks the kind; with
// QX_IMAGE_SPLATS_ALPHA the image is a mask: its alpha alone, in every channel, which the
// tint colours.
const uint kind_mask = QX_IMAGE_KIND_MASK, clamped_kind = QX_IMAGE_CLAMPED, tinted_flag = QX_IMAGE_TINTED;
float term(uint i) { return uintBitsToFloat(fill_globals.words[3u + i]); }
#if QX_PROJECTED_IMAGE
// The projected kind's texel under the pixel: the map (three rows of three, clip space to
// homogeneous unit image coordinates) looks back through the projection, and the four
// texels around the point are mixed bilinearly, those whose centres lie outside the clamp
// bounds (unit coordinates from term 9) counting as transparent, so that the image fades
// out over its edge pixels as a bitmap resampled with nothing beyond its border does.
// Points behind the projection's horizon take nothing.
vec4 projected_texel(vec2 clip) {
    const vec3 h = clip.x * vec3(term(0u), term(1u), term(2u)) + clip.y * vec3(term(3u), term(4u), term(5u)) +
                   vec3(term(6u), term(7u), term(8u));
    if (!(h.z > 0.0)) return vec4(0.0);
    const vec2 size = vec2(textureSize(textures[0], 0));
    const vec2 p = h.xy / h.z * size - 0.5;
    if (any(isnan(p)) || any(isinf(p)) || any(greaterThan(abs(p), vec2(16777216.0)))) return vec4(0.0);
    const vec4 bounds = vec4(term(9u), term(10u), term(11u), term(12u)) * size.xyxy;
    const vec2 base = floor(p), t = p - base;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const vec2 texel = base + vec2(float(i), float(j)), centre = texel + 0.5;
            if (any(lessThan(centre, bounds.xy)) || any(greaterThan(centre, bounds.zw))) continue;
            const float w = (i == 0 ? 1.0 - t.x : t.x) * (j == 0 ? 1.0 - t.y : t.y);
            sum += w * texelFetch(textures[0], ivec2(texel), 0);
        }
    return sum;
}
#else
// The affine kinds, without clamping or with it.
vec4 affine_texel(vec2 clip, uint flags) {
    const vec2 uv = clip.x * vec2(term(0u), term(1u)) + clip.y * vec2(term(2u), term(3u)) + vec2(term(4u), term(5u));
    vec4 c = texture(textures[0], uv);
    if ((flags & kind_mask) == clamped_kind) {
        const vec4 bounds = vec4(term(6u), term(7u), term(8u), term(9u));
        if (any(lessThan(uv, bounds.xy)) || any(greaterThan(uv, bounds.zw))) c = vec4(0.0);
    }
    return c;
}
#endif
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    const uint flags = fill_globals.words[0];
#if QX_PROJECTED_IMAGE
    vec4 c = projected_texel(clip);
#else
    vec4 c = affine_texel(clip, flags);
#endif
#if QX_IMAGE_CONVERTS
    c = convert_color(c);
#endif
#if QX_IMAGE_SPLATS_ALPHA
    c = vec4(c.a);
#endif
    if ((flags & tinted_flag) != 0u)
        c *= vec4(unpackHalf2x16(fill_globals.words[1]), unpackHalf2x16(fill_globals.words[2]));
    color = c;
    finish_paint();
}
