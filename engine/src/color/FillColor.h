#pragma once

// A solid colour as the engine stores it: four halves (an alpha of -32768 marks an absent
// colour), the headroom it stands for, a headroom limit and an optional colour space.

#include "base/Half.h"
#include "color/ColorMode.h"
#include "color/ColorSpace.h"
#include "geometry/Geometry.h"

#include <optional>

namespace QX {

struct ColorMatrix;
class ProtobufEncoder;
class ProtobufDecoder;
class SexpString;
namespace XML {
class Element;
}

// How two colours interpolate: in the other colour's space (0), in its primaries with the
// sRGB curve (1) or linear (2), or in OKLab (3).
enum class ColorInterpolation : uint8_t { space = 0, srgb_curve = 1, linear = 2, oklab = 3 };

inline constexpr float absent_component = -32768.0f;

namespace Fill {

struct Color {
    half r, g, b, a;
    half headroom = half(0.0f);
    half headroom_limit = half(0.0f);
    std::optional<ColorSpace> space;

    // Converts in place to the space and headroom (limited by the colour's limit).
    void convert(ColorSpace target, float headroom);
    // This = weights.x x this + weights.y x other, mixed in the space the interpolation picks.
    void mix(const Color& other, float weight_this, float weight_other, ColorInterpolation interpolation);
    // CIELAB lightness / 100 of the colour.
    float cielab_luminance() const;
    // The colour converted for a target and premultiplied, ready for shader parameters.
    // The key colour (red and green both -1) is drawn as opaque magenta, and logged.
    half4 prepare(ColorSpace target, float headroom) const;

    half4 rgba() const { return {r, g, b, a}; }

    // 4 when equal, 2 when the components can be interpolated, 0 when one holds a null
    // component where the other does not.
    Mixable can_mix(const Color& other) const;
    ColorInfo color_info() const;
    // Whether the other colour matches this one taken as a pattern (null components are
    // wildcards, half an 8-bit step of tolerance).
    bool matches(const Color& other) const;
    bool is_white(ColorSpace space) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    // Reads the colour from the nested message of a field (a `ProtobufDecoder::Field`); a
    // field of another wire type is skipped and fails the decoder, and false is returned.
    bool decode_field(ProtobufDecoder& decoder, uint64_t field);
    void attributes(XML::Element& element) const;
    void print(SexpString& sexp) const;

    // Equal components and headrooms, and colour spaces that agree (either may be absent).
    friend bool operator==(const Color& x, const Color& y);
};

// Reports a key colour reaching the renderer: a placeholder a client failed to replace.
void log_key_color();

} // namespace Fill

// Applies the matrix to the colour; its headroom and limit are cleared.
Fill::Color& operator*=(Fill::Color& color, const ColorMatrix& matrix);

// Linear sRGB to OKLab and back.
float3v linear_srgb_to_oklab(float3v v);
float3v oklab_to_linear_srgb(float3v v);

} // namespace QX
