/*
 * Implements the styles that recolour display list items: drawing, copying, mixing, printing and
 * encoding them. Their draw methods wrap the colour function as a matrix function and pass it to
 * draw_color_fn, which either drops the item, draws an already recoloured one with the rest of the
 * style chain, or leaves the style attached for the renderer. Copies and mixed styles are
 * allocated on the heap of the builder's contents.
 */
#include "styles/ColorStyles.h"

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "interpolation/Interpolator.h"
#include "styles/ColorLowering.h"

namespace QX::DisplayList {

namespace {

// False is written as nothing at all, so a reader has to take a missing field as false.
void bool_field(ProtobufEncoder& encoder, uint32_t field, bool value) {
    if (!value) return;
    encoder.key(field, wire_varint);
    encoder.encode_varint(1);
}

} // namespace

// Writes two nested messages, field 6 holding field 1, and each begin needs its matching end. The
// inner field numbers are the ones ColorMatrixFilterStyle::decode reads. A null matrix leaves
// inner field 1 out, which decodes to a filter with no function rather than one with some default
// matrix.
void encode_color_matrix_filter(ProtobufEncoder& encoder, const ColorMatrix* matrix, uint32_t flags) {
    encoder.key(6, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    if (matrix) {
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        matrix->encode(encoder);
        encoder.end_length_delimited();
    }
    bool_field(encoder, 2, flags & ColorStyle::linear_flag);
    bool_field(encoder, 3, flags & ColorStyle::non_linear_flag);
    bool_field(encoder, 4, flags & ColorStyle::premultiplied_flag);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

// Linear wins when both it and non-linear are set, so at most one of the two is printed.
void print_color_flags(SexpString& sexp, uint32_t flags) {
    if (flags & ColorStyle::linear_flag) {
        sexp.print(false, "linear");
    } else if (flags & ColorStyle::non_linear_flag) {
        sexp.print(false, "non-linear");
    }
    if (flags & ColorStyle::premultiplied_flag) sexp.print(false, "premultiplied");
}

void draw_color_fn(Style& style, Builder& builder, Layer& layer, Item* item, uint32_t flags, const ColorMatrixFn& fn,
                   uint32_t color_flags) {
    const ColorLowering lowered = lower_color_fn(builder, item, fn, color_flags, style.clip);
    switch (lowered.outcome) {
    case ColorLowering::dropped: return;
    case ColorLowering::folded:
        // The colour is already in the item, so drawing resumes at the style before this one;
        // leaving this style on would apply it twice.
        lowered.item->styles = style.previous;
        builder.draw(lowered.item, layer, flags);
        return;
    case ColorLowering::not_lowered:
        // Wrapping the item into a filtered layer is the renderer's to do; the style
        // travels on with the item.
        item->styles = &style;
        // The item now points at the style itself, not a copy, so the style has to live as long as
        // the item does.
        builder.append(item, layer, flags);
        return;
    }
}

template <typename T>
Style* ColorFilterStyle<T>::copy(Builder& builder) const {
    // Only the function and flags are handed over; the links to the previous style and the clip
    // are not.
    return builder.contents()->heap.emplace<ColorFilterStyle>(function, flags);
}

template <typename T>
void ColorFilterStyle<T>::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    const ColorStyle::MatrixFn<T> node(function);
    draw_color_fn(*this, builder, layer, item, draw_flags, node, flags);
}

template <typename T>
Style* ColorFilterStyle<T>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = ct.builder().contents()->heap.emplace<ColorFilterStyle>(function, flags);
    // Starts from a copy of this style's function and mixes it in place towards the other's. The
    // cast is unchecked, so other must be the same instantiation; when it is null, the function
    // gets a null target and decides itself what to mix towards. The flags stay those of this
    // style.
    made->function.mix(other ? &static_cast<const ColorFilterStyle*>(other)->function : nullptr, state.progress);
    return made;
}

template <typename T>
void ColorFilterStyle<T>::encode(ProtobufEncoder& encoder) const {
    encoder.key(10, wire_length_delimited);
    encoder.begin_length_delimited();
    // The field number tells a reader which function follows. The function's own fields share this
    // message with the flags, so they must keep clear of 8, 9 and 10.
    encoder.key(T::kind, wire_length_delimited);
    encoder.begin_length_delimited();
    function.encode(encoder);
    bool_field(encoder, 8, flags & ColorStyle::linear_flag);
    bool_field(encoder, 9, flags & ColorStyle::non_linear_flag);
    bool_field(encoder, 10, flags & ColorStyle::premultiplied_flag);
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

// The member definitions exist only in this source file, so a new function type needs its own line
// here or its users will not link.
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
    // mix keeps this style's flags and has no way to blend two sets, so styles whose flags differ
    // are not mixed.
    if (o.flags != flags) return Mixable::none;
    return o.matrix == matrix ? Mixable::equal : Mixable::still;
}

Style* ColorMatrixStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    // With no other style the mix runs towards a default-constructed matrix.
    const ColorMatrix target = other ? static_cast<const ColorMatrixStyle*>(other)->matrix : ColorMatrix();
    ColorMatrix mixed = matrix;
    const half t = half(state.progress);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 5; ++column) {
            const half a = matrix.element(row, column);
            const half b = target.element(row, column);
            // Rounds to half after the difference, the product and the sum, so the result can
            // differ slightly from the same sum done in float. From 1 to 0 at t 0.25: difference
            // -1, product -0.25, result 0.75.
            mixed.element(row, column) = half(float(a) + float(half(float(half(float(b) - float(a))) * float(t))));
        }
    }
    return ct.builder().contents()->heap.emplace<ColorMatrixStyle>(mixed, flags);
}

