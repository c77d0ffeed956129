// What every program starts with, after the format defines: the pass constants, the
// descriptor set's buffers and textures, and readers of the parameter words.
layout(push_constant) uniform PassConstants {
    vec2 size;
    float tick;
    uint color_space;
    // A generic program's variant values, one byte each (variant_value).
    uvec4 variant;
} pass_constants;
layout(std430, set = 0, binding = QX_BINDING_PARAMETERS) readonly buffer Parameters { uint words[]; } parameters;
layout(std430, set = 0, binding = QX_BINDING_SEGMENTS) readonly buffer Segments { uint words[]; } segments;
layout(std430, set = 0, binding = QX_BINDING_EXTRA) readonly buffer Extra { uint words[]; } extra;
layout(std430, set = 0, binding = QX_BINDING_FILL_GLOBALS) readonly buffer FillGlobals { uint words[]; } fill_globals;
layout(std430, set = 0, binding = QX_BINDING_GRADIENT) readonly buffer GradientTable { uint words[]; } gradient_table;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_GLOBALS) readonly buffer CustomGlobals { uint words[]; } custom_globals;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_ARGS) readonly buffer CustomArgs { uint words[]; } custom_args;
layout(std430, set = 0, binding = QX_BINDING_CUSTOM_ARRAYS) readonly buffer CustomArrays { uint words[]; } custom_arrays;
layout(set = 0, binding = QX_BINDING_TEXTURES) uniform sampler2D textures[QX_BINDING_TEXTURE_SLOTS];
layout(set = 0, binding = QX_BINDING_NOISE) uniform sampler2D noise_texture;
layout(std430, set = 0, binding = QX_BINDING_TABLES) readonly buffer Tables { uint words[]; } srgb_tables;
layout(set = 0, binding = QX_BINDING_DISTANCE) uniform sampler2D distance_texture;
layout(set = 0, binding = QX_BINDING_COVERAGE) uniform sampler2D coverage_texture;
layout(set = 0, binding = QX_BINDING_TARGET_COPY) uniform sampler2D target_copy_texture;

uint variant_value(uint k) { return (pass_constants.variant[k >> 2u] >> ((k & 3u) * 8u)) & 255u; }
float parameter(uint i) { return uintBitsToFloat(parameters.words[i]); }
vec2 parameter2(uint i) { return vec2(parameter(i), parameter(i + 1u)); }
// A draw's depth as the position's z: the depth its globals give, kept inside the range
// the GPU clips to, so that a pass of more draws than the range holds still draws them
// all.
float draw_depth(float depth) { return clamp(depth, 0.0, 1.0); }
// Four halves from two words.
vec4 parameter_half4(uint i) {
    return vec4(unpackHalf2x16(parameters.words[i]), unpackHalf2x16(parameters.words[i + 1u]));
}
