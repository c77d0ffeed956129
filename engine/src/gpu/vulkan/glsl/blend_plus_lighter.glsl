// Plus-lighter over the backdrop: the premultiplied sum, held at 1.
vec4 blend_with_backdrop(vec4 s, vec4 d) { return min(s + d, vec4(1.0)); }
