#version 450
// What every source library of custom functions is compiled behind: the shading language's
// type names, the Layer type and its sampling, the by-reference argument types and their
// readers, and the resources the helpers read, at the set and bindings the macros
// QX_CUSTOM_SET and QX_CUSTOM_BINDING name. The version stays the first line: a device adds
// its defines after it. It ends with "#line 0", so that the compiler numbers the library's
// first line 0.
#ifndef QX_CUSTOM_SET
#define QX_CUSTOM_SET 1
#endif
#ifndef QX_CUSTOM_BINDING
#define QX_CUSTOM_BINDING 0
#endif
#define half4 vec4
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define texture2d int
#define int_ptr uint
#define half4_ptr uint
#define float_ptr uint
#define float2_ptr uint
#define float3_ptr uint
#define float4_ptr uint
layout(std430, set = QX_CUSTOM_SET, binding = QX_CUSTOM_BINDING) readonly buffer QX_ArgumentBlock { uint QX_block[]; };
layout(std430, set = QX_CUSTOM_SET, binding = QX_CUSTOM_BINDING + 1) readonly buffer QX_ArrayRegion { uint QX_arrays[]; };
layout(set = QX_CUSTOM_SET, binding = QX_CUSTOM_BINDING + 2) uniform sampler2D QX_textures[3];
struct Layer { int tex; vec2 info[5]; };
vec4 sampleLayer(Layer l, vec2 p) {
    vec2 q = fma(vec2(p.y), l.info[1], fma(vec2(p.x), l.info[0], l.info[2]));
    return texture(QX_textures[l.tex], clamp(q, l.info[3], l.info[4]));
}
vec4 sampleTexture(texture2d t, vec2 p) { return texture(QX_textures[t], p); }
float QX_word(uint p, uint i) { return uintBitsToFloat(QX_arrays[(p >> 2) + i]); }
int readInt(int_ptr p, int i) { return int(QX_arrays[(p >> 2) + uint(i)]); }
half4 readHalf4(half4_ptr p, int i) {
    uint w = (p >> 2) + 2u * uint(i);
    return vec4(unpackHalf2x16(QX_arrays[w]), unpackHalf2x16(QX_arrays[w + 1u]));
}
float readFloat(float_ptr p, int i) { return QX_word(p, uint(i)); }
float2 readFloat2(float2_ptr p, int i) { return vec2(QX_word(p, 2u * uint(i)), QX_word(p, 2u * uint(i) + 1u)); }
float3 readFloat3(float3_ptr p, int i) {
    uint w = 3u * uint(i);
    return vec3(QX_word(p, w), QX_word(p, w + 1u), QX_word(p, w + 2u));
}
float4 readFloat4(float4_ptr p, int i) {
    uint w = 4u * uint(i);
    return vec4(QX_word(p, w), QX_word(p, w + 1u), QX_word(p, w + 2u), QX_word(p, w + 3u));
}

#line 0
