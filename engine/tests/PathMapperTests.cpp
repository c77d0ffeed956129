#include "PathCairoSupport.h"
#include "PathTestSupport.h"

#include "path/Mapper.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

#include <cmath>

using qxtest::Element;
using qxtest::Owned;
using qxtest::stored;

namespace {

std::string mapped(QXPath path, const QX::AffineTransform* transform = nullptr) {
    qxtest::Recorder r;
    QX::Path::map(path, r, transform);
    return r.text();
}

} // namespace

TEST(PathMapper, ShapeOutlines) {
    const GXAffineTransform shift = GXAffineTransform::makeTranslation(100, 0);
    const QXPathStrokeTransform butt{0, 0, 0, nullptr};
    (void)butt;
    struct Case {
        const char* name;
        std::vector<Element> elements;
        std::string expected;
    } cases[] = {
        {"rect with negative size", {{5, {10, 10, -4, -4}}}, "M6,6 L10,6 L10,10 L6,10 Z E"},
        {"rect*", {{6, {0, 0, 4, 2}}}, "M4,1 L4,2 L0,2 L0,0 L4,0 Z E"},
        {"rounded rect without rounding is rect*", {{8, {0, 0, 4, 2, 0, 0}}}, "M4,1 L4,2 L0,2 L0,0 L4,0 Z E"},
        {"element transform", {{0, {1, 2}, &shift}, {1, {3, 4}, &shift}}, "M101,2 L103,4 E"},
        {"affine block", {{17, {}, &shift}, {0, {1, 2}}, {1, {3, 4}}, {16, {}}}, "M101,2 L103,4 E"},
        {"close without subpath dropped", {{4, {}}, {0, {0, 0}}, {4, {}}, {4, {}}}, "M0,0 Z E"},
        {"tiny relative arc", {{12, {0, 0, 1, 0, 1e-6}}}, "M1,0 E"},
        {"relative arc with NaN delta", {{0, {0, 0}}, {12, {0, 0, 1, 0, NAN}}}, "M0,0 L1,0 E"},
    };
    for (const Case& c : cases) {
        Owned path(stored(c.elements));
        EXPECT_EQ(mapped(path), c.expected) << c.name;
    }
}

TEST(PathMapper, ArcToPointFromTheCurrentPointStaysThere) {
    // The first tangent point is the current point: a line to it, and whatever follows
    // collapses onto it.
    Owned path(stored({{0, {1, 1}}, {15, {1, 1, 5, 5, 2}}}));
    qxtest::Recorder r;
    QX::Path::map(path, r, nullptr);
    ASSERT_GE(r.ops.size(), 3u);
    EXPECT_EQ(r.ops[1], "L1,1");
    for (size_t i = 2; i + 1 < r.ops.size(); ++i) EXPECT_EQ(r.ops[i], "C1,1 1,1 1,1");
}

TEST(PathMapper, BaseTransformAppliesAfterBlocks) {
    const GXAffineTransform scale = GXAffineTransform::makeScale(2, 2);
    Owned path(stored({{17, {}, &scale}, {0, {1, 1}}, {1, {2, 1}}, {16, {}}}));
    const QX::AffineTransform base{1, 0, 0, 1, 10, 0};
    EXPECT_EQ(mapped(path, &base), "M12,2 L14,2 E");
}

TEST(PathMapper, RoundedRectRadiiAreClampedToHalfTheShortSide) {
    Owned path(stored({{8, {0, 0, 20, 100, 50, 50}}}));
    qxtest::Recorder r;
    QX::Path::map(path, r, nullptr);
    // Starts at the right side's middle; the first corner begins 10 below the top.
    EXPECT_EQ(r.ops[0], "M20,50");
    EXPECT_EQ(r.ops[1], "L20,90");
    EXPECT_EQ(r.ops[2].substr(r.ops[2].rfind(' ') + 1), "10,100");
}

TEST(PathMapper, ContinuousCornerFactors) {
    // A side long enough uses the full factors: the corner's first line ends at
    // K - 1.528665 r along the arriving side.
    Owned roomy(stored({{9, {0, 0, 100, 100, 10, 10}}}));
    qxtest::Recorder r;
    QX::Path::map(roomy, r, nullptr);
    EXPECT_EQ(r.ops[1], "L100," + qxtest::num(100 - double(1.528665f) * 10));
    // A side equal to the sum of its radii uses (1, 0.96, 0.82).
    Owned tight(stored({{9, {0, 0, 20, 20, 10, 10}}}));
    qxtest::Recorder t;
    QX::Path::map(tight, t, nullptr);
    EXPECT_EQ(t.ops[1], "L20,10");
    EXPECT_EQ(t.ops[2].substr(0, t.ops[2].find(' ')), "C20," + qxtest::num(20 - 0.96f * 10));
}

