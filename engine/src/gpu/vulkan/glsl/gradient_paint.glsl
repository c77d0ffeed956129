// Every kind of gradient with its stops. The globals: the map from clip space to the
// gradient's canonical space, three shape terms, then both colours as halves, the shape and
// the last stop's index.
float geometry_term(uint i) { return uintBitsToFloat(fill_globals.words[6u + i]); }
uint color_word(uint i) { return fill_globals.words[9u + i]; }

float term(uint i) { return uintBitsToFloat(fill_globals.words[i]); }
void main() {
    const vec2 clip = vec2(gl_FragCoord.x / pass_constants.size.x * 2.0 - 1.0,
                           1.0 - gl_FragCoord.y / pass_constants.size.y * 2.0);
    const vec2 canonical = vec2(clip.x * term(0u) + clip.y * term(2u) + term(4u),
                                clip.x * term(1u) + clip.y * term(3u) + term(5u));
    const float t = gradient_parameter(canonical);
    color = isinf(t) ? vec4(0.0) : gradient_color(t);
    finish_paint();
}
