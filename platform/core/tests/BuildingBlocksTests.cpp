/*
 * Tests the small value types and helpers of the library: version numbers, comparable tuples,
 * interpolation, random ranges, list moves, joining, derived copies, identity hashing and UUIDs.
 * Most tests walk a table of inputs and expected results, with SCOPED_TRACE naming the failing
 * row. The tests share no state, so they can run in any order.
 */
#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKUUID.h>
#include <DKFoundation/VersionNumber.h>

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <unordered_set>

using dk::VersionNumber;

// Checked at compile time, so losing either conversion breaks the build before a test runs.
static_assert(dk::StringEncodable<VersionNumber> && dk::StringDecodable<VersionNumber>);

TEST(VersionNumberString, DecodesAndEncodes) {
    struct Case {
        const char* text;
        VersionNumber value;
        const char* encoded;
    };
    // Encoding need not give back the input: a missing minor is written as 0, a fourth part is
    // dropped, and plus signs and leading zeros disappear. The last row holds both ends of the
    // 64-bit range.
    const Case cases[] = {
        {"1.0", {1, 0, 0}, "1.0"},
        {"1.2.3.4", {1, 2, 3}, "1.2.3"},
        {"2", {2, 0, 0}, "2.0"},
        {"2.1", {2, 1, 0}, "2.1"},
        {"+1.-2.0", {1, -2, 0}, "1.-2"},
        {"007.010", {7, 10, 0}, "7.10"},
        {"-9223372036854775808.9223372036854775807",
         {INT64_MIN, INT64_MAX, 0},
         "-9223372036854775808.9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VersionNumber decoded = VersionNumber::fromEncodedString(c.text);
        EXPECT_EQ(decoded, c.value);
        EXPECT_EQ(decoded.encodedString(), c.encoded);
    }
}

TEST(VersionNumberString, RejectsTextThatIsNotDecimalParts) {
    // Covers empty parts, stray spaces, a lone sign, a hexadecimal prefix and a value one above
    // INT64_MAX. The message must quote the whole text, not just the bad part.
    for (const char* text : {"1..2", "", "1.x", "1.2.3.x", "+", "1.", " 1", "1.2 ", "0x1", "9223372036854775808"}) {
        SCOPED_TRACE(text);
        try {
            VersionNumber::fromEncodedString(text);
            ADD_FAILURE() << "accepted";
        } catch (const DKError& error) {
            EXPECT_EQ(error.localizedDescription(), std::string("invalid version string: ") + text);
        }
    }
}

TEST(VersionNumberOrder, ComparesPartByPart) {
    // Parts compare as numbers: as text, "10" would sort before "9".
    EXPECT_GT((VersionNumber{1, 10, 0}), (VersionNumber{1, 9, 5}));
    EXPECT_LT((VersionNumber{1, 2, 3}), (VersionNumber{1, 2, 4}));
    EXPECT_LT((VersionNumber{0, 99, 99}), (VersionNumber{1, 0, 0}));
    EXPECT_EQ((VersionNumber{1, 2, 0}), VersionNumber::fromEncodedString("1.2"));
}

TEST(ComparableTupleOrder, IsLexicographic) {
    using Key = dk::ComparableTuple2<int, std::string>;
    // The first element decides, although "b" sorts after "a"; the second counts when the first
    // ones are equal.
    EXPECT_LT(Key(1, "b"), Key(2, "a"));
    EXPECT_GT(Key(1, "b"), Key(1, "a"));
    EXPECT_FALSE(Key(1, "a") < Key(1, "a"));
    EXPECT_EQ(Key(std::make_tuple(1, std::string("a"))), Key(1, "a"));

    using Key5 = dk::ComparableTuple5<int, int, int, int, double>;
    EXPECT_LT(Key5(0, 0, 0, 0, 1.5), Key5(0, 0, 0, 1, 0.0));
    EXPECT_LE(Key5(1, 1, 1, 1, 1.0), Key5(1, 1, 1, 1, 1.0));
    Key5 key(1, 2, 3, 4, 5.0);
    // Assigning the public tuple must change how the key compares: the old 1 in front would make
    // it smaller than 9.
    key.tuple = {9, 9, 9, 9, 9.0};
    EXPECT_GT(key, Key5(9, 9, 9, 9, 8.0));
}

TEST(NumericOperations, ProportionalValueInterpolatesAndExtrapolates) {
    struct Case {
        double fraction;
        double expected;
    };
    // The result is 10 + 10 * fraction, so 1.5 runs past the end to 25 and -1 falls before the
    // start to 0.
    for (const auto& c : {Case{0.25, 12.5}, Case{0, 10}, Case{1, 20}, Case{1.5, 25}, Case{-1, 0}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_DOUBLE_EQ(dk::proportionalValue(10.0, 20.0, c.fraction), c.expected);
        // Integer ends must still give a fractional result; 12.5 would fail if the sum were cut to
        // an int.
        EXPECT_DOUBLE_EQ(dk::proportionalValue(10, 20, c.fraction), c.expected);
    }
    EXPECT_FLOAT_EQ(dk::proportionalValue(2.0f, 4.0f, 0.5), 3.0f);
}

TEST(NumericOperations, NextStaysInTheClosedRangeAndReachesBothEnds) {
    // The fixed seed makes the draws, and so the set of values seen, the same on each run with a
    // given library.
    std::mt19937_64 generator(42);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        int value = dk::next(generator, -2, 2);
        ASSERT_GE(value, -2);
        ASSERT_LE(value, 2);
        seen.insert(value);
    }
    EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1, 2}));
    // A range of one value is valid and returns that value.
    EXPECT_EQ(dk::next(generator, 7u, 7u), 7u);
    // This generator yields about 31 bits a draw, far fewer than the full 64-bit range needs. No
    // int64_t can fall outside that range, so the value itself is not checked.
    std::minstd_rand narrow(1);
    for (int i = 0; i < 100; ++i) {
        auto value = dk::next(narrow, INT64_MIN, INT64_MAX);
        (void)value;
        std::uint8_t small = dk::next(narrow, std::uint8_t(250), std::uint8_t(255));
        // The upper end needs no check, as 255 is the largest uint8_t.
        ASSERT_GE(small, 250);
    }
}

