/*
 * Pins down the behaviour of rectangles, affine and projective transforms, integer bounds and the
 * box accumulator with small hand-worked values. Many operations change the object in place, so
 * several tests run a chain of calls on one variable and each expectation depends on the calls
 * before it. Where exact values are not practical, seeded random input checks a property instead,
 * and the fixed seeds make a failure repeatable. Archive tests encode a value to bytes, compare or
 * decode those bytes, and compare the result with the source.
 */
#include "base/Heap.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace QX;

namespace {

// Compares the stored fields without normalising, so a negative width must match with its sign.
// The comparison allows a few units in the last place, for results that went through float
// arithmetic.
void expect_rect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.origin.x, x);
    EXPECT_FLOAT_EQ(r.origin.y, y);
    EXPECT_FLOAT_EQ(r.size.x, w);
    EXPECT_FLOAT_EQ(r.size.y, h);
}

// Accepts any type with an encode method taking a ProtobufEncoder. The bytes are copied out
// because the encoder is destroyed on return.
std::vector<uint8_t> encoded(const auto& value) {
    ProtobufEncoder encoder;
    value.encode(encoder);
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

} // namespace

TEST(Rect, CornerConstructorsRoundOutwardsOrInwards) {
    EXPECT_EQ(Rect::from_bounds({0, 0}, {1, 1}), Rect(0, 0, 1, 1));
    // Reversed corners give the zero rect, not one with a negative size. The NaN corner below ends
    // the same way, while a width too large for a float becomes the infinite rect.
    EXPECT_EQ(Rect::from_bounds({1, 0}, {0, 1}), Rect(0, 0, 0, 0));
    EXPECT_EQ(Rect::from_bounds({-FLT_MAX, 0}, {FLT_MAX, 1}), Rect::infinite());
    EXPECT_EQ(Rect::from_bounds({NAN, 0}, {1, 1}), Rect(0, 0, 0, 0));
    // Rounding: the far edge always reaches max from outside and never passes it from inside.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1e6f, 1e6f);
    for (int i = 0; i < 10000; ++i) {
        float a = coordinate(random), b = coordinate(random);
        // The corners must be in order: a reversed pair collapses to the zero rect, whose far edge
        // 0 would fail the outer check for a positive b.
        if (a > b) std::swap(a, b);
        const Rect outer = Rect::from_bounds({a, a}, {b, b});
        const Rect inner = Rect::from_bounds_inner({a, a}, {b, b});
        // b - a is rounded to a float, so origin plus size can land just beside b. The outer rect
        // may only err upwards and the inner one only downwards.
        ASSERT_GE(outer.origin.x + outer.size.x, b);
        ASSERT_LE(inner.origin.x + inner.size.x, b);
        ASSERT_LE(inner.size.x, outer.size.x);
    }
}

TEST(Rect, ContainmentAndIntersectionOnNormalisedRects) {
    const Rect square(0, 0, 10, 10);
    // The near edge belongs to the rect and the far edge does not: 0 is inside, 10 is outside.
    EXPECT_TRUE(square.contains(Point2f{0, 0}));
    EXPECT_FALSE(square.contains(Point2f{10, 5}));
    // Negative sizes extend backwards from the origin, so this covers 0 to 10 on both axes, the
    // same area as square.
    const Rect flipped(10, 10, -10, -10);
    EXPECT_TRUE(flipped.contains(Point2f{5, 5}));
    EXPECT_TRUE(flipped.intersects(Rect(0, 0, 6, 6)));
    EXPECT_TRUE(square.contains(Rect(2, 2, 0, 0)));
    // An empty rect can be contained, as in the line before, but it contains nothing itself, not
    // even another empty rect at its own origin.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Rect(0, 0, 0, 0)));
    EXPECT_FALSE(square.intersects(Rect(10, 0, 5, 5)));
    EXPECT_FALSE(square.intersects(Rect(1, 1, 0, 5)));
    EXPECT_TRUE(Rect::representable_cgrect(0, 0, 32767, 1));
    EXPECT_FALSE(Rect::representable_cgrect(0, 0, 32768, 1));
    EXPECT_TRUE(Rect::representable_cgrect(0, 0, INFINITY, 1));
    EXPECT_TRUE(Rect::representable_cgrect(NAN, 0, 1e9, 1));
    EXPECT_TRUE(Rect(1, 2, 3, 4).is_integral(0));
    // The tolerance works only upwards from the integer below: 2.999 is 0.999 above 2 and fails,
    // while 3.001 is 0.001 above 3 and passes.
    EXPECT_FALSE(Rect(2.999f, 0, 1, 1).is_integral(0.01f));
    EXPECT_TRUE(Rect(3.001f, 0, 1, 1).is_integral(0.01f));
}

