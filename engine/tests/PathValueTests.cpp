/*
 * Checks paths as values: a QXPath pairs an info pointer with callbacks, and the same functions
 * must work on whatever lies behind them. Tests make paths from shapes, platform paths or lists of
 * stored elements, then query, walk or wrap them, often comparing the walk as text such as
 * "5:0,0,1,1". Most paths sit in Owned, which releases them at the end of the scope; nested views
 * are plain values that borrow their path's info and must not outlive it.
 */
#include "PathTestSupport.h"

#include "path/Callbacks.h"
#include "path/Queries.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using qxtest::elements;
using qxtest::Owned;

namespace {

// Elements as (kind, values); info goes to the push and boolean elements.
QXPath stored(std::initializer_list<std::pair<uint32_t, std::vector<double>>> list, const void* info = nullptr) {
    std::vector<qxtest::Element> elements;
    for (const auto& [kind, values] : list) {
        elements.push_back({kind, values, QX::Path::is_push(kind) || kind == 20 ? info : nullptr});
    }
    return qxtest::stored(elements);
}

// The closed unit square from the origin. With false its corners follow as (1,0), (1,1), (0,1),
// the order of the stored square it is compared with in the Equality test.
GXPath platform_square(bool clockwise) {
    GXMutablePath p;
    p.moveTo({0, 0});
    if (clockwise) {
        p.lineTo({0, 1});
        p.lineTo({1, 1});
        p.lineTo({1, 0});
    } else {
        p.lineTo({1, 0});
        p.lineTo({1, 1});
        p.lineTo({0, 1});
    }
    p.closeSubpath();
    return p.copy();
}

const GXAffineTransform kIdentity;

} // namespace

TEST(PathValue, MakeFunctionsAndDistinguishedValues) {
    // A null rectangle makes the shared empty path, recognised by its callbacks, and a null
    // platform path makes the null path, recognised by its info. Both count as empty.
    EXPECT_EQ(QXPathMakeRect(GXRect::null(), nullptr).callbacks, QXPathEmpty.callbacks);
    EXPECT_EQ(QXPathMakeRect(GXRect::null(), nullptr).info, nullptr);
    const QXPath null_path = QXPathMakeWithGXPath(nullptr);
    EXPECT_EQ(null_path.info, QXPathNull.info);
    EXPECT_TRUE(QXPathIsEmpty(QXPathEmpty));
    EXPECT_TRUE(QXPathIsEmpty(null_path));

    Owned rounded(QXPathMakeRoundedRect(GXRect(0, 0, 10, 5), 0, 0, 1, nullptr));
    EXPECT_EQ(elements(rounded), "6:0,0,10,5");
    int reported = -1;
    EXPECT_TRUE(QXPathApplyShape(rounded, 0, &reported, [](void* c, QXPathShapeType type, const QXPathShape*) {
        *static_cast<int*>(c) = static_cast<int>(type);
    }));
    EXPECT_EQ(reported, 0);

    Owned continuous(QXPathMakeRoundedRect(GXRect(0, 0, 10, 5), 2, 2, 1, nullptr));
    EXPECT_EQ(elements(continuous), "9:0,0,10,5,2,2");
    Owned uneven(QXPathMakeUnevenRoundedRect(GXRect(0, 0, 10, 5), {{1, 0, 0, 0}}, 0, nullptr));
    EXPECT_EQ(elements(uneven), "10:0,0,10,5,1,0,0,0");
    const GXAffineTransform t = GXAffineTransform::makeTranslation(5, 5);
    Owned moved(QXPathMakeEllipse(GXRect(0, 0, 1, 1), &t));
    EXPECT_EQ(elements(moved), "7:0,0,1,1+x");
}

