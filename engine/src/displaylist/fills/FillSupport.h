#pragma once

// What the gradient and mesh fills share: colour components as packed archive words,
// colour matrices applied to straight colours, and the (0, 0) a float2 field cannot omit.

#include "base/Half.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {

struct ColorMatrix;
class Encoder;
struct float2;
struct float4;

namespace Fill {

// A straight colour of four halves in a space, without headroom.
Color color_of(const half4& color, std::optional<ColorSpace> space);

// Four halves, red in the low 16 bits.
uint64_t color_word(const half4& color);

// Applies the matrix to a straight colour, through its premultiplied form when asked.
half4 apply_color_matrix(const ColorMatrix& matrix, const half4& color, bool premultiplied);

// Vector fields written even when every component is 0, where leaving the field out
// would make the reader take another value.
void explicit_float2_field(Encoder& encoder, uint32_t field, float2 value);
void explicit_float4_field(Encoder& encoder, uint32_t field, float4 value);

// The transform message under a field, left out for the identity.
void transform_field(Encoder& encoder, uint32_t field, const AffineTransform* transform);

} // namespace Fill
} // namespace QX
