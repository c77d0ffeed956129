/*
 * Checks how path elements are packed into a record of chosen size and what the storage derives
 * from them: value widths, flags, bounds and the platform path. Tests fill a record through
 * append() or a builder, then read it with an iterator or a QXPathStorage function. Record sizes
 * vary because the inline area is the capacity less 16 bytes, 4095 at most, and elements that
 * outgrow it move to the heap; the same content must answer alike in both forms.
 */
#include "PathTestSupport.h"

#include "path/Queries.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

using QX::Path::Storage;

namespace {

// Keeps a storage inside a plain byte buffer: the constructor initialises it in place, optionally
// as a copy, and the destructor destroys it before the vector frees the bytes. A pointer such as
// &*s is valid only while the record lives.
struct StorageRecord {
    explicit StorageRecord(uint32_t capacity = 144, const Storage* copy = nullptr) : bytes(capacity) {
        QXPathStorageInit(bytes.data(), capacity, copy);
    }
    ~StorageRecord() { QXPathStorageDestroy(bytes.data()); }
    Storage& operator*() { return *reinterpret_cast<Storage*>(bytes.data()); }
    Storage* operator->() { return reinterpret_cast<Storage*>(bytes.data()); }
    alignas(8) std::vector<unsigned char> bytes;
};

// Pads the values with zeros to eight slots, so a case may list fewer values than its kind takes,
// or none, but no more than eight.
void append(Storage& s, uint32_t kind, std::initializer_list<double> values, const void* info = nullptr) {
    double v[8] = {};
    std::copy(values.begin(), values.end(), v);
    s.append_element(kind, v, info);
}

} // namespace

// The width is chosen from the numbers themselves: near-integers up to 32767 either way take 2
// bytes, other numbers in that range 4, and anything beyond it, or NaN, 8. Range decides before
// exactness: a float could hold 32767.5 exactly, yet the element takes 1 + 2 * 8 = 17 bytes.
TEST(PathStorage, ValueWidthFollowsTheExactnessOfTheNumbers) {
    // Element bytes: the tag and two values of 2, 4 or 8 bytes.
    struct Case {
        double value;
        size_t bytes;
    } cases[] = {
        {32767.0, 5},
        {32766.5, 9},
        {32767.5, 17},
        {-32768.0, 17},
        {40000.0, 17},
        {std::numeric_limits<double>::quiet_NaN(), 17},
        {3.000001, 5},
        {3.0001, 9},
        {-2.0, 5},
        // Negative numbers just above an integer round down to it, not toward zero.
        {-2.999999, 5},
        {-0.000001, 5},
        {-32766.999999, 5},
        {-1.5, 9},
    };
    for (const Case& c : cases) {
        StorageRecord s;
        append(*s, 0, {c.value, 1});
        EXPECT_EQ(s->bytes_used(), c.bytes) << c.value;
        Storage::Iterator it;
        Storage::Element e;
        ASSERT_TRUE(it.next(*s, e));
        if (c.bytes == 5) {
            // Gives the nearest integer on both sides of zero: -2.999999 + 0.5 is -2.499999, which
            // floors to -3, where truncation would give -2.
            EXPECT_EQ(e.values[0], std::floor(c.value + 0.5));
        } else if (c.bytes == 9) {
            EXPECT_EQ(e.values[0], static_cast<double>(static_cast<float>(c.value)));
        } else if (!std::isnan(c.value)) {
            EXPECT_EQ(e.values[0], c.value);
        }
    }
}

TEST(PathStorage, OneWideNumberWidensTheWholeElementAndItsTransform) {
    StorageRecord s;
    const GXAffineTransform t(1, 0, 0, 1, 0.5, 100000);
    // The rectangle's values would fit 2 bytes each and 0.5 a float, but ty = 100000 needs 8
    // bytes, so all ten numbers are stored as doubles: 1 + 32 + 48 = 81 bytes.
    append(*s, 5, {1, 2, 3, 4}, &t);
    EXPECT_EQ(s->bytes_used(), 1u + 4 * 8 + 6 * 8);
    Storage::Iterator it;
    Storage::Element e;
    ASSERT_TRUE(it.next(*s, e));
    EXPECT_TRUE(e.has_extra);
    EXPECT_EQ(e.transform.ty, 100000);
    EXPECT_EQ(e.transform.tx, 0.5);

    // An identity transform is dropped.
    StorageRecord plain;
    const GXAffineTransform identity;
    append(*plain, 5, {1, 2, 3, 4}, &identity);
    EXPECT_EQ(plain->bytes_used(), 1u + 4 * 2);
}