TEST(PathValue, Equality) {
    const GXAffineTransform identity;
    Owned rect(QXPathMakeRect(GXRect(0, 0, 1, 1), nullptr));
    Owned rect_identity(QXPathMakeRect(GXRect(0, 0, 1, 1), &identity));
    Owned stored_rect(stored({{5, {0, 0, 1, 1}}}));
    Owned stored_square(stored({{0, {0, 0}}, {1, {1, 0}}, {1, {1, 1}}, {1, {0, 1}}, {4, {}}}));
    // The temporary GXPath is destroyed at the end of this statement, so the new path must by then
    // hold whatever it needs of it.
    Owned platform(QXPathMakeWithGXPath(std::make_unique<GXPath>(platform_square(false)).get()));
    Owned negative_zero(QXPathMakeRect(GXRect(-0.0, 0, 1, 1), nullptr));
    Owned empty_object(stored({}));

    // Equality is not transitive here: null equals empty and empty equals an empty object, yet
    // null does not equal an empty object. Code that groups paths by equality cannot assume
    // otherwise.
    struct Case {
        const char* name;
        QXPath a, b;
        bool equal;
    } cases[] = {
        {"identity transform equals none", rect, rect_identity, true},
        {"shape and stored element", rect, stored_rect, true},
        {"platform square and stored square", platform, stored_square, true},
        {"rect and its outline", rect, stored_square, false},
        {"0 and -0 differ bytewise", rect, negative_zero, false},
        {"null and empty", QXPathNull, QXPathEmpty, true},
        {"null and an empty object", QXPathNull, empty_object, false},
        {"empty and an empty object", QXPathEmpty, empty_object, true},
        {"empty and a rect", QXPathEmpty, rect, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXPathEqualToPath(c.a, c.b), c.equal) << c.name;
    }
}

TEST(PathValue, BezierOrderAndSingleElement) {
    GXMutablePath line;
    line.moveTo({0, 0});
    line.lineTo({1, 1});
    Owned platform(QXPathMakeWithGXPath(std::make_unique<GXPath>(line.copy()).get()));
    Owned rect(QXPathMakeRect(GXRect(0, 0, 1, 1), nullptr));
    Owned ellipse(QXPathMakeEllipse(GXRect(0, 0, 1, 1), nullptr));
    Owned quad(stored({{0, {0, 0}}, {2, {1, 1, 2, 0}}}));
    // The platform path reports 3 although it holds one straight line; the others report what
    // their own elements need.
    EXPECT_EQ(QXPathGetBezierOrder(platform), 3u);
    EXPECT_EQ(QXPathGetBezierOrder(rect), 1u);
    EXPECT_EQ(QXPathGetBezierOrder(ellipse), 3u);
    EXPECT_EQ(QXPathGetBezierOrder(quad), 2u);
    EXPECT_TRUE(QXPathIsSingleElement(rect));
    EXPECT_FALSE(QXPathIsSingleElement(platform));
    EXPECT_FALSE(QXPathIsSingleElement(quad));
}

TEST(PathValue, ApplyShapeReportsLinesOnlyForOneMoveAndOneLine) {
    struct Result {
        int type = -1;
        GXPoint a, b;
    };
    const auto run = [](QXPath path, uint32_t flags, Result& r) {
        return QXPathApplyShape(path, flags, &r, [](void* c, QXPathShapeType type, const QXPathShape* shape) {
            auto& result = *static_cast<Result*>(c);
            result.type = static_cast<int>(type);
            // Two points are read whatever the type, so run suits only paths whose reported shape,
            // if there is one, is a line.
            result.a = shape->points[0];
            result.b = shape->points[1];
        });
    };
    Owned line(stored({{0, {1, 2}}, {1, {3, 4}}}));
    Result r;
    EXPECT_TRUE(run(line, 0, r));
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.a, GXPoint(1, 2));
    EXPECT_EQ(r.b, GXPoint(3, 4));
    Result none;
    EXPECT_FALSE(run(line, 1, none));
    Owned polyline(stored({{0, {1, 2}}, {1, {3, 4}}, {1, {5, 6}}}));
    EXPECT_FALSE(run(polyline, 0, none));
    // Covers both refused calls above, the line with flags 1 and the polyline: neither may reach
    // the callback.
    EXPECT_EQ(none.type, -1);
}

