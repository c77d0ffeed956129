/*
 * Gives the colour functions one common set of members without a common virtual base, so that
 * templates can hold any of them by value and call it directly. MatrixFn is the bridge to the
 * virtual ColorMatrixFn interface: it links functions into a chain, multiplies their matrices in
 * order and combines their test answers. Those answers must err toward caution, since callers use
 * them to skip, drop or fold drawing. A function's neutral value, its default constructor and its
 * encoding have to agree, because a neutral value may be left out of the archive.
 */
#pragma once

// The colour functions a colour-filter style applies: small values that each give one
// colour matrix, answer questions about it without building it, interpolate, print and
// archive themselves. MatrixFn wraps one into a node of a colour-function chain.

#include "base/Heap.h"
#include "base/ProtobufDecoder.h"
#include "color/ColorMatrix.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <optional>

namespace QX::ColorStyle {

// The questions of ColorMatrixFn::test.
enum Property : uint8_t {
    // MatrixFn::test and the lowering code cast between this enum and ColorMatrixFn::Property, so
    // the numbers of both must stay equal.
    identity = 0,
    alpha_identity = 1,
    alpha_zero = 2,
    diagonal = 3,
    // True when the function as a whole is an alpha multiply. It does not survive chaining:
    // MatrixFn answers false as soon as another node follows.
    alpha_multiply = 4,
    // This and the two offset questions ask whether something is present, so in a chain one node
    // saying yes is enough; identity and the alpha questions above need every node to agree.
    alpha_color_dependent = 5,
    color_offset = 6,
    alpha_offset = 7,
};

Fill::Color opaque_white();

// The colour-bearing functions' colour in the space they work in.
Fill::Color working_color(const Fill::Color& color, std::optional<ColorSpace> space, float headroom, unsigned flags);

// A colour and how it is read and written by the colour-bearing functions.
struct ColorField {
    // Starting from opaque white lets a decoder leave the colour alone when its field is absent,
    // which is how ColorMonochrome archives a plain white.
    Fill::Color color = opaque_white();
    void encode(ProtobufEncoder& encoder, uint32_t field) const;
    // A colour field that is not length-delimited fails the decoder.
    void decode(ProtobufDecoder& decoder, ProtobufDecoder::Field field);
};

// The colour flags (ColorMatrix.h), under the names the colour functions' callers use.
using QX::ignore_alpha_factor;
using QX::linear_flag;
using QX::non_linear_flag;
using QX::premultiplied_flag;

// The colour functions' kinds, their stored numbers.
enum ColorFunctionKind : uint32_t {
    // ColorFilterStyle uses these numbers as archive field keys and packs them into its type id,
    // so changing one makes existing archives unreadable and alters the style's type.
    color_multiply_kind = 1,
    alpha_multiply_kind = 2,
    hue_rotation_kind = 3,
    saturation_kind = 4,
    brightness_kind = 5,
    contrast_kind = 6,
    luminance_to_alpha_kind = 7,
    color_monochrome_kind = 8,
    color_invert_kind = 9,
};

// Multiplies colours by one constant colour. Derived AlphaMultiply reuses its storage, encoding
// and field decoding.
struct ColorMultiply {
    static constexpr uint32_t kind = color_multiply_kind;
    static constexpr const char* word = "color-multiply";
    ColorField value;

    void matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const;
    void color_info(ColorInfo& info) const { info += value.color.color_info(); }
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
    // Still means mixing with no partner is allowed; mix is then called with null.
    // LuminanceToAlpha answers none instead.
    static Mixable can_mix_alone() { return Mixable::still; }
    Mixable can_mix(const ColorMultiply& other) const;
    void mix(const ColorMultiply* other, float t);
    // The colour is written even when it is opaque white, unlike in ColorMonochrome.
    void encode(ProtobufEncoder& encoder) const { value.encode(encoder, 1); }
    bool decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field);
};

// Redefines members of ColorMultiply by hiding them, not by overriding: nothing here is virtual.
// Code must therefore hold the exact type, as the templates do, since a call through a
// ColorMultiply reference would build the colour multiply's matrix.
struct AlphaMultiply : ColorMultiply {
    static constexpr uint32_t kind = alpha_multiply_kind;
    static constexpr const char* word = "alpha-multiply";

    void matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const;
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
    Mixable can_mix(const AlphaMultiply& other) const { return ColorMultiply::can_mix(other); }
    // Alone, an alpha multiply keeps its colour: only a partner moves it.
    void mix(const AlphaMultiply* other, float t);
};

