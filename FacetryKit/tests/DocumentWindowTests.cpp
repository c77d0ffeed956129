// The document window's rules without widgets: size titles and size lists, the
// localisation menu, the window's own state and its rules, and the window state
// kept per document.

#include <gtest/gtest.h>

#include <clocale>

#include <FacetryKit/DocumentWindowState.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/LocalizationMenu.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PreviewSizeTitles.h>

#include "PasteboardTestSupport.h"
#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using testing::compositionWith;
using testing::selectionOf;
using Context = RasterSizeTitleContext;
using Color = StyledTitle::Color;

SupportedPlatforms noPlatforms() {
    return {SupportedPlatforms::Squares::makeUnique(false, false), SupportedPlatforms::Circles::makeUnique(false)};
}

TEST(PreviewSizeTitles, EachContextGetsItsSuffix) {
    struct Case {
        RasterSize size;
        Context context;
        std::string text;
        bool caption;
    };
    // The number is the width alone, as 83.5 by 10 shows, printed to six significant digits
    // without trailing zeros: 66.666666 becomes 66.6667, 1024.0 becomes 1024, and 2e6, with seven
    // digits before the point, turns into 2e+06. The scale is printed as given, 0 and negative
    // values included. The contexts differ in whether the scale appears, and whether it has an @
    // and the caption font.
    const Case cases[] = {
        {RasterSize({1024, 1024}, 2), Context::toolbarValue, "1024pt 2x", false},
        {RasterSize({1024, 1024}, 2), Context::toolbarMenu, "1024pt 2x", false},
        {RasterSize({1024, 1024}, 2), Context::pointsOnly, "1024pt", false},
        {RasterSize({1024, 1024}, 2), Context::exportSheet, "1024pt @2x", true},
        {RasterSize({1024, 1024}, 2), Context::commandMenu, "1024pt @2x", true},
        {RasterSize({83.5, 10}, 1), Context::toolbarMenu, "83.5pt 1x", false},
        {RasterSize({66.666666, 66}, 0), Context::commandMenu, "66.6667pt @0x", true},
        {RasterSize({1024.0, 3}, -1), Context::toolbarValue, "1024pt -1x", false},
        {RasterSize({2e6, 3}, 1), Context::pointsOnly, "2e+06pt", false},
    };
    for (const Case& c : cases) {
        const StyledTitle title = displayTitle(c.size, c.context);
        EXPECT_EQ(title.plainText(), c.text);
        EXPECT_EQ(title.runs.front().color, Color::label);
        if (c.context == Context::pointsOnly) {
            EXPECT_EQ(title.runs.size(), 1u);
        } else {
            ASSERT_EQ(title.runs.size(), 3u);
            EXPECT_EQ(title.runs[2].color, Color::secondaryLabel);
            EXPECT_EQ(title.runs[2].captionFont, c.caption);
        }
    }
}

TEST(PreviewSizeTitles, PointsUseAPointWhateverTheLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A locale with a decimal comma, when the machine has one.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // With a decimal comma in force, formatting that follows the locale would give 83,5pt.
    // setlocale changes nothing when it fails, so a machine with neither locale runs this under
    // its usual one.
    const std::string text = displayTitle(RasterSize({83.5, 83.5}, 1), Context::pointsOnly).plainText();
    // The numeric locale belongs to the whole process, so it is put back before the check and
    // before another test runs.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "83.5pt");
}

TEST(PreviewSizeTitles, JoinedTitlesPutLabelColouredSeparatorsBetween) {
    EXPECT_TRUE(displayTitles({}, " / ", Context::exportSheet).runs.empty());
    const RasterSize one({512, 512}, 1);
    EXPECT_EQ(displayTitles({one}, " / ", Context::exportSheet), displayTitle(one, Context::exportSheet));
    const StyledTitle three =
        displayTitles({one, RasterSize({256, 256}, 2), RasterSize({128, 128}, 1)}, " / ", Context::commandMenu);
    EXPECT_EQ(three.plainText(), "512pt @1x / 256pt @2x / 128pt @1x");
    // Each title with a scale is three runs, 0 to 2 for the first, so the separator is run 3 and
    // the second title starts at 4.
    EXPECT_EQ(three.runs[3], (StyledTitle::Run{" / ", Color::label, false}));
}

