// What every filter program starts with, after the format defines: the device's pass
// constants and the bindings the filter programs read (the globals, the texture slots and
// the distance lookup), laid out as the device's pipeline layout has them.
layout(push_constant) uniform PassConstants {
    vec2 size;
    float tick;
    uint color_space;
} pass_constants;
layout(std430, set = 0, binding = QX_BINDING_PARAMETERS) readonly buffer Parameters { float words[]; } globals;
layout(set = 0, binding = QX_BINDING_TEXTURES) uniform sampler2D textures[QX_BINDING_TEXTURE_SLOTS];
layout(set = 0, binding = QX_BINDING_DISTANCE) uniform sampler2D distance_texture;
layout(location = 0) out vec4 color;
float g(uint i) { return globals.words[i]; }
vec2 g2(uint i) { return vec2(g(i), g(i + 1u)); }
// The source position of this pixel (source pixels, continuous).
vec2 source_position() { return gl_FragCoord.xy * g2(0u) + g2(2u); }
vec2 clamp_low() { return g2(4u); }
vec2 clamp_high() { return g2(6u); }
vec4 sample_source(vec2 p) {
    p = clamp(p, clamp_low(), clamp_high());
    return textureLod(textures[0], p / vec2(textureSize(textures[0], 0)), 0.0);
}
