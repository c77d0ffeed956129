// Where a paint writes. Its colour goes into the colour target, or with QX_PAINT_LAYER into
// the layer target (whose pipeline writes the layer from the third output and keeps the
// colour target). In a pass with a coverage target (QX_PAINT_COVERAGE) every paint also
// writes the coverage's green, the path coverage added up, which it leaves at nothing for
// the next path (the clip mask in red is kept by the pipeline's write mask).
#if QX_PAINT_LAYER
layout(location = 2) out vec4 color;
#else
layout(location = 0) out vec4 color;
#endif
#if QX_PAINT_COVERAGE
layout(location = 1) out vec4 coverage;
#endif
// What ends a paint's main function once its colour is set: weighted by the painted
// coverage (QX_PAINT_WEIGHTED) or a plane's by the clip mask alone (QX_PAINT_CLIPPED), the
// coverage cleared, and mixed with the backdrop (QX_PAINT_BLENDS).
void finish_paint() {
#if QX_PAINT_WEIGHTED
    color *= painted_coverage();
#elif QX_PAINT_CLIPPED
    color *= texelFetch(coverage_texture, ivec2(gl_FragCoord.xy), 0).r;
#endif
#if QX_PAINT_COVERAGE
    coverage = vec4(0.0);
#endif
#if QX_PAINT_BLENDS
    color = blend_with_backdrop(color, texelFetch(textures[QX_BINDING_BACKDROP_SLOT], ivec2(gl_FragCoord.xy), 0));
#endif
}
