/*
 * Checks how SVG text is turned into numbers, number lists and text pieces. Single numbers are
 * tested first against a fixed table, then against a reference reading built on strtod_l, which
 * must agree on success, end position and every bit of the value. The list tests cover where a
 * list ends and how arc flags split. The rest cover trimming, formatting, splitting, white space
 * and prefixes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <random>
#include <string>

#include "parsers/SVGParser.h"

using scalvex::SVGParser;

TEST(NumberParsing, SingleNumbersReportValueFormAndEnd) {
    struct Case {
        const char* text;
        std::optional<double> value;
        // The table has 0 for numbers written with a point and 1 for those without, so "1e2" is 1.
        // It is compared only after a successful read.
        SVGParser::GXFloatType type;
        int end; // -1: not stored
    };
    const Case cases[] = {
        {", 3.5px", 3.5, 0, 5},
        {"12", 12, 1, 2},
        {"1e2", 100, 1, 3},
        {"-.5", -0.5, 0, 3},
        {"+7,", 7, 1, 2},
        {"abc", std::nullopt, 0, -1},
        {"", std::nullopt, 0, -1},
        {"   ", std::nullopt, 0, -1},
        {"1e999", std::nullopt, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1 as its value, and 9 below is no expected type, so a result left
        // unwritten shows up.
        double value = -1;
        const char* end = nullptr;
        SVGParser::GXFloatType type = 9;
        bool ok = SVGParser::ParseGXFloat(c.text, &value, &end, &type);
        EXPECT_EQ(ok, c.value.has_value());
        if (c.value) {
            EXPECT_DOUBLE_EQ(value, *c.value);
            EXPECT_EQ(type, c.type);
        } else {
            EXPECT_EQ(value, -1) << "a failed read writes no value";
        }
        // The end counts from the start of the text, skipped separators included: ", 3.5px" ends
        // at 5. A number out of range, "1e999", fails but still reports its end; text without a
        // number leaves the pointer null.
        if (c.end >= 0) {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end - c.text, c.end);
        } else {
            EXPECT_EQ(end, nullptr);
        }
    }
}

// What the C library's own conversion makes of the text, read the way the
// number reader promises to: the value, where it stops, and whether the value
// is in range.
struct LibraryReading {
    bool ok = false;
    double value = 0;
    long end = -1;
};

LibraryReading readWithLibrary(const char* text) {
    // Made once and kept for the whole run. The "C" locale fixes the decimal point as '.',
    // whatever locale the process uses.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    LibraryReading reading;
    const char* p = text;
    while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Only the first character is tested. That turns away "inf" and "NaN", which strtod_l would
    // accept, while "-infinity" and "0x1A" go on to it.
    if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.')) return reading;
    char* end = nullptr;
    // The library sets errno on a range error but does not clear it on success, so an old ERANGE
    // would otherwise spoil this reading.
    errno = 0;
    double value = strtod_l(p, &end, c);
    // Nothing was converted, as with "+-1" or "..5"; the end stays -1.
    if (end == p) return reading;
    // Stored before the range check, so "1e309" has an end even though ok is false.
    reading.end = end - text;
    reading.ok = errno != ERANGE;
    reading.value = value;
    return reading;
}

// A failed ASSERT leaves only this helper, so the caller's loops go on to the next text, and the
// trace names the text that failed.
void expectReadLikeLibrary(const char* text) {
    SCOPED_TRACE(text);
    LibraryReading expected = readWithLibrary(text);
    double value = 0;
    const char* end = nullptr;
    bool ok = SVGParser::ParseGXFloat(text, &value, &end);
    ASSERT_EQ(ok, expected.ok);
    // A null end maps to -1, the value the reference keeps when it finds no number.
    EXPECT_EQ(end ? end - text : -1, expected.end);
    if (ok) {
        // Bit for bit: the same rounding, and the sign of a zero kept.
        EXPECT_EQ(std::memcmp(&value, &expected.value, sizeof value), 0) << value << " vs " << expected.value;
    }
}

TEST(NumberParsing, AcceptsAndRoundsExactlyAsTheCLibrary) {
    const char* cases[] = {
        "0",
        "-0",
        "+0",
        "-0.0e5",
        "1.",
        "1.e5",
        ".e5",
        "1e",
        "1e+",
        "1e-",
        "1E+3x",
        "00012",
        "0x1A",
        "0X1p3",
        "-0x10",
        "00x1",
        "inf",
        "-infinity",
        "+nan",
        "NaN",
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "1e-307",
        "2.2250738585072014e-308",
        "4.9e-324",
        "1e-400",
        "0.000000000000000000000000000000000000000000000000000000000000000000001e-300",
        "0e-999",
        "123456789012345678901234567890",
        "0.1",
        "0.30000000000000004",
        "9007199254740993",
        "..5",
        "-.e1",
        "+-1",
        "1..2",
        "  ,\t12.5e-1,",
        "3.14159265358979323846264338327950288",
        "9007199254740992",
        "9007199254740993e-22",
        "4503599627370497.5",
        "123.456e-5",
        "1e22",
        "1e23",
        "-1e-22",
        "1e-23",
        "0.00000000000000000000000000001",
        "0.1e99999999999999999999",
        "5e-99999999999999999999",
    };
    for (const char* text : cases) expectReadLikeLibrary(text);

    // Strings of number characters in every order.
    std::mt19937 random(1234);
    const char alphabet[] = "0123456789.+-eEx1 ,";
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        // Odd rounds make 1 to 12 characters, even rounds 1 to 30.
        size_t length = 1 + random() % (i % 2 ? 12 : 30);
        // The size less one leaves out the literal's closing null, which would cut the string
        // short.
        for (size_t k = 0; k < length; ++k) text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        expectReadLikeLibrary(text.c_str());
    }
}

TEST(NumberParsing, ListsStopAtTheFirstNonNumber) {
    struct Case {
        const char* text;
        std::vector<double> numbers;
        int end;
    };
    // A sign or a second point starts a new number, so "-1-2" and ".5.5" give two each, and a
    // double comma adds no entry. In "1 2 x 3" the end is 4, at the x, past the space before it.
    const Case cases[] = {
        {"1,2 3,,4", {1, 2, 3, 4}, 8}, {"1 2 x 3", {1, 2}, 4}, {"-1-2", {-1, -2}, 4},
        {".5.5", {0.5, 0.5}, 4},       {"x", {}, 0},           {"", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> list;
        const char* end = nullptr;
        EXPECT_EQ(SVGParser::ParseGXFloatList(c.text, &end, &list), !c.numbers.empty());
        EXPECT_EQ(list, c.numbers);
        EXPECT_EQ(end - c.text, c.end);
    }
    // Nothing is read from "x", yet the call succeeds because the list is not empty afterwards.
    // The end pointer may be null.
    std::vector<double> prefilled{9};
    EXPECT_TRUE(SVGParser::ParseGXFloatList("x", nullptr, &prefilled)) << "numbers already held count";
}

TEST(NumberParsing, ArcListsReadFlagsAsSingleDigits) {
    std::vector<double> list;
    // Each arc takes seven numbers, the fourth and fifth being flags of one digit. So "0150" reads
    // as 0, 1, 50, and "11" in the second arc as 1 and 1.
    const char* text = "25,25 -30 0150,-25 1 1 0 11 2 3";
    EXPECT_TRUE(SVGParser::ParseGXFloatListEllipticalArcCurve(text, nullptr, &list));
    EXPECT_EQ(list, (std::vector<double>{25, 25, -30, 0, 1, 50, -25, 1, 1, 0, 1, 1, 2, 3}));

    std::vector<double> badFlag;
    SVGParser::ParseGXFloatListEllipticalArcCurve("1 1 0 2 0 5 5", nullptr, &badFlag);
    EXPECT_EQ(badFlag, (std::vector<double>{1, 1, 0})) << "a flag other than 0 or 1 ends the list";
}

TEST(NumberParsing, TrimmingIntoABoundedBuffer) {
    char buffer[64];
    EXPECT_TRUE(SVGParser::StripLeadingTrailingWhitespace("  word \t", 8, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "word");
    EXPECT_FALSE(SVGParser::StripLeadingTrailingWhitespace("   ", 3, buffer, sizeof buffer));
    // The length passed in decides, not the terminator: zero characters of "x" leave nothing,
    // which fails just as all white space does.
    EXPECT_FALSE(SVGParser::StripLeadingTrailingWhitespace("x", 0, buffer, sizeof buffer));
    // The 64-byte buffer has room for 63 characters and the terminator, so 63 pass and 64 are
    // refused rather than cut.
    std::string longest(63, 'a'), tooLong(64, 'a');
    EXPECT_TRUE(SVGParser::StripLeadingTrailingWhitespace(longest.c_str(), longest.size(), buffer, sizeof buffer));
    EXPECT_FALSE(SVGParser::StripLeadingTrailingWhitespace(tooLong.c_str(), tooLong.size(), buffer, sizeof buffer));
}

TEST(NumberParsing, FormattingCutsLongResults) {
    std::string long2000(2000, 'x');
    EXPECT_EQ(SVGParser::FormatString("%s", long2000.c_str()), std::string(1023, 'x'));
    EXPECT_EQ(SVGParser::FormatString("%g %d", 0.5, 3), "0.5 3");
}

TEST(TextSplitting, ComponentsAndParentheses) {
    // Each pair is a start and a length. With false a comma separates too, so b is {4, 1}; with
    // true it stays inside the part, and "a,b" is {0, 3}.
    std::vector<std::pair<int32_t, int32_t>> parts;
    SVGParser::GetSeparatedWhitespaceComponents("  a,b  c ", parts, false);
    EXPECT_EQ(parts, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {4, 1}, {7, 1}}));
    parts.clear();
    SVGParser::GetSeparatedWhitespaceComponents("a,b c", parts, true);
    EXPECT_EQ(parts, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {4, 1}}));

    struct Case {
        const char* text;
        const char* inside;
    };
    // An unclosed parenthesis reads to the end of the text, and only the first pair counts. Text
    // without any still returns true but must replace "stale" with an empty string.
    const Case cases[] = {{"url(#a)", "#a"}, {"url(#a", "#a"}, {"none", ""}, {"f(x) g(y)", "x"}};
    for (const Case& c : cases) {
        std::string inside = "stale";
        EXPECT_TRUE(SVGParser::GetParentheticalComponent(c.text, inside));
        EXPECT_EQ(inside, c.inside) << c.text;
    }

    std::vector<std::string> fonts;
    // The comma inside the quotes does not split, and the quotes and outer spaces are dropped.
    SVGParser::GetComponentsSeparatedByDelimiters("'Font, Name' , serif", ",", fonts);
    EXPECT_EQ(fonts, (std::vector<std::string>{"Font, Name", "serif"}));
    EXPECT_EQ(SVGParser::ParseClassPropertyValue(" a b,c"), (std::vector<std::string>{".a", ".b", ".c"}));
}

TEST(NumberParsing, WhiteSpaceIsTheSixASCIISpacesOnly) {
    for (int c = 0; c < 256; ++c) {
        char character = static_cast<char>(c);
        // strchr also finds the string's closing null, so character 0 is ruled out separately.
        bool expected = std::strchr(" \t\n\v\f\r", c) != nullptr && c != 0;
        EXPECT_EQ(SVGParser::IsSpace(character), expected) << c;
        EXPECT_EQ(SVGParser::IsAllowedSeparator(character), expected || c == ',') << c;
    }
}

TEST(TextSplitting, PrefixesIgnoreCaseAndStopAtTheTextsEnd) {
    struct Case {
        const char* text;
        const char* prefix;
        bool begins;
    };
    // An empty prefix matches even empty text, while text shorter than the prefix, or null, does
    // not match "url".
    const Case cases[] = {
        {"url(#a)", "url", true}, {"URL(#a)", "url", true}, {"url", "url", true},      {"ur", "url", false},
        {"", "url", false},       {"x", "", true},          {"uri(#a)", "url", false}, {nullptr, "url", false},
        {"", "", true},           {"Url(#a)", "uRL", true}, {"xurl", "url", false},    {"VAR(--a)", "var(", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVGParser::StringBeginsWith(c.text, c.prefix), c.begins) << (c.text ? c.text : "null");
}
