/*
 * Pins down the names, parents and lookups of the idiom, appearance, rendition and platform
 * values. A value has several names for different uses: a stored name that goes through JSON, a
 * file name component that the name lookups accept, and display text. The table tests walk the
 * cases in their listed order; later tests check that stored names and file names are not mixed up
 * and that errors carry the right code and text. The last test checks the parent tree, which
 * decides whose values a case may use.
 */
#include <FacetryModel/Platform.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SpecializationAxes.h>
#include <FacetryModel/SpecializationSlot.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::thrownError;

TEST(IdiomTest, NamesOfEveryCase) {
    struct Case {
        Idiom idiom;
        const char* stored;
        const char* fileName;
        const char* display;
        const char* semiQualified;
        const char* description;
        std::optional<Idiom> parent;
        bool concrete;
    };
    // Row order is part of the check: row i must be allCases()[i] and have precedent i, so a new
    // idiom needs its row at the matching place. The tree has base above square and Wristal, and
    // square above Pocketa and Deskara; its three leaves are the concrete idioms.
    const Case cases[] = {
        {Idiom::base, "base", "Base", "Base", "Base Icon Shape", ".base", std::nullopt, false},
        {Idiom::square, "square", "Pocketa-or-Deskara", "Pocketa / Deskara", "Pocketa / Deskara", ".square",
         Idiom::base, false},
        {Idiom::Pocketa, "Pocketa", "Pocketa", "Pocketa", "Pocketa", ".Pocketa", Idiom::square, true},
        {Idiom::Deskara, "Deskara", "Deskara", "Deskara", "Deskara", ".Deskara", Idiom::square, true},
        {Idiom::Wristal, "Wristal", "Wristal", "Wristal", "Wristal", ".Wristal", Idiom::base, true},
    };
    // A size mismatch stops the test here, before the loop could index past the shorter list.
    ASSERT_EQ(Idiom::allCases().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Idiom::allCases()[i], c.idiom);
        EXPECT_EQ(c.idiom.precedent(), static_cast<int>(i));
        EXPECT_EQ(c.idiom.rawValue(), c.stored);
        EXPECT_EQ(c.idiom.fileNameComponent(), c.fileName);
        EXPECT_EQ(c.idiom.displayName(), c.display);
        EXPECT_EQ(c.idiom.semiQualifiedDisplayName(), c.semiQualified);
        EXPECT_EQ(c.idiom.description(), c.description);
        EXPECT_EQ(c.idiom.parent(), c.parent);
        EXPECT_EQ(c.idiom.isConcrete(), c.concrete);
        EXPECT_EQ(Idiom::fromRawValue(c.stored), c.idiom);
        EXPECT_EQ(encodedText(c.idiom), "\"" + std::string(c.stored) + "\"");
        EXPECT_EQ(decodedFrom<Idiom>(encodedText(c.idiom)), c.idiom);
    }
    EXPECT_EQ(Idiom::concreteCases(), (std::vector<Idiom>{Idiom::Pocketa, Idiom::Deskara, Idiom::Wristal}));
    EXPECT_EQ(Idiom::slotName(), "Icon Shape");
}