void ColorMatrixStyle::print(SexpString& sexp, uint32_t) const {
    sexp.push("color-matrix");
    print_color_flags(sexp, flags);
    matrix.print(sexp);
    sexp.pop();
}

Style* ColorMatrixFilterStyle::copy(Builder& builder) const {
    auto* made = builder.contents()->heap.emplace<ColorMatrixFilterStyle>();
    // The function is copied onto the target heap as well, so the new style does not depend on the
    // heap this one lives in. A missing function stays missing.
    made->fn = fn ? fn->copy(builder.contents()->heap) : nullptr;
    made->flags = flags;
    return made;
}

void ColorMatrixFilterStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    // Without a function the colours stay as they are, but the style's clip still counts: it is
    // joined into the item's own before the style is taken off. With a function, draw_color_fn
    // passes the clip to the lowering instead.
    if (!fn) {
        item->clip = builder.join_clip_lists(item->clip, clip);
        item->styles = previous;
        builder.draw(item, layer, draw_flags);
        return;
    }
    draw_color_fn(*this, builder, layer, item, draw_flags, *fn, flags);
}

void ColorMatrixFilterStyle::encode(ProtobufEncoder& encoder) const {
    std::optional<ColorMatrix> matrix;
    if (fn) {
        matrix.emplace();
        // Whatever kind of function this is, only its matrix is written, so decoding gives back a
        // plain matrix function. Without one the optional stays empty and the matrix field is
        // omitted.
        fn->color_matrix(*matrix, std::nullopt, 0, flags);
    }
    encode_color_matrix_filter(encoder, matrix ? &*matrix : nullptr, flags);
}

void ColorMatrixFilterStyle::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("filter");
    sexp.push("color-matrix");
    print_color_flags(sexp, flags);
    if (fn) fn->print(sexp);
    sexp.pop();
    print_base(sexp, print_flags);
    sexp.pop();
}

void ColorMatrixFilterStyle::decode(ProtobufDecoder& decoder, Heap& heap) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            // The matrix is a nested message; any other wire type marks the decoder as failed and
            // ends the loop with the fields read so far kept.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.fail();
                return;
            }
            ColorStyle::Matrix m;
            decoder.begin_message();
            m.value.decode(decoder);
            decoder.end_message();
            // Moved to the heap because m ends with this case while fn has to stay valid. If the
            // field is repeated, the last matrix wins.
            fn = heap.emplace<ColorStyle::MatrixFn<ColorStyle::Matrix>>(m);
            break;
        }
        // An explicit false clears its bit and leaves the others: flags 5 with field 2 false
        // becomes 4. The literals 1, 2 and 4 in these cases must agree with the linear, non-linear
        // and premultiplied constants that encoding tests.
        case 2: flags = decoder.bool_field(field) ? flags | 1 : flags & ~1u; break;
        case 3: flags = decoder.bool_field(field) ? flags | 2 : flags & ~2u; break;
        case 4: flags = decoder.bool_field(field) ? flags | 4 : flags & ~4u; break;
        // Unknown fields are stepped over, so data with additional fields still decodes.
        default: decoder.skip_field(field); break;
        }
    }
}

} // namespace QX::DisplayList
