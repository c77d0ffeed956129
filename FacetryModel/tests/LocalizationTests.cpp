/*
 * Checks how a localisation is written, read back, named and ordered, and how language identifiers
 * map to folders, display names and text directions. The same short string serves for the abstract
 * cases and for languages, so reading must settle which one is meant. Two pieces of shared state
 * matter: the current locale, which the fixture sets, and the list of allowed languages, which one
 * test replaces and must put back.
 */
#include <FacetryModel/Localization.h>

#include <DKFoundation/Locale.h>

#include <DKFoundation/BuildingBlocks.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using LanguageID = Localization::LanguageID;

namespace {
// Display names depend on the user's locale; these tests read them in English.
class LocalizationTest : public ::testing::Test {
    // As a member it lives as long as the fixture, which GoogleTest builds anew for each test, so
    // it covers the whole test body.
    dk::Locale::Scoped english_{"en_US"};
};
} // namespace

TEST_F(LocalizationTest, StringFormsOfEachCase) {
    struct Case {
        Localization value;
        const char* codable;
        const char* fileName;
        std::optional<std::string> fileNameIfNotBase;
        const char* display;
        const char* semiQualified;
        int precedent;
    };
    // The base case alone has no file name component in the optional form. Precedent grows with
    // how specific the case is: 0 for base, 1 for a direction, 2 for a language. The stored and
    // file name spellings differ for abstract cases, "left-to-right" against "Left-to-Right", but
    // agree for languages.
    const Case cases[] = {
        {Localization::base(), "base", "Base", std::nullopt, "Base", "Base Localization", 0},
        {Localization::leftToRight(), "left-to-right", "Left-to-Right", "Left-to-Right", "Left to Right",
         "Left to Right", 1},
        {Localization::rightToLeft(), "right-to-left", "Right-to-Left", "Right-to-Left", "Right to Left",
         "Right to Left", 1},
        {Localization::language(LanguageID("fr")), "fr", "fr", "fr", "French", "French", 2},
        {Localization::language(LanguageID("pt-BR")), "pt-BR", "pt-BR", "pt-BR", "Portuguese (Brazil)",
         "Portuguese (Brazil)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codable);
        EXPECT_EQ(c.value.codableString(), c.codable);
        EXPECT_EQ(c.value.fileNameComponent(), c.fileName);
        EXPECT_EQ(c.value.fileNameComponentIfNotBase(), c.fileNameIfNotBase);
        EXPECT_EQ(c.value.displayName(), c.display);
        EXPECT_EQ(c.value.semiQualifiedDisplayName(), c.semiQualified);
        EXPECT_EQ(c.value.precedent(), c.precedent);
        EXPECT_EQ(Localization::fromCodableString(c.codable), c.value);
        EXPECT_EQ(encodedText(c.value), "\"" + std::string(c.codable) + "\"");
        EXPECT_EQ(decodedFrom<Localization>(encodedText(c.value)), c.value);
    }
    EXPECT_EQ(Localization::abstractLocalizations(),
              (std::vector<Localization>{Localization::base(), Localization::leftToRight(),
                                         Localization::rightToLeft()}));
}

TEST_F(LocalizationTest, AbstractNamesCannotBeLanguages) {
    struct Case {
        const char* text;
        Localization::Kind kind;
    };
    // Matching is exact and case-sensitive, so the file name spellings "Base" and "Left-to-Right"
    // read as languages and not as abstract cases.
    const Case cases[] = {
        {"base", Localization::Kind::base},
        {"left-to-right", Localization::Kind::leftToRight},
        {"right-to-left", Localization::Kind::rightToLeft},
        {"Base", Localization::Kind::language},
        {"", Localization::Kind::language},
        {"Left-to-Right", Localization::Kind::language},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Localization::fromCodableString(c.text).kind(), c.kind);
    }
    // A language built with the identifier "base" writes the same text as the base case, and that
    // text reads back as base, so such a value does not survive a round trip.
    EXPECT_EQ(Localization::language(LanguageID("base")).codableString(), "base");
    EXPECT_EQ(Localization::fromCodableString("base"), Localization::base());
    EXPECT_EQ(Localization::fromCodableString("Base").languageID(), LanguageID("Base"));
    // A bare number is refused as a type mismatch instead of being turned into the text "1".
    EXPECT_EQ(codingErrorOf([] { decodedFrom<Localization>("1"); }), DKCodingTypeMismatchError);
    EXPECT_EQ(decodedFrom<LanguageID>("\"zh-Hans\""), LanguageID("zh-Hans"));
}

