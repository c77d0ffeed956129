// The language sheets and the document's language list: every known language
// sorted by name and filtered as typed, adding languages, moving one language's
// variants to another, and the list's operations on languages and their images,
// each undone as one step that restores the variants byte for byte.

#include <gtest/gtest.h>

#include <FacetryKit/LanguageList.h>
#include <FacetryKit/LanguageSheets.h>
#include <FacetryKit/LocalizationSheet.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <DKFoundation/Locale.h>

#include <algorithm>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using LanguageID = Localization::LanguageID;

// These tests drive the language sheets and the language list without any interface on screen, by
// calling what their buttons and rows would call. Most start from one small document with French
// and German variants and then compare its language list, its variants' bytes and the previewed
// localization. Those three are separate state, so an operation such as moving or removing a
// language has to keep them in step. The LanguageOperations fixture supplies the open document,
// the preview configuration and a pasteboard to the tests that need them.
const LanguageID french("fr");
const LanguageID german("de");
const LanguageID arabic("ar");
const LanguageID japanese("ja");

// Keeps the order of the rows, so comparing two results checks the sorting as well as the
// contents.
std::vector<std::string> identifiers(const std::vector<DisplayableLanguage>& languages) {
    std::vector<std::string> ids;
    for (const auto& language : languages) ids.push_back(language.id.localeID);
    return ids;
}

// The mark tells the contents apart, so a test can see which variant ended up under which
// language.
AssetFile::Data data(const std::string& mark) { return svgBytes(mark); }

// A document of two assets: "a.svg" with French and German variants, "b.svg"
// with a French one.
std::shared_ptr<IconComposition> localizedComposition() {
    AssetFile a(data("a"));
    a.setLocalizedVariant(data("a-fr"), french);
    a.setLocalizedVariant(data("a-de"), german);
    AssetFile b(data("b"));
    b.setLocalizedVariant(data("b-fr"), french);
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), a);
    store.set(AssetName("b.svg"), b);
    auto composition = IconComposition::make({}, store);
    // The variants live in the asset files and the language list in the composition, so the
    // document needs both set up.
    composition->addSpecializableLanguageIDs({french, german});
    return composition;
}

// Gives the variant's bytes, or nothing both when the asset is absent and when it has no variant
// in that language. A check for nothing therefore does not prove that the asset still exists.
std::optional<AssetFile::Data> variant(const IconComposition& composition, const std::string& asset,
                                       const LanguageID& language) {
    const auto file = composition.assetStore()[AssetName(asset)];
    if (!file) return std::nullopt;
    // Held in a local because the iterator found below points into its map and must not outlive
    // it.
    const auto snapshot = file->snapshot();
    const auto found = snapshot.variantData.find(language);
    // The second branch is spelled out as an optional because nullopt and plain data have no
    // common type for the conditional.
    return found == snapshot.variantData.end() ? std::nullopt : std::optional<AssetFile::Data>(found->second);
}

TEST(LanguageLists, NamesSortByCodePointsAndFiltersIgnoreCase) {
    EXPECT_EQ(identifiers(sortedLanguages({LanguageID("zz-b"), LanguageID("zz-a")})),
              (std::vector<std::string>{"zz-a", "zz-b"}))
        << "names the locale data lacks are the identifiers themselves";

    // The display names are written out by hand, so the filter cases do not depend on the locale
    // data of the machine.
    const std::vector<DisplayableLanguage> languages = {
        {LanguageID("en-GB"), "English (United Kingdom)"},
        {french, "French"},
        {LanguageID("fr-CA"), "French (Canada)"},
        {german, "German"},
    };
    struct Case {
        std::string filter;
        std::vector<std::string> kept;
    };
    // A filter matches anywhere in the name or the identifier, ignoring case: "man" finds German
    // by its name, and "gb" finds en-GB by its identifier alone. Spaces are not trimmed, so "
    // french" finds nothing.
    const Case cases[] = {
        {"", {"en-GB", "fr", "fr-CA", "de"}},
        {"french", {"fr", "fr-CA"}},
        {"FRENCH", {"fr", "fr-CA"}},
        {"gb", {"en-GB"}},
        {"-CA", {"fr-CA"}},
        {"man", {"de"}},
        {" french", {}},
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(identifiers(filteredLanguages(languages, c.filter)), c.kept);
    }

    // The sheets' own order is the one every language list of the suite uses.
    const auto& all = DisplayableLanguage::allowedLanguages();
    ASSERT_GT(all.size(), 50u);
    LanguageIDSet ids;
    for (const auto& language : all) ids.insert(language.id);
    EXPECT_EQ(ids.size(), all.size()) << "no language listed twice";
    // Sorting the bare identifiers again must give the published order, so both paths have to use
    // the same names and the same comparison.
    EXPECT_EQ(identifiers(sortedLanguages(ids)), identifiers(all));
}