TEST(PreviewSizeTitles, SizesListWidestFirstThenHigherScaleAndStable) {
    std::vector<RasterSize> sizes{RasterSize({512, 512}, 1), RasterSize({1024, 1024}, 1), RasterSize({1024, 1024}, 2),
                                  RasterSize({1024, 10}, 2)};
    sortForDisplay(sizes);
    // Wider goes first, and at equal width the higher scale. The two 1024-wide 2x sizes differ in
    // height alone and keep the order they came in.
    EXPECT_EQ(sizes, (std::vector<RasterSize>{RasterSize({1024, 1024}, 2), RasterSize({1024, 10}, 2),
                                              RasterSize({1024, 1024}, 1), RasterSize({512, 512}, 1)}));
}

TEST(PreviewSizeTitles, APickerListsTheHeroSizeADividerAndTheSuggestedSizes) {
    const ConstrainedPlatform platform(Platform::Pocketa, SupportedPlatforms::defaultValue());
    const auto items = previewSizeMenuItems(platform, Context::toolbarMenu, true);
    // Hero size, divider, then the suggested sizes, hence the 2. ASSERT guards the indexing below.
    ASSERT_EQ(items.size(), platform.suggestedPreviewSizes().size() + 2);
    EXPECT_EQ(items[0].size, platform.heroPreviewSize());
    EXPECT_TRUE(items[1].isDivider());
    // Index 2 is the first suggested size, so the comparison of neighbours starts at 3; starting
    // earlier would read a size from the divider at 1.
    for (std::size_t i = 3; i < items.size(); ++i) {
        EXPECT_LE(items[i - 1].size->displayOrder(), items[i].size->displayOrder());
        EXPECT_TRUE(items[i].plainTitle);
        EXPECT_EQ(items[i].title, displayTitle(*items[i].size, Context::toolbarMenu));
    }
}

TEST(LocalizationMenuOrder, BaseDirectionsThenLanguagesByDisplayNameEachFollowedByADivider) {
    using Language = Localization::LanguageID;
    // German and French by their display names: French first whatever the identifiers.
    const IconComposition::LanguageIDSet languages{Language("de"), Language("fr")};
    RenderingConfiguration configuration = initialViewerState();
    const LocalizationMenu menu{languages, dk::Binding<RenderingConfiguration>([&] { return configuration; },
                                                                               [&](RenderingConfiguration value) {
                                                                                   configuration = value;
                                                                               })};
    std::vector<std::string> read;
    for (const auto& line : menu.lines(true)) read.push_back(line.isDivider() ? "-" : line.label);
    const std::string french = Language("fr").displayName(), german = Language("de").displayName();
    // The expected order is worked out from the display names, so the test does not depend on how
    // those names are spelled.
    const auto [first, second] = french < german ? std::pair(french, german) : std::pair(german, french);
    EXPECT_EQ(read, (std::vector<std::string>{"Base", "-", "Left to Right", "Right to Left", "-", first, second, "-"}));

    const LocalizationMenu empty{{}, menu.renderingConfiguration};
    // The closing divider stays without any languages: the eight lines above less the two
    // languages make six, and two dividers end up side by side.
    EXPECT_EQ(empty.lines(true).size(), 6u);
    EXPECT_TRUE(empty.lines(true).back().isDivider());
    // With the flag off there are no lines at all, not even the fixed ones.
    EXPECT_TRUE(menu.lines(false).empty());

    menu.choose(Localization::rightToLeft());
    EXPECT_EQ(configuration.localization, Localization::rightToLeft());
    EXPECT_EQ(menu.selection(), Localization::rightToLeft());
}

