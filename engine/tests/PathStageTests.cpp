#include "PathCairoSupport.h"
#include "PathTestSupport.h"

#include "path/MapCache.h"
#include "path/Mapper.h"
#include "path/Stages.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

using qxtest::Recorder;

using qxtest::Element;
using qxtest::Owned;
using qxtest::stored;

namespace {

std::vector<Element> square(double x, double y, double side, bool clockwise = false) {
    if (clockwise) return {{0, {x, y}}, {1, {x, y + side}}, {1, {x + side, y + side}}, {1, {x + side, y}}, {4, {}}};
    return {{0, {x, y}}, {1, {x + side, y}}, {1, {x + side, y + side}}, {1, {x, y + side}}, {4, {}}};
}

std::vector<Element> block(uint32_t push, std::vector<double> values, const void* info, std::vector<Element> body) {
    std::vector<Element> out{{push, std::move(values), info}};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back({16, {}});
    return out;
}

std::string mapped(QXPath path) {
    Recorder r;
    QX::Path::map(path, r, nullptr);
    return r.text();
}

} // namespace

TEST(PathStages, CutKeepsAFractionOfTheWholeLength) {
    struct Case {
        const char* name;
        double start, end;
        std::vector<Element> body;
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
        EXPECT_EQ(mapped(path), c.expected) << c.name;
    }
    // A cubic is cut at arc-length parameters: the kept half of a symmetric curve ends at
    // its midpoint.
    Owned curve(stored(block(18, {0, 0.5}, nullptr, {{0, {0, 0}}, {3, {0, 10, 10, 10, 10, 0}}})));
    Recorder r;
    QX::Path::map(curve, r, nullptr);
    ASSERT_EQ(r.ops.size(), 3u);
    EXPECT_EQ(r.ops[1].substr(r.ops[1].rfind(' ') + 1), "5,7.5");
}

TEST(PathStages, BooleanOperations) {
    const auto area = [](QXPath path) { return qxtest::coverage(qxtest::fill_path(path, 40, 40)); };
    const auto combine = [](uint8_t op, std::vector<Element> a, std::vector<Element> b) {
        static QXPathBooleanTransform record;
        record = {op, 0};
        std::vector<Element> body = a;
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
    EXPECT_EQ(mapped(nothing), "E");
    // Normalising with even-odd drops the hole's double coverage.
    static const QXPathBooleanTransform normalize_even_odd{0, 1};
    auto overlapping = square(0, 0, 20);
    const auto inner = square(5, 5, 10);
    overlapping.insert(overlapping.end(), inner.begin(), inner.end());
    Owned normalized(stored(block(20, {}, &normalize_even_odd, overlapping)));
    EXPECT_NEAR(area(normalized), 300, 0.5);
    // Line intersection keeps the parts of the first outline inside the second.
    static const QXPathBooleanTransform line_intersect{5, 0};
    std::vector<Element> lines{{0, {0, 5}}, {1, {30, 5}}, {21, {}}};
    const auto clip = square(10, 0, 10);
    lines.insert(lines.end(), clip.begin(), clip.end());
    Owned cut_line(stored(block(20, {}, &line_intersect, lines)));
    EXPECT_NEAR(QXPathGetLength(cut_line, nullptr, 0.1), 10, 1e-3);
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
    for (const Element& e : block(23, {1}, nullptr, square(0, 0, 10))) {
        double v[8] = {};
        std::copy(e.values.begin(), e.values.end(), v);
        object->storage().append_element(e.kind, v, e.info);
    }
    QX::Path::MapCache& cache = QX::Path::MapCache::shared();
    EXPECT_EQ(cache.entry_count(object->storage()), 0u);
    const std::string first = mapped(path);
    EXPECT_EQ(cache.entry_count(object->storage()), 1u);
    EXPECT_EQ(mapped(path), first);
    EXPECT_EQ(cache.entry_count(object->storage()), 1u);
    // The cached evaluation is the offset square: inside by one unit with rounded corners.
    EXPECT_EQ(first.substr(0, 12), "M0,1 L10,1 C");
    const double more[2] = {50, 50};
    object->storage().append_element(0, more, nullptr);
    EXPECT_EQ(cache.entry_count(object->storage()), 0u);
}