TEST(PathValue, ApplyLinesFlattensCurves) {
    struct Lines {
        std::vector<std::pair<uint32_t, GXPoint>> items;
    };
    const auto collect = [](QXPath path, double flatness) {
        Lines lines;
        QXPathApplyLines(
            path, &lines,
            [](void* c, uint32_t kind, const GXPoint* p) {
                // Kind 2 is a close and has no point to read, so a default one is recorded and p
                // is not dereferenced.
                static_cast<Lines*>(c)->items.push_back({kind, kind == 2 ? GXPoint() : *p});
                return true;
            },
            flatness);
        return lines.items;
    };
    // Control points at a third and two thirds of the chord: one line for any flatness.
    Owned straight(stored({{0, {0, 0}}, {3, {1, 1, 2, 2, 3, 3}}}));
    for (double flatness : {0.001, 0.5, 10.0}) {
        const auto items = collect(straight, flatness);
        ASSERT_EQ(items.size(), 2u) << flatness;
        EXPECT_EQ(items[1].second, GXPoint(3, 3));
    }
    // A bent curve gives more lines at finer flatness; all points lie on the curve.
    Owned bent(stored({{0, {0, 0}}, {3, {0, 100, 100, 100, 100, 0}}, {4, {}}}));
    const auto coarse = collect(bent, 1.0), fine = collect(bent, 0.01);
    EXPECT_LT(coarse.size(), fine.size());
    EXPECT_EQ(fine.back().first, 2u);
    // Stopping early reports false.
    EXPECT_FALSE(QXPathApplyLines(
        bent, nullptr, [](void*, uint32_t, const GXPoint*) { return false; }, 1.0));
}

// A flatness of zero, NaN, below zero or lost to float range asked for infinitely many lines
// and got none: an ellipse came out as its move and close alone. Such a flatness, like any
// finer than the finest the walk takes, gives the finest flattening.
TEST(PathValue, ApplyLinesTakesTheFinestFlatnessForNoneOrLess) {
    struct Point {
        uint32_t kind;
        GXPoint at;
    };
    const auto collect = [](QXPath path, double flatness) {
        std::vector<Point> points;
        QXPathApplyLines(
            path, &points,
            [](void* c, uint32_t kind, const GXPoint* p) {
                static_cast<std::vector<Point>*>(c)->push_back({kind, kind == 2 ? GXPoint() : *p});
                return true;
            },
            flatness);
        return points;
    };
    // Centred on the origin with a radius of 50, so each flattened point must lie 50 away from it,
    // however many lines there are.
    Owned ellipse(QXPathMakeEllipse(GXRect(-50, -50, 100, 100), nullptr));
    // 1e-6 is already as fine as the walk goes, so its count serves as the ceiling that the values
    // below must reach exactly.
    const size_t finest = collect(ellipse, 1e-6).size();
    EXPECT_GT(finest, 4000u) << "each quarter at its most lines";
    // 1e-300 becomes zero as a float, while 1e-30 survives the conversion and is merely finer than
    // the limit; both must end at the same count.
    for (double flatness : {0.0, -1.0, std::nan(""), 1e-300, 1e-30, 1e-7}) {
        SCOPED_TRACE(flatness);
        const auto points = collect(ellipse, flatness);
        EXPECT_EQ(points.size(), finest);
        for (const Point& p : points) {
            if (p.kind != 2) {
                EXPECT_NEAR(std::hypot(p.at.x, p.at.y), 50, 0.02);
            }
        }
    }
    // Coarse flatness still counts.
    EXPECT_LT(collect(ellipse, 1.0).size(), 100u);
}

