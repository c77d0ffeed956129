// The colour filters read the layer pixel for pixel and replace it, as the processor's
// filters do on bytes: the curves sample at byte values and give byte values.
float byte_of(float v) { return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5); }
float curve(vec4 k, float t) { return ((k.x * t + k.y) * t + k.z) * t + k.w; }
vec4 layer_pixel() { return texelFetch(textures[0], ivec2(floor(source_position())), 0); }