TEST(LanguageLists, TheAddSheetCountsOnlyNewLanguages) {
    auto composition = localizedComposition();
    bool showing = true;
    AddLanguageSheet sheet(composition, dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }));
    EXPECT_TRUE(sheet.isTicked(french));
    EXPECT_TRUE(sheet.isRowDisabled(french));
    // Unticking a language the document already has is ignored, since this sheet can add languages
    // but not remove them.
    sheet.setTicked(french, false);
    EXPECT_TRUE(sheet.isTicked(french)) << "a document language stays ticked";
    sheet.setTicked(LanguageID("not a language"), true);
    EXPECT_FALSE(sheet.isTicked(LanguageID("not a language"))) << "only known languages are added";

    struct Step {
        LanguageID language;
        bool tick;
        std::string title;
        bool enabled;
    };
    // The title counts newly ticked languages only. The count runs 1, 2, 1, 0, 1, 2; at 0 the
    // title falls back to the singular and the button is disabled. French and German, ticked
    // throughout, do not count.
    const Step steps[] = {
        {arabic, true, "Add Language", true},  {japanese, true, "Add 2 Languages", true},
        {arabic, false, "Add Language", true}, {japanese, false, "Add Language", false},
        {arabic, true, "Add Language", true},  {japanese, true, "Add 2 Languages", true},
    };
    for (const auto& step : steps) {
        sheet.setTicked(step.language, step.tick);
        EXPECT_EQ(sheet.addButtonTitle(), step.title);
        EXPECT_EQ(sheet.addButtonEnabled(), step.enabled);
    }
    // Adds the two languages still ticked after the last step and closes the sheet by writing
    // false to its binding.
    sheet.addSelectedLanguages();
    EXPECT_FALSE(showing);
    EXPECT_EQ(composition->specializableLanguageIDs(), (LanguageIDSet{french, german, arabic, japanese}));
}

// Opens the localized document anew for each test. The configuration stands in for the viewer's
// state: sheets and lists change it through the binding, and the tests read the member directly.
class LanguageOperations : public SelectionDocumentTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before a document is opened in it.
        SelectionDocumentTest::SetUp();
        open(localizedComposition());
    }
    dk::Binding<RenderingConfiguration> configurationBinding() {
        return dk::Binding<RenderingConfiguration>([this] { return configuration; },
                                                   [this](RenderingConfiguration c) { configuration = c; });
    }
    RenderingConfiguration configuration = initialViewerState();
    // A uniquely named pasteboard keeps one test's copied images away from other tests and from
    // the user's clipboard.
    std::shared_ptr<DKPasteboard> general = DKPasteboard::withUniqueName();
};

