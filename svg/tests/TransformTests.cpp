/*
 * Checks SVGParser::ParseTransforms, which turns a transform attribute into one matrix. The first
 * test compares the matrix itself, the second maps points through it, which shows the order of
 * composition and the centre of rotation.
 */
#include <gtest/gtest.h>

#include <optional>

#include "parsers/SVGParser.h"

using scalvex::SVGParser;

namespace {
// The matrices come from sines, cosines and tangents, so the six parts are compared with a
// tolerance.
void expectNear(const GXAffineTransform& a, const GXAffineTransform& b) {
    EXPECT_NEAR(a.a, b.a, 1e-9);
    EXPECT_NEAR(a.b, b.b, 1e-9);
    EXPECT_NEAR(a.c, b.c, 1e-9);
    EXPECT_NEAR(a.d, b.d, 1e-9);
    EXPECT_NEAR(a.tx, b.tx, 1e-9);
    EXPECT_NEAR(a.ty, b.ty, 1e-9);
}
} // namespace

TEST(TransformLists, ComposeInSvgOrder) {
    const double r10 = 10.0 / 180 * 3.141592653589793;
    struct Case {
        const char* text;
        std::optional<GXAffineTransform> expected;
    };
    // The rightmost function acts on a point first: "translate(5,6) scale(2)" keeps the offset 5,
    // 6, where the other order would double it. A seventh matrix number is ignored, but five are
    // too few, and rotate takes one or three. In "rotate() translate(10)" the 10 serves as the
    // angle and no translation results.
    const Case cases[] = {
        {"translate(10)", GXAffineTransform(1, 0, 0, 1, 10, 0)},
        {"scale(2)", GXAffineTransform(2, 0, 0, 2, 0, 0)},
        {"SCALE(3)", GXAffineTransform(3, 0, 0, 3, 0, 0)},
        {"scale(2, 3)", GXAffineTransform(2, 0, 0, 3, 0, 0)},
        {"matrix(1 2 3 4 5 6 7)", GXAffineTransform(1, 2, 3, 4, 5, 6)},
        {"translate(5,6) scale(2)", GXAffineTransform(2, 0, 0, 2, 5, 6)},
        {"skewX(45)", GXAffineTransform(1, 0, 1, 1, 0, 0)},
        {"skewY(45)", GXAffineTransform(1, 1, 0, 1, 0, 0)},
        {"rotate() translate(10)",
         GXAffineTransform(std::cos(r10), std::sin(r10), -std::sin(r10), std::cos(r10), 0, 0)},
        {"matrix(1 0 0 1 5)", std::nullopt},
        {"rotate(45 5)", std::nullopt},
        {"", std::nullopt},
        {"no functions here", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The nines show whether a failed call wrote anything.
        GXAffineTransform result(9, 9, 9, 9, 9, 9);
        bool ok = SVGParser::ParseTransforms(c.text, &result);
        ASSERT_EQ(ok, c.expected.has_value());
        if (ok) {
            expectNear(result, *c.expected);
        } else {
            EXPECT_EQ(result, GXAffineTransform(9, 9, 9, 9, 9, 9)) << "a failed list leaves the target alone";
        }
    }
}

TEST(TransformLists, PointsMapAsSvgRequires) {
    struct Case {
        const char* text;
        GXPoint in, out;
    };
    // Turning (20,10) by 90 degrees about (10,10) takes the offset (10,0) to (0,10), hence
    // (10,20).
    const Case cases[] = {
        {"rotate(90 10 10)", {10, 10}, {10, 10}},    {"rotate(90 10 10)", {20, 10}, {10, 20}},
        {"translate(5,6) scale(2)", {1, 1}, {7, 8}}, {"translate(10) scale(2)", {1, 0}, {12, 0}},
        {"rotate(45, 10, 10)", {10, 10}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GXAffineTransform t;
        ASSERT_TRUE(SVGParser::ParseTransforms(c.text, &t));
        GXPoint mapped = t.apply(c.in);
        EXPECT_NEAR(mapped.x, c.out.x, 1e-9);
        EXPECT_NEAR(mapped.y, c.out.y, 1e-9);
    }
}
