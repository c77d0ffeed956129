#include "PathCairoSupport.h"
#include "PathTestSupport.h"

#include "path/MapCache.h"
#include "path/Mapper.h"
#include "path/Stages.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qxtest::Owned;
using qxtest::stored;

namespace {

std::vector<qxtest::Element> square(double x, double y, double side, bool clockwise = false) {
    if (clockwise) return {{0, {x, y}}, {1, {x, y + side}}, {1, {x + side, y + side}}, {1, {x + side, y}}, {4, {}}};
    return {{0, {x, y}}, {1, {x + side, y}}, {1, {x + side, y + side}}, {1, {x, y + side}}, {4, {}}};
}

std::vector<qxtest::Element> block(uint32_t push, std::vector<double> values, const void* info,
                                   std::vector<qxtest::Element> body) {
    std::vector<qxtest::Element> out{{push, std::move(values), info}};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back({16, {}});
    return out;
}

double area(QXPath path) { return qxtest::coverage(qxtest::fill_path(path, 40, 40)); }

// Operands of a boolean block, separated by end-of-operand elements (and each ended by one
// when asked).
std::vector<qxtest::Element> operands(std::initializer_list<std::vector<qxtest::Element>> list, bool end_each = false) {
    std::vector<qxtest::Element> out;
    for (const auto& operand : list) {
        if (!out.empty() && out.back().kind != 21) out.push_back({21, {}});
        out.insert(out.end(), operand.begin(), operand.end());
        if (end_each) out.push_back({21, {}});
    }
    return out;
}

std::string stage_mapped(QXPath path) {
    qxtest::Recorder r;
    QX::Path::map(path, r, nullptr);
    return r.text();
}

} // namespace

TEST(PathStages, CutKeepsAFractionOfTheWholeLength) {
    struct Case {
        const char* name;
        double start, end;
        std::vector<qxtest::Element> body;
        std::string expected;
    } cases[] = {
        {"whole path unchanged", 0, 1, square(0, 0, 10), "M0,0 L10,0 L10,10 L0,10 Z E"},
        {"middle half", 0.25, 0.75, square(0, 0, 10), "M10,0 L10,10 L0,10 E"},
        {"to the end keeps the close", 0, 1.0, square(0, 0, 10), "M0,0 L10,0 L10,10 L0,10 Z E"},
        {"from a tenth drops the close", 0.1, 1, square(0, 0, 10), "M4,0 L10,0 L10,10 L0,10 L0,0 E"},
        {"second subpath by its place in the total", 0.6, 1,
         [] {
             auto two = square(0, 0, 10);
             const auto second = square(20, 0, 10);
             two.insert(two.end(), second.begin(), second.end());
             return two;
         }(),
         "M28,0 L30,0 L30,10 L20,10 L20,0 E"},
    };
    for (const Case& c : cases) {
        Owned path(stored(block(18, {c.start, c.end}, nullptr, c.body)));
        EXPECT_EQ(stage_mapped(path), c.expected) << c.name;
    }
    // A cubic is cut at arc-length parameters: the kept half of a symmetric curve ends at
    // its midpoint.
    Owned curve(stored(block(18, {0, 0.5}, nullptr, {{0, {0, 0}}, {3, {0, 10, 10, 10, 10, 0}}})));
    qxtest::Recorder r;
    QX::Path::map(curve, r, nullptr);
    ASSERT_EQ(r.ops.size(), 3u);
    EXPECT_EQ(r.ops[1].substr(r.ops[1].rfind(' ') + 1), "5,7.5");
}

TEST(PathStages, BooleanOperations) {
    const auto combine = [](uint8_t op, std::vector<qxtest::Element> a, std::vector<qxtest::Element> b) {
        static QXPathBooleanTransform record;
        record = {op, 0};
        std::vector<qxtest::Element> body = a;
        body.push_back({21, {}});
        body.insert(body.end(), b.begin(), b.end());
        return block(20, {}, &record, body);
    };
    const auto a = square(0, 0, 20), b = square(10, 10, 20);
    struct Case {
        const char* name;
        uint8_t op;
        double area;
    } cases[] = {
        {"intersect", 1, 100},
        {"union", 2, 700},
        {"subtract", 3, 300},
        {"symmetric difference", 4, 600},
    };
    for (const Case& c : cases) {
        Owned path(stored(combine(c.op, a, b)));
        EXPECT_NEAR(area(path), c.area, 0.5) << c.name;
    }
    // One operand: union emits it at commit; an intersection with an empty second operand
    // emits nothing.
    static const QXPathBooleanTransform union_record{2, 0}, intersect_record{1, 0};
    Owned single(stored(block(20, {}, &union_record, square(0, 0, 10))));
    EXPECT_NEAR(area(single), 100, 0.5);
    auto empty_second = square(0, 0, 10);
    empty_second.push_back({21, {}});
    Owned nothing(stored(block(20, {}, &intersect_record, empty_second)));
    EXPECT_EQ(stage_mapped(nothing), "E");
    // Normalising with even-odd drops the hole's double coverage.
    static const QXPathBooleanTransform normalize_even_odd{0, 1};
    auto overlapping = square(0, 0, 20);
    const auto inner = square(5, 5, 10);
    overlapping.insert(overlapping.end(), inner.begin(), inner.end());
    Owned normalized(stored(block(20, {}, &normalize_even_odd, overlapping)));
    EXPECT_NEAR(area(normalized), 300, 0.5);
    // Line intersection keeps the parts of the first outline inside the second.
    static const QXPathBooleanTransform line_intersect{5, 0};
    std::vector<qxtest::Element> lines{{0, {0, 5}}, {1, {30, 5}}, {21, {}}};
    const auto clip = square(10, 0, 10);
    lines.insert(lines.end(), clip.begin(), clip.end());
    Owned cut_line(stored(block(20, {}, &line_intersect, lines)));
    EXPECT_NEAR(QXPathGetLength(cut_line, nullptr, 0.1), 10, 1e-3);
}