TEST(AppearanceTest, NamesOfEveryCase) {
    struct Case {
        Appearance appearance;
        const char* stored;
        const char* fileName;
        const char* display;
        const char* semiQualified;
        Rendition defaultRendition;
        std::set<Rendition> renditions;
    };
    // Names differ by use: light is Default in files and on screen, and tinted is Mono. base has
    // an empty set of renditions yet still a default one, lightColor, so the default need not be
    // in the set. For tinted the default is lightClear, one of its four.
    const Case cases[] = {
        {Appearance::base, "base", "Base", "Base", "Base Appearance", Rendition::lightColor, {}},
        {Appearance::light, "light", "Default", "Default", "Default", Rendition::lightColor, {Rendition::lightColor}},
        {Appearance::dark, "dark", "Dark", "Dark", "Dark", Rendition::darkColor, {Rendition::darkColor}},
        {Appearance::tinted,
         "tinted",
         "Mono",
         "Mono",
         "Mono",
         Rendition::lightClear,
         {Rendition::lightTint, Rendition::darkTint, Rendition::lightClear, Rendition::darkClear}},
    };
    ASSERT_EQ(Appearance::allCases().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Appearance::allCases()[i], c.appearance);
        EXPECT_EQ(c.appearance.rawValue(), c.stored);
        EXPECT_EQ(c.appearance.fileNameComponent(), c.fileName);
        EXPECT_EQ(c.appearance.displayName(), c.display);
        EXPECT_EQ(c.appearance.semiQualifiedDisplayName(), c.semiQualified);
        EXPECT_EQ(c.appearance.defaultRendition(), c.defaultRendition);
        EXPECT_EQ(c.appearance.renditions(), c.renditions);
        // The appearance tree is one level deep: base comes first and has no parent, and the
        // others hang from it. The explicit optional is needed because nullopt and a plain
        // Appearance share no common type for the conditional.
        EXPECT_EQ(c.appearance.parent(), i == 0 ? std::nullopt : std::optional<Appearance>(Appearance::base));
        EXPECT_EQ(decodedFrom<Appearance>(encodedText(c.appearance)), c.appearance);
    }
    EXPECT_EQ(Appearance::concreteCases(),
              (std::vector<Appearance>{Appearance::light, Appearance::dark, Appearance::tinted}));
}

TEST(RenditionTest, NamesOfEveryCase) {
    struct Case {
        Rendition rendition;
        const char* stored;
        const char* fileName;
        const char* display;
        Appearance source;
        bool light;
        bool tintedOrClear;
    };
    // The four tinted and clear renditions share the tinted appearance, which matches the set
    // listed for it in the appearance test. Word order changes with use: light-tint is stored with
    // the lightness first, while the file name TintedLight puts it last.
    const Case cases[] = {
        {Rendition::lightColor, "light-color", "Default", "Default", Appearance::light, true, false},
        {Rendition::darkColor, "dark-color", "Dark", "Dark", Appearance::dark, false, false},
        {Rendition::lightTint, "light-tint", "TintedLight", "Tinted Light", Appearance::tinted, true, true},
        {Rendition::darkTint, "dark-tint", "TintedDark", "Tinted Dark", Appearance::tinted, false, true},
        {Rendition::lightClear, "light-clear", "ClearLight", "Clear Light", Appearance::tinted, true, true},
        {Rendition::darkClear, "dark-clear", "ClearDark", "Clear Dark", Appearance::tinted, false, true},
    };
    ASSERT_EQ(Rendition::allCases().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Rendition::allCases()[i], c.rendition);
        EXPECT_EQ(c.rendition.rawValue(), c.stored);
        EXPECT_EQ(c.rendition.fileNameComponent(), c.fileName);
        EXPECT_EQ(c.rendition.displayName(), c.display);
        EXPECT_EQ(c.rendition.sourceAppearance(), c.source);
        EXPECT_EQ(c.rendition.isLight(), c.light);
        EXPECT_EQ(c.rendition.isTintedOrClear(), c.tintedOrClear);
        EXPECT_EQ(decodedFrom<Rendition>(encodedText(c.rendition)), c.rendition);
    }
    // Each group is a light and dark pair. Clear comes before tint here, the reverse of allCases,
    // so cutting that list in twos would give the wrong order.
    const std::vector<std::vector<Rendition>> grouped = {{Rendition::lightColor, Rendition::darkColor},
                                                         {Rendition::lightClear, Rendition::darkClear},
                                                         {Rendition::lightTint, Rendition::darkTint}};
    EXPECT_EQ(Rendition::displayGrouped(), grouped);
}