TEST(PathStorage, InlineCapacityAndGrowth) {
    // Each inline area is the capacity less 16 bytes until the limit of 4095 applies: 5000 - 16
    // would be 4984.
    struct Case {
        uint32_t capacity;
        uint32_t inline_capacity;
    } cases[] = {{64, 48}, {144, 128}, {1088, 1072}, {5000, 4095}};
    for (const Case& c : cases) {
        StorageRecord s(c.capacity);
        EXPECT_EQ(s->inline_capacity(), c.inline_capacity);
    }
    // Moves of two 16-bit values take 5 bytes; a 4-byte float move takes 9.
    StorageRecord s(64);
    for (int i = 0; i < 9; ++i) append(*s, 0, {double(i), 1});
    append(*s, 1, {0.5, 0.25}); // 45 + 9 = 54 > 48
    EXPECT_FALSE(s->is_inline());
    StorageRecord fits(64);
    for (int i = 0; i < 9; ++i) append(*fits, 0, {double(i), 1});
    // A close has no values and takes its tag byte alone, which lets the test fill the area byte
    // by byte: 45 + 1 = 46, then two more to 48.
    append(*fits, 4, {});
    EXPECT_EQ(fits->bytes_used(), 46u);
    EXPECT_TRUE(fits->is_inline());
    append(*fits, 4, {});
    append(*fits, 4, {});
    EXPECT_EQ(fits->bytes_used(), 48u);
    EXPECT_TRUE(fits->is_inline()) << "48 bytes fill the inline area exactly";
    append(*fits, 4, {});
    EXPECT_FALSE(fits->is_inline()) << "the 49th byte moves to the heap";

    // Growing keeps every element.
    StorageRecord big(64);
    for (int i = 0; i < 1000; ++i) append(*big, 1, {double(i), double(-i)});
    Storage::Iterator it;
    Storage::Element e;
    int n = 0;
    while (it.next(*big, e)) {
        ASSERT_EQ(e.values[0], n);
        ASSERT_EQ(e.values[1], -n);
        ++n;
    }
    EXPECT_EQ(n, 1000);
}

// A path is single when it is one element or one closed push block. A close after a lone rectangle
// or a stroke block does not count as a second element, while a move and a line already make two.
TEST(PathStorage, SingleElementFlags) {
    const QXPathStrokeTransform stroke{1, 0, 0, nullptr};
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, const void*>> elements;
        bool single;
    } cases[] = {
        {"rect", {{5, nullptr}}, true},
        {"rect then close", {{5, nullptr}, {4, nullptr}}, true},
        {"move then line", {{0, nullptr}, {1, nullptr}}, false},
        {"move, line, close", {{0, nullptr}, {1, nullptr}, {4, nullptr}}, false},
        {"push block", {{17, nullptr}, {0, nullptr}, {1, nullptr}, {16, nullptr}}, true},
        {"stroke block then close", {{19, &stroke}, {5, nullptr}, {16, nullptr}, {4, nullptr}}, true},
        {"two rects", {{5, nullptr}, {5, nullptr}}, false},
        {"arc", {{12, nullptr}}, true},
    };
    for (const Case& c : cases) {
        StorageRecord s;
        for (const auto& [kind, info] : c.elements) append(*s, kind, {0, 0, 1, 1, 0, 0, 0, 0}, info);
        EXPECT_EQ(QXPathStorageIsSingleElement(&*s), c.single) << c.name;
    }
}

