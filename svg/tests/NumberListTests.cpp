// An attribute's numbers: up to four kept in place, longer lists on the heap;
// either way they read, copy, move and grow alike.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "attributes/SVGAttribute.h"
#include "parsers/SVGNumberList.h"

namespace scalvex::test {
namespace {

// Values start at 1.5 and rise by one, so a count of 3 gives 1.5, 2.5, 3.5 and a count of 0 an
// empty vector. Doubles hold them exactly, so the tests can compare with ==.
std::vector<double> counting(size_t count) {
    std::vector<double> values(count);
    std::iota(values.begin(), values.end(), 1.5);
    return values;
}

TEST(NumberList, EveryLengthReadsCopiesMovesAndGrows) {
    // The counts sit on both sides of the in-place limit: 4 still fits, 5 is the first that does
    // not, and 9 grows further.
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 9u}) {
        SCOPED_TRACE(count);
        const std::vector<double> expected = counting(count);
        SVGNumberList grown;
        for (double value : expected) grown.push_back(value);
        SVGNumberList assigned;
        assigned = expected;
        EXPECT_EQ(grown.toVector(), expected);
        EXPECT_EQ(assigned.toVector(), expected);
        EXPECT_EQ(grown.size(), count);
        EXPECT_EQ(grown.empty(), count == 0);

        SVGNumberList copy = grown;
        SVGNumberList moved = std::move(grown);
        EXPECT_EQ(copy.toVector(), expected);
        EXPECT_EQ(moved.toVector(), expected);
        EXPECT_TRUE(grown.empty()); // NOLINT: a moved-from list is empty
        // At a count of 4 this append takes the copy past its in-place room while the moved list
        // stays at four.
        copy.push_back(99);
        EXPECT_EQ(copy.size(), count + 1);
        EXPECT_EQ(copy[count], 99);
        EXPECT_EQ(moved.toVector(), expected) << "copies are apart";
        // An empty list has no last element, and count - 1 would wrap around to a huge index.
        if (count) {
            moved[count - 1] = -1;
            EXPECT_EQ(moved[count - 1], -1);
            EXPECT_EQ(copy[count - 1], expected[count - 1]);
        }
        // Starting from two numbers, the assignment has to shrink the list for counts 0 and 1 and
        // lengthen it for the others.
        SVGNumberList reassigned = {7, 8};
        reassigned = moved;
        EXPECT_EQ(reassigned.size(), count);
    }
}

TEST(NumberList, AttributesResolveListsOfAnyLength) {
    const struct {
        const char* text;
        std::vector<double> numbers;
    } cases[] = {
        {"2.5", {2.5}},
        {"1 2", {1, 2}},
        {"0 0 100 50", {0, 0, 100, 50}},
        {"1,2,3,4,5", {1, 2, 3, 4, 5}},
        {"10mm", {10 * 72 / 25.4}},
        {"matrix(1 0 0 1 5 6)", {1, 0, 0, 1, 5, 6}},
    };
    for (const auto& c : cases) {
        SVGRef<SVGAttribute> attribute = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, c.text));
        std::vector<double> numbers;
        ASSERT_TRUE(attribute->floatsValue(&numbers)) << c.text;
        // Stops here on a length mismatch, since the loop below indexes both vectors by the first
        // one's size.
        ASSERT_EQ(numbers.size(), c.numbers.size()) << c.text;
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_NEAR(numbers[i], c.numbers[i], 1e-9) << c.text;
        SVGRef<SVGAttribute> copy = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*attribute));
        EXPECT_TRUE(copy->isEqual(*attribute)) << c.text;
    }
}

} // namespace
} // namespace scalvex::test