// A view over two groups, A with two layers and B with none. SetUp does not call appear(), so a
// test about undo or the document's platforms calls it itself.
class DocumentWindowView : public testing::SelectionDocumentTest {
protected:
    void SetUp() override {
        SelectionDocumentTest::SetUp();
        open(compositionWith({{"A", {"a1", "a2"}}, {"B", {}}}));
        view = std::make_unique<IconDocumentView>(document);
        view->addObserver([this](IconDocumentView::Change change) { changes.push_back(change); });
    }
    void TearDown() override {
        // The observer writes to changes, which is declared after view and so destroyed before it;
        // dropping the view here keeps every notification within the vector's life.
        view.reset();
        SelectionDocumentTest::TearDown();
    }
    std::unique_ptr<IconDocumentView> view;
    std::vector<IconDocumentView::Change> changes;
};

TEST_F(DocumentWindowView, ANewWindowSelectsTheIconAndShowsTheContentInspector) {
    EXPECT_EQ(view->iconMemberSelection(), selectionOf(composition(), {"icon"}));
    EXPECT_EQ(view->zoomLevel(), 1.0);
    EXPECT_TRUE(view->showInspector());
    EXPECT_EQ(view->inspectorPane(), InspectorPane::content);
    EXPECT_FALSE(view->showGrid());
    EXPECT_EQ(view->gridStyle(), AppIconGridStyle::dark);
    EXPECT_EQ(view->navigationSplitViewVisibility(), NavigationSplitViewVisibility::all);
    EXPECT_FALSE(view->showingExportSheet());
    EXPECT_FALSE(view->gridColor());
    EXPECT_FALSE(view->inspectorPlaceholder());
}

TEST_F(DocumentWindowView, InspectorButtonsToggleTheirPaneOrSwitchToIt) {
    // The steps run on one view, each from where the last one left it. Pressing the pane that is
    // showing hides the inspector but keeps the pane; any other press shows the inspector with the
    // pressed pane. In the fourth step the inspector is hidden on content, and pressing document
    // both opens it and switches.
    struct Step {
        InspectorPane pressed;
        bool shown;
        InspectorPane pane;
    };
    // From the content pane shown: hide, show, switch with the inspector hidden, switch while shown.
    const Step steps[] = {{InspectorPane::content, false, InspectorPane::content},
                          {InspectorPane::content, true, InspectorPane::content},
                          {InspectorPane::content, false, InspectorPane::content},
                          {InspectorPane::document, true, InspectorPane::document},
                          {InspectorPane::content, true, InspectorPane::content}};
    for (const Step& step : steps) {
        view->toggleInspectorPane(step.pressed);
        EXPECT_EQ(view->showInspector(), step.shown);
        EXPECT_EQ(view->inspectorPane(), step.pane);
        // A pane counts as showing when it is the current one and the inspector is open, so after
        // a hide both answers are false.
        EXPECT_EQ(view->isShowingPane(step.pane), step.shown);
        EXPECT_FALSE(view->isShowingPane(step.pane == InspectorPane::content ? InspectorPane::document
                                                                             : InspectorPane::content));
    }
}

TEST_F(DocumentWindowView, TheInspectorShowsTheExplicitSelectionAndNamesWhatItCannotShow) {
    view->setIconMemberSelection(selectionOf(composition(), {}));
    EXPECT_EQ(view->inspectorPlaceholder(), "No Selection");
    // The icon cannot be inspected together with a layer, while a group and a layer can, so the
    // third selection below has no placeholder.
    view->setIconMemberSelection(selectionOf(composition(), {"icon", "a1"}));
    EXPECT_EQ(view->inspectorPlaceholder(), "Not Applicable");
    view->setIconMemberSelection(selectionOf(composition(), {"A", "a2"}));
    EXPECT_FALSE(view->inspectorPlaceholder());
    view->setExplicitInspectorSelection(selectionOf(composition(), {"B"}));
    // Emptying the window's selection would give No Selection by itself; the explicit inspector
    // selection takes precedence and B stays inspected.
    view->setIconMemberSelection(selectionOf(composition(), {}));
    EXPECT_EQ(view->inspectedSelection(), selectionOf(composition(), {"B"}));
}

