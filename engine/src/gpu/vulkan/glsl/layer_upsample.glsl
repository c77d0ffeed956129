// A layer rasterised at a reduced scale, drawn back up onto its reader's pixels as the
// processor draws it: each pixel's centre is mapped into the layer's texels (the source
// mapping), held between the centres of its first and last texels (the clamp bounds), and
// the two texels on each side of it are mixed by exact weights in floats, rounded once when
// the pass stores the pixel. The hardware's linear filter would round every sample down by
// a fraction of a level. Words 8-11: the layer's rectangle in target pixels, low corner then
// high corner; a pixel it covers in part takes that part of the value.
void main() {
    const vec2 low = clamp_low() - 0.5, high = clamp_high() - 0.5;
    const vec2 u = clamp(source_position() - 0.5, low, high);
    const vec2 below = min(floor(u), max(high - 1.0, low));
    const vec2 t = u - below;
    const ivec2 i0 = ivec2(below), i1 = ivec2(min(below + 1.0, high));
    const vec4 top = mix(texelFetch(textures[0], i0, 0), texelFetch(textures[0], ivec2(i1.x, i0.y), 0), t.x);
    const vec4 bottom = mix(texelFetch(textures[0], ivec2(i0.x, i1.y), 0), texelFetch(textures[0], i1, 0), t.x);
    const vec2 p = floor(gl_FragCoord.xy);
    const vec2 cover = clamp(min(p + 1.0, g2(10u)) - max(p, g2(8u)), 0.0, 1.0);
    color = mix(top, bottom, t.y) * (cover.x * cover.y);
}
