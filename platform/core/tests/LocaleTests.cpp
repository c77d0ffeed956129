/*
 * Checks how dk::Locale names languages, lists tags, splits text into characters, handles decimals
 * and orders names. The current locale is state shared by these calls: names and decimals follow
 * whatever is set when they are asked for, so tests that depend on it set one first, through a
 * Scoped object.
 */
#include <DKFoundation/Locale.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Language names depend on the current locale; these tests read them in English.
class LocaleTest : public ::testing::Test {
    // As a fixture member this is built before the test body runs, so en_US is already in force at
    // its first line.
    dk::Locale::Scoped english_{"en_US"};
};

} // namespace

TEST_F(LocaleTest, NamesAndDirectionsOfLanguages) {
    using Direction = dk::Locale::LanguageDirection;
    struct Case {
        const char* identifier;
        std::optional<std::string> name;
        Direction direction;
    };
    // Identifiers may use a hyphen or an underscore between language and region. One without a
    // name still has a direction, left to right.
    const Case cases[] = {
        {"fr", "French", Direction::leftToRight},
        {"pt-BR", "Portuguese (Brazil)", Direction::leftToRight},
        {"ar", "Arabic", Direction::rightToLeft},
        {"he_IL", "Hebrew (Israel)", Direction::rightToLeft},
        // Codes the locale data cannot name have no name, rather than a made-up one.
        {"qqq", std::nullopt, Direction::leftToRight},
        {"", std::nullopt, Direction::leftToRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(dk::Locale::displayName(c.identifier), c.name);
        EXPECT_EQ(dk::Locale::characterDirection(c.identifier), c.direction);
    }
    // Has to come after the table, whose names are English. The same "fr" now reads in German, so
    // a name kept from the earlier call would fail.
    dk::Locale::setCurrentIdentifier("de_DE");
    EXPECT_EQ(dk::Locale::currentIdentifier(), "de_DE");
    EXPECT_EQ(dk::Locale::displayName("fr"), "Französisch");
}

TEST_F(LocaleTest, AvailableLocalesAreLanguageTags) {
    const auto tags = dk::Locale::availableLanguageTags();
    for (const char* tag : {"fr", "pt-BR", "zh-Hans", "en-GB"}) {
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
    }
    // Reaching the end means that no tag contains an underscore, as in en_GB.
    EXPECT_EQ(std::find_if(tags.begin(), tags.end(),
                           [](const std::string& tag) { return tag.find('_') != std::string::npos; }),
              tags.end());
}

TEST(LocaleText, UserPerceivedCharactersKeepClustersTogether) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    };
    // Lengths in bytes differ from characters: "e" with its accent is three bytes, and the emoji
    // joins two four-byte code points with a three-byte joiner, yet both count as one. The stray
    // 0xFF turns into U+FFFD instead of being dropped.
    const Case cases[] = {
        {"ASCII", "ab", {"a", "b"}},
        {"a combining accent stays with its letter", "e\xCC\x81x", {"e\xCC\x81", "x"}},
        {"a joined emoji is one character",
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
         {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}},
        {"damaged bytes become replacement characters", "a\xFF", {"a", "\xEF\xBF\xBD"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dk::Locale::userPerceivedCharacters(c.text), c.expected);
    }
}

TEST(LocaleText, DecimalsFollowTheCurrentLocaleWhenItChanges) {
    {
        dk::Locale::Scoped german("de_DE");
        // 2.25 is exact in binary, so this is a true tie, and it goes to the even digit: 2,2 and
        // not 2,3.
        EXPECT_EQ(dk::Locale::formattedDecimal(2.25, 1), "2,2");
        EXPECT_EQ(dk::Locale::parsedDecimal("2,5"), 2.5);
    }
    dk::Locale::Scoped english("en_US");
    EXPECT_EQ(dk::Locale::formattedDecimal(2.25, 1), "2.2");
    // Another tie to even, which also shows that no grouping separator is put in.
    EXPECT_EQ(dk::Locale::formattedDecimal(1234.5, 0), "1234");
    EXPECT_EQ(dk::Locale::parsedDecimal("2.5"), 2.5);
    EXPECT_EQ(dk::Locale::parsedDecimal("x"), std::nullopt);
}

TEST(LocaleText, StandardCompareOrdersNamesAsAFileBrowserLists) {
    dk::Locale::Scoped english("en_US");
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Runs of digits compare by value, so 2 comes before 10 and 002 counts as 2. Letter case does
    // not separate names: "Same" and "same" give 0, so 0 does not mean identical strings. Accents
    // do, placing the accented word after "ete".
    const Case cases[] = {
        {"img2", "img10", -1},
        {"img10", "img2", 1},
        {"Layer 9.png", "Layer 10.png", -1},
        {"apple", "Banana", -1},
        {"banana", "Apple", 1},
        {"Same", "same", 0},
        {"x1", "x1", 0},
        {"", "a", -1},
        {"\xC3\xA9t\xC3\xA9", "ete", 1},
        {"folder 002", "folder 10", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(dk::Locale::localizedStandardCompare(c.a, c.b), c.expected);
    }
}