// The functions of one number: its neutral value, its matrix and how it tests.
struct Amount {
    // Has no default of its own; the derived constructors set it to their neutral value, which
    // encode_value relies on when it skips a neutral amount.
    float amount;
    // An exact comparison: amounts that differ at all are mixed, and equal ones need no work.
    Mixable can_mix_with(float other) const { return amount == other ? Mixable::equal : Mixable::still; }
    void encode_value(ProtobufEncoder& encoder, float neutral) const;
    bool decode_value(ProtobufDecoder& decoder, ProtobufDecoder::Field field);
};

struct HueRotation : Amount {
    static constexpr uint32_t kind = hue_rotation_kind;
    static constexpr const char* word = "hue-rotation";
    static constexpr float neutral = 0;
    HueRotation() : Amount{neutral} {}
    explicit HueRotation(float angle) : Amount{angle} {}

    // Space, headroom and flags are ignored because the function carries no colour that would need
    // converting.
    void matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const { m.set_hue_rotate(amount); }
    void color_info(ColorInfo&) const {}
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
    static Mixable can_mix_alone() { return Mixable::still; }
    Mixable can_mix(const HueRotation& other) const { return can_mix_with(other.amount); }
    // The angle is blended as a plain number, without looking for the shorter way round: from 6 to
    // 0.5 at t 0.5 it is 3.25. Alone, it turns back toward 0.
    void mix(const HueRotation* other, float t) { amount += ((other ? other->amount : neutral) - amount) * t; }
    void encode(ProtobufEncoder& encoder) const { encode_value(encoder, neutral); }
    bool decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field) { return decode_value(decoder, field); }
};

// Left undefined on purpose for other kinds: using AmountFunction with a kind that has no
// specialisation below fails to compile.
template <uint32_t Kind>
struct AmountTraits;
template <>
struct AmountTraits<saturation_kind> {
    static constexpr const char* word = "saturation";
    // Saturation and contrast scale, so 1 leaves colours alone; brightness and colour invert are
    // neutral at 0.
    static constexpr float neutral = 1;
};
template <>
struct AmountTraits<brightness_kind> {
    static constexpr const char* word = "brightness";
    static constexpr float neutral = 0;
};
template <>
struct AmountTraits<contrast_kind> {
    static constexpr const char* word = "contrast";
    static constexpr float neutral = 1;
};
template <>
struct AmountTraits<color_invert_kind> {
    static constexpr const char* word = "color-invert";
    static constexpr float neutral = 0;
};

// Saturation, brightness, contrast and colour invert differ only in their matrix, their
// neutral value and which offsets they add.
template <uint32_t Kind>
struct AmountFunction : Amount {
    static constexpr uint32_t kind = Kind;
    static constexpr const char* word = AmountTraits<Kind>::word;
    static constexpr float neutral = AmountTraits<Kind>::neutral;
    // Decoding starts from this neutral amount, so a message without field 1 reads back as the
    // value that was skipped on writing.
    AmountFunction() : Amount{neutral} {}
    explicit AmountFunction(float value) : Amount{value} {}

    void matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const;
    void color_info(ColorInfo&) const {}
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
    static Mixable can_mix_alone() { return Mixable::still; }
    Mixable can_mix(const AmountFunction& other) const { return can_mix_with(other.amount); }
    // A missing partner stands for the neutral value, so the effect fades out. At t 0.25 a lone
    // saturation of 0 becomes 0.25, and a lone brightness of 0.8 becomes 0.6.
    void mix(const AmountFunction* other, float t) { amount += ((other ? other->amount : neutral) - amount) * t; }
    void encode(ProtobufEncoder& encoder) const { encode_value(encoder, neutral); }
    bool decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field) { return decode_value(decoder, field); }
};

// Stops other source files from instantiating these members themselves; the bodies are in
// ColorFunctions.cpp, which must instantiate the same four kinds.
extern template struct AmountFunction<saturation_kind>;
extern template struct AmountFunction<brightness_kind>;
extern template struct AmountFunction<contrast_kind>;
extern template struct AmountFunction<color_invert_kind>;
using Saturation = AmountFunction<saturation_kind>;
using Brightness = AmountFunction<brightness_kind>;
using Contrast = AmountFunction<contrast_kind>;
using ColorInvert = AmountFunction<color_invert_kind>;