// After the move, French holds exactly what German held. For a.svg that means the German bytes
// replace the French ones; b.svg had no German variant, so its French one is removed too.
TEST_F(LanguageOperations, MovingALanguageReplacesTheTargetsVariantsAndDropsTheSource) {
    bool showing = true;
    configuration.localization = Localization::language(german);
    RemapLanguageSheet sheet(composition(), dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }),
                             configurationBinding(), german);
    // The source cannot be its own target, and while no target is chosen the move stays disabled.
    EXPECT_FALSE(sheet.isSelectable(german));
    EXPECT_FALSE(sheet.moveEnabled());
    sheet.selectedLanguage = LanguageID("../fr");
    EXPECT_FALSE(sheet.moveEnabled()) << "an identifier that is no language is refused";
    EXPECT_EQ(sheet.subtitle(),
              "Move localized assets from \u201C" + german.displayName() + "\u201D to a new localization");
    sheet.selectedLanguage = french;
    // moveLocalization hands back an error if there is one, so a false result means success.
    // Adding, copying and removing must all fall into the one undo step.
    expectOneUndoStep("Move Localization", [&] { EXPECT_FALSE(sheet.moveLocalization()); });
    EXPECT_FALSE(showing);
    EXPECT_EQ(composition()->specializableLanguageIDs(), LanguageIDSet{french});
    EXPECT_EQ(variant(*composition(), "a.svg", french), data("a-de"));
    EXPECT_EQ(variant(*composition(), "b.svg", french), std::nullopt) << "no German variant: the French one goes";
    EXPECT_EQ(variant(*composition(), "a.svg", german), std::nullopt);
    // The previewed language no longer exists, so the preview falls back to a plain direction,
    // here left to right as German is written.
    EXPECT_EQ(configuration.localization, Localization::leftToRight());
}

// A pasteboard whose writes are lost on the way, as a failing system clipboard's would be.
class LosingBackend final : public DKPasteboardBackend {
public:
    // The change count still rises, so the write looks accepted although items() stays empty.
    void setItems(std::vector<DKPasteboardItem>) override { ++changes; }
    std::vector<DKPasteboardItem> items() const override { return {}; }
    std::int64_t changeCount() const override { return changes; }
    std::int64_t changes = 0;
};

// The variants travel through a pasteboard, and the source is removed only after they have
// arrived. If this order were changed, a lost write would also lose the German images.
TEST_F(LanguageOperations, AMoveWhoseVariantsGetLostKeepsTheSourceAndSaysSo) {
    bool showing = true;
    RemapLanguageSheet sheet(composition(), dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }),
                             configurationBinding(), german);
    sheet.selectedLanguage = japanese;
    DKPasteboard losing("losing", std::make_shared<LosingBackend>());
    try {
        // Called directly so that the test can pass its own pasteboard. At this level a failure is
        // thrown, and the message names the target language.
        sheet.moveLocalizedAssets(losing);
        ADD_FAILURE() << "the move reported success";
    } catch (const DKError& error) {
        EXPECT_EQ(error.localizedDescription(), "Failed to add assets to " + japanese.displayName());
    }
    EXPECT_TRUE(showing) << "the sheet stays open under its alert";
    EXPECT_EQ(composition()->specializableLanguageIDs(), (LanguageIDSet{french, german, japanese}))
        << "the target stays added, the source stays";
    EXPECT_EQ(variant(*composition(), "a.svg", german), data("a-de"));
    EXPECT_EQ(variant(*composition(), "a.svg", japanese), std::nullopt);
}

// Arabic is in the list but has no variants, so Japanese is added without images. The preview
// falls back to right to left, following the language that was moved and not its target.
TEST_F(LanguageOperations, MovingARightToLeftLanguageLeavesItsPreviewRightToLeft) {
    composition()->addSpecializableLanguageIDs({arabic});
    configuration.localization = Localization::language(arabic);
    bool showing = true;
    RemapLanguageSheet sheet(composition(), dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }),
                             configurationBinding(), arabic);
    sheet.selectedLanguage = japanese;
    EXPECT_FALSE(sheet.moveLocalization());
    EXPECT_EQ(configuration.localization, Localization::rightToLeft());
    EXPECT_EQ(composition()->specializableLanguageIDs(), (LanguageIDSet{french, german, japanese}));
    EXPECT_EQ(variant(*composition(), "a.svg", japanese), std::nullopt);
}