TEST(Rect, UnionIntersectTranslateInset) {
    Rect r(0, 0, 0, 5);
    // A rect with one zero side counts as empty, so the union is simply the other operand. Were
    // the height of 5 honoured, the result would start at 0, 0.
    r.Union(Rect(1, 1, 2, 2));
    EXPECT_EQ(r, Rect(1, 1, 2, 2));
    r.Union(Rect(0, 0, 0, 5));
    EXPECT_EQ(r, Rect(1, 1, 2, 2));
    Rect negative(10, 10, -10, -10);
    // The negative rect is normalised to 0..10 first; joined with 5..15 that gives 0..15.
    negative.Union(Rect(5, 5, 10, 10));
    EXPECT_EQ(negative, Rect(0, 0, 15, 15));

    Rect i(0, 0, 10, 10);
    i.intersect(Rect(5, 5, 10, 10));
    EXPECT_EQ(i, Rect(5, 5, 5, 5));
    i.intersect(Rect(20, 20, 1, 1));
    EXPECT_EQ(i, Rect(0, 0, 0, 0));
    Rect j(0, 0, 10, 10);
    // An empty operand lying inside keeps its position and its height of 7, unlike the disjoint
    // case above, which resets everything to zero.
    j.intersect(Rect(3, 3, 0, 7));
    EXPECT_EQ(j, Rect(3, 3, 0, 7));

    Rect t(0, 0, -5, 5);
    t.translate(1, 1);
    EXPECT_EQ(t, Rect(0, 0, -5, 5));
    Rect infinite = Rect::infinite();
    infinite.translate(1, 1);
    EXPECT_EQ(infinite, Rect::infinite());

    Rect inset(0, 0, 10, 10);
    // Taking 8 from both sides leaves 10 - 16 = -6. The call returns false but still writes the
    // rect: the size becomes zero and the origin half the leftover, -3.
    EXPECT_FALSE(inset.inset(8, 8));
    EXPECT_EQ(inset, Rect(-3, -3, 0, 0));
    Rect ok(0, 0, 10, 10);
    EXPECT_TRUE(ok.inset(2, 3));
    EXPECT_EQ(ok, Rect(2, 3, 6, 4));
    EXPECT_TRUE(infinite.inset(5, 5));
    EXPECT_EQ(infinite, Rect::infinite());

    Rect pixels(0.3f, 0.3f, 1, 1);
    // At scale 2 the edges 0.3 and 1.3 become 0.6 and 2.6, round outwards to 0 and 3, and scale
    // back to 0 and 1.5.
    pixels.round_outwards_by_scale(2);
    expect_rect(pixels, 0, 0, 1.5f, 1.5f);
    EXPECT_EQ(Rect(0, 0, 1, 1).description(), "[0 0; 1 1]");
    EXPECT_EQ(Rect(0.5f, -2, 1e7f, 3).description(), "[0.5 -2; 1e+07 3]");
}