TEST(PathValue, NestedViews) {
    const QXPathBooleanTransform boolean{2, 0};
    // [affine [cut m l ] ] then a second block.
    // Only the boolean element takes the boolean's info: the affine push reads a transform.
    Owned path(qxtest::stored({{17, {}},
                               {18, {0, 1}},
                               {0, {1, 1}},
                               {1, {2, 2}},
                               {16, {}},
                               {16, {}},
                               {20, {}, &boolean},
                               {5, {0, 0, 1, 1}},
                               {16, {}}}));
    // The view shows what lies between the first push and its matching pop. The inner block keeps
    // its own push and pop there, which makes the view a single element; one level further down
    // they are gone, and the move and line count as two.
    const QXPath depth1 = QXPathGetNestedPath(path);
    EXPECT_EQ(elements(depth1), "18:0,1 0:1,1 1:2,2 16:");
    EXPECT_TRUE(QXPathIsSingleElement(depth1));
    const QXPath depth2 = QXPathGetNestedPath(depth1);
    EXPECT_EQ(elements(depth2), "0:1,1 1:2,2");
    EXPECT_FALSE(QXPathIsSingleElement(depth2));
    // The third push comes after pops, so there is no block at depth 3.
    const QXPath depth3 = QXPathGetNestedPath(depth2);
    // A missing block gives no text, just as an empty one would, so it is the false result of the
    // walk below that tells it is missing.
    EXPECT_EQ(elements(depth3), "");
    EXPECT_FALSE(
        QXPathApplyElements(depth3, nullptr, [](void*, QXPathElement, const double*, const void*) { return true; }));

    // A first block that closes before the second push: no block at depth 2.
    Owned flat(stored({{17, {}}, {0, {0, 0}}, {16, {}}, {17, {}}, {0, {1, 1}}, {16, {}}}));
    const QXPath flat2 = QXPathGetNestedPath(QXPathGetNestedPath(flat));
    EXPECT_FALSE(
        QXPathApplyElements(flat2, nullptr, [](void*, QXPathElement, const double*, const void*) { return true; }));
    // The same through the generic walk of a platform-free, non-storage path: a wrapped copy.
    Owned wrapped(QXPathCopyTrimmedPath(flat, 0, 1));
    // The depth is carried by the callbacks alone; the info stays the same. The trimmed copy puts
    // one block around flat, so flat's first block lies at depth 2 and reads 0:0,0, and depth 3
    // has none because that block closes before another opens inside it.
    const QXPath wrapped3{wrapped.path.info, QX::Path::nested_callbacks(wrapped.path.callbacks, 3)};
    EXPECT_FALSE(
        QXPathApplyElements(wrapped3, nullptr, [](void*, QXPathElement, const double*, const void*) { return true; }));
    const QXPath wrapped2{wrapped.path.info, QX::Path::nested_callbacks(wrapped.path.callbacks, 2)};
    EXPECT_EQ(elements(wrapped2), "0:0,0");
}

// Radii sharing a side are not scaled together: 10 and 30 on a width of 20 become 10 and 10, where
// scaling would give 5 and 15. The smaller keeps up to half the side and the larger takes what is
// left, so -5 and 500 become 0 and 20. A negative width counts by its magnitude: 60 and 60 on -100
// become 50 and 50.
TEST(PathValue, ClampCornerRadii) {
    struct Case {
        double in[4];
        double width, height;
        double out[4];
    } cases[] = {
        {{10, 30, 0, 0}, 20, 100, {10, 10, 0, 0}},   {{30, 30, 0, 0}, 20, 100, {10, 10, 0, 0}},
        {{-5, 500, 0, 0}, 20, 100, {0, 20, 0, 0}},   {{5, 5, 5, 5}, 20, 100, {5, 5, 5, 5}},
        {{0, 0, 60, 60}, -100, 100, {0, 0, 50, 50}},
    };
    for (const Case& c : cases) {
        double r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        QX::clamp_corner_radii(r, c.width, c.height);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r[i], c.out[i]) << i;
    }
    const double even[4] = {10, 10, 10, 10}, uneven[4] = {10, 0, 10, 0};
    EXPECT_FALSE(QX::corners_are_uneven_pill(even, 100, 100));
    EXPECT_FALSE(QX::corners_are_uneven_pill(even, 20, 20)) << "equal radii are never uneven";
    EXPECT_TRUE(QX::corners_are_uneven_pill(uneven, 12, 100));
}

// Uses bare paths instead of Owned because the order of the releases is what is tested. Each make,
// copy and retain is matched by one release, and whatever is still held must stay readable after
// the others are let go.
TEST(PathValue, RetainAndReleaseKeepSharedInfosAlive) {
    const QXPath rect = QXPathMakeRect(GXRect(0, 0, 1, 1), nullptr);
    const QXPath copy = QXPathCopyTransformedPath(rect, &kIdentity);
    QXPathRelease(rect); // the copy holds its own retain of the source
    // Even an identity transform wraps the source in an affine block here, unlike the transform of
    // a single stored element, which is dropped when it is the identity.
    EXPECT_EQ(elements(copy), "17:+x 5:0,0,1,1 16:");
    const QXPath second = QXPathRetain(copy);
    QXPathRelease(copy);
    EXPECT_FALSE(QXPathIsEmpty(second));
    QXPathRelease(second);
}