TEST_F(DocumentWindowView, ThePreviewSizeReadsTheClosestValidSizeOfTheLastChoice) {
    const auto binding = view->iconPreviewSizeBinding();
    const RasterSize chosen({300, 300}, 3);
    // Writing stores the size exactly as chosen, in the window and in the configuration. Reading
    // fits it to the current platform, so value() need not return what setValue() was given, and
    // the original choice is still there when the platforms change.
    binding.setValue(chosen);
    EXPECT_EQ(view->previousExplicitPreviewSize(), chosen);
    EXPECT_EQ(view->renderingConfiguration().previewSize, chosen);
    EXPECT_EQ(binding.value(), view->constrainedPlatform().closestValidSize(chosen));

    // No platform valid: Pocketa's constraints.
    RenderingConfiguration configuration = view->renderingConfiguration();
    configuration.supportedPlatforms = noPlatforms();
    view->setRenderingConfiguration(configuration);
    EXPECT_EQ(binding.value(), ConstrainedPlatform(Platform::Pocketa, noPlatforms()).closestValidSize(chosen));
}

TEST_F(DocumentWindowView, UndoingAnEditSelectsWhatItChangedAndRedoLeavesTheSelection) {
    view->appear(undoManager);
    // Held as the layer itself, because its name is what the test changes.
    const auto a1 = composition()->groups()[0]->layers()[0];
    a1->setName("renamed");
    settle();
    view->setIconMemberSelection(selectionOf(composition(), {"B"}));
    undoManager->undo();
    settle();
    EXPECT_EQ(view->iconMemberSelection(), IconMemberSelection(composition(), {SelectableIconMember::layer(a1)}));
    view->setIconMemberSelection(selectionOf(composition(), {"B"}));
    undoManager->redo();
    settle();
    EXPECT_EQ(view->iconMemberSelection(), selectionOf(composition(), {"B"}));
    // From disappear() on, the view no longer follows the undo manager: this undo takes back the
    // same rename as before, yet B stays selected.
    view->disappear();
    undoManager->undo();
    settle();
    EXPECT_EQ(view->iconMemberSelection(), selectionOf(composition(), {"B"}));
}

TEST_F(DocumentWindowView, TheConfigurationFollowsTheDocumentsPlatformsAndTheCanvasNeedsOne) {
    view->appear(undoManager);
    EXPECT_TRUE(view->showsCanvas());
    composition()->setSupportedPlatforms(noPlatforms());
    // Read with no pass or delay in between: the view takes over the document's platforms as soon
    // as they are set.
    EXPECT_EQ(view->renderingConfiguration().supportedPlatforms, noPlatforms());
    EXPECT_FALSE(view->showsCanvas());
    view->disappear();
}

TEST_F(DocumentWindowView, ToolbarRules) {
    EXPECT_EQ(IconDocumentView::zoomLevels(), (std::vector<double>{0.25, 0.5, 1, 2, 4, 8}));
    // Levels outside the toolbar's list need a title too. 12.5 keeps its decimal while 123.4 is
    // cut to 123, so neither whole numbers nor a fixed decimal place would satisfy the table.
    const std::pair<double, const char*> titles[] = {{0.25, "25%"}, {1, "100%"},     {8, "800%"},
                                                     {16, "1600%"}, {1.234, "123%"}, {0.125, "12.5%"}};
    for (const auto& [level, title] : titles) EXPECT_EQ(IconDocumentView::zoomPercentageTitle(level), title);

    RenderingConfiguration configuration = view->renderingConfiguration();
    configuration.lightAngle = 12;
    view->setRenderingConfiguration(configuration);
    view->resetLightAngle();
    EXPECT_EQ(view->renderingConfiguration().lightAngle, defaultLightAngle());
    const bool effects = view->renderingConfiguration().globalEffectsEnabled;
    view->toggleGlobalEffects();
    EXPECT_EQ(view->renderingConfiguration().globalEffectsEnabled, !effects);

    view->setShowGrid(true);
    EXPECT_EQ(view->gridColor(), GXColor::sRGB(0, 0, 0, 1));
    view->setGridStyle(AppIconGridStyle::light);
    EXPECT_EQ(view->gridColor(), GXColor::sRGB(1, 1, 1, 1));
}