TEST(Rect, MappedByTransformsAndMatrices) {
    const AffineTransform rotate{0, 1, -1, 0, 0, 0}; // a quarter turn
    // The turn sends (x, y) to (-y, x). With x in 1..4 and y in 2..6, the image spans -6..-2 by
    // 1..4.
    expect_rect(Rect(1, 2, 3, 4) * rotate, -6, 1, 4, 3);
    expect_rect(Rect(1, 2, -3, 4) * AffineTransform{1, 0, 0, 1, 5, 5}, 6, 7, -3, 4); // sign kept
    // Only the origin of an empty rect is mapped, to 2 * 1 + 1 = 3 and 2 * 2 + 1 = 5; the
    // remaining height of 4 is dropped.
    expect_rect(Rect(1, 2, 0, 4) * AffineTransform{2, 0, 0, 2, 1, 1}, 3, 5, 0, 0);
    EXPECT_EQ(Rect::infinite() * rotate, Rect::infinite());
    expect_rect(Rect(0, 0, 2, 2) * AffineTransform{-1, 0, 0, 2, 0, 0}, -2, 0, 2, 4);

    ProjectionMatrix perspective;
    perspective.m[2] = 0.5f; // w = 1 + x / 2
    const Rect projected = Rect(0, 0, 2, 2) * perspective;
    expect_rect(projected, 0, 0, 1, 2); // (2, 0) halves, (0, 2) stays
    ProjectionMatrix behind;
    behind.m[2] = -1; // w reaches 0 at x = 1
    // Where w reaches zero the image has no finite extent, so the infinite rect is returned as the
    // conservative answer.
    EXPECT_EQ(Rect(0, 0, 2, 2) * behind, Rect::infinite());

    AffineTransform current{2, 0, 0, 2, 0, 0};
    Rect moved(1, 1, 1, 1);
    // The rect is mapped out of the current space into the target one, and current is updated to
    // match, so it must not be applied to the rect again.
    moved.move(current, AffineTransform::identity());
    EXPECT_EQ(moved, Rect(2, 2, 2, 2));
    EXPECT_TRUE(current.is_identity());
    AffineTransform shift{1, 0, 0, 1, 3, 0};
    Rect at(0, 0, 1, 1);
    at.move_identity(shift);
    EXPECT_EQ(at, Rect(3, 0, 1, 1));
    // The second rect is normalised to (8, 8, 2, 2) before mixing. Mixing the raw fields would
    // give origin 5 and size 0.
    expect_rect(mix(Rect(0, 0, 2, 2), Rect(10, 10, -2, -2), 0.5f), 4, 4, 2, 2);
}

TEST(Rect, ContainmentUnderARotation) {
    const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
    const AffineTransform rotation{c, s, -s, c, 0, 0};
    const Rect square(-1, -1, 2, 2); // mapped: a diamond reaching sqrt(2)
    EXPECT_TRUE(square.contains(rotation, Rect(-0.5f, -0.5f, 1, 1)));
    EXPECT_FALSE(square.contains(rotation, Rect(-1, -1, 2, 2)));
    // The diamond holds the points with |x| + |y| up to about 1.414. The farthest corner here is
    // (1.3, -0.1), with a sum of 1.4; the next rect reaches (1.4, 0.2), with 1.6, although its
    // nearest corner is inside.
    EXPECT_TRUE(square.contains(rotation, Rect(1.2f, -0.1f, 0.1f, 0.1f)));
    EXPECT_FALSE(square.contains(rotation, Rect(1.3f, 0.1f, 0.1f, 0.1f)));
    // A mirrored mapping reverses the corner order; the answer must not change.
    const AffineTransform mirrored{c, s, s, -c, 0, 0};
    EXPECT_TRUE(square.contains(mirrored, Rect(-0.5f, -0.5f, 1, 1)));
    EXPECT_FALSE(square.contains(mirrored, Rect(-1, -1, 2, 2)));
}

