// The mask's coverage at the pixel: its byte (rows of width bytes from the offset), 0
// outside the mask's length or the buffer; times the clip mask in the coverage target's
// red when clipped (mask_clipped).
layout(location = 0) flat in ivec2 mask_origin;
layout(location = 1) flat in uvec3 mask_bytes;
float mask_value() {
    const ivec2 p = ivec2(gl_FragCoord.xy) - mask_origin;
    if (p.x < 0 || p.y < 0 || uint(p.x) >= mask_bytes.x) return 0.0;
    const uint i = uint(p.y) * mask_bytes.x + uint(p.x);
    if (i >= mask_bytes.z) return 0.0;
    const uint byte = mask_bytes.y + i;
    if ((byte >> 2) >= uint(extra.words.length())) return 0.0;
    return float((extra.words[byte >> 2] >> ((byte & 3u) * 8u)) & 255u) / 255.0;
}
float mask_weight() {
    float c = mask_value();
    if (mask_clipped) c *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;
    return c;
}
