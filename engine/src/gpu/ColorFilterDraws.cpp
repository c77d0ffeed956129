/*
 * Turns a colour matrix or cubic curves into a FilterDraw. Each builder starts from
 * pixel_filter_draw, which sets the rect, the texture and words 0 to 7, then adds the state from
 * color_state and its own words from 8 on. The variant in the state and the layout of those words
 * must agree, as the program reads the words by variant.
 */
#include "gpu/ColorFilterDraws.h"

namespace QX::Filter {

namespace {

RenderState color_state(uint32_t variant, bool unpremultiply) {
    // Variant 6 with unpremultiply gives 6 << 5 | 8 = 200. The cast to RenderState comes before
    // the second shift so that it is done in that type's width.
    const uint32_t fill = (variant << color_variant_shift) | (unpremultiply ? color_unpremultiply_bit : 0);
    return Program::filter_color | (RenderState(fill) << fill_state_shift);
}

} // namespace

FilterDraw pixel_filter_draw(Bounds rect, Int2 source_origin, const Texture* source) {
    FilterDraw draw;
    draw.rect = rect;
    draw.textures[0] = source;
    draw.globals[0] = draw.globals[1] = 1;
    // Words 2 and 3 carry target pixels to source pixels, and 4 to 7 clamp to the centres of the
    // outermost texels. With rect.x 10, source x 2 and width 4, the offset is -8 and the clamp
    // runs from 2.5 to 5.5.
    draw.globals[2] = float(source_origin.x - rect.x);
    draw.globals[3] = float(source_origin.y - rect.y);
    draw.globals[4] = float(source_origin.x) + 0.5f;
    draw.globals[5] = float(source_origin.y) + 0.5f;
    draw.globals[6] = float(source_origin.x + rect.width) - 0.5f;
    draw.globals[7] = float(source_origin.y + rect.height) - 0.5f;
    return draw;
}

std::array<float, 4> curve_coefficients(const std::array<float, 4>& p) {
    // Expands the Bezier form into powers of t. Controls 0, 1/3, 2/3, 1 give 0, 0, 1, 0, the
    // identity curve.
    return {p[3] - p[0] + 3 * (p[1] - p[2]), 3 * (p[0] + p[2] - 2 * p[1]), 3 * (p[1] - p[0]), p[0]};
}

uint32_t color_matrix_variant(const QX::ColorMatrix& matrix, bool premultiplied) {
    if (matrix.is_diagonal()) return ColorVariant::diagonal;
    if (matrix.is_alpha_multiply(premultiplied)) return ColorVariant::alpha_multiply;
    const bool offset = float(matrix.c[4].r) != 0 || float(matrix.c[4].g) != 0 || float(matrix.c[4].b) != 0 ||
                        float(matrix.c[4].a) != 0;
    if (!matrix.has_alpha() && !offset) return ColorVariant::full_no_alpha;
    // Only unpremultiplied colour reaches full_offset; a premultiplied matrix with an offset goes
    // on to full.
    if (!matrix.has_alpha() && !premultiplied) return ColorVariant::full_offset;
    return ColorVariant::full;
}

FilterDraw color_matrix_draw(const QX::ColorMatrix& matrix, bool premultiplied, Bounds rect, Int2 source_origin,
                             const Texture* source) {
    FilterDraw draw = pixel_filter_draw(rect, source_origin, source);
    const uint32_t variant = color_matrix_variant(matrix, premultiplied);
    draw.state = color_state(variant, !premultiplied);
    switch (variant) {
    case ColorVariant::diagonal:
        draw.globals[8] = float(matrix.c[0].r);
        draw.globals[9] = float(matrix.c[1].g);
        draw.globals[10] = float(matrix.c[2].b);
        draw.globals[11] = float(matrix.c[3].a);
        break;
    default:
        // The five columns fill words 8 to 27, with the offset column c[4] last, in 24 to 27.
        for (size_t k = 0; k < 5; ++k) {
            draw.globals[8 + 4 * k] = float(matrix.c[k].r);
            draw.globals[9 + 4 * k] = float(matrix.c[k].g);
            draw.globals[10 + 4 * k] = float(matrix.c[k].b);
            draw.globals[11 + 4 * k] = float(matrix.c[k].a);
        }
        break;
    }
    return draw;
}

FilterDraw luminance_curve_draw(const std::array<float, 4>& curve, const std::array<float, 4>& tint, Bounds rect,
                                Int2 source_origin, const Texture* source) {
    FilterDraw draw = pixel_filter_draw(rect, source_origin, source);
    draw.state = color_state(ColorVariant::luminance_curve, false);
    const std::array<float, 4> k = curve_coefficients(curve);
    for (size_t i = 0; i < 4; ++i) {
        draw.globals[8 + i] = k[i];
        draw.globals[12 + i] = tint[i];
    }
    return draw;
}

FilterDraw rgba_curves_draw(const std::array<std::array<float, 4>, 4>& curves, bool premultiplied, Bounds rect,
                            Int2 source_origin, const Texture* source) {
    FilterDraw draw = pixel_filter_draw(rect, source_origin, source);
    draw.state = color_state(ColorVariant::rgba_curves, !premultiplied);
    // Grouped by coefficient: a of red, green, blue and alpha, then b, c and d.
    for (size_t channel = 0; channel < 4; ++channel) {
        const std::array<float, 4> k = curve_coefficients(curves[channel]);
        // The b coefficient of green, i 1 and channel 1, lands in word 13.
        for (size_t i = 0; i < 4; ++i) draw.globals[8 + 4 * i + channel] = k[i];
    }
    return draw;
}

} // namespace QX::Filter