TEST(RenditionTest, SettingLightnessSwapsPartners) {
    struct Case {
        Rendition start;
        bool light;
        Rendition expected;
    };
    // A change of lightness stays inside the family, so lightClear turns into darkClear and not
    // darkColor. Asking for the lightness already set, as with darkTint and false, changes
    // nothing.
    const Case cases[] = {
        {Rendition::lightClear, false, Rendition::darkClear}, {Rendition::darkTint, false, Rendition::darkTint},
        {Rendition::darkColor, true, Rendition::lightColor},  {Rendition::lightTint, true, Rendition::lightTint},
        {Rendition::lightTint, false, Rendition::darkTint},   {Rendition::darkClear, true, Rendition::lightClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start.rawValue()) + (c.light ? " light" : " dark"));
        Rendition r = c.start;
        r.setIsLight(c.light);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(FileNameComponentTest, LookupsAcceptExactNamesAndTheLightAlias) {
    // These lookups take file name components, so the stored names square and base are refused
    // while Base with a capital is accepted.
    EXPECT_EQ(Idiom::idiom("Pocketa-or-Deskara"), Idiom::square);
    EXPECT_EQ(Idiom::idiom("Base"), Idiom::base);
    EXPECT_EQ(Idiom::idiom("square"), std::nullopt);
    EXPECT_EQ(Idiom::idiom("base"), std::nullopt);

    struct AppearanceCase {
        const char* text;
        std::optional<Appearance> expected;
    };
    // Light is a second accepted name for Default, but matching is case-sensitive, so light fails.
    // An empty string gives nullopt like other unknown names.
    const AppearanceCase appearances[] = {
        {"Default", Appearance::light},
        {"Light", Appearance::light},
        {"light", std::nullopt},
        {"Base", Appearance::base},
        {"Mono", Appearance::tinted},
        {"tinted", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : appearances) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Appearance::appearance(c.text), c.expected);
    }

    struct RenditionCase {
        const char* text;
        std::optional<Rendition> expected;
    };
    // Forms meant for other uses are refused: light-color is a stored name, and Tinted Light with
    // its space is display text.
    const RenditionCase renditions[] = {
        {"Default", Rendition::lightColor}, {"Light", Rendition::lightColor}, {"default", std::nullopt},
        {"light-color", std::nullopt},      {"Tinted Light", std::nullopt},   {"ClearDark", Rendition::darkClear},
    };
    for (const auto& c : renditions) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rendition::rendition(c.text), c.expected);
    }

    EXPECT_EQ(Platform::platform("Wristal"), Platform::Wristal);
    EXPECT_EQ(Platform::platform("wristal"), std::nullopt);
}