TEST_F(DocumentWindowView, TheFirstBackgroundPictureIsMadeReadyWithoutChangingWhatShows) {
    const bool prefer = view->renderingConfiguration().background.preferBitmap;
    view->defaultBackgroundBitmapIfNeeded({});
    EXPECT_FALSE(view->renderingConfiguration().background.bitmap);
    // The same picture under two names, so that only the name tells which one was taken.
    const NamedAssetFile sky{AssetName("sky.png"), testing::fixtureAsset("disc.svg")};
    const NamedAssetFile sea{AssetName("sea.png"), testing::fixtureAsset("disc.svg")};
    view->defaultBackgroundBitmapIfNeeded({sky, sea});
    EXPECT_EQ(view->renderingConfiguration().background.bitmap->namedImageAsset, sky);
    // A picture already chosen is kept, even though sky is not in this list.
    view->defaultBackgroundBitmapIfNeeded({sea});
    EXPECT_EQ(view->renderingConfiguration().background.bitmap->namedImageAsset, sky);
    EXPECT_EQ(view->renderingConfiguration().background.preferBitmap, prefer);
}

class DocumentWindowStateTest : public DocumentWindowView {
protected:
    std::shared_ptr<LazyKeyValueStore> store = LazyKeyValueStore::make(std::nullopt, loop);
    std::shared_ptr<BackgroundImageManager> backgrounds = BackgroundImageManager::make({"/nonexistent", std::nullopt});
    const std::string path = "/tmp/Doc.icon";

    // A second window over the same store, as after a restart.
    std::unique_ptr<IconDocumentView> reopened(const std::optional<std::string>& at, bool internal = false) {
        auto again = std::make_unique<IconDocumentView>(document);
        // The bindings are a temporary, so all restoring has to happen inside appear(), and
        // nothing done to the returned view later is saved. Both windows share one document, which
        // lets their selections be compared member by member.
        DocumentWindowStateBindings(*again, *store, internal, *backgrounds).appear(at);
        return again;
    }
};

TEST_F(DocumentWindowStateTest, TheKeysComeInTheirOrderAndLocalizationOnlyWithInternalFeatures) {
    std::vector<std::string> keys;
    const DocumentWindowStateBindings all(*view, *store, true, *backgrounds);
    for (const auto& binding : all.bindings()) {
        keys.push_back(binding->key());
        // rfind with position 0 matches at the start or not at all, which makes it a prefix test.
        // Exactly the background keys pass through, which is what lets an untitled window keep
        // them.
        EXPECT_EQ(binding->passthrough(), keys.back().rfind("background.", 0) == 0) << keys.back();
    }
    std::vector<std::string> expected;
    for (const auto& key : StateSavingKey::documentWindowKeys()) expected.push_back(key.key);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(DocumentWindowStateBindings(*view, *store, false, *backgrounds).bindings().size(), 20u);
}

