/*
 * Checks the problem reports derived from an icon composition: too many visible groups, localized
 * images whose size differs from their base, and locale identifiers outside the allowed list. Each
 * test builds its composition in memory, runs the producer functions on it and compares the number
 * of findings and their exact texts. The combined `diagnostics` call is checked for the order in
 * which it joins the producers' results. The allowed language list is static state shared by the
 * whole process, so the test that narrows it saves the old list first and restores it at the end.
 */
#include "AssetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/Diagnostic.h>
#include <FacetryModel/IconCompositionGroup.h>

namespace facetry {
namespace {

using namespace facetry::testing;
using Group = IconComposition::Group;
using LanguageID = Localization::LanguageID;

// Each iteration makes its own group object, so hiding one later leaves the others visible.
std::shared_ptr<IconComposition> compositionWithGroups(size_t count, SupportedPlatforms platforms) {
    IconComposition::GroupList groups;
    for (size_t i = 0; i < count; ++i) groups.push_back(Group::make());
    auto composition = IconComposition::make(groups);
    composition->setSupportedPlatforms(platforms);
    return composition;
}

// Builds a fresh property with one explicit entry and sets it as a whole, instead of editing the
// one the group holds. Two calls on one group would therefore keep only the second slot; the tests
// call it once per group.
void hide(const std::shared_ptr<Group>& group, SpecializationSlot slot) {
    SpecializableProperty<bool> hidden(false);
    hidden.setExplicitValue(true, slot);
    group->setIsHidden(hidden);
}

TEST(DiagnosticsTest, MoreThanFourVisibleGroupsOnAnyPlatformAndAppearance) {
    const SpecializationSlot squareDark(Idiom::square, Appearance::dark);
    const SpecializationSlot squareBase(Idiom::square, Appearance::base);
    struct Case {
        const char* what;
        size_t groups;
        SupportedPlatforms platforms;
        // Without a value every group stays visible; otherwise the first group is hidden in this
        // slot.
        std::optional<SpecializationSlot> hiddenIn;
        // True stands for exactly one diagnostic, false for none.
        bool reported;
    };
    // Hiding one of five groups leaves four, which is within the limit, but the report goes away
    // only if that holds in every slot the supported platforms use. Hidden in square dark alone,
    // dark shows 4 and light still 5, so it is reported. Hidden at the square base, the squares
    // all show 4, yet default platforms also include a circular one that shows 5. With no platform
    // selected there is no slot to count in, so five groups pass.
    const Case cases[] = {
        {"five visible: one diagnostic, not one per slot", 5, SupportedPlatforms::defaultValue(), std::nullopt, true},
        {"four visible", 4, SupportedPlatforms::defaultValue(), std::nullopt, false},
        {"one hidden only in the dark: light still shows five", 5, SupportedPlatforms::unifiedSquares(), squareDark,
         true},
        {"one hidden everywhere", 5, SupportedPlatforms::unifiedSquares(), SpecializationSlot::base(), false},
        {"hidden for squares still counts on the circular platform", 5, SupportedPlatforms::defaultValue(), squareBase,
         true},
        {"hidden for squares, no circular platform", 5, SupportedPlatforms::unifiedSquares(), squareBase, false},
        {"no selectable platform", 5,
         SupportedPlatforms(SupportedPlatforms::Squares::makeUnique(false, false),
                            SupportedPlatforms::Circles::makeUnique(false)),
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto composition = compositionWithGroups(c.groups, c.platforms);
        if (c.hiddenIn) hide(composition->groups().front(), *c.hiddenIn);
        const auto found = tooManyGroupsDiagnostics(*composition);
        // Has to be an ASSERT, because `front()` below must not run on an empty list. A failure
        // here ends the whole test, so the remaining cases are not tried.
        ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(found.front(),
                      (Diagnostic{"too-many-visible-groups", Diagnostic::Severity::error, "Too many visible groups.",
                                  "This icon exceeds the maximum group limit of four."}));
        }
    }
    // Looks at the count behind the diagnostic. The dark entry lowers only the dark slot to 4;
    // light has no entry of its own, falls back to not hidden, and stays at 5.
    auto composition = compositionWithGroups(5, SupportedPlatforms::unifiedSquares());
    hide(composition->groups().front(), squareDark);
    EXPECT_EQ(countVisibleGroups(*composition, squareDark), 4u);
    EXPECT_EQ(countVisibleGroups(*composition, SpecializationSlot(Idiom::square, Appearance::light)), 5u);
}

TEST(DiagnosticsTest, LocalizedVariantsOfAnotherSizeAreNamedWithBothSizes) {
    IconComposition::AssetStore store;
    AssetFile png(pngFromRows({"#"}, 1024));
    png.setLocalizedVariant(pngFromRows({"#"}, 512), LanguageID("fr"));
    store.set(AssetName("Icon.png"), png);
    // An SVG canvas and a bitmap of the same size compare equal.
    AssetFile svg(bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024"/>)"));
    // The SVG states its canvas as 1024 by 1024 in its attributes, so the German bitmap matches it
    // and must produce no finding.
    svg.setLocalizedVariant(pngFromRows({"#"}, 1024), LanguageID("de"));
    // A variant that decodes to nothing is left out.
    svg.setLocalizedVariant(bytesOf("broken"), LanguageID("es"));
    store.set(AssetName("Vector.svg"), svg);
    auto composition = IconComposition::make({}, store);