TEST(PathMapper, ArcsQuartersAndRemainders) {
    // Delta pi: one quarter in the loop, the remaining quarter as the remainder.
    Owned half(stored({{12, {0, 0, 1, 0, M_PI}}}));
    qxtest::Recorder r;
    QX::Path::map(half, r, nullptr);
    ASSERT_EQ(r.ops.size(), 4u);
    const double k = 0.5522847498307932;
    EXPECT_EQ(r.ops[1], "C1," + qxtest::num(k) + " " + qxtest::num(k) + ",1 0,1");
    EXPECT_EQ(r.ops[2].substr(r.ops[2].rfind(' ') + 1), "-1,0");

    // Delta 3pi/4: one quarter and a pi/4 remainder with its own handle length.
    Owned three(stored({{12, {0, 0, 2, 0, 3 * M_PI / 4}}}));
    qxtest::Recorder t;
    QX::Path::map(three, t, nullptr);
    ASSERT_EQ(t.ops.size(), 4u);
    const double l = 2 * (4 - 4 * std::cos(M_PI / 8)) / (3 * std::sin(M_PI / 8));
    EXPECT_EQ(t.ops[2], "C" + qxtest::num(-l) + ",2 " +
                            qxtest::pt({-std::sqrt(2.0) + l * std::sin(3 * M_PI / 4),
                                        std::sqrt(2.0) - l * std::cos(3 * M_PI / 4)}) +
                            " " + qxtest::pt({-std::sqrt(2.0), std::sqrt(2.0)}));

    // A full counter-clockwise circle at the start of a subpath is the closed ellipse;
    // after a line it continues the subpath with four quarters and no close.
    Owned circle(stored({{14, {0, 0, 1, 0, 2 * M_PI}}}));
    qxtest::Recorder c;
    QX::Path::map(circle, c, nullptr);
    EXPECT_EQ(c.ops.size(), 7u);
    EXPECT_EQ(c.ops[5], "Z");
    Owned after_line(stored({{0, {5, 5}}, {1, {6, 5}}, {14, {0, 0, 1, 0, 2 * M_PI}}}));
    qxtest::Recorder a;
    QX::Path::map(after_line, a, nullptr);
    EXPECT_EQ(a.ops[2], "L1,0");
    EXPECT_EQ(a.ops.size(), 8u);
    EXPECT_EQ(a.ops.back(), "E");
}

TEST(PathMapper, ArcToPointAfterCloseMeasuresFromTheSubpathStart) {
    Owned path(stored({{0, {0, 0}}, {1, {10, 0}}, {1, {10, 10}}, {4, {}}, {15, {0, 10, 10, 10, 0}}}));
    qxtest::Recorder r;
    QX::Path::map(path, r, nullptr);
    // Radius 0: the arc reduces to a line to the first tangent point, from (0, 0).
    EXPECT_EQ(r.ops[4], "M0,10");
}

TEST(PathMapper, EndPathInsideACutFlushesTheStage) {
    // The cut keeps everything; end-path makes it emit what it holds, the pop emits again.
    Owned path(stored({{18, {0, 1}}, {0, {0, 0}}, {1, {1, 0}}, {21, {}}, {1, {2, 0}}, {16, {}}}));
    EXPECT_EQ(mapped(path), "M0,0 L1,0 M0,0 L1,0 L2,0 E");
}

TEST(PathMapper, NestedCutInsideStroke) {
    const QXPathStrokeTransform record{0, 0, 0, nullptr};
    Owned path(stored({{19, {2, 10, 0}, &record}, {18, {0, 0.5}}, {0, {0, 0}}, {1, {10, 0}}, {16, {}}, {16, {}}}));
    // Stroking the first half: a butt-capped band from x = 0 to 5.
    EXPECT_EQ(mapped(path), "M0,1 L5,1 L5,-1 L0,-1 L0,1 Z E");
}

TEST(PathMapper, DilatorMovesRisingAndFallingSegmentsApart) {
    qxtest::Recorder r;
    QX::Path::Dilator dilator(r, 1, 0);
    dilator.moveto({0, 0});
    dilator.lineto({0, 10}); // rising: right by 1
    dilator.lineto({0, 0});  // falling: left by 1
    dilator.endpath();
    EXPECT_EQ(r.text(), "M1,0 L1,10 L-1,10 L-1,0 Z");
}

