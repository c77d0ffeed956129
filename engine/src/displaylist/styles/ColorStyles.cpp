/*
 * Draws, interpolates, archives and prints the styles that recolour content. Both styles draw the
 * same way: they wrap their function or matrix in a temporary MatrixFn node and pass it to
 * draw_color_fn, which lets the builder apply it and then draws the resulting item with the
 * remaining styles. Mixing produces a new style in the contents heap and leaves both inputs as
 * they were. The template members are compiled here for a fixed list of functions.
 */
#include "displaylist/styles/ColorStyles.h"

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/Predicate.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/interpolation/Interpolator.h"

#include <type_traits>

namespace QX::DisplayList {

using Filter::print_color_flags;
using Filter::write_flag;

void encode_color_matrix_filter(ProtobufEncoder& encoder, const ColorMatrix* matrix, uint32_t flags) {
    // Three messages are nested: style field 6 holds field 1, which holds the matrix as field 1
    // and the flags as fields 2 to 4. The end calls must close them in reverse order.
    encoder.key(6, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    // A null matrix leaves out field 1, and the message then carries just the flags.
    if (matrix) {
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        matrix->encode(encoder);
        encoder.end_length_delimited();
    }
    write_flag(encoder, 2, flags & QX::linear_flag);
    write_flag(encoder, 3, flags & QX::non_linear_flag);
    write_flag(encoder, 4, flags & QX::premultiplied_flag);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

void draw_color_fn(Style& style, Builder& builder, Layer& layer, Item* item, uint32_t flags, const ColorMatrixFn& fn,
                   uint32_t color_flags) {
    Item* result = builder.apply_color_matrix_fn(item, fn, color_flags, style.transform, style.clip);
    // Null means there is nothing left to draw, for instance because the function made the item
    // fully transparent.
    if (!result) return;
    // The result continues with the style before this one. Without this step the builder could
    // meet this style again and apply the function twice.
    result->styles = style.previous;
    builder.draw(result, layer, flags);
}

template <typename T>
Style* ColorFilterStyle<T>::copy(Builder& builder) const {
    // Only the function and its flags are passed on; the copy's previous, transform and clip are
    // not set here.
    return builder.contents()->heap.emplace<ColorFilterStyle>(function, flags);
}

template <typename T>
void ColorFilterStyle<T>::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    // The node lives on the stack for this call only, so whatever keeps the function longer needs
    // its own copy, which MatrixFn::copy makes in a heap.
    const ColorStyle::MatrixFn<T> node(function);
    draw_color_fn(*this, builder, layer, item, draw_flags, node, flags);
}

template <typename T>
Style* ColorFilterStyle<T>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = ct.builder().contents()->heap.emplace<ColorFilterStyle>(function, flags);
    // The new style starts as this one and moves toward the other by the progress. The cast is
    // unchecked, so the caller must pair styles of the same function type; a null partner is
    // handed on for the function to interpret.
    made->function.mix(other ? &static_cast<const ColorFilterStyle*>(other)->function : nullptr, state.progress);
    return made;
}

template <typename T>
void ColorFilterStyle<T>::encode(ProtobufEncoder& encoder) const {
    encoder.key(10, wire_length_delimited);
    encoder.begin_length_delimited();
    // The function's kind serves as the field number inside field 10, so the key alone tells a
    // reader which function follows.
    encoder.key(T::kind, wire_length_delimited);
    encoder.begin_length_delimited();
    function.encode(encoder);
    // The flags share a message with the function's own fields, which use 1 to 3. A new function
    // field must stay clear of 8, 9 and 10.
    write_flag(encoder, 8, flags & QX::linear_flag);
    write_flag(encoder, 9, flags & QX::non_linear_flag);
    write_flag(encoder, 10, flags & QX::premultiplied_flag);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

template <typename T>
void ColorFilterStyle<T>::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("color");
    print_color_flags(sexp, flags);
    function.print(sexp);
    print_base(sexp, print_flags);
    sexp.pop();
}

template <typename T>
uint32_t ColorFilterStyle<T>::matches(const Predicate& predicate) const {
    bool match;
    // The choice has to be made at compile time: functions such as HueRotation have no value
    // member, so an ordinary if would not compile for them.
    if constexpr (std::is_same_v<T, ColorStyle::AlphaMultiply>) match = predicate.matches_color(function.value.color);
    else match = predicate.matches_non_color();
    // The decided bit is set either way, so a failed match is still a definite answer.
    return decided | (match ? matched : 0);
}

// Each function needs a line here and a matching extern declaration in the header, since the
// member bodies are not visible to other source files.
template class ColorFilterStyle<ColorStyle::ColorMultiply>;
template class ColorFilterStyle<ColorStyle::AlphaMultiply>;
template class ColorFilterStyle<ColorStyle::HueRotation>;
template class ColorFilterStyle<ColorStyle::Saturation>;
template class ColorFilterStyle<ColorStyle::Brightness>;
template class ColorFilterStyle<ColorStyle::Contrast>;
template class ColorFilterStyle<ColorStyle::LuminanceToAlpha>;
template class ColorFilterStyle<ColorStyle::ColorMonochrome>;
template class ColorFilterStyle<ColorStyle::ColorInvert>;

Style* ColorMatrixStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<ColorMatrixStyle>(matrix, flags);
}

void ColorMatrixStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    const ColorStyle::MatrixFn<ColorStyle::Matrix> node(ColorStyle::Matrix{matrix});
    draw_color_fn(*this, builder, layer, item, draw_flags, node, flags);
}

Mixable ColorMatrixStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::still;
    const auto& o = static_cast<const ColorMatrixStyle&>(*other);
    // Matrices made for different colour flags work on differently encoded channels, so blending
    // their elements would mean nothing.
    if (o.flags != flags) return Mixable::none;
    return o.matrix == matrix ? Mixable::equal : Mixable::still;
}

Style* ColorMatrixStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    // Without a partner the target is a default-constructed matrix.
    const ColorMatrix target = other ? static_cast<const ColorMatrixStyle*>(other)->matrix : ColorMatrix();
    ColorMatrix mixed = matrix;
    const half t = half(state.progress);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 5; ++column) {
            const half a = matrix.element(row, column);
            const half b = target.element(row, column);
            // The difference, the product and the sum are each rounded to half precision, so
            // rearranging the formula can change the last bits. From 1 to 0.5 at t 0.25, the
            // difference is -0.5, the product -0.125 and the result 0.875.
            mixed.element(row, column) = half(float(a) + float(half(float(half(float(b) - float(a))) * float(t))));
        }
    }
    return ct.builder().contents()->heap.emplace<ColorMatrixStyle>(mixed, flags);
}

// Unlike ColorFilterStyle::print, this ignores the print flags and does not call print_base.
void ColorMatrixStyle::print(SexpString& sexp, uint32_t) const {
    sexp.push("color-matrix");
    print_color_flags(sexp, flags);
    matrix.print(sexp);
    sexp.pop();
}

} // namespace QX::DisplayList