// The list reads the composition anew on each call, so the same object shows the badge for a
// language added after it was made.
TEST_F(LanguageOperations, TheListSortsBadgesAndRemovesLanguagesWithTheirVariants) {
    SupportedLanguagesList list(composition(), configurationBinding(), general);
    EXPECT_EQ(identifiers(list.rows()), identifiers(sortedLanguages({french, german})));
    EXPECT_FALSE(list.reservesBadgeSpace());
    // With nothing selected, the second and third buttons are disabled. Further down, two selected
    // languages enable the second but not the third.
    EXPECT_FALSE(list.accessoryButtons()[1].enabled);
    EXPECT_FALSE(list.accessoryButtons()[2].enabled);

    // An identifier that is not a known language gets a badge and a help text. One such row is
    // enough to make the list reserve badge space.
    const LanguageID unknown("zz-notalanguage");
    composition()->addSpecializableLanguageIDs({unknown});
    EXPECT_TRUE(list.reservesBadgeSpace());
    EXPECT_TRUE(list.showsBadge(unknown));
    EXPECT_FALSE(list.showsBadge(french));
    EXPECT_FALSE(list.badgeHelp(unknown).empty());
    EXPECT_TRUE(list.badgeHelp(french).empty());
    // Closes the edit that added the unknown language. Without this the removal could join it in
    // one undo step, and the undo below would take the unknown language away as well.
    settle();

    // Kept from before the removal, so the undo can be checked against every asset and variant at
    // once.
    const auto before = composition()->assetStore();
    configuration.localization = Localization::language(french);
    list.selectedLanguages = {french, german};
    EXPECT_TRUE(list.accessoryButtons()[1].enabled);
    EXPECT_FALSE(list.accessoryButtons()[2].enabled) << "Move needs exactly one";
    // Removing also drops the languages' variants, clears the selection and moves the preview off
    // French, while the unselected unknown language stays.
    expectOneUndoStep("Remove Languages", [&] { list.pressRemove(); });
    EXPECT_TRUE(list.selectedLanguages.empty());
    EXPECT_EQ(composition()->specializableLanguageIDs(), LanguageIDSet{unknown});
    EXPECT_EQ(variant(*composition(), "a.svg", french), std::nullopt);
    EXPECT_EQ(configuration.localization, Localization::leftToRight());

    // Undo brings the languages back with every variant's bytes.
    undoManager->undo();
    EXPECT_EQ(composition()->assetStore().snapshot(), before.snapshot());
    EXPECT_EQ(composition()->specializableLanguageIDs(), (LanguageIDSet{french, german, unknown}));
}

// The menu's items are used by position below: 0 switches, 2 cuts, 4 pastes and 8 opens the move
// sheet. Entries with an empty title take up a position too, so a new item shifts these numbers.
TEST_F(LanguageOperations, CutAndPasteMoveOneLanguagesImagesToAnother) {
    SupportedLanguagesList list(composition(), configurationBinding(), general);
    PresentedError presented;
    EXPECT_TRUE(list.contextMenu({french, german}, presented).empty()) << "no items for several languages";
    const auto menu = list.contextMenu({french}, presented);
    std::vector<std::string> titles;
    for (const auto& item : menu) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Switch to \u201C" + french.displayName() + "\u201D", "", "Cut Images",
                                                "Copy Images", "Paste Images", "", "Remove All Images", "",
                                                "Move Localization", "", "Delete Localization"}));
    EXPECT_FALSE(menu[4].enabled) << "nothing to paste yet";

    // Cutting puts the French variants on the pasteboard and takes them out of the assets, but
    // leaves French in the language list.
    menu[2].action();
    EXPECT_EQ(variant(*composition(), "a.svg", french), std::nullopt);
    EXPECT_EQ(composition()->specializableLanguageIDs(), (LanguageIDSet{french, german})) << "the language stays";
    // The menu is built again because the enabled flag of the earlier one was set before anything
    // was cut.
    EXPECT_TRUE(list.contextMenu({german}, presented)[4].enabled);
    list.pasteImages(german, presented);
    EXPECT_FALSE(presented.error());
    // The German bytes of a.svg are overwritten by the French ones, and b.svg gains a German
    // variant it did not have before.
    EXPECT_EQ(variant(*composition(), "a.svg", german), data("a-fr"));
    EXPECT_EQ(variant(*composition(), "b.svg", german), data("b-fr"));

    menu[0].action();
    EXPECT_EQ(configuration.localization, Localization::language(french)) << "switching changes only the preview";
    // The move item only records which language to move. The sheet's binding is derived from that,
    // so writing false to it clears the language again.
    menu[8].action();
    EXPECT_EQ(list.remappedLanguage, french);
    list.remapSheetBinding().setValue(false);
    EXPECT_FALSE(list.remappedLanguage);

    // Pasting from an empty pasteboard signals through the callback given to the list, exactly
    // once.
    int beeps = 0;
    SupportedLanguagesList empty(composition(), configurationBinding(), DKPasteboard::withUniqueName(),
                                 [&] { ++beeps; });
    empty.pasteImages(french, presented);
    EXPECT_EQ(beeps, 1);
}

