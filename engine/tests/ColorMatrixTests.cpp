/*
 * Checks a colour matrix of four rows and five columns, held in half precision, through its
 * setters, its product, its printed form and its archive bytes, then applies one to a fill colour
 * and links matrix functions into a chain. The matrix is read two ways: element(row, column), or
 * c[column] with one channel per row, where c[4] is the offset added last. Exact comparisons are
 * used where half precision holds the result, tolerances where rounding enters.
 */
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "color/ColorMatrix.h"
#include "color/FillColor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace QX;

namespace {

half4 h4(float r, float g, float b, float a) { return {half(r), half(g), half(b), half(a)}; }

std::vector<uint8_t> encoded(const ColorMatrix& m) {
    ProtobufEncoder encoder;
    m.encode(encoder);
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

ColorMatrix decoded(const std::vector<uint8_t>& bytes) {
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    ColorMatrix m;
    m.decode(decoder);
    return m;
}

std::string printed(const ColorMatrix& m) {
    SexpString sexp;
    m.print(sexp);
    return sexp.text();
}

} // namespace

TEST(ColorMatrix, SettersGiveTheirShapes) {
    ColorMatrix m;
    // A negative amount acts as 0 here. The colour rows then share the same weights, so the result
    // is grey.
    m.set_saturate(-1);
    ColorMatrix zero;
    zero.set_saturate(0);
    EXPECT_EQ(m, zero);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(float(m.element(row, 0)), float(half(0.2126f)));
        EXPECT_EQ(float(m.element(row, 1)), float(half(0.7152f)));
    }
    EXPECT_TRUE(m.is_alpha_identity());

    ColorMatrix hue;
    hue.set_hue_rotate(0);
    EXPECT_TRUE(hue.is_identity()); // 0.9999 rounds to 1 in half precision

    ColorMatrix contrast;
    contrast.set_contrast(1);
    EXPECT_TRUE(contrast.is_identity());
    // Contrast 0 sends the colour channels to 0.5 whatever they were and leaves alpha alone. Half
    // precision cannot hold 0.7 exactly, so the expected alpha is rounded the same way.
    contrast.set_contrast(0);
    const half4 gray = contrast.apply(h4(0.9f, 0.1f, 0.3f, 0.7f));
    EXPECT_EQ(float(gray.r), 0.5f);
    EXPECT_EQ(float(gray.b), 0.5f);
    EXPECT_EQ(float(gray.a), float(half(0.7f)));

    ColorMatrix invert;
    // At 0.5 a channel and its inverse weigh the same: 0.9 * 0.5 + 0.1 * 0.5 is 0.5. At 1 only the
    // inverse is left, 1 - 0.2.
    invert.set_color_invert(0.5f);
    EXPECT_EQ(float(invert.apply(h4(0.2f, 0.9f, 1, 1)).g), 0.5f);
    invert.set_color_invert(1);
    EXPECT_NEAR(float(invert.apply(h4(0.2f, 0.9f, 1, 1)).r), 0.8f, 1e-3);

    ColorMatrix luminance;
    luminance.set_luminance_to_alpha();
    EXPECT_TRUE(luminance.is_luminance_to_alpha());
    EXPECT_TRUE(luminance.is_alpha_color_dependent());
    EXPECT_FALSE(luminance.is_alpha_identity());
    EXPECT_NEAR(float(luminance.apply(h4(1, 1, 1, 0)).a), 1.0f, 2e-3);

    ColorMatrix brightness;
    brightness.set_brightness(0.25f);
    EXPECT_FALSE(brightness.is_diagonal());
    EXPECT_EQ(float(brightness.apply(h4(0.5f, 0, 0, 1)).r), 0.75f);

    ColorMatrix mono;
    mono.set_color_monochrome(1, h4(1, 0.5f, 0, 0.5f), 0);
    const half4 out = mono.apply(h4(1, 1, 1, 1));
    EXPECT_NEAR(float(out.r), 1.0f, 2e-3);
    EXPECT_NEAR(float(out.g), 0.5f, 2e-3);
    EXPECT_EQ(float(out.b), 0.0f);
    EXPECT_EQ(float(out.a), 0.5f);
}

