// One quad per particle, an instance each, over its frame of the image and a texel of
// margin on every side. The particle's up axis points at the frame's top row; its first
// column lies on the left of that axis (the way x lies from y), the frame's width stretched
// by the particle's stretch. The stroke's globals give a frame's size in the stroke's
// space in words 6-7 and one over the number of frames in word 9. Frame k spans the image's
// width times k / count texels to width times (k + 1) / count: where frames are a texel
// wide or more (a count, found from its reciprocal, no larger than the width) the ends of
// that span are worked out in whole numbers, so that each frame finds its own columns
// whatever its index; narrower frames take theirs from the products as they come.
layout(location = 0) out vec2 texel;             // in the image's texels
layout(location = 1) flat out vec3 frame_texels; // the frame's first and last column, its last row
layout(location = 2) flat out float alpha;
void main() {
    const uint i = uint(gl_InstanceIndex);
    gl_Position = no_quad;
    if (i >= uint(segments.words.length()) / 5u) return;
    const uint at = 5u * i;
    const vec2 position = vec2(uintBitsToFloat(segments.words[at]), uintBitsToFloat(segments.words[at + 1u]));
    const vec2 up = unpackHalf2x16(segments.words[at + 2u]);
    const vec2 stretch_alpha = unpackHalf2x16(segments.words[at + 3u]);
    const uint frame = segments.words[at + 4u];
    const vec2 image = vec2(textureSize(textures[0], 0));
    const vec2 frame_size = vec2(image.x * parameter(9u), image.y);
    const uint width = uint(image.x), count = max(uint(round(1.0 / parameter(9u))), 1u);
    float start, first, last;
    if (count <= width) {
        const uint from = frame * width, to = from + width;
        first = float(from / count);
        last = float(to / count) - 1.0;
        start = first + float(from % count) / float(count);
    } else {
        start = float(frame) * frame_size.x;
        first = floor(start);
        last = floor(float(frame + 1u) * frame_size.x) - 1.0;
    }
    if (last < first || frame_size.y < 1.0) return;
    const uint corner = uint(gl_VertexIndex) & 3u;
    // Where in the frame the corner lies, from 0 to 1 inside it.
    const vec2 uv = vec2((corner & 1u) != 0u ? 1.0 + 1.0 / frame_size.x : -1.0 / frame_size.x,
                         (corner >> 1) != 0u ? 1.0 + 1.0 / frame_size.y : -1.0 / frame_size.y);
    const vec2 across = vec2(up.y, -up.x) * stretch_alpha.x;
    const vec2 size = parameter2(6u);
    const vec2 p = position + across * ((uv.x - 0.5) * size.x) + up * ((0.5 - uv.y) * size.y);
    texel = vec2(start + uv.x * frame_size.x, uv.y * frame_size.y);
    frame_texels = vec3(first, last, frame_size.y - 1.0);
    alpha = stretch_alpha.y;
    gl_Position = pixel_position(pixel_matrix() * p);
}