// The sheet shows one asset, b.svg, but lists the languages of the whole document, including those
// for which the asset has no variant yet.
TEST_F(LanguageOperations, TheAssetSheetImportsRemovesAndPreviewsVariants) {
    composition()->addSpecializableLanguageIDs({japanese});
    bool showing = true;
    AssetLocalizationSheet sheet(composition(), AssetName("b.svg"),
                                 dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }));
    EXPECT_EQ(identifiers(sheet.rows()), identifiers(sortedLanguages({french, german, japanese})));
    EXPECT_TRUE(sheet.hasVariant(french));
    EXPECT_FALSE(sheet.hasVariant(german));
    EXPECT_EQ(sheet.variantPath(french), "fr.lproj/b.svg");
    EXPECT_EQ(sheet.importerExtensions(), std::vector<std::string>{"svg"});

    // Remembers Japanese as the target and opens the importer. storeImportedVariant takes no
    // language and relies on this call having come first.
    sheet.beginImport(japanese);
    EXPECT_TRUE(sheet.showingAssetImporterSheet);
    // The incoming file's own name plays no part in where it is stored; the bytes end up as the
    // Japanese variant of b.svg.
    const auto incoming = IncomingImageAsset::fromData(data("b-ja"), "anything.svg");
    sheet.storeImportedVariant(incoming);
    EXPECT_FALSE(sheet.showingAssetImporterSheet);
    EXPECT_EQ(variant(*composition(), "b.svg", japanese), data("b-ja"));

    // Space previews the one selected row that has a variant.
    sheet.selectedLanguages = {german};
    // The result tells whether the selection could be previewed, not whether a preview is now
    // showing. German has no variant, and two rows are too many.
    EXPECT_FALSE(sheet.togglePeekview());
    sheet.selectedLanguages = {french, japanese};
    EXPECT_FALSE(sheet.togglePeekview());
    sheet.selectedLanguages = {japanese};
    EXPECT_TRUE(sheet.togglePeekview());
    EXPECT_TRUE(sheet.isPeekviewPresented(japanese));
    sheet.selectedLanguages = {french};
    EXPECT_FALSE(sheet.isPeekviewPresented(japanese)) << "another selection hides it";
    sheet.selectedLanguages = {japanese};
    // Selecting French hid the preview without ending it. Back on Japanese, this toggle therefore
    // closes it, and still returns true.
    EXPECT_TRUE(sheet.togglePeekview());
    EXPECT_FALSE(sheet.isPeekviewPresented(japanese));

    settle();
    // German has no variant here and is passed along without harm. Only b.svg is touched, so a.svg
    // keeps its French one.
    sheet.removeVariants({french, german, japanese});
    EXPECT_FALSE(sheet.hasVariant(french));
    EXPECT_FALSE(sheet.hasVariant(japanese));
    EXPECT_TRUE(variant(*composition(), "a.svg", french)) << "other assets keep theirs";

    // The extension decides what may be imported. With .txt importing is disabled, and beginImport
    // leaves the importer closed even when called directly.
    AssetLocalizationSheet unknownType(composition(), AssetName("notes.txt"),
                                       dk::Binding<bool>([&] { return showing; }, [&](bool v) { showing = v; }));
    EXPECT_FALSE(unknownType.importEnabled());
    unknownType.beginImport(french);
    EXPECT_FALSE(unknownType.showingAssetImporterSheet);
}

} // namespace
} // namespace facetry
