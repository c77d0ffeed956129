// One quad per mask over its pixel rectangle: instance k reads the k-th record of the
// segment buffer (x and y, width and height as 16-bit pairs, then the byte offset and
// length of its coverage in the extra buffer). A record past the buffer draws nothing.
layout(location = 0) flat out ivec2 mask_origin;
layout(location = 1) flat out uvec3 mask_bytes;
void main() {
    const uint base = uint(gl_InstanceIndex) * 4u;
    if (base + 3u >= uint(segments.words.length())) {
        mask_origin = ivec2(0);
        mask_bytes = uvec3(0u);
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
        return;
    }
    const uint xy = segments.words[base], wh = segments.words[base + 1u];
    const ivec2 origin = ivec2(int(xy << 16) >> 16, int(xy) >> 16);
    const ivec2 size = max(ivec2(int(wh << 16) >> 16, int(wh) >> 16), ivec2(0));
    mask_origin = origin;
    mask_bytes = uvec3(uint(size.x), segments.words[base + 2u], segments.words[base + 3u]);
    const uint corner = uint(gl_VertexIndex) & 3u;
    const vec2 p = vec2(origin) + vec2(size) * vec2(float(corner & 1u), float(corner >> 1));
    const vec2 q = parameter2(4u) + parameter2(0u) * p.x + parameter2(2u) * p.y;
    gl_Position = vec4(q.x, -q.y, draw_depth(parameter(6u)), 1.0);
}