// An operand ended by an end-of-operand element and then by the pop is one operand, not
// two: the pop used to combine an empty operand, so an intersection whose last operand was
// ended so came out empty. Each operand counts once, however many there are.
TEST(PathStages, EachBooleanOperandCountsOnce) {
    const auto a = square(0, 0, 20), b = square(10, 10, 20), c = square(0, 15, 30);
    struct Case {
        const char* name;
        uint8_t op;
        std::vector<qxtest::Element> body;
        double area;
    } cases[] = {
        {"intersect, last operand ended", kQXPathBooleanIntersect, operands({a, b}, true), 100},
        {"union, last operand ended", kQXPathBooleanUnion, operands({a, b}, true), 700},
        {"subtract, last operand ended", kQXPathBooleanSubtract, operands({a, b}, true), 300},
        {"xor, last operand ended", kQXPathBooleanSymmetricDifference, operands({a, b}, true), 600},
        {"intersect of three", kQXPathBooleanIntersect, operands({a, b, c}), 50},
        {"intersect of three, each ended", kQXPathBooleanIntersect, operands({a, b, c}, true), 50},
        {"xor of three", kQXPathBooleanSymmetricDifference, operands({a, b, c}), 750},
        {"an explicitly empty operand empties an intersection", kQXPathBooleanIntersect,
         [&] {
             auto body = operands({a}, true);
             body.push_back({21, {}});
             body.insert(body.end(), b.begin(), b.end());
             return body;
         }(),
         0},
    };
    for (const Case& k : cases) {
        const QXPathBooleanTransform record{k.op, 0};
        Owned path(stored(block(20, {}, &record, k.body)));
        EXPECT_NEAR(area(path), k.area, 0.5) << k.name;
    }
    // Taking nothing away from lines keeps them.
    const QXPathBooleanTransform line_subtract{kQXPathBooleanLineSubtract, 0};
    Owned lines(stored(block(20, {}, &line_subtract, {{0, {0, 5}}, {1, {30, 5}}, {21, {}}})));
    EXPECT_NEAR(QXPathGetLength(lines, nullptr, 0.1), 30, 1e-3);
}