TEST(FileNameComponentTest, RequiredLookupsNameTheAcceptedChoices) {
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Each message repeats the name as given, then lists the file names in case order with "or"
    // before the last. An empty name therefore leaves nothing between the colon and the full stop,
    // and curly quotes in the input are kept. The Light alias is accepted but not listed.
    const Case cases[] = {
        {[] { Idiom::requiredIdiom("square"); },
         "Unknown idiom name: square. Should be one of \u201CBase\u201D, \u201CPocketa-or-Deskara\u201D, "
         "\u201CPocketa\u201D, \u201CDeskara\u201D or \u201CWristal\u201D"},
        {[] { Appearance::requiredAppearance(""); },
         "Unknown appearance name: . Should be one of \u201CBase\u201D, \u201CDefault\u201D, \u201CDark\u201D or "
         "\u201CMono\u201D"},
        {[] { Appearance::requiredAppearance("\u201Clight\u201D"); },
         "Unknown appearance name: \u201Clight\u201D. Should be one of \u201CBase\u201D, \u201CDefault\u201D, "
         "\u201CDark\u201D or \u201CMono\u201D"},
        {[] { Platform::requiredPlatform("Pocketa-or-Deskara"); },
         "Unknown platform name: Pocketa-or-Deskara. Should be one of \u201CPocketa\u201D, \u201CDeskara\u201D or "
         "\u201CWristal\u201D"},
        {[] { Rendition::requiredRendition("light-color"); },
         "Unknown rendition name: light-color. Should be one of \u201CDefault\u201D, \u201CDark\u201D, "
         "\u201CTintedLight\u201D, \u201CTintedDark\u201D, \u201CClearLight\u201D or \u201CClearDark\u201D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto error = thrownError(c.call);
        // The checks below dereference the error, so a lookup that did not throw must end the test
        // here.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), DKFacetryErrorDomain);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), c.message);
        EXPECT_EQ(error->localizedFailureReason(), std::nullopt);
        EXPECT_EQ(error->localizedRecoverySuggestion(), std::nullopt);
        EXPECT_TRUE(error->localizedRecoveryOptions().empty());
    }
    EXPECT_EQ(Appearance::requiredAppearance("Light"), Appearance::light);
    EXPECT_EQ(Rendition::requiredRendition("Light"), Rendition::lightColor);
}

TEST(StoredNameTest, UnknownStoredNamesAreDataCorrupted) {
    struct Case {
        const char* json;
        std::function<void(std::string_view)> read;
        std::optional<DKCodingErrorCode> expected;
    };
    // These small readers fix the type to decode, so one table can hold cases for four types.
    // Their results are dropped, since it is the error that is compared.
    const auto idiom = [](std::string_view text) { decodedFrom<Idiom>(text); };
    const auto appearance = [](std::string_view text) { decodedFrom<Appearance>(text); };
    const auto platform = [](std::string_view text) { decodedFrom<Platform>(text); };
    const auto rendition = [](std::string_view text) { decodedFrom<Rendition>(text); };
    // Decoding goes by stored names: the file names Pocketa-or-Deskara and Default fail, and so
    // does Light, which the appearance lookup accepts. A number is a type mismatch because a
    // string is expected. The last row is valid and expects no error.
    const Case cases[] = {
        {"\"Pocketa-or-Deskara\"", idiom, DKCodingDataCorruptedError},
        {"\"Square\"", idiom, DKCodingDataCorruptedError},
        {"\"Default\"", appearance, DKCodingDataCorruptedError},
        {"\"Light\"", appearance, DKCodingDataCorruptedError},
        {"\"pocketa\"", platform, DKCodingDataCorruptedError},
        {"\"Default\"", rendition, DKCodingDataCorruptedError},
        {"3", rendition, DKCodingTypeMismatchError},
        {"\"Deskara\"", platform, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codingErrorOf([&] { c.read(c.json); }), c.expected);
    }
}

TEST(SlotComponentTest, ValuesUseWhatIsStoredForThemselvesAndTheirAncestors) {
    struct Case {
        Idiom idiom;
        Idiom from;
        bool canUse;
    };
    // Use runs upward: Pocketa may take values from itself, square and base, but not from its
    // sibling Deskara. It does not run back down, so square cannot use Pocketa.
    const Case idioms[] = {
        {Idiom::Pocketa, Idiom::Pocketa, true},  {Idiom::Pocketa, Idiom::square, true},
        {Idiom::Pocketa, Idiom::base, true},     {Idiom::Pocketa, Idiom::Deskara, false},
        {Idiom::Pocketa, Idiom::Wristal, false}, {Idiom::square, Idiom::Pocketa, false},
        {Idiom::Wristal, Idiom::square, false},  {Idiom::base, Idiom::square, false},
    };
    for (const Case& c : idioms) {
        SCOPED_TRACE(std::string(c.idiom.rawValue()) + " <- " + std::string(c.from.rawValue()));
        EXPECT_EQ(c.idiom.canUseValues(c.from), c.canUse);
    }
    EXPECT_TRUE(Appearance(Appearance::dark).canUseValues(Appearance::base));
    EXPECT_FALSE(Appearance(Appearance::dark).canUseValues(Appearance::light));
    EXPECT_FALSE(Appearance(Appearance::base).canUseValues(Appearance::dark));

    // A path runs from the ancestor down to the descendant with both ends included. Swapped ends
    // or unrelated idioms give nullopt, and the path from a value to itself holds just that value.
    EXPECT_EQ(Idiom::path(Idiom::base, Idiom::Deskara),
              (std::vector<Idiom>{Idiom::base, Idiom::square, Idiom::Deskara}));
    EXPECT_EQ(Idiom::path(Idiom::Deskara, Idiom::base), std::nullopt);
    EXPECT_EQ(Idiom::path(Idiom::square, Idiom::Wristal), std::nullopt);
    EXPECT_EQ(Idiom(Idiom::Wristal).pathTo(Idiom::Wristal), std::vector<Idiom>{Idiom::Wristal});
    EXPECT_EQ(Appearance(Appearance::tinted).pathFrom(Appearance::base),
              (std::vector<Appearance>{Appearance::base, Appearance::tinted}));
}
