/*
 * Pins down the arithmetic of rects and affine transforms: standardising, union, intersection,
 * rounding outwards, containment, composition and inversion. Two distinctions run through the
 * cases: a rect with negative sizes equals its standard form, and a null rect, which is no rect at
 * all, differs from an empty one, which still has a position. Tables of cases feed loops whose
 * trace names the failing input, and rect results mostly go through one helper that compares edges
 * within a tolerance.
 */
#include <GXGraphics/GXGeometry.h>

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Null state is compared first and ends the check, so the edges of a null rect are never compared.
// Comparing edges rather than origin and size lets a rect with negative sizes match its standard
// form. The ASSERT leaves only this helper; the calling test goes on.
void expectNear(const GXRect& actual, const GXRect& expected, double tolerance = 1e-9) {
    ASSERT_EQ(actual.isNull(), expected.isNull()) << actual << " vs " << expected;
    if (expected.isNull()) return;
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance) << actual;
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance) << actual;
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance) << actual;
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance) << actual;
}

const GXRect null = GXRect::null();

} // namespace

TEST(GXRectShape, NegativeSizesStandardise) {
    struct Case {
        GXRect rect;
        GXRect standard;
        bool empty;
    };
    // A negative size extends back from the origin: {2, 3, -4, 6} runs from x = -2 to 2, so its
    // standard form is {-2, 3, 4, 6}. One zero side is enough to make a rect empty.
    const Case cases[] = {
        {{0, 0, 10, 5}, {0, 0, 10, 5}, false}, {{10, 5, -10, -5}, {0, 0, 10, 5}, false},
        {{2, 3, -4, 6}, {-2, 3, 4, 6}, false}, {{1, 1, 0, 5}, {1, 1, 0, 5}, true},
        {{1, 1, 5, -0.0}, {1, 1, 5, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect);
        const GXRect s = c.rect.standardized();
        // Origin and size are compared separately because rect equality already treats a rect and
        // its standard form as equal, and so could not show that anything was standardised.
        EXPECT_EQ(s.origin, c.standard.origin);
        EXPECT_EQ(s.size, c.standard.size);
        EXPECT_EQ(c.rect.minX(), c.standard.minX());
        EXPECT_EQ(c.rect.maxY(), c.standard.maxY());
        EXPECT_EQ(c.rect.midX(), c.standard.midX());
        EXPECT_EQ(c.rect.isEmpty(), c.empty);
        EXPECT_FALSE(c.rect.isNull());
        EXPECT_EQ(c.rect, c.standard);
    }
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(GXRect::zero().isNull());
    EXPECT_EQ(null, GXRect::null());
    EXPECT_NE(null, GXRect::zero());
    // The points may be any two opposite corners: x runs from 2 to 5 and y from 1 to 7, giving a
    // size of 3 by 6.
    EXPECT_EQ(GXRect::fromPoints({5, 1}, {2, 7}), GXRect(2, 1, 3, 6));
}

TEST(GXRectSetOperations, UnionTreatsNullAsIdentityButKeepsEmptyPositions) {
    struct Case {
        GXRect a, b, expected;
    };
    // An empty rect still counts by its position: the one at (5, 5) stretches the unit square to 5
    // by 5, whereas null adds nothing.
    const Case cases[] = {
        {{0, 0, 1, 1}, {2, 3, 1, 1}, {0, 0, 3, 4}}, {null, {2, 3, 1, 1}, {2, 3, 1, 1}},
        {{2, 3, -1, -1}, null, {1, 2, 1, 1}},       {null, null, null},
        {{5, 5, 0, 0}, {0, 0, 1, 1}, {0, 0, 5, 5}}, {{0, 0, 10, 10}, {2, 2, 3, 3}, {0, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " ∪ " << c.b);
        expectNear(c.a.unionWith(c.b), c.expected);
        expectNear(c.b.unionWith(c.a), c.expected);
    }
}

TEST(GXRectSetOperations, IntersectionIsNullOnlyWhenDisjoint) {
    struct Case {
        GXRect a, b, expected;
    };
    // Rects that only touch still intersect: sharing the edge x = 10 gives {10, 0, 0, 5}, empty
    // but not null.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {20, 0, 1, 1}, null},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},
        {{10, 10, -10, -10}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {{0, 0, 10, 10}, null, null},
        {{0, 0, 10, 10}, {3, 3, 0, 0}, {3, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " ∩ " << c.b);
        expectNear(c.a.intersection(c.b), c.expected);
        expectNear(c.b.intersection(c.a), c.expected);
        EXPECT_EQ(c.a.intersects(c.b), !c.expected.isNull());
    }
}

TEST(GXRectAdjustments, IntegralInsetAndOffset) {
    struct Case {
        GXRect rect, integral;
    };
    // Minimum edges round down and maximum edges up. For {-0.5, -1.5, 1, 1}, x from -0.5 to 0.5
    // becomes -1 to 1 and y from -1.5 to -0.5 becomes -2 to 0. A zero width at 1.2 grows to 1,
    // while a zero height at the whole number 2 stays 0.
    const Case cases[] = {
        {{0.5, 0.5, 1, 1}, {0, 0, 2, 2}},
        {{-0.5, -1.5, 1, 1}, {-1, -2, 2, 2}},
        {{1.2, 2, 0, 0}, {1, 2, 1, 0}},
        {{3, 3, -0.5, 0.25}, {2, 3, 1, 1}},
        {null, null},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect);
        expectNear(c.rect.integral(), c.integral);
    }
    expectNear(GXRect(0, 0, 10, 10).insetBy(2, 3), {2, 3, 6, 4});
    expectNear(GXRect(0, 0, 10, 10).insetBy(-1, -1), {-1, -1, 12, 12});
    // Taking 6 from both sides of a width of 10 leaves -2, which gives null rather than a flipped
    // rect.
    expectNear(GXRect(0, 0, 10, 10).insetBy(6, 0), null);
    expectNear(GXRect(10, 10, -10, -10).offsetBy(1, 2), {1, 2, 10, 10});
    expectNear(null.offsetBy(1, 2), null);
}

TEST(GXRectContainment, PointsAreHalfOpenAndRectsMayShareEdges) {
    const GXRect r(0, 0, 10, 10);
    struct Case {
        GXPoint p;
        bool inside;
    };
    // Minimum edges are inside and maximum edges outside, so a point on the border of two
    // adjoining rects belongs to just one.
    const Case cases[] = {{{0, 0}, true}, {{9.99, 5}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-0.01, 5}, false}};
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p;
    EXPECT_FALSE(GXRect(1, 1, 0, 5).contains(GXPoint(1, 2)));
    EXPECT_TRUE(r.contains(GXRect(0, 0, 10, 10)));
    EXPECT_TRUE(r.contains(GXRect(10, 10, -5, -5)));
    // Reaches x = 11, past the edge at 10; the rect before it ends exactly at 10 and is contained.
    EXPECT_FALSE(r.contains(GXRect(5, 5, 6, 1)));
    EXPECT_FALSE(r.contains(null));
    EXPECT_FALSE(null.contains(r));
}

TEST(GXAffineTransformAlgebra, ConcatAppliesLeftOperandFirst) {
    const auto move = GXAffineTransform::makeTranslation(10, 0);
    const auto doubled = GXAffineTransform::makeScale(2, 2);
    // Moving first takes (1, 1) to (11, 1) and then (22, 2); doubling first takes it to (2, 2) and
    // then (12, 2).
    EXPECT_EQ(move.concat(doubled).apply(GXPoint(1, 1)), GXPoint(22, 2));
    EXPECT_EQ(doubled.concat(move).apply(GXPoint(1, 1)), GXPoint(12, 2));
    // The builders prepend, as a context's current transform does.
    EXPECT_EQ(doubled.translatedBy(10, 0).apply(GXPoint(1, 1)), GXPoint(22, 2));
    // The scale acts before the existing move: (1, 1) becomes (2, 3), then (12, 3).
    EXPECT_EQ(move.scaledBy(2, 3).apply(GXPoint(1, 1)), GXPoint(12, 3));
    const GXPoint turned = GXAffineTransform::identity().rotatedBy(std::numbers::pi / 2).apply(GXPoint(1, 0));
    EXPECT_NEAR(turned.x, 0, 1e-12);
    EXPECT_NEAR(turned.y, 1, 1e-12);
    EXPECT_TRUE(GXAffineTransform().isIdentity());
    EXPECT_FALSE(move.isIdentity());
    // A size has no position, so translation leaves it alone.
    EXPECT_EQ(move.apply(GXSize(3, 4)), GXSize(3, 4));
}

TEST(GXAffineTransformAlgebra, InverseUndoesAndSingularStaysUnchanged) {
    const GXAffineTransform transforms[] = {
        GXAffineTransform::makeTranslation(3, -4),
        GXAffineTransform::makeRotation(0.7).scaledBy(2, 0.5).translatedBy(5, 6),
        GXAffineTransform(1, 2, 3, 4, 5, 6),
    };
    for (const auto& t : transforms) {
        SCOPED_TRACE(testing::Message() << t);
        ASSERT_TRUE(t.isInvertible());
        const GXAffineTransform round = t.concat(t.inverted());
        EXPECT_NEAR(round.a, 1, 1e-12);
        EXPECT_NEAR(round.b, 0, 1e-12);
        EXPECT_NEAR(round.c, 0, 1e-12);
        EXPECT_NEAR(round.d, 1, 1e-12);
        EXPECT_NEAR(round.tx, 0, 1e-12);
        EXPECT_NEAR(round.ty, 0, 1e-12);
    }
    // Both determinants are zero: 0 × 1 and 1 × 4 - 2 × 2.
    const GXAffineTransform singular[] = {GXAffineTransform::makeScale(0, 1), GXAffineTransform(1, 2, 2, 4, 7, 8)};
    for (const auto& t : singular) {
        EXPECT_FALSE(t.isInvertible());
        // The result alone does not reveal the failure, so callers that care must ask isInvertible
        // first.
        EXPECT_EQ(t.inverted(), t);
    }
}

TEST(GXAffineTransformAlgebra, RectMapsToBoundingBoxOfCorners) {
    // The corners land on (0, 0), (√2, √2), (-√2, √2) and (0, 2√2), so the box is wider than the
    // square.
    expectNear(GXAffineTransform::makeRotation(std::numbers::pi / 4).apply(GXRect(0, 0, 2, 2)),
               {-std::sqrt(2.0), 0, 2 * std::sqrt(2.0), 2 * std::sqrt(2.0)});
    // Mirroring swaps the edges: x from 1 to 2 becomes -4 to -2, and the result still has a
    // positive width.
    expectNear(GXAffineTransform::makeScale(-2, 1).apply(GXRect(1, 1, 1, 1)), {-4, 1, 2, 1});
    expectNear(GXAffineTransform::makeScale(2, 2).apply(null), null);
}