// The single-element flag is kept as elements arrive, inline and on the heap alike; each
// case is built in a record that keeps it inline and in one it outgrows at once.
TEST(PathStorage, SingleElementFlagsFollowTheElementsInlineAndOnTheHeap) {
    using Elements = std::vector<uint32_t>;
    // A figure is a move, two lines and a close: with the small integers appended below, 5 + 5 + 5
    // + 1 = 16 bytes, so forty take 640.
    const auto figure = [](int count) {
        Elements out;
        for (int i = 0; i < count; ++i) out.insert(out.end(), {0, 1, 1, 4});
        return out;
    };
    const auto join = [](std::initializer_list<Elements> parts) {
        Elements out;
        for (const Elements& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        Elements elements;
        bool single;
        bool leaves_block_open = false;
    } cases[] = {
        {"one block of many figures", join({{17}, figure(40), {16}}), true},
        {"a stroke block, then a close", join({{19}, figure(40), {16, 4}}), true},
        {"an affine block leaves a figure open: a close counts", join({{17}, figure(40), {16, 4}}), false},
        {"a block, then a figure", join({{17}, figure(40), {16}, figure(1)}), false},
        {"nested blocks", join({{17, 18, 17}, figure(40), {16, 16, 16}}), true},
        {"two blocks", join({{17}, figure(20), {16, 17}, figure(20), {16}}), false},
        {"many figures", figure(40), false},
        {"a block still open", join({{17}, figure(40)}), false, true},
    };
    for (const Case& c : cases) {
        // The first capacity gives the full 4095 inline bytes, enough for each case; the second
        // gives 48, which three figures already fill.
        for (uint32_t capacity : {4111u, 64u}) {
            StorageRecord s(capacity);
            for (uint32_t kind : c.elements) append(*s, kind, {0, 0, 1, 1});
            EXPECT_EQ(s->is_inline(), capacity > 64) << c.name;
            EXPECT_EQ(QXPathStorageIsSingleElement(&*s), c.single) << c.name << " at capacity " << capacity;
            // A copy counts the elements it takes over: a pop after them is stray, or closes
            // the block they left open.
            StorageRecord copy(64, &*s);
            append(*copy, 16, {});
            EXPECT_EQ(QXPathStorageIsSingleElement(&*copy), c.single || c.leaves_block_open) << c.name << " copied";
            // So does a bulk append: wrapped in a block, the elements are one element
            // unless they leave a block of their own open.
            StorageRecord wrapped(64);
            append(*wrapped, 19, {1, 10, 0});
            wrapped->append_storage(*s);
            // If the source left its own block open, this pop closes that inner block and the
            // wrapping one stays open, so the result is not a single element.
            append(*wrapped, 16, {});
            EXPECT_EQ(QXPathStorageIsSingleElement(&*wrapped), !c.leaves_block_open) << c.name << " wrapped";
        }
    }
}

// Closing a figure or a block used to walk every element before it again, so a path of n
// figures inside one block cost n^2 steps: 20,000 figures took seconds, and these sizes
// would take minutes.
TEST(PathStorage, ClosesAndPopsDoNotWalkTheElementsAgain) {
    StorageRecord block(64);
    append(*block, 17, {});
    for (int i = 0; i < 200000; ++i) {
        append(*block, 0, {double(i % 100), 0});
        append(*block, 1, {double(i % 100), 1});
        append(*block, 4, {});
    }
    append(*block, 16, {});
    EXPECT_TRUE(QXPathStorageIsSingleElement(&*block));

    // The same for depth: 200,000 pushes around one rectangle, then as many pops. The flag must
    // stay false until the outermost block closes, so the depth has to be counted well beyond what
    // 16 bits hold.
    StorageRecord nested(64);
    constexpr int depth = 200000;
    for (int i = 0; i < depth; ++i) append(*nested, 17, {});
    append(*nested, 5, {0, 0, 1, 1});
    for (int i = 0; i < depth; ++i) {
        append(*nested, 16, {});
        EXPECT_EQ(QXPathStorageIsSingleElement(&*nested), i == depth - 1) << "only the last pop closes the block";
        // Stops at the first mismatch instead of reporting one for each remaining pop.
        if (HasFailure()) break;
    }
}

// A shape of kind 8, 9 or 10 whose corner values are all zero becomes kind 6, which has only the
// rectangle's four numbers. One nonzero corner value is enough to keep the kind, as in the second
// and last cases.
TEST(PathStorage, RoundedShapesWithoutRoundingAreStoredAsRectangles) {
    struct Case {
        uint32_t kind;
        std::initializer_list<double> values;
        uint8_t stored;
    } cases[] = {
        {8, {0, 0, 10, 10, 0, 0}, 6},        {8, {0, 0, 10, 10, 0, 1}, 8},         {9, {0, 0, 10, 10, 0, 0}, 6},
        {10, {0, 0, 10, 10, 0, 0, 0, 0}, 6}, {11, {0, 0, 10, 10, 0, 0, 1, 0}, 11},
    };
    for (const Case& c : cases) {
        StorageRecord s;
        append(*s, c.kind, c.values);
        Storage::Iterator it;
        uint8_t kind;
        ASSERT_TRUE(it.next_type(*s, kind));
        EXPECT_EQ(kind, c.stored) << c.kind;
        EXPECT_FALSE(it.next_type(*s, kind)) << "the corner values are not left behind as an element";
    }
}

// The order is the highest curve degree an element needs: 1 for a line, 2 for a quad, 3 for a
// cubic or an ellipse. A stroke push depends on its info: join 1 raises it to 3, while zero cap
// and join leave it at 1.
TEST(PathStorage, FlagsAndBezierOrder) {
    const QXPathStrokeTransform round_join{0, 1, 0, nullptr};
    const QXPathStrokeTransform butt{0, 0, 0, nullptr};
    struct Case {
        uint32_t kind;
        const void* info;
        uint32_t order;
        bool cacheable;
    } cases[] = {
        {1, nullptr, 1, false},      {2, nullptr, 2, false}, {3, nullptr, 3, false}, {7, nullptr, 3, false},
        {19, &round_join, 3, false}, {19, &butt, 1, false},  {18, nullptr, 1, true}, {23, nullptr, 3, true},
    };
    for (const Case& c : cases) {
        StorageRecord s;
        append(*s, c.kind, {0, 0, 1, 1, 2, 2, 3, 3}, c.info);
        EXPECT_EQ(QXPathStorageGetBezierOrder(&*s), c.order) << c.kind;
        EXPECT_EQ((s->flags() & QX::Path::flag_map_cacheable) != 0, c.cacheable) << c.kind;
    }
}

TEST(PathStorage, EqualityIgnoresCapacityAndClearRestoresAFreshStorage) {
    StorageRecord a(64), b(1088), fresh(144);
    for (Storage* s : {&*a, &*b}) {
        // Elements alternate between 5 and 9 bytes, 210 in all: too many for a's 48 inline bytes,
        // few enough for b's 1072. Equality must therefore not depend on where the elements lie.
        for (int i = 0; i < 30; ++i) append(*s, 1, {i * 0.5, 3.0});
    }
    EXPECT_TRUE(QXPathStorageEqualToStorage(&*a, &*b));
    EXPECT_FALSE(a->is_inline());
    EXPECT_TRUE(b->is_inline());
    QXPathStorageClear(&*a);
    EXPECT_TRUE(QXPathStorageIsEmpty(&*a));
    EXPECT_TRUE(QXPathStorageEqualToStorage(&*a, &*fresh));

    StorageRecord copy(64, &*b);
    EXPECT_TRUE(QXPathStorageEqualToStorage(&*copy, &*b));
    EXPECT_NE(copy->identifier(), b->identifier());
}

TEST(PathStorage, BoundingRectIsCachedInTheRecordOrBeside) {
    // A single rectangle element answers from its values without caching.
    StorageRecord rect;
    append(*rect, 5, {1.5, 2, -3, 4});
    const GXRect r = QXPathStorageGetBoundingRect(&*rect);
    EXPECT_EQ(r, GXRect(1.5, 2, -3, 4));

    // A curve: the tight bounds rounded to float, cached after the elements.
    StorageRecord curve;
    append(*curve, 0, {0, 0});
    // The curve peaks at its middle, t = 0.5, where y = 2 * 0.25 * 2 = 1, so the tight height is
    // 1, while a box around the control point would give 2.
    append(*curve, 2, {1, 2, 2, 0});
    const GXRect b = QXPathStorageGetBoundingRect(&*curve);
    EXPECT_DOUBLE_EQ(b.origin.x, 0);
    EXPECT_DOUBLE_EQ(b.size.width, 2);
    EXPECT_DOUBLE_EQ(b.size.height, 1);
    EXPECT_EQ(QXPathStorageGetBoundingRect(&*curve), b);
    // Changing the path drops the cache.
    append(*curve, 1, {5, 5});
    EXPECT_DOUBLE_EQ(QXPathStorageGetBoundingRect(&*curve).size.height, 5);

    // A full inline area keeps the rectangle in a block of its own; the heap form keeps it
    // in its own slot. Both must give the same answer twice.
    for (int count : {9, 200}) {
        // Nine elements take 45 of the 48 inline bytes, too many to leave room for a rectangle;
        // two hundred take 1000 and live on the heap. Both runs reach x = 6 and y = 4, hence one
        // expected box.
        StorageRecord s(64);
        for (int i = 0; i < count; ++i) append(*s, i == 0 ? 0 : 1, {double(i % 7), double(i % 5)});
        const GXRect first = QXPathStorageGetBoundingRect(&*s);
        EXPECT_EQ(first, GXRect(0, 0, 6, 4)) << count;
        EXPECT_EQ(QXPathStorageGetBoundingRect(&*s), first) << count;
    }
}

// The query returns null while the elements are inline. Once they are on the heap it gives a path
// and keeps it: the second call must return the same pointer, not an equal copy.
TEST(PathStorage, PlatformPathOnlyOnceOutOfLine) {
    StorageRecord s(64);
    append(*s, 0, {0, 0});
    append(*s, 1, {10, 0});
    EXPECT_EQ(QXPathStorageGetGXPath(&*s), nullptr);
    // With 10.5 in it each line takes 9 bytes, so twenty bring the first 10 bytes to 190, past the
    // 48 inline. The 22 expected elements are these plus the first move and line.
    for (int i = 0; i < 20; ++i) append(*s, 1, {double(i), 10.5});
    const GXPath* p = QXPathStorageGetGXPath(&*s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->elements().size(), 22u);
    EXPECT_EQ(QXPathStorageGetGXPath(&*s), p);
}

TEST(PathStorage, ExtraDataRoundTripsAndIsCut) {
    // Both lists are longer than the storage keeps: 5000 dashes are cut to 4096 and 3000 keyframes
    // to 2048, without an error.
    std::vector<double> dashes(5000, 2.0);
    const QXPathStrokeTransform stroke{2, 1, dashes.size(), dashes.data()};
    std::vector<QXPathClipStrokeKeyframe> keyframes(3000, QXPathClipStrokeKeyframe{0x1ff, 0.25f, 0.5f, 0.75f});
    const QXPathClipStrokeTransform clip{5, 3, keyframes.size(), keyframes.data()};
    const QXPathBooleanTransform boolean{4, 1};
    StorageRecord s;
    append(*s, 19, {2, 10, 0}, &stroke);
    append(*s, 16, {});
    append(*s, 24, {0.5}, &clip);
    append(*s, 16, {});
    append(*s, 20, {}, &boolean);
    append(*s, 16, {});
    Storage::Iterator it;
    Storage::Element e;
    ASSERT_TRUE(it.next(*s, e));
    EXPECT_EQ(e.stroke.cap, 2u);
    EXPECT_EQ(e.stroke.join, 1u);
    EXPECT_EQ(e.stroke.dashCount, 4096u);
    ASSERT_TRUE(it.next(*s, e));
    ASSERT_TRUE(it.next(*s, e));
    EXPECT_EQ(e.clip.keyframeCount, 2048u);
    EXPECT_EQ(e.clip.flags, 5u);
    EXPECT_EQ(e.clip.cap, 3u);
    EXPECT_EQ(e.keyframes[7].flags, 0xffu) << "only the low 8 bits of a keyframe's flags are kept";
    EXPECT_EQ(e.keyframes[7].end, 0.75f);
    ASSERT_TRUE(it.next(*s, e));
    ASSERT_TRUE(it.next(*s, e));
    EXPECT_EQ(e.boolean.operation, 4);
    EXPECT_EQ(e.boolean.evenOdd, 1);
}

// Both mistakes end the process, so each runs in a death test, which does so in a child process. A
// capacity of 32 is refused although it exceeds the 16 bytes that are not inline area.
TEST(PathStorage, InvalidKindOrCapacityIsFatal) {
    EXPECT_DEATH(
        {
            StorageRecord s;
            append(*s, 25, {});
        },
        "invalid path element: 25");
    EXPECT_DEATH({ StorageRecord s(32); }, "invalid capacity");
}

TEST(PathStorage, FiguresAppendedByABuilderAreStoredAsAppendedElementByElement) {
    // Every value width, numbers that are not finite, and enough elements to leave the
    // inline area: the bytes, flags and bounds must be those of appending each element.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double values[] = {3, -7, 0.25, -0.0, 1e5, -40000.5, 12.000001, nan, inf, 511.75};
    struct Step {
        uint32_t kind;
        int count;
    };
    const Step steps[] = {{kQXPathElementMoveTo, 2}, {kQXPathElementLineTo, 2}, {kQXPathElementCubeTo, 6},
                          {kQXPathElementQuadTo, 4}, {kQXPathElementClose, 0},  {kQXPathElementLineTo, 2}};
    for (int length : {1, 2, 5, 40}) {
        StorageRecord built(64), appended(64);
        QX::Path::Builder builder(*built);
        size_t next = 0;
        for (int i = 0; i < length; ++i) {
            const Step& step = steps[i % std::size(steps)];
            double v[6];
            // Stepping by 7 through ten values visits each once before repeating: 3, NaN, 1e5, -7,
            // infinity and so on. A round of six steps draws sixteen values, so the next round
            // starts elsewhere in the table.
            for (int j = 0; j < step.count; ++j) v[j] = values[(next++ * 7) % std::size(values)];
            appended->append_element(step.kind, v, nullptr);
            switch (step.kind) {
            case kQXPathElementMoveTo: builder.moveto({v[0], v[1]}); break;
            case kQXPathElementLineTo: builder.lineto({v[0], v[1]}); break;
            case kQXPathElementQuadTo: builder.quadto({v[0], v[1]}, {v[2], v[3]}); break;
            case kQXPathElementCubeTo: builder.cubeto({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}); break;
            default: builder.closepath(); break;
            }
            // Compared after each call while the builder still exists, so an element must be in
            // the storage by the time the builder's method returns.
            ASSERT_TRUE(*built == *appended) << length << " elements, at " << i;
            EXPECT_EQ(built->flags() & QX::Path::content_flags, appended->flags() & QX::Path::content_flags);
        }
        if (length == 40) EXPECT_FALSE(built->is_inline());
        const GXRect a = QXPathStorageGetBoundingRect(&*built), b = QXPathStorageGetBoundingRect(&*appended);
        // Bytes are compared because == would fail for a NaN on both sides and would take 0 and -0
        // as equal.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << length;
    }
}

TEST(PathStorage, BoundsOfPlainFiguresAreThoseOfMappingTheElements) {
    // Storages of moves, lines and curves are bounded from their bytes; anything else
    // through the path's full mapping. Both must give the mapping's box, rounded to floats.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> coordinate(-300, 300);
    for (int n = 0; n < 200; ++n) {
        // Some paths lie on one side of zero and touch it with both of its signs.
        const bool at_zero = n % 7 == 3;
        const auto point = [&] {
            const GX::Point p{coordinate(random), coordinate(random)};
            return at_zero ? GX::Point{std::fabs(p.x), std::fabs(p.y)} : p;
        };
        StorageRecord s(n % 2 ? 64 : 1024);
        QX::Path::Builder builder(*s);
        // Every tenth path starts with a transformed rectangle: not a plain figure.
        if (n % 10 == 0) {
            const GXAffineTransform turn{0, 1, -1, 0, 5, 5};
            append(*s, kQXPathElementRect, {1, 2, 30, 40}, &turn);
        }
        builder.moveto(point());
        // Curves stored at each value width: 16-bit integers, floats (above) and doubles.
        if (n % 5 == 1) {
            builder.cubeto({100, 200}, {-300, 40}, {5, 6});
            builder.quadto({-7, 80}, {90, -10});
            builder.cubeto({40000.5, 1}, {2, 3.25}, {-40001.5, 2});
        }
        if (at_zero) {
            // The random points are nonnegative here, so zero is usually the box's lower edge and
            // 0 and -0 compete for it. The sign that wins must match the mapping's, since the byte
            // comparison below tells them apart.
            builder.lineto({-0.0, 0.0});
            builder.cubeto({0.0, 5}, {-0.0, 7}, {0.0, -0.0});
            builder.cubeto({4, -0.0}, {-0.0, 3}, {-0.0, 0.0});
        }
        for (int i = 0, count = 1 + n % 12; i < count; ++i) {
            if (i % 3 == 0) builder.lineto(point());
            if (i % 3 == 1) builder.quadto(point(), point());
            if (i % 3 == 2) builder.cubeto(point(), point(), point());
            if (i % 5 == 4) builder.closepath();
        }
        const GXRect mapped = QX::Path::elements_bounding_rect(*s);
        // Origin and size are narrowed separately, after the mapping has worked in doubles; a size
        // taken from already rounded edges could differ in its last bits.
        const GXRect expected(float(mapped.origin.x), float(mapped.origin.y), float(mapped.size.width),
                              float(mapped.size.height));
        const GXRect stored = QXPathStorageGetBoundingRect(&*s);
        EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0) << n;
    }
    StorageRecord empty;
    EXPECT_TRUE(QXPathStorageGetBoundingRect(&*empty).isNull());
}