TEST_F(DocumentWindowStateTest, EverySavedPieceComesBackInTheNextWindow) {
    // Put into the manager before anything refers to it, since a saved bitmap is stored as scope
    // and name and looked up here.
    backgrounds->insert(testing::fixtureAsset("disc.svg"), AssetName("sky.png"), BackgroundImageManager::Scope::system);
    DocumentWindowStateBindings bindings(*view, *store, true, *backgrounds);
    // Each change of the view is passed on to the bindings, which write it to the store. appear()
    // comes before the edits so that they are kept under this path.
    view->addObserver([&](IconDocumentView::Change) { bindings.valueChanged(); });
    bindings.appear(path);
    view->setZoomLevel(2.5);
    view->setShowInspector(false);
    view->setInspectorPane(InspectorPane::document);
    view->setShowGrid(true);
    view->setGridStyle(AppIconGridStyle::light);
    view->setNavigationSplitViewVisibility(NavigationSplitViewVisibility::detailOnly);
    view->setIconMemberSelection(selectionOf(composition(), {"a2", "B"}));
    view->iconPreviewSizeBinding().setValue(RasterSize({64, 64}, 3));
    RenderingConfiguration configuration = view->renderingConfiguration();
    configuration.unvalidatedRendition = Rendition::darkTint;
    configuration.unvalidatedPlatform = Platform::Wristal;
    configuration.tintSpectrumPosition = 0.2;
    configuration.setTintStrength(0.5);
    configuration.lightAngle = 33;
    // Flipped rather than set, so the saved value differs from the starting one whatever that is.
    configuration.globalEffectsEnabled = !configuration.globalEffectsEnabled;
    configuration.background.preferBitmap = true;
    configuration.background.color = IconColor::fromEncodedString("srgb:0.10000,0.20000,0.30000,1.00000");
    configuration.localization = Localization::rightToLeft();
    view->setRenderingConfiguration(configuration);
    configuration = view->renderingConfiguration();
    setStateSavingBitmapRepresentation(configuration.background,
                                       StateSavingBitmapRepresentation{BackgroundImageManager::Scope::system,
                                                                       AssetName("sky.png")},
                                       *backgrounds);
    view->setRenderingConfiguration(configuration);

    // Internal features are on here as they were for the saving bindings, because the localization
    // comes back only with them.
    const auto again = reopened(path, true);
    EXPECT_EQ(again->zoomLevel(), 2.5);
    EXPECT_FALSE(again->showInspector());
    EXPECT_EQ(again->inspectorPane(), InspectorPane::document);
    EXPECT_TRUE(again->showGrid());
    EXPECT_EQ(again->gridStyle(), AppIconGridStyle::light);
    EXPECT_EQ(again->navigationSplitViewVisibility(), NavigationSplitViewVisibility::detailOnly);
    EXPECT_EQ(again->iconMemberSelection(), selectionOf(composition(), {"a2", "B"}));
    EXPECT_EQ(again->previousExplicitPreviewSize(), RasterSize({64, 64}, 3));
    EXPECT_EQ(again->renderingConfiguration(), view->renderingConfiguration());
    // Strength 0 is alpha 0.25 and strength 1 is alpha 1, so 0.5 gives 0.25 + 0.5 × 0.75 = 0.625.
    EXPECT_DOUBLE_EQ(again->renderingConfiguration().tintAlpha, 0.625);
}

TEST_F(DocumentWindowStateTest, AnUntitledWindowKeepsOnlyTheBackgroundWhichCarriesOverToOtherDocuments) {
    DocumentWindowStateBindings bindings(*view, *store, true, *backgrounds);
    view->addObserver([&](IconDocumentView::Change) { bindings.valueChanged(); });
    bindings.appear(std::nullopt);
    view->setZoomLevel(4);
    RenderingConfiguration configuration = view->renderingConfiguration();
    configuration.background.preferBitmap = true;
    view->setRenderingConfiguration(configuration);

    // The path is new to the store: the zoom of 4 is gone, while the background, kept apart from
    // any one document, reaches this window too.
    const auto other = reopened("/tmp/Other.icon");
    EXPECT_EQ(other->zoomLevel(), 1.0);
    EXPECT_TRUE(other->renderingConfiguration().background.preferBitmap);
}

