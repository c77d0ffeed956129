#pragma once

// Styles that change the colours of what is drawn through them: one colour function
// (ColorFilterStyle) and an explicit colour matrix (ColorMatrixStyle), which is archived
// and read back as the colour-matrix filter style.

#include "displaylist/Style.h"
#include "displaylist/styles/ColorFunctions.h"

namespace QX::DisplayList {

// Writes style field 6 holding the colour-matrix filter message of the matrix and flags.
void encode_color_matrix_filter(ProtobufEncoder& encoder, const ColorMatrix* matrix, uint32_t flags);
// Draws the item through a colour function: folded into the item where that is exact,
// else through an offscreen layer that carries the function as a colour-matrix filter.
void draw_color_fn(Style& style, Builder& builder, Layer& layer, Item* item, uint32_t flags, const ColorMatrixFn& fn,
                   uint32_t color_flags);

template <typename T>
class ColorFilterStyle final : public Style {
public:
    T function;
    uint32_t flags;

    ColorFilterStyle(const T& function, uint32_t flags) : function(function), flags(flags) {}

    uint32_t type_id() const override { return (T::kind << 12) | 5; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) override;
    // An alpha multiply paints its colour through the item's alpha and answers by that
    // colour; the other functions' output counts as content of no single colour.
    uint32_t matches(const Predicate& predicate) const override;
    bool recolours_content() const override { return true; }
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override {
        if (!other) return T::can_mix_alone();
        return function.can_mix(static_cast<const ColorFilterStyle*>(other)->function);
    }
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t print_flags) const override;
    // Whether the style would change nothing.
    bool is_identity() const { return function.test(ColorStyle::identity, flags); }
};

class ColorMatrixStyle final : public Style {
public:
    ColorMatrix matrix;
    uint32_t flags;

    ColorMatrixStyle(const ColorMatrix& matrix, uint32_t flags) : matrix(matrix), flags(flags) {}

    uint32_t type_id() const override { return 0x1002; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override { encode_color_matrix_filter(encoder, &matrix, flags); }
    void print(SexpString& sexp, uint32_t print_flags) const override;
};

extern template class ColorFilterStyle<ColorStyle::ColorMultiply>;
extern template class ColorFilterStyle<ColorStyle::AlphaMultiply>;
extern template class ColorFilterStyle<ColorStyle::HueRotation>;
extern template class ColorFilterStyle<ColorStyle::Saturation>;
extern template class ColorFilterStyle<ColorStyle::Brightness>;
extern template class ColorFilterStyle<ColorStyle::Contrast>;
extern template class ColorFilterStyle<ColorStyle::LuminanceToAlpha>;
extern template class ColorFilterStyle<ColorStyle::ColorMonochrome>;
extern template class ColorFilterStyle<ColorStyle::ColorInvert>;

} // namespace QX::DisplayList