// Each engine shape filled by Cairo against Cairo's own fill of the same shape.
TEST(PathMapper, ShapesMatchCairoFills) {
    struct Case {
        const char* name;
        std::vector<Element> elements;
        std::function<void(cairo_t*)> reference;
        // Pixels of area; one cubic per quarter turn departs from the circle by up to
        // 2.7e-4 of the radius, which Cairo's finer arcs show along the whole outline.
        double tolerance;
    } cases[] = {
        {"rect", {{5, {10.5, 12.25, 70, 50}}}, [](cairo_t* cr) { cairo_rectangle(cr, 10.5, 12.25, 70, 50); }, 0.01},
        {"ellipse",
         {{7, {10, 20, 80, 50}}},
         [](cairo_t* cr) {
             cairo_save(cr);
             cairo_translate(cr, 50, 45);
             cairo_scale(cr, 40, 25);
             cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
             cairo_restore(cr);
         },
         1.0},
        {"rounded rect",
         {{8, {10, 10, 80, 60, 12, 12}}},
         [](cairo_t* cr) {
             const double r = 12, x = 10, y = 10, w = 80, h = 60;
             cairo_new_sub_path(cr);
             cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
             cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
             cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
             cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
             cairo_close_path(cr);
         },
         1.0},
        {"clockwise arc",
         {{0, {50, 50}}, {13, {50, 50, 35, 0.3, 2.0}}, {4, {}}},
         [](cairo_t* cr) {
             cairo_move_to(cr, 50, 50);
             cairo_arc_negative(cr, 50, 50, 35, 0.3, 2.0);
             cairo_close_path(cr);
         },
         5.0},
        {"counter-clockwise arc",
         {{0, {50, 50}}, {14, {50, 50, 35, 0.3, 4.0}}, {4, {}}},
         [](cairo_t* cr) {
             cairo_move_to(cr, 50, 50);
             cairo_arc(cr, 50, 50, 35, 0.3, 4.0);
             cairo_close_path(cr);
         },
         5.0},
        {"arc to point",
         {{0, {10, 90}}, {15, {10, 10, 90, 10, 30}}, {1, {90, 10}}, {1, {90, 90}}, {4, {}}},
         [](cairo_t* cr) {
             // The tangent arc of radius 30 in the corner at (10, 10).
             cairo_move_to(cr, 10, 90);
             cairo_line_to(cr, 10, 40);
             cairo_arc(cr, 40, 40, 30, M_PI, 3 * M_PI / 2);
             cairo_line_to(cr, 90, 10);
             cairo_line_to(cr, 90, 90);
             cairo_close_path(cr);
         },
         1.0},
    };
    for (const Case& c : cases) {
        Owned path(stored(c.elements));
        const qxtest::Mask ours = qxtest::fill_path(path, 100, 100);
        const qxtest::Mask theirs = qxtest::render(100, 100, [&](cairo_t* cr) {
            c.reference(cr);
            cairo_fill(cr);
        });
        EXPECT_GT(qxtest::coverage(theirs), 100) << c.name;
        EXPECT_LT(qxtest::difference(ours, theirs), c.tolerance) << c.name;
    }
}

TEST(PathMapper, BlocksLeftOpenFlushAfterTheEndpath) {
    // The stroker holds the right side until its subpath ends; left open, the block ends
    // after the consumer's endpath, and the rest of the outline follows it.
    Owned path(stored({{19, {2, 10, 0}}, {0, {0, 0}}, {1, {4, 0}}}));
    EXPECT_EQ(mapped(path), "M0,1 L4,1 E L4,-1 L0,-1 L0,1 Z");
}

TEST(PathMapper, PlatformPathsWalkDirectlyUnderTheTransform) {
    GXMutablePath builder;
    builder.moveTo({1, 1});
    builder.quadTo({2, 2}, {3, 1});
    builder.closeSubpath();
    const GXPath platform = builder.copy();
    Owned path(QXPathMakeWithGXPath(&platform));
    const QX::AffineTransform shift{1, 0, 0, 1, 10, 0};
    EXPECT_EQ(mapped(path, &shift), "M11,1 Q12,2 13,1 Z E");

    // The public walk hands out platform elements and stops when asked.
    struct Walk {
        std::vector<uint32_t> types;
        size_t stop_after;
    } walk{{}, 2};
    const GXAffineTransform scale = GXAffineTransform::makeScale(2, 2);
    const bool completed = QXPathApply(path, &scale, &walk, [](void* c, const QXPathPlatformElement* e) {
        auto& w = *static_cast<Walk*>(c);
        w.types.push_back(e->type);
        if (e->type == 2) {
            EXPECT_EQ(e->points[1], GXPoint(6, 2));
        }
        return w.types.size() < w.stop_after;
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(walk.types, (std::vector<uint32_t>{0, 2}));

    // Stored into a storage, the platform path keeps its elements.
    auto* object = new QX::Path::Object;
    EXPECT_TRUE(object->storage().append_path(path));
    Owned copy(QX::Path::make_path(object));
    EXPECT_TRUE(QXPathEqualToPath(copy, path));
}