TEST(AffineTransform, ProductInverseAndScale) {
    const AffineTransform A{2, 0, 0, 3, 1, 1}, B{0, 1, -1, 0, 5, 0};
    const AffineTransform AB = A * B;
    // A first, then B.
    const double x = 1, y = 2;
    const double ax = A.a * x + A.c * y + A.tx, ay = A.b * x + A.d * y + A.ty;
    EXPECT_DOUBLE_EQ(AB.a * x + AB.c * y + AB.tx, B.a * ax + B.c * ay + B.tx);
    EXPECT_DOUBLE_EQ(AB.b * x + AB.d * y + AB.ty, B.b * ax + B.d * ay + B.ty);
    AffineTransform inverse = AB;
    ASSERT_TRUE(inverse.invert());
    const AffineTransform product = AB * inverse;
    EXPECT_NEAR(product.a, 1, 1e-12);
    EXPECT_NEAR(product.tx, 0, 1e-12);
    AffineTransform singular{1, 2, 2, 4, 1, 1};
    // The determinant is 1 * 4 - 2 * 2 = 0. A failed inversion has to leave the transform as it
    // was.
    EXPECT_FALSE(singular.invert());
    EXPECT_EQ(singular, (AffineTransform{1, 2, 2, 4, 1, 1}));

    struct Case {
        AffineTransform transform;
        float scale, sx, sy;
    };
    // scale2 gives the lengths of the two mapped axes and scale their mean. In the last case (3,
    // 4) has length 5 and (0, 2) has length 2, so the mean is 3.5.
    const Case cases[] = {
        {{-3, 0, 0, -3, 9, 9}, 3, 3, 3},
        {{0, 2, 2, 0, 0, 0}, 2, 2, 2},
        {{0, 1, -1, 0, 0, 0}, 1, 1, 1},
        {{3, 4, 0, 2, 0, 0}, 3.5f, 5, 2},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.transform.scale(), c.scale);
        EXPECT_FLOAT_EQ(c.transform.scale2().x, c.sx);
        EXPECT_FLOAT_EQ(c.transform.scale2().y, c.sy);
    }
    EXPECT_EQ(AffineTransform::identity().description(), "[1 0; 0 1; 0 0]");
}