// Coordinates the polygon library cannot hold on its grid (above about 7e13), or that are
// not numbers, made it throw through the walk and end the process; the result is empty.
TEST(PathStages, BooleanOperandsBeyondTheGridGiveAnEmptyResult) {
    const auto normal = square(0, 0, 20);
    for (double far : {1e14, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto beyond = square(far, 0, 20);
        struct Body {
            std::vector<qxtest::Element> elements;
            bool normalize_only; // one operand: only normalising hands it to the library
        } bodies[] = {{operands({normal, beyond}), false}, {operands({beyond, normal}), false}, {beyond, true}};
        for (uint8_t op = kQXPathBooleanNormalize; op < kQXPathBooleanOperationCount; ++op) {
            for (const Body& body : bodies) {
                if (body.normalize_only && op != kQXPathBooleanNormalize) continue;
                SCOPED_TRACE(testing::Message() << "coordinate " << far << ", operation " << int(op));
                const QXPathBooleanTransform record{op, 0};
                Owned path(stored(block(20, {}, &record, body.elements)));
                EXPECT_TRUE(QXPathGetBoundingRect(path).isNull());
            }
        }
    }
    // The fault as it was met: a short path message, then a bounds query.
    const QXPathBooleanTransform unite{kQXPathBooleanUnion, 0};
    Owned built(stored(block(20, {}, &unite, operands({square(0, 0, 1), square(7.1e13, 0, 1)}))));
    const QXData data = QXPathCopyData(built);
    Owned decoded(QXPathMakeWithData(data.bytes, data.length));
    QXDataRelease(data);
    EXPECT_TRUE(QXPathGetBoundingRect(decoded).isNull());
}

// Boolean results were flattened at a fixed hundredth of a unit of path space: a circle of
// diameter 1 drawn a hundred times larger was 0.64 pixels off. They are flattened for the
// scale they are drawn at, through transforms, blocks and the map cache alike.
TEST(PathStages, BooleanResultsAreFlattenedForTheScaleTheyAreDrawnAt) {
    const QXPathBooleanTransform intersect{kQXPathBooleanIntersect, 0};
    std::vector<qxtest::Element> body{{7, {-0.5, -0.5, 1, 1}}, {21, {}}};
    const auto frame = square(-1, -1, 2);
    body.insert(body.end(), frame.begin(), frame.end());
    Owned circle(stored(block(20, {}, &intersect, body)));
    struct Drawn {
        double radius;
        double error = 0; // the largest distance from the circle, at corners and mid-lines
        size_t corners = 0;
        GXPoint last{};
    };
    const auto draw = [](QXPath path, const GXAffineTransform* transform, double radius) {
        Drawn d{radius};
        QXPathApply(path, transform, &d, [](void* context, const QXPathPlatformElement* e) {
            auto& d = *static_cast<Drawn*>(context);
            if (e->type > 1) return true;
            const GXPoint p = e->points[0];
            d.error = std::max(d.error, std::fabs(std::hypot(p.x, p.y) - d.radius));
            if (e->type == 1) {
                const GXPoint mid{(p.x + d.last.x) / 2, (p.y + d.last.y) / 2};
                d.error = std::max(d.error, std::fabs(std::hypot(mid.x, mid.y) - d.radius));
            }
            d.last = p;
            ++d.corners;
            return true;
        });
        return d;
    };
    const GXAffineTransform enlarge = GXAffineTransform::makeScale(100, 100);
    // Walked at the small size first, so that the map cache holds the coarse copy when the
    // large one is asked for, and again after.
    EXPECT_LT(draw(circle, nullptr, 0.5).error, 0.01);
    EXPECT_LT(draw(circle, &enlarge, 50).error, 0.05);
    EXPECT_LT(draw(circle, nullptr, 0.5).error, 0.01);
    // An enclosing block's transform counts as much as the walk's.
    Owned enlarged(QXPathCopyTransformedPath(circle, &enlarge));
    EXPECT_LT(draw(enlarged, nullptr, 50).error, 0.05);
    // Stretched one way only, the flattening is as fine as the larger stretch needs.
    const GXAffineTransform both = GXAffineTransform::makeScale(400, 400);
    const GXAffineTransform wide = GXAffineTransform::makeScale(400, 1);
    const GXAffineTransform tall = GXAffineTransform::makeScale(1, 400);
    const size_t fine = draw(circle, &both, 200).corners;
    EXPECT_GT(fine, draw(circle, nullptr, 0.5).corners);
    EXPECT_EQ(draw(circle, &wide, 0).corners, fine);
    EXPECT_EQ(draw(circle, &tall, 0).corners, fine);
}

TEST(PathStages, DilatedGlyphOutlinesAreOrientedFirst) {
    // The same square in both directions grows the same way once oriented.
    Owned ccw(stored(block(22, {1, 0}, nullptr, square(5, 5, 10))));
    Owned cw(stored(block(22, {1, 0}, nullptr, square(5, 5, 10, true))));
    const qxtest::Mask a = qxtest::fill_path(ccw, 20, 20), b = qxtest::fill_path(cw, 20, 20);
    EXPECT_LT(qxtest::difference(a, b), 0.01);
    EXPECT_NEAR(qxtest::coverage(a), 120, 0.5) << "one unit added on each side along x";
}

TEST(PathStages, CostlyBlocksAreEvaluatedOnceAndDroppedOnChange) {
    auto* object = new QX::Path::Object;
    Owned path(QX::Path::make_path(object));
    for (const qxtest::Element& e : block(23, {1}, nullptr, square(0, 0, 10))) {
        double v[8] = {};
        std::copy(e.values.begin(), e.values.end(), v);
        object->storage().append_element(e.kind, v, e.info);
    }
    QX::Path::MapCache& cache = QX::Path::MapCache::shared();
    EXPECT_EQ(cache.entry_count(object->storage()), 0u);
    const std::string first = stage_mapped(path);
    EXPECT_EQ(cache.entry_count(object->storage()), 1u);
    EXPECT_EQ(stage_mapped(path), first);
    EXPECT_EQ(cache.entry_count(object->storage()), 1u);
    // The cached evaluation is the offset square: inside by one unit with rounded corners.
    EXPECT_EQ(first.substr(0, 12), "M0,1 L10,1 C");
    const double more[2] = {50, 50};
    object->storage().append_element(0, more, nullptr);
    EXPECT_EQ(cache.entry_count(object->storage()), 0u);
}