TEST(ColorMatrix, AlphaMultiplies) {
    ColorMatrix m;
    m.set_alpha_multiply(h4(1, 0, 0, 0.5f), false);
    EXPECT_FALSE(m.is_diagonal());
    EXPECT_TRUE(m.is_alpha_multiply(false));
    EXPECT_FALSE(m.is_alpha_multiply(true));
    EXPECT_EQ(printed(m), "(alpha-multiply [1 0 0 0.5])");
    // Hands back the factor 0.5 and leaves 1 in its place. This changes the matrix, so the printed
    // form has to be checked before it.
    EXPECT_EQ(m.remove_alpha_factor(false), 0.5f);
    EXPECT_EQ(float(m.c[3].a), 1.0f);

    ColorMatrix premultiplied;
    premultiplied.set_alpha_multiply(h4(1, 0.5f, 0, 0.5f), true);
    EXPECT_TRUE(premultiplied.is_alpha_multiply(true));
    EXPECT_EQ(printed(premultiplied), "(alpha-multiply* [0.5 0.25 0 0.5])");
    const half4 applied = premultiplied.apply(h4(0.3f, 0.3f, 0.3f, 0.5f));
    EXPECT_EQ(float(applied.a), 0.25f);

    ColorMatrix inverse;
    inverse.set_inverse_alpha_multiply(h4(1, 1, 1, 1), false);
    EXPECT_EQ(float(inverse.apply(h4(0, 0, 0, 0.25f)).a), 0.75f);
    EXPECT_EQ(inverse.remove_alpha_factor(false), 1.0f); // neither diagonal nor an alpha multiply
    EXPECT_TRUE(inverse.has_alpha());

    ColorMatrix diagonal;
    diagonal.set_color(h4(0.5f, 1, 1, 0.25f));
    EXPECT_EQ(printed(diagonal), "(color-multiply [0.5 1 1 0.25])");
    EXPECT_EQ(diagonal.remove_alpha_factor(true), 0.25f);
    // Removing the factor left alpha at 1, so doubling gives 2, with no clamp at 1. Passing true
    // below scales the colour as well: red goes from 0.5 to 0.25.
    diagonal.multiply_alpha(2, false);
    EXPECT_EQ(float(diagonal.c[3].a), 2.0f);
    diagonal.multiply_alpha(0.5f, true);
    EXPECT_EQ(float(diagonal.c[0].r), 0.25f);
    EXPECT_EQ(printed(ColorMatrix()), "(color-multiply [1 1 1 1])");

    ColorMatrix zero_alpha;
    zero_alpha.set_color(h4(1, 1, 1, 0));
    EXPECT_TRUE(zero_alpha.is_alpha_zero());
}

TEST(ColorMatrix, FullMatricesPrintByRows) {
    // The input runs row by row with the offset fifth in each row, while c holds columns, so
    // rows[1] lands in c[1].r.
    const float rows[20] = {1, 2, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    ColorMatrix m;
    m.set_color_matrix(rows);
    EXPECT_EQ(float(m.element(0, 1)), 2.0f);
    EXPECT_EQ(float(m.c[1].r), 2.0f);
    EXPECT_EQ(printed(m),
              "(color-matrix\n  (row0 1 2 0 0; 0.5)\n  (row1 0 1 0 0; 0)\n  (row2 0 0 1 0; 0)\n  (row3 0 0 0 1; 0))");
}

TEST(ColorMatrix, ProductAppliesTheRightOperandFirst) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-1, 1);
    for (int round = 0; round < 200; ++round) {
        float ma[20], mb[20];
        for (float& v : ma) v = value(random);
        for (float& v : mb) v = value(random);
        ColorMatrix a, b;
        a.set_color_matrix(ma);
        b.set_color_matrix(mb);
        const half4 color = h4(value(random), value(random), value(random), value(random));
        // The two agree only if apply keeps out-of-range values: a channel leaving b can come near
        // 5, four products and the offset, before a sees it.
        const half4 together = (a * b).apply(color);
        const half4 separately = a.apply(b.apply(color));
        // Equal up to half rounding of the intermediate values.
        ASSERT_NEAR(float(together.r), float(separately.r), 0.02f);
        ASSERT_NEAR(float(together.g), float(separately.g), 0.02f);
        ASSERT_NEAR(float(together.b), float(separately.b), 0.02f);
        ASSERT_NEAR(float(together.a), float(separately.a), 0.02f);
    }
}

