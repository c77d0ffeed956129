// The shape object's setters: which coverage each makes, with which numbers, and the
// modifiers of the current coverage.

#include "QXShapeObject.h"
#include "RecordingTestSupport.h"

#include <Vantrel/QXShape.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace QX;
using Coverage::Primitive;

namespace {

using qxtest::ShapePtr;

GXRect rect(double x, double y, double w, double h) { return GXRect{{x, y}, {w, h}}; }

} // namespace

// Every case starts from a new shape, so nothing carries over between setters. The setter runs
// once, then the stored primitive is compared field by field, which pins both the kind chosen and
// the numbers it was given.
TEST(ShapeObject, SettersPickTheCheapestExactPrimitive) {
    struct Case {
        const char* name;
        std::function<void(QXShapeRef)> set;
        uint8_t kind;
        // Origin and size as the primitive keeps them, which is not always the rectangle passed
        // in: with an x_scale other than 1, the x values are those before scaling.
        Rect stored;
        // A line_width of 0 means the primitive is filled, even where the setter was asked for a
        // stroke.
        float radius, x_scale, line_width;
    } cases[] = {
        {"stroke wider than the rect", [](QXShapeRef s) { QXShapeSetStrokedRect(s, rect(0, 0, 4, 4), 10); },
         Primitive::rect, Rect(-5, -5, 14, 14), 0, 1, 0},
        {"stroked rect", [](QXShapeRef s) { QXShapeSetStrokedRect(s, rect(0, 0, 40, 20), 2); }, Primitive::rect,
         Rect(0, 0, 40, 20), 0, 1, 2},
        {"corners capped at half the short side",
         [](QXShapeRef s) {
             // Half the short side is 50 / 2 = 25, so the requested 80 becomes 25 in both
             // directions.
             QXShapeSetRoundedRectWithCornerSize(s, rect(0, 0, 100, 50), {80, 80}, 0);
         },
         Primitive::round_rect, Rect(0, 0, 100, 50), 25, 1, 0},
        {"fully rounded square is a circle",
         [](QXShapeRef s) {
             QXShapeSetRoundedRectWithCornerSize(s, rect(0, 0, 50, 50), {25, 25}, 0);
         },
         Primitive::ellipse, Rect(0, 0, 50, 50), 25, 1, 0},
        {"continuous corners",
         [](QXShapeRef s) {
             // The same rectangle and corner size as the circle above, but style 1 keeps it a
             // rectangle kind, and its stored radius is 25 * 1.275 = 31.875, beyond half the side.
             QXShapeSetRoundedRectWithCornerSize(s, rect(0, 0, 50, 50), {25, 25}, 1);
         },
         Primitive::continuous_rect, Rect(0, 0, 50, 50), 31.875f, 1, 0},
        {"elliptical corners",
         [](QXShapeRef s) {
             // Corners of 20 by 10 become circular ones of 10 under an x_scale of 20 / 10 = 2. The
             // x values are divided by it: 40 becomes 20 and 400 becomes 200, while y stays.
             QXShapeSetRoundedRectWithCornerSize(s, rect(40, 0, 400, 300), {20, 10}, 0);
         },
         Primitive::round_rect, Rect(20, 0, 200, 300), 10, 2, 0},
        {"ellipse", [](QXShapeRef s) { QXShapeSetEllipseInRect(s, rect(0, 0, 40, 20)); }, Primitive::ellipse,
         Rect(0, 0, 20, 20), 10, 2, 0},
        {"stroke covering the disc",
         [](QXShapeRef s) {
             // Half the width, 5, exceeds the radius 3, so no hole is left: a filled disc of
             // radius 3 + 5 = 8.
             QXShapeSetStrokedCircle(s, {0, 0}, 3, 10);
         },
         Primitive::ellipse, Rect(-8, -8, 16, 16), 8, 1, 0},
        {"stroked circle",
         [](QXShapeRef s) {
             // Here the hole remains, so the box and radius describe the circle being stroked, not
             // the outer edge at 11.
             QXShapeSetStrokedCircle(s, {0, 0}, 10, 2);
         },
         Primitive::ellipse, Rect(-10, -10, 20, 20), 10, 1, 2},
        {"square-capped line",
         [](QXShapeRef s) {
             // For a line the stored size is the vector from start to end, (11 - 1, 2 - 2) = (10,
             // 0).
             QXShapeSetStrokedLine(s, {1, 2}, {11, 2}, 3, 2);
         },
         Primitive::square_line, Rect(1, 2, 10, 0), 0, 1, 3},
        {"no stroke width", [](QXShapeRef s) { QXShapeSetStrokedRect(s, rect(0, 0, 4, 4), 0); }, Primitive::empty,
         Rect(), 0, 1, 0},
        {"infinite", [](QXShapeRef s) { QXShapeSetRect(s, rect(0, 0, INFINITY, 10)); }, Primitive::infinite,
         Rect::infinite(), 0, 1, 0},
        {"four equal radii",
         [](QXShapeRef s) {
             QXShapeSetRoundedRectWithCornerRadii(s, rect(0, 0, 30, 20), {{4, 4, 4, 4}}, 0);
         },
         Primitive::round_rect, Rect(0, 0, 30, 20), 4, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePtr shape(QXShapeCreate());
        c.set(shape.get());
        const auto* p = std::get_if<Primitive>(&shape->shape.data.coverage);
        // A fatal check, because p is dereferenced next; a failure here also ends the test before
        // the remaining cases.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(Rect(p->origin.x, p->origin.y, p->size.x, p->size.y), c.stored);
        EXPECT_FLOAT_EQ(p->radii[0], c.radius);
        EXPECT_FLOAT_EQ(p->x_scale, c.x_scale);
        EXPECT_FLOAT_EQ(p->line_width, c.line_width);
    }
}

// One shape is used throughout, so the order matters: each setter replaces the coverage left by
// the one before.
TEST(ShapeObject, PathsStrokesAndModifiers) {
    ShapePtr shape(QXShapeCreate());
    const QXPath path = QXPathMakeEllipse(rect(0, 0, 10, 10), nullptr);

    // Width 0 strokes nothing; a miter join without a limit becomes bevel; three dashes
    // are used twice.
    QXShapeSetStrokedPath(shape.get(), path, nullptr, 0, 0, 0, 10, 0, nullptr, 0);
    EXPECT_EQ(std::get<Primitive>(shape->shape.data.coverage).kind, Primitive::empty);
    const double dashes[3] = {1, 2, 3};
    QXShapeSetStrokedPath(shape.get(), path, nullptr, 2, 0, 0, 0, 0.5, dashes, 3);
    ASSERT_EQ(shape->shape.data.type(), ShapeData::stroked_path);
    // This reference points into the coverage itself, so it sees the antialiasing change below,
    // but it must not be used once QXShapeSetPath puts a different coverage type there.
    const auto& stroke = std::get<Coverage::Stroke>(shape->shape.data.coverage);
    EXPECT_EQ(stroke.join, LineJoin::bevel);
    // Dashes and gaps alternate, so an odd list needs a second pass to end on a gap: 1 on, 2 off,
    // 3 on, 1 off, 2 on, 3 off.
    ASSERT_EQ(stroke.source.dash_count, 6u);
    EXPECT_EQ(std::vector<float>(stroke.source.dashes, stroke.source.dashes + 6),
              (std::vector<float>{1, 2, 3, 1, 2, 3}));
    QXShapeSetAntialiased(shape.get(), false);
    EXPECT_EQ(stroke.aliased, 1);
    EXPECT_FALSE(QXShapeIsAntialiased(shape.get()));

    // The same path and transform again change nothing; even-odd reaches the coverage.
    const GXAffineTransform scale{2, 0, 0, 2, 0, 0};
    QXShapeSetPath(shape.get(), path, &scale);
    const Coverage::Path* first = std::get_if<Coverage::Path>(&shape->shape.data.coverage);
    ASSERT_NE(first, nullptr);
    // Kept to compare addresses, not values.
    const AffineTransform* stored = first->transform();
    QXShapeSetPath(shape.get(), path, &scale);
    EXPECT_EQ(std::get<Coverage::Path>(shape->shape.data.coverage).transform(), stored);
    QXShapeSetEOFill(shape.get(), true);
    EXPECT_TRUE(std::get<Coverage::Path>(shape->shape.data.coverage).eo_fill());
    const GXRect bounds = QXShapeGetBoundingRect(shape.get());
    EXPECT_NEAR(bounds.size.width, 20, 1e-3);

    // Rectangles past single precision's exact range become paths.
    QXShapeSetRect(shape.get(), rect(0, 0, 1e6, 10));
    EXPECT_EQ(shape->shape.data.type(), ShapeData::path);
    QXPathRelease(path);
}

TEST(ShapeObjectDeathTest, UnknownCornerStyleStops) {
    ShapePtr shape(QXShapeCreate());
    EXPECT_DEATH(QXShapeSetRoundedRect(shape.get(), rect(0, 0, 10, 10), 2, 7), "invalid corner style");
}