TEST_F(DocumentWindowStateTest, RestoredValuesAreCheckedAndBadTextCountsAsAbsent) {
    struct Case {
        std::string key;
        std::string storedJSON;
        std::function<void(const IconDocumentView&)> check;
    };
    // Zoom is held between 0.01 and 64. Unknown text for the pane, an unknown scope and a name the
    // manager does not hold all leave the window at its default. The localization row expects the
    // starting value because reopened() runs without internal features unless told otherwise.
    const Case cases[] = {
        {"zoom-level", "100", [](const auto& v) { EXPECT_EQ(v.zoomLevel(), 64.0); }},
        {"zoom-level", "0", [](const auto& v) { EXPECT_EQ(v.zoomLevel(), 0.01); }},
        {"zoom-level", "0.5", [](const auto& v) { EXPECT_EQ(v.zoomLevel(), 0.5); }},
        {"tint-strength", "0", [](const auto& v) { EXPECT_EQ(v.renderingConfiguration().tintAlpha, 0.25); }},
        {"tint-strength", "1", [](const auto& v) { EXPECT_EQ(v.renderingConfiguration().tintAlpha, 1.0); }},
        {"inspector-pane", "\"sideways\"", [](const auto& v) { EXPECT_EQ(v.inspectorPane(), InspectorPane::content); }},
        {"inspector-pane", "\"document-settings\"",
         [](const auto& v) { EXPECT_EQ(v.inspectorPane(), InspectorPane::document); }},
        // Groups A (a1, a2) and B: 0 is the icon, 4 is B, 5 is past the rows.
        {"selection", "[0, 2]",
         [&](const auto& v) {
             // Rows count down the outline, each group before its layers: 1 is A, 2 is a1, 3 is
             // a2. An index past the end is dropped by itself, so [4, 5] still selects B; [9]
             // leaves nothing selected, and does not fall back to the icon that a new window
             // starts with.
             EXPECT_EQ(v.iconMemberSelection(), selectionOf(composition(), {"icon", "a1"}));
         }},
        {"selection", "[4, 5]",
         [&](const auto& v) { EXPECT_EQ(v.iconMemberSelection(), selectionOf(composition(), {"B"})); }},
        {"selection", "[9]",
         [&](const auto& v) { EXPECT_EQ(v.iconMemberSelection(), selectionOf(composition(), {})); }},
        {"background.bitmap", "{\"scope\": \"system\", \"name\": \"gone.png\"}",
         [](const auto& v) { EXPECT_FALSE(v.renderingConfiguration().background.bitmap); }},
        {"background.bitmap", "{\"scope\": \"elsewhere\", \"name\": \"x.png\"}",
         [](const auto& v) { EXPECT_FALSE(v.renderingConfiguration().background.bitmap); }},
        {"localization", "\"right-to-left\"",
         [](const auto& v) { EXPECT_EQ(v.renderingConfiguration().localization, initialViewerState().localization); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.storedJSON);
        // A new store for each row keeps an earlier value from showing through; reopened() reads
        // whichever one the member points to.
        store = LazyKeyValueStore::make(std::nullopt, loop);
        LazyKeyValueStore::Snapshot snapshot;
        // The contents are built by hand: the path is the domain, and the value is raw JSON text,
        // which is why stored strings carry their own quotes.
        snapshot.domains[path][c.key] = c.storedJSON;
        snapshot.orderedDomainIDs = {path};
        // Read as the file would be.
        const_cast<LazyKeyValueStore::Storage&>(store->storage()) = LazyKeyValueStore::Storage::fromSnapshot(snapshot);
        c.check(*reopened(path));
    }
}

TEST(StateSavingBitmap, TheStoredFormNamesItsScope) {
    auto manager = BackgroundImageManager::make({"/nonexistent", std::nullopt});
    manager->insert(testing::fixtureAsset("disc.svg"), AssetName("sky.png"), BackgroundImageManager::Scope::system);
    RenderingConfiguration::Background background = initialViewerState().background;
    EXPECT_FALSE(stateSavingBitmapRepresentation(background, *manager));
    setStateSavingBitmapRepresentation(background,
                                       StateSavingBitmapRepresentation{BackgroundImageManager::Scope::system,
                                                                       AssetName("sky.png")},
                                       *manager);
    ASSERT_TRUE(background.bitmap);
    // The exact text is compared, so key order and spacing are part of what the test holds fixed.
    EXPECT_EQ(dk::jsonData(*stateSavingBitmapRepresentation(background, *manager)),
              "{\n  \"name\" : \"sky.png\",\n  \"scope\" : \"system\"\n}");
    // The scope is worked out from the manager at saving time, not remembered: a name it does not
    // hold is given as user.
    background.bitmap->namedImageAsset.name = AssetName("unknown.png");
    EXPECT_EQ(stateSavingBitmapRepresentation(background, *manager)->scope, BackgroundImageManager::Scope::user);
}

} // namespace
} // namespace facetry