TEST(ColorMatrix, ArchiveMessage) {
    // Values equal to the identity's are left out, so the default matrix takes no bytes.
    EXPECT_TRUE(encoded(ColorMatrix()).empty());
    ColorMatrix offset;
    offset.c[4].r = half(0.25f);
    // Fields count down the columns from 1, which makes c[4].r the seventeenth. Its tag, 17 * 8 +
    // 5 = 141, needs two bytes, and the 32-bit float follows low byte first.
    EXPECT_EQ(encoded(offset), (std::vector<uint8_t>{0x8D, 0x01, 0x00, 0x00, 0x80, 0x3E})); // field 17
    EXPECT_EQ(decoded(encoded(offset)), offset);

    ColorMatrix hue;
    hue.set_hue_rotate(1.2f);
    EXPECT_EQ(decoded(encoded(hue)), hue);

    // Field 21 is unknown and skipped.
    EXPECT_TRUE(decoded({0xAD, 0x01, 0x00, 0x00, 0x80, 0x3F}).is_identity());

    ColorMatrix with_nan;
    with_nan.c[0].r = half(NAN);
    // NaN differs from the identity's 1, so it is written: one tag byte for field 1 and four for
    // the float.
    EXPECT_EQ(encoded(with_nan).size(), 5u);
}

TEST(ColorMatrix, ColourFlagSpaces) {
    // Flags 0 return the space as given, even none. With no space, 1 and 2 fall back to linear and
    // plain sRGB. With one, the low hex digit stays and the flags replace the high one, as in 0x02
    // to 0x12.
    EXPECT_EQ(color_flags_space(3, ColorSpace(0x23)), ColorSpace(0x03));
    EXPECT_EQ(color_flags_space(2, std::nullopt), srgb_space);
    EXPECT_EQ(color_flags_space(1, std::nullopt), srgb_linear_space);
    EXPECT_EQ(color_flags_space(2, ColorSpace(0x02)), ColorSpace(0x12));
    EXPECT_EQ(color_flags_space(0, std::nullopt), std::nullopt);
    EXPECT_EQ(color_flags_space(0, ColorSpace(0x77)), ColorSpace(0x77));
}

TEST(ColorMatrix, AppliedToAFillColour) {
    // Headroom and its limit start at 2 and 3 so that the zeros below show the multiplication
    // clearing them.
    Fill::Color color{half(0.5f), half(0.5f), half(0.5f), half(1.0f), half(2.0f), half(3.0f), srgb_space};
    ColorMatrix m;
    m.set_color(h4(2, 1, 0, 0.5f));
    color *= m;
    EXPECT_EQ(float(color.r), 1.0f);
    EXPECT_EQ(float(color.b), 0.0f);
    EXPECT_EQ(float(color.a), 0.5f);
    EXPECT_EQ(float(color.headroom), 0.0f);
    EXPECT_EQ(float(color.headroom_limit), 0.0f);
    EXPECT_EQ(color.space, srgb_space);
}

namespace {

// A bare link that reports only its headroom. Its copy returns null, so it serves just for tests
// that link the object itself.
struct Scale : ColorMatrixFn {
    explicit Scale(float headroom) : headroom(headroom) {}
    ColorMatrixFn* copy(Heap&) const override { return nullptr; }
    void color_matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const override { m.set_identity(); }
    void color_info(ColorInfo& info) const override { info.headroom = half(headroom); }
    bool test(Property, unsigned) const override { return false; }
    void print(SexpString&) const override {}
    float headroom;
};

} // namespace

TEST(ColorMatrixFn, ChainsAndHeadroom) {
    Scale a(1.5f), b(2), c(3);
    // append puts the object at the end of the given chain and returns the head; with a null chain
    // the object is the head. The links are the locals themselves, joined through next.
    ColorMatrixFn* chain = a.append(nullptr);
    EXPECT_EQ(chain, &a);
    chain = b.append(chain);
    chain = c.append(chain);
    EXPECT_EQ(chain, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    // The last link reports its own 3, not the 1.5 or 2 of the links before it.
    EXPECT_EQ(c.content_headroom(), 3.0f);
}