TEST(ListOperations, MovingPlacesElementsBeforeTheDestination) {
    using List = std::vector<char>;
    struct Case {
        std::set<size_t> offsets;
        size_t destination;
        List expected;
    };
    const List list{'a', 'b', 'c', 'd'};
    // The destination is an index into the list before the move. With offsets 0 and 2 going to 2,
    // b stays ahead, then come a and c in their old order, then d; 4 means the end.
    const Case cases[] = {
        {{0}, 3, {'b', 'c', 'a', 'd'}},
        {{3}, 0, {'d', 'a', 'b', 'c'}},
        {{1, 3}, 0, {'b', 'd', 'a', 'c'}},
        {{0, 1}, 4, {'c', 'd', 'a', 'b'}},
        {{0, 2}, 2, {'b', 'a', 'c', 'd'}},
        {{2}, 2, list},
        {{}, 1, list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(dk::moving(list, c.offsets, c.destination), c.expected);
    }
}

TEST(ListOperations, JoinedUsesTheLastSeparatorBeforeTheLastElement) {
    struct Case {
        std::vector<std::string> elements;
        const char* expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b"}, "a or b"},
        {{"“a”", "“b”", "“c”"}, "“a”, “b” or “c”"},
    };
    // With a single element neither separator appears.
    for (const auto& c : cases) EXPECT_EQ(dk::joined(c.elements, ", ", " or "), c.expected);
}

namespace {

struct Slot : dk::WithDerivedCopiable<Slot> {
    int idiom = 0;
    std::string appearance = "light";
};

struct Node : dk::ReferenceIdentityHashable<Node> {
    int value = 0;
};

} // namespace

TEST(DerivedCopies, ChangeOneMemberOfACopy) {
    Slot slot;
    // The copy is changed and the original keeps "light"; the free function below does the same
    // for a type's member.
    Slot dark = slot.with(&Slot::appearance, "dark");
    EXPECT_EQ(dark.appearance, "dark");
    EXPECT_EQ(slot.appearance, "light");
    EXPECT_EQ(dk::with(dark, &Slot::idiom, 3).idiom, 3);
    EXPECT_EQ(dark.idiom, 0);
}

TEST(ReferenceIdentity, EqualOnlyToItself) {
    auto a = std::make_shared<Node>(), b = std::make_shared<Node>();
    EXPECT_TRUE(*a == *a);
    // Both nodes hold the value 0, so this shows that contents play no part.
    EXPECT_FALSE(*a == *b);
    EXPECT_EQ(a->identityHash(), std::hash<const void*>{}(a.get()));
    // The hash and equality objects work through the shared pointers; the second a is a duplicate.
    std::unordered_set<std::shared_ptr<Node>, dk::ReferenceIdentityHash, dk::ReferenceIdentityEqual> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(UUIDs, RandomParseAndOrder) {
    DKUUID first, second;
    EXPECT_NE(first, second);
    std::string text = first.uuidString();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 is the first digit of the third group, after 8 + 1 + 4 + 1 characters, where the
    // version stands.
    EXPECT_EQ(text[14], '4'); // random version
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(DKUUID::fromString(text), first);

    auto parsed = DKUUID::fromString("00000000-0000-0000-0000-0000000000ff");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "00000000-0000-0000-0000-0000000000FF");
    // The values differ first in the second last byte, 00 against 01, which outweighs the ff after
    // it.
    EXPECT_LT(*parsed, *DKUUID::fromString("00000000-0000-0000-0000-000000000100"));
    // In turn: empty, one digit short, a digit that is not hexadecimal, and the right length with
    // the hyphens misplaced.
    for (const char* bad : {"", "00000000-0000-0000-0000-0000000000f", "00000000-0000-0000-0000-0000000000fg",
                            "000000000000-0000-0000-0000000000ff-"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DKUUID::fromString(bad));
    }
    std::unordered_set<DKUUID> set{first, second, first};
    EXPECT_EQ(set.size(), 2u);
}