    // Language names come from the locale data in the user's language; the
    // expectation asks the same source, so the test holds in every locale.
    const auto found = localizedAssetSizeMismatchDiagnostics(*composition);
    // Three variants are stored but only one is reported: French is 512 against 1024, German has
    // equal sizes, and the Spanish bytes cannot be measured.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, "localized-asset-size-mis-match");
    EXPECT_EQ(found.front().title, "Localized resource size mismatch.");
    // The variant's size comes first and the base size second, each number with one decimal.
    EXPECT_EQ(found.front().description,
              "The \u201C" + LanguageID("fr").displayName() +
                  "\u201D localization of \u201CIcon.png\u201D and the base resource have different sizes: "
                  "\u201C512.0 \u00D7 512.0\u201D and \u201C1024.0 \u00D7 1024.0\u201D. Localized images must have the "
                  "same size as their base representation.");

    // All diagnostics: errors in producer order, the group diagnostic first.
    auto crowded =
        IconComposition::make({Group::make(), Group::make(), Group::make(), Group::make(), Group::make()}, store);
    const auto all = diagnostics(*crowded);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "too-many-visible-groups");
    EXPECT_EQ(all[1].id, "localized-asset-size-mis-match");
    // Pins the key order as well as the values: id, severity, title, description, with the
    // severity written as a word and not a number.
    EXPECT_EQ(encodedText(all[0]),
              R"({"id":"too-many-visible-groups","severity":"error","title":"Too many visible groups.",)"
              R"("description":"This icon exceeds the maximum group limit of four."})");
}

TEST(DiagnosticsTest, UnknownLocaleIdentifiersOnlyWithTheInternalFeatures) {
    // Must be read before the next line replaces the list, or the restore at the end would put
    // back the narrowed one.
    const auto allowed = LanguageID::allowedLanguageIDs();
    LanguageID::setAllowedLanguageIDs({LanguageID("fr")});
    auto composition = IconComposition::make();
    // French is in the allowed list and `qqx` is not, so exactly one identifier counts as unknown.
    composition->addSpecializableLanguageIDs({LanguageID("fr"), LanguageID("qqx")});

    // With the flag off the result is empty even though `qqx` is unknown; the same composition
    // yields a finding once the flag is on.
    EXPECT_TRUE(unknownLocaleIDDiagnostics(*composition, false).empty());
    auto found = unknownLocaleIDDiagnostics(*composition, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().title, "Unknown Locale ID (Internal Only)");
    EXPECT_EQ(found.front().description,
              "Previous versions of Facetry incorrectly specified localizations with language codes instead of locale "
              "IDs. The localization \u201Cqqx\u201D, possibly intended to represent \u201CUnknown\u201D, is "
              "unrecognized.\n\nUse the document settings inspector to remap this localization's assets to the correct "
              "locale specification.");

    // Asset variants count too; names are ordered by display name.
    IconComposition::AssetStore store;
    // The bytes need not be a real image here, since only the language of the variant matters.
    AssetFile file(bytesOf("x"));
    file.setLocalizedVariant(bytesOf("y"), LanguageID("de"));
    store.set(AssetName("a.png"), file);
    composition->setAssetStore(store);
    // The result joins two sources: `qqx` from the composition's own language list and `de` from
    // the asset variant. French is listed too but allowed, so it is missing from the set.
    EXPECT_EQ(unknownSpecializableLanguageIDs(*composition),
              (std::unordered_set<LanguageID>{LanguageID("qqx"), LanguageID("de")}));
    found = unknownLocaleIDDiagnostics(*composition, true);
    // All unknown identifiers share one diagnostic. A second identifier changes the title to the
    // plural but does not add another entry.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().title, "Unknown Locale IDs (Internal Only)");
    // Identifiers without a name sort by themselves.
    EXPECT_EQ(incorrectLocaleCodeDiagnosticDescription({LanguageID("qqz"), LanguageID("qqx"), LanguageID("qqy")}),
              "The localizations \u201Cqqx\u201D, \u201Cqqy\u201D and \u201Cqqz\u201D, possibly intended to represent "
              "\u201CUnknown\u201D, \u201CUnknown\u201D and \u201CUnknown\u201D, are unrecognized.\n\nUse the document "
              "settings inspector to remap these localizations' assets to the correct locale specifications.");
    // A single identifier switches every dependent word to the singular. The language name is
    // asked from the same source as the code under test, so the expectation does not depend on the
    // user's locale.
    EXPECT_EQ(incorrectLocaleCodeDiagnosticDescription({LanguageID("de")}),
              "The localization \u201Cde\u201D, possibly intended to represent \u201C" +
                  LanguageID("de").displayName() +
                  "\u201D, is unrecognized.\n\nUse the document settings inspector to remap this localization's assets "
                  "to the correct locale specification.");
    // Other tests in this process read the same static list.
    LanguageID::setAllowedLanguageIDs(allowed);
}

TEST(DiagnosticSeverityTest, SeveritiesOrderErrorsFirst) {
    using S = Diagnostic::Severity;
    struct Case {
        S severity;
        const char* text;
        // A sort key where the smaller number comes first: error 0, warning 1, notice 2.
        int order;
        const char* image;
    };
    const Case cases[] = {
        {S::notice, "notice", 2, "exclamationmark.circle.fill"},
        {S::warning, "warning", 1, "exclamationmark.triangle.fill"},
        {S::error, "error", 0, "exclamationmark.octagon.fill"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Diagnostic::codableString(c.severity), c.text);
        EXPECT_EQ(Diagnostic::order(c.severity), c.order);
        EXPECT_EQ(Diagnostic::imageName(c.severity), c.image);
    }
    EXPECT_EQ(Diagnostic::color(S::error), IconColor::systemRed());
}

} // namespace
} // namespace facetry