TEST(AffineTransform, MixingAndItsClasses) {
    const AffineTransform mirror{-1, 0, 0, 1, 0, 0};
    const double c = std::cos(0.5), s = std::sin(0.5);
    const AffineTransform rotation{c, s, -s, c, 0, 0};
    // The determinants are 1 and -1, so every continuous path between the two passes through a
    // singular matrix. The all-zero transform below is refused as well.
    EXPECT_EQ(can_mix(AffineTransform::identity(), mirror), Mixable::none);
    EXPECT_EQ(can_mix(AffineTransform::identity(), rotation), Mixable::mixable);
    EXPECT_EQ(can_mix(rotation, rotation), Mixable::equal);
    // A null pointer stands for the identity in the pointer overload.
    EXPECT_EQ(can_mix(nullptr, &AffineTransform::identity()), Mixable::equal);
    EXPECT_EQ(can_mix(&rotation, nullptr), Mixable::mixable);
    EXPECT_EQ(can_mix(AffineTransform{0, 0, 0, 0, 0, 0}, rotation), Mixable::none);

    // Equal linear parts: only the translation moves.
    const AffineTransform moved = mix(AffineTransform{2, 0, 0, 2, 0, 0}, AffineTransform{2, 0, 0, 2, 10, 4}, 0.25f);
    EXPECT_EQ(moved, (AffineTransform{2, 0, 0, 2, 2.5, 1}));
    // Both keep axes: componentwise.
    EXPECT_EQ(mix(AffineTransform{1, 0, 0, 1, 0, 0}, AffineTransform{3, 0, 0, 5, 0, 0}, 0.5f),
              (AffineTransform{2, 0, 0, 3, 0, 0}));

    // Decomposition and composition are inverse to each other.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-4, 4);
    for (int i = 0; i < 1000; ++i) {
        const AffineTransform t{value(random), value(random), value(random),
                                value(random), value(random), value(random)};
        // The 1e-9 round trip is asked only of transforms that are clearly invertible.
        if (std::fabs(t.determinant()) < 1e-3) continue;
        const auto parts = decompose(t);
        EXPECT_GE(parts.rotation, -std::numbers::pi);
        EXPECT_LE(parts.rotation, std::numbers::pi);
        const AffineTransform back = compose(parts);
        ASSERT_NEAR(back.a, t.a, 1e-9);
        ASSERT_NEAR(back.b, t.b, 1e-9);
        ASSERT_NEAR(back.c, t.c, 1e-9);
        ASSERT_NEAR(back.d, t.d, 1e-9);
    }

    // A half turn from rotation 0 runs through 3/2 pi, not through pi/2.
    const AffineTransform sheared{1, 0, 0.5, 1, 0, 0};
    const AffineTransform turned = sheared * AffineTransform{-1, 0, 0, -1, 0, 0};
    // Averaging the entries here would give the all-zero matrix, because turned is the negative of
    // sheared. Mixing the decomposed parts keeps scale 1 and shear 0.5 all the way.
    const auto halfway = decompose(mix(sheared, turned, 0.5f));
    EXPECT_NEAR(halfway.rotation, -std::numbers::pi / 2, 1e-9); // 3/2 pi as seen in [-pi, pi]
    EXPECT_NEAR(halfway.scale_x, 1, 1e-9);
    EXPECT_NEAR(halfway.shear, 0.5, 1e-9);

    Heap heap(nullptr, 0, 0);
    const AffineTransform target{1, 0, 0, 1, 8, 0};
    const AffineTransform* p = nullptr;
    // The null source counts as the identity, so halfway to a shift of 8 is 4. The result is
    // placed in the heap and p is redirected to it, which ties its use to the heap's lifetime.
    mix(heap, p, &target, 0.5f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(*p, (AffineTransform{1, 0, 0, 1, 4, 0}));
    const AffineTransform* same = &target;
    // With both ends the same object the pointer is left alone instead of being redirected to a
    // copy.
    mix(heap, same, &target, 0.5f);
    EXPECT_EQ(same, &target);
}

TEST(AffineTransform, ArchiveMessage) {
    // Entries equal to the identity's are not written, so the identity takes no bytes and a shift
    // of 5 takes a single field.
    EXPECT_TRUE(encoded(AffineTransform::identity()).empty());
    EXPECT_EQ(encoded(AffineTransform{1, 0, 0, 1, 5, 0}), (std::vector<uint8_t>{0x2D, 0x00, 0x00, 0xA0, 0x40}));
    // Entries travel as four-byte floats, and these values are exact in that format, so the
    // doubles compare equal. The omitted 1 and 0 come back from the default-constructed identity.
    const AffineTransform t{2, 0.5, -1, 1, 0, 7};
    const auto bytes = encoded(t);
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    AffineTransform read;
    read.decode(decoder);
    EXPECT_EQ(read, t);
    // Unknown fields are skipped.
    const std::vector<uint8_t> with_unknown{0x38, 0x05, 0x2D, 0x00, 0x00, 0x80, 0x3F};
    ProtobufDecoder other(with_unknown.data(), with_unknown.data() + with_unknown.size());
    AffineTransform partial;
    partial.decode(other);
    EXPECT_EQ(partial, (AffineTransform{1, 0, 0, 1, 1, 0}));
}

TEST(ProjectionMatrix, InverseProductsAndArchive) {
    ProjectionMatrix p;
    p.m[2] = 0.25f;
    p.m[6] = 3;
    ProjectionMatrix inverse = p;
    ASSERT_TRUE(inverse.invert());
    const ProjectionMatrix product = p * inverse;
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, hence the test for multiples of 4.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product.m[i], i % 4 == 0 ? 1 : 0, 1e-6) << i;
    ProjectionMatrix singular;
    singular.m[2] = 1;
    singular.m[0] = 0;
    singular.m[1] = 0;
    singular.m[8] = 0;
    singular.m[6] = 0;
    // The last three entries are now all zero, which makes the determinant zero.
    singular.m[7] = 0;
    EXPECT_FALSE(singular.invert());

    ProjectionMatrix affine;
    affine.m[6] = 2;
    ASSERT_TRUE(affine.invert());
    EXPECT_EQ(affine.m[6], -2);
    EXPECT_EQ(affine.m[8], 1);

    // translate applies before, translate_right after.
    ProjectionMatrix before;
    before.m[0] = 2;
    before.translate(1, 0);
    EXPECT_EQ(before.m[6], 2);
    ProjectionMatrix after;
    after.m[0] = 2;
    after.translate_right(1, 0);
    EXPECT_EQ(after.m[6], 1);
    // The products follow the same order as the two methods above: the left operand applies first,
    // so a shift of 1 is doubled here and stays 1 when it stands on the right.
    const ProjectionMatrix via_transform =
        AffineTransform{1, 0, 0, 1, 1, 0} * ProjectionMatrix{{2, 0, 0, 0, 1, 0, 0, 0, 1}};
    EXPECT_EQ(via_transform.m[6], 2);
    const ProjectionMatrix right = ProjectionMatrix{{2, 0, 0, 0, 1, 0, 0, 0, 1}} * AffineTransform{1, 0, 0, 1, 1, 0};
    EXPECT_EQ(right.m[6], 1);

    EXPECT_TRUE(encoded(ProjectionMatrix()).empty());
    ProjectionMatrix written;
    written.m[5] = 0.5f;
    EXPECT_EQ(encoded(written), (std::vector<uint8_t>{0x35, 0x00, 0x00, 0x00, 0x3F}));
    const auto bytes = encoded(p);
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    ProjectionMatrix read;
    read.decode(decoder);
    EXPECT_EQ(read, p);
}