// Derives alpha from the colour channels. It has no parameters, so two of them are equal by
// definition and there is nothing to interpolate.
struct LuminanceToAlpha {
    static constexpr uint32_t kind = luminance_to_alpha_kind;
    static constexpr const char* word = "luminance-to-alpha";

    void matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const { m.set_luminance_to_alpha(); }
    void color_info(ColorInfo&) const {}
    bool test(Property property, unsigned) const { return property == alpha_color_dependent; }
    void print(SexpString& sexp) const;
    // With no amount to fade, it cannot be blended toward having no effect.
    static Mixable can_mix_alone() { return Mixable::none; }
    Mixable can_mix(const LuminanceToAlpha&) const { return Mixable::equal; }
    void mix(const LuminanceToAlpha*, float) {}
    // Nothing to write: the field key that ColorFilterStyle puts around the function already
    // identifies it.
    void encode(ProtobufEncoder&) const {}
    bool decode_field(ProtobufDecoder&, ProtobufDecoder::Field) { return false; }
};

// Tints toward one colour by an amount, with a bias. The default amount of 0 makes a fresh value
// an identity, whatever its colour.
struct ColorMonochrome {
    static constexpr uint32_t kind = color_monochrome_kind;
    static constexpr const char* word = "color-monochrome";
    ColorField value;
    float amount = 0;
    float bias = 0;

    void matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const;
    void color_info(ColorInfo& info) const { info += value.color.color_info(); }
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
    static Mixable can_mix_alone() { return Mixable::still; }
    Mixable can_mix(const ColorMonochrome& other) const;
    void mix(const ColorMonochrome* other, float t);
    void encode(ProtobufEncoder& encoder) const;
    bool decode_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field);
};

// An explicit matrix; it occurs only inside colour-matrix filters.
struct Matrix {
    // There is no kind, mix or encode here, so this type fits MatrixFn but not ColorFilterStyle;
    // ColorMatrixStyle does the mixing and archiving of explicit matrices.
    static constexpr const char* word = "color-matrix";
    ColorMatrix value;

    void matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const { m = value; }
    void color_info(ColorInfo&) const {}
    bool test(Property property, unsigned flags) const;
    void print(SexpString& sexp) const;
};

// One node of a colour-function chain over a function of the kinds above.
template <typename T>
class MatrixFn final : public ColorMatrixFn {
public:
    T function;

    explicit MatrixFn(const T& function) : function(function) {}

    ColorMatrixFn* copy(Heap& heap) const override {
        // The tail is copied first and then linked, so the whole chain ends up in the given heap
        // and shares no node with the original. The recursion goes as deep as the chain is long.
        ColorMatrixFn* rest = next ? next->copy(heap) : nullptr;
        auto* made = heap.emplace<MatrixFn>(function);
        made->next = rest;
        return made;
    }
    void color_matrix(ColorMatrix& m, std::optional<ColorSpace> space, float headroom, unsigned flags) const override {
        function.matrix(m, space, headroom, flags);
        if (!next) return;
        ColorMatrix rest;
        next->color_matrix(rest, space, headroom, flags);
        // The order matters: with the constants in the fifth column, the right-hand matrix acts
        // first, so this node's function applies before those that follow. Swapping the factors
        // would, for example, let a contrast scale a brightness offset that was meant to come
        // after it.
        m = rest * m;
    }
    void color_info(ColorInfo& info) const override {
        function.color_info(info);
        if (next) next->color_info(info);
    }
    bool test(ColorMatrixFn::Property property, unsigned flags) const override {
        const auto p = static_cast<ColorStyle::Property>(property);
        // Node answers are combined without building the product, so the result can be cautious:
        // hue rotations of 1 and -1 cancel out, yet the chain does not report an identity.
        // Saturation 1 followed by brightness 0.2 gives identity false and color_offset true.
        const bool own = function.test(p, flags);
        if (!next) return own;
        switch (p) {
        // A single node may be an alpha multiply, but a longer chain is not examined for it, even
        // if the other nodes are identities.
        case alpha_multiply: return false;
        case alpha_color_dependent:
        case color_offset:
        case alpha_offset: return own || next->test(property, flags);
        default: return own && next->test(property, flags);
        }
    }
    void print(SexpString& sexp) const override {
        function.print(sexp);
        if (next) next->print(sexp);
    }
};

} // namespace QX::ColorStyle
