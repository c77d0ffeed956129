#pragma once

// The engine's per-pixel colour transform: out = M x (R, G, B, A) + offset, a 4 x 5 matrix
// kept in half precision as five columns (the four inputs and the offsets).

#include "base/Half.h"
#include "color/ColorMode.h"
#include "color/ColorSpace.h"

#include <optional>

namespace QX {

class Heap;
class ProtobufEncoder;
class ProtobufDecoder;
class SexpString;
namespace Fill {
struct Color;
}

struct ColorMatrix {
    // c[k] for k = 0..3: the coefficients of input channel k for the four outputs; c[4] the offsets.
    half4 c[5];

    ColorMatrix() { set_identity(); }

    bool operator==(const ColorMatrix& other) const;
    bool is_identity() const;
    bool has_alpha() const;
    bool is_alpha_identity() const;
    bool is_alpha_zero() const;
    bool is_alpha_color_dependent() const;
    bool is_diagonal() const;
    bool is_alpha_multiply(bool premultiplied) const;
    bool is_luminance_to_alpha() const;

    void set_identity();
    // Row-major 4 x 5: row i holds output channel i's four weights and its offset.
    void set_color_matrix(const float m[20]);
    void set_color(const half4& color);
    void set_alpha_multiply(const half4& color, bool premultiplied);
    void set_inverse_alpha_multiply(const half4& color, bool premultiplied);
    half4 alpha_multiply_color(bool premultiplied) const;
    void set_hue_rotate(float angle);
    void set_saturate(float amount);
    void set_brightness(float amount);
    void set_contrast(float amount);
    void set_luminance_to_alpha();
    void set_color_monochrome(float amount, const half4& color, float bias);
    void set_color_invert(float amount);

    void multiply_alpha(float factor, bool premultiplied);
    float remove_alpha_factor(bool premultiplied);

    // The matrix applied to a colour, in half precision.
    half4 apply(const half4& color) const;

    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp) const;

    // Element of output row i, input column j (column 4: offset).
    half& element(int row, int column);
    half element(int row, int column) const;
};

// b first, then a.
ColorMatrix operator*(const ColorMatrix& a, const ColorMatrix& b);

// A chain of colour functions that reduce to colour matrices.
class ColorMatrixFn {
public:
    enum class Property : uint8_t {};
    virtual ~ColorMatrixFn() = default;
    virtual ColorMatrixFn* copy(Heap& heap) const = 0;
    virtual void color_matrix(ColorMatrix& matrix, std::optional<ColorSpace> space, float headroom,
                              unsigned flags) const = 0;
    virtual void color_info(ColorInfo& info) const = 0;
    virtual bool test(Property property, unsigned flags) const = 0;
    virtual void print(SexpString& sexp) const = 0;

    float content_headroom() const;
    // Appends this function after the chain's last one; the chain's head.
    ColorMatrixFn* append(ColorMatrixFn* chain);

    ColorMatrixFn* next = nullptr;
};

// Colour flags: "linear" and "non-linear" pick the space a colour function works in;
// premultiplied colours are read and written as they are; the top bit asks alpha_identity
// to ignore a uniform alpha factor.
inline constexpr unsigned linear_flag = 1, non_linear_flag = 2, premultiplied_flag = 4;
inline constexpr unsigned color_space_flags = linear_flag | non_linear_flag;
inline constexpr unsigned ignore_alpha_factor = 0x80000000u;
std::optional<ColorSpace> color_flags_space(unsigned flags, std::optional<ColorSpace> space);

} // namespace QX