TEST(ProjectionMatrix, UnapplyFindsTheSourceInFront) {
    ProjectionMatrix p;
    p.m[2] = 0.5f;
    for (Point2f source : {Point2f{1, 1}, Point2f{3, -2}, Point2f{0.25f, 4}}) {
        const float w = 1 + source.x * 0.5f;
        Point2f projected{source.x / w, source.y / w};
        ASSERT_TRUE(unapply(projected, p));
        EXPECT_NEAR(projected.x, source.x, 1e-5);
        EXPECT_NEAR(projected.y, source.y, 1e-5);
    }
    // Solving x / (1 + x / 2) = 4 gives x = -4. A source with negative w is rejected, and the
    // point must keep its value.
    Point2f behind{4, 0}; // its source (-4, 0) has w = -1
    EXPECT_FALSE(unapply(behind, p));
    EXPECT_EQ(behind, (Point2f{4, 0}));

    Rect r(0, 0, 1, 1);
    // The projected edge x = 1 comes from x = 2, since 2 / (1 + 1) = 1, so the recovered width is
    // 2.
    ASSERT_TRUE(unapply(r, p));
    EXPECT_NEAR(r.size.x, 2, 1e-5);
    Rect scaled(0, 0, 4, 4);
    ProjectionMatrix twice;
    twice.m[0] = twice.m[4] = 2;
    ASSERT_TRUE(unapply(scaled, twice));
    EXPECT_EQ(scaled, Rect(0, 0, 2, 2));
}

TEST(Bounds, FromRectsAndSetOperations) {
    // Edges round outwards to whole units: 0.5..1.5 becomes 0..2.
    EXPECT_EQ(Bounds(Rect(0.5f, 0.5f, 1, 1)), Bounds(0, 0, 2, 2));
    EXPECT_EQ(Bounds(Rect(0, 0, 2e9f, 1)), Bounds::infinite());
    // Narrow, but further out than bounds reach: its origin fits no integer.
    EXPECT_EQ(Bounds(Rect(3.7e20f, 0, 1, 1)), Bounds::infinite());
    EXPECT_EQ(Bounds(Rect(0, -3.7e20f, 1, 1)), Bounds::infinite());
    EXPECT_EQ(Bounds(Rect(-1e9f, 1e9f, 64, 64)), Bounds(-1000000000, 1000000000, 64, 64));
    // One zero side clears both sizes, while the origin is kept.
    EXPECT_EQ(Bounds(Rect(3, 3, 0, 1)), Bounds(3, 3, 0, 0));
    EXPECT_EQ(Bounds(Rect::infinite()), Bounds::infinite());

    Bounds inset(0, 0, 10, 10);
    EXPECT_FALSE(inset.inset(8, 8));
    EXPECT_EQ(inset, Bounds(-3, -3, 0, 0));
    Bounds odd(0, 0, 3, 3);
    EXPECT_FALSE(odd.inset(2, 2));
    EXPECT_EQ(odd, Bounds(-1, -1, 0, 0)); // -1 >> 1 rounds towards minus infinity
    Bounds infinite = Bounds::infinite();
    EXPECT_TRUE(infinite.inset(4, 4));
    EXPECT_EQ(infinite, Bounds::infinite());

    Bounds u(0, 0, 2, 2);
    u.Union(Bounds(5, 5, 1, 1));
    EXPECT_EQ(u, Bounds(0, 0, 6, 6));
    u.Union(Bounds(100, 100, 0, 1));
    EXPECT_EQ(u, Bounds(0, 0, 6, 6));
    u.intersect(Bounds(4, 1, 10, 2));
    EXPECT_EQ(u, Bounds(4, 1, 2, 2));
    u.intersect(Bounds(10, 10, 1, 1));
    EXPECT_EQ(u, Bounds());
    // The far edges may coincide, as 1 + 3 = 4 does; 1 + 4 = 5 sticks out.
    EXPECT_TRUE(Bounds(0, 0, 4, 4).contains(Bounds(1, 1, 3, 3)));
    EXPECT_FALSE(Bounds(0, 0, 4, 4).contains(Bounds(1, 1, 4, 3)));
    EXPECT_FALSE(Bounds(0, 0, 4, 4).intersects(Bounds(4, 0, 1, 1)));
    EXPECT_TRUE(Bounds::infinite().intersects(Bounds(5, 5, 1, 1)));
}