TEST_F(LocalizationTest, LanguageFolders) {
    struct Case {
        const char* folder;
        std::optional<LanguageID> expected;
    };
    // The suffix must be lower case, stand at the end and follow a nonempty name. A trailing slash
    // is tolerated, so "fr.lproj/" still gives fr.
    const Case cases[] = {
        {"fr.lproj", LanguageID("fr")},  {"pt-BR.lproj", LanguageID("pt-BR")},
        {"fr.LPROJ", std::nullopt},      {"fr", std::nullopt},
        {"fr.lproj.bak", std::nullopt},  {".lproj", std::nullopt},
        {"fr.lproj/", LanguageID("fr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(LanguageID::fromLprojDirectoryName(c.folder), c.expected);
    }
    EXPECT_EQ(LanguageID("pt-BR").lprojName(), "pt-BR.lproj");
}

TEST_F(LocalizationTest, NamesAndDirectionsFromTheLocaleData) {
    struct Case {
        const char* id;
        const char* displayName;
        LocaleLanguageDirection direction;
    };
    // A script or region appears in brackets after the language, and the direction follows the
    // language even when a region is present, as he-IL shows. Unknown identifiers count as left to
    // right.
    const Case cases[] = {
        {"fr", "French", LocaleLanguageDirection::leftToRight},
        {"zh-Hans", "Chinese (Simplified)", LocaleLanguageDirection::leftToRight},
        {"ar", "Arabic", LocaleLanguageDirection::rightToLeft},
        {"he-IL", "Hebrew (Israel)", LocaleLanguageDirection::rightToLeft},
        {"fa", "Persian", LocaleLanguageDirection::rightToLeft},
        // Identifiers the locale cannot name are shown as they are.
        {"xx-YY", "xx-YY", LocaleLanguageDirection::leftToRight},
        {"not a locale!", "not a locale!", LocaleLanguageDirection::leftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LanguageID(c.id).displayName(), c.displayName);
        EXPECT_EQ(LanguageID(c.id).characterDirection(), c.direction);
    }
}

TEST_F(LocalizationTest, AllowedLanguagesAreCanonicalLanguageTags) {
    // This is a copy, so it still holds the full list after the setter below replaces it, and it
    // can be used to restore it.
    const auto allowed = LanguageID::allowedLanguageIDs();
    for (const char* id : {"fr", "pt-BR", "ar", "zh-Hans", "en-GB"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(allowed.count(LanguageID(id)));
    }
    // The underscore spelling is not in the list although pt-BR is, so identifiers in that form
    // have to be converted before they are looked up.
    EXPECT_FALSE(allowed.count(LanguageID("pt_BR")));
    EXPECT_FALSE(allowed.count(LanguageID("xx-YY")));

    LanguageID::setAllowedLanguageIDs({LanguageID("fr")});
    EXPECT_EQ(LanguageID::allowedLanguageIDs(), std::unordered_set<LanguageID>{LanguageID("fr")});
    // The list is static and outlives this test; without this line, later tests in the same
    // process would see French alone. The check above does not stop the test when it fails, so the
    // restore still runs.
    LanguageID::setAllowedLanguageIDs(allowed);
}

// These are checked at compile time, so a type that stops being codable as a string breaks the
// build before any test runs.
static_assert(dk::StringEncodable<Localization> && dk::StringDecodable<Localization>);
static_assert(dk::StringEncodable<LanguageID> && dk::StringDecodable<LanguageID>);