TEST(BoundsAccumulator, FillsFreeSlotsThenMergesTheCheapestPair) {
    BoundsAccumulator accumulator;
    const Bounds disjoint[] = {{0, 0, 1, 1}, {10, 0, 1, 1}, {20, 0, 1, 1}};
    // Each add lands in the slot that was free before it, so the slots fill in the order 0, 3, 2
    // and slot 1 stays spare. Boxes store edges as min x, max x, min y, max y, not as sizes.
    const int boxes[] = {0, 3, 2};
    const int free_slots[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        accumulator.add(disjoint[i]);
        EXPECT_EQ(accumulator.last_slot(), boxes[i]);
        EXPECT_EQ(accumulator.free_slot(), free_slots[i]);
        EXPECT_EQ(accumulator.box(boxes[i]), (BoundsAccumulator::Box{disjoint[i].x, disjoint[i].x + 1, 0, 1}));
    }
    // A fourth disjoint bounds: merged with its nearest neighbour, one box stays empty.
    accumulator.add(Bounds(21, 0, 1, 1));
    EXPECT_TRUE(accumulator.box(accumulator.free_slot()).is_empty());
    // 21..22 touches 20..21, so joining those two gives 20..22; any other pair would span a wide
    // gap.
    EXPECT_EQ(accumulator.box(accumulator.last_slot()), (BoundsAccumulator::Box{20, 22, 0, 1}));

    // Bounds inside the last box change nothing.
    const BoundsAccumulator before = accumulator;
    accumulator.add(Bounds(20, 0, 1, 1));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(accumulator.box(i), before.box(i));
    accumulator.add(Bounds(0, 0, 0, 5)); // empty: ignored
    EXPECT_TRUE(accumulator.intersects(Bounds(21, 0, 1, 1)));
    // 15..16 lies in the gap between the boxes 10..11 and 20..22, which shows that the regions are
    // tested separately and not as one union.
    EXPECT_FALSE(accumulator.intersects(Bounds(15, 0, 1, 1)));
    EXPECT_FALSE(accumulator.intersects(Bounds(0, 0, 0, 0)));
    accumulator.reset();
    EXPECT_FALSE(accumulator.intersects(Bounds(0, 0, 1, 1)));
}

TEST(BoundsAccumulator, AlwaysCoversEverythingAddedInThreeBoxes) {
    std::mt19937 random(11);
    // Extents start at 1 because empty bounds are ignored by add, and the coverage check below
    // expects each added bounds to be held.
    std::uniform_int_distribution<int> position(-500, 500), extent(1, 60);
    for (int round = 0; round < 50; ++round) {
        BoundsAccumulator accumulator;
        std::vector<Bounds> added;
        for (int i = 0; i < 40; ++i) {
            const Bounds b(position(random), position(random), extent(random), extent(random));
            accumulator.add(b);
            added.push_back(b);
            // One slot must be empty after every add, since the next one needs it; that leaves at
            // most three boxes in use.
            ASSERT_TRUE(accumulator.box(accumulator.free_slot()).is_empty());
            // Earlier bounds are checked again each time because a later merge rewrites boxes. A
            // single box must hold the whole bounds; being covered by two together does not count.
            for (const Bounds& old : added) {
                bool covered = false;
                for (int k = 0; k < 4; ++k) {
                    const auto& box = accumulator.box(k);
                    covered |= box.min_x <= old.x && old.x + old.width <= box.max_x && box.min_y <= old.y &&
                               old.y + old.height <= box.max_y;
                }
                ASSERT_TRUE(covered) << "round " << round << " add " << i;
            }
        }
    }
}
