// The colour, fill, image, settings and language views driven as a user would,
// hosted in a small window over a real document: every change reaches the
// document, undoes in one step where it should, and is in the saved package.

#include "../../tests/BoundValues.h"
#include "QtTestApplication.h"

#include <FacetryKitViews/DocumentSettingsInspectorView.h>
#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/IconColorPickerView.h>
#include <FacetryKitViews/ImageAssetInspectorView.h>
#include <FacetryKitViews/LanguageSheetViews.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/RecentColors.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKInterface/DKColorPanel.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace facetry {
namespace {

namespace fs = std::filesystem;
using Layer = IconComposition::Layer;
using LanguageID = Localization::LanguageID;

// The colour is pasted straight into a single-quoted attribute, so it must not hold an apostrophe.
// The same call later rebuilds the expected text of a saved file, so the output has to stay the
// same for the same colour.
std::string svgText(const std::string& color) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='" +
           color + "'/></svg>";
}

// Builds the asset in memory from the bytes of the SVG text. The starting store uses this, while
// images chosen in an open panel have to exist on disk and go through writeFile.
AssetFile svgFile(const std::string& color) {
    const std::string text = svgText(color);
    return AssetFile(AssetFile::Data(text.begin(), text.end()));
}

using Colors = testing::BoundValues<IconColor>;

// Image name and fill are both set in the base slot alone, which is the slot the tests read back
// with effectiveValue. SetUp passes a name that is the asset's name without its extension, such as
// "a" for "a.svg", and the check that a layer's name follows a new image depends on that.
std::shared_ptr<Layer> layerShowing(const std::string& name, const std::string& asset, const IconFill& fill) {
    auto layer = Layer::make(name);
    layer->setImageName(
        SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName(asset)}},
                                                        std::nullopt));
    layer->setFill(SpecializableProperty<IconFill>({{SpecializationSlot::base(), fill}}, IconFill()));
    return layer;
}

// Chooses a file in an open panel as a user would, by name in its folder.
void chooseFile(QFileDialog* panel, const std::string& path) {
    // An ASSERT in a helper returns from the helper only, so the calling test would carry on after
    // a null panel. Callers therefore wait for the panel before they call.
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(QString::fromStdString(fs::path(path).parent_path().string()));
    panel->selectFile(QString::fromStdString(path));
    // QFileDialog declares accept() protected while QDialog has it public. The cast makes the call
    // compile, and since accept() is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
}

// Each test gets a fresh document with one group of two layers, a red "a" and a blue "b", an undo
// manager it can drive directly, and a visible window that the views are placed in. The tests act
// on widgets and then read the layers, the composition or the viewer configuration held here.
class InspectorsTwoViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests select files through a QFileDialog object and accept it in code, which needs
        // Qt's own dialog rather than one run by the platform.
        DKFilePanel::setUsesNativeDialogs(false);
        fs::create_directories(folder);
        IconComposition::AssetStore store;
        store.set(AssetName("a.svg"), svgFile("red"));
        store.set(AssetName("b.svg"), svgFile("blue"));
        // The two fills differ on purpose: a view bound to both layers starts out with a mixed
        // value, so it has no single colour to display.
        a = layerShowing("a", "a.svg", IconFill::solid(IconColor::sRGB(1, 0, 0, 1)));
        b = layerShowing("b", "b.svg", IconFill::solid(IconColor::sRGB(0, 0, 1, 1)));
        auto group = IconComposition::Group::make(std::string("G"), {a, b});
        document = IconDocument::make();
        // The composition goes in before the undo manager is attached, so that building the
        // document does not leave a step on the stack the tests undo from.
        document->setIconComposition(IconComposition::make({group}, store));
        undoManager = std::make_shared<dk::UndoManager>();
        document->setUndoManager(undoManager);
        window.resize(420, 900);
        window.setLayout(new QVBoxLayout());
        // The window is shown before any view is added, because isVisible() on a child is true
        // only while its ancestors are shown too.
        window.show();
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the inspector column hands its rows: list rows, the base row first.
    InspectorContext context() {
        return {InspectedDocument::of(document), configurationBinding(), EnvironmentValues()};
    }
    // The binding reads and writes the fixture's own configuration, so a test can set the
    // previewed language there and later see what a view changed it to. Both closures capture
    // this, so the binding must not outlive the fixture.
    dk::Binding<RenderingConfiguration> configurationBinding() {
        return dk::Binding<RenderingConfiguration>([this] { return configuration; },
                                                   [this](RenderingConfiguration c) { configuration = c; });
    }
    // Adding the view to the layout makes the window its parent, and the window then deletes it.
    // Callers pass a bare new and must not delete the result.
    template <typename View>
    View* host(View* view) {
        window.layout()->addWidget(view);
        // The predicate is never true, so this wait is not for a particular result: it gives the
        // event loop a short run in which the new view can be laid out and shown.
        processEventsUntil([] { return false; }, 3);
        return view;
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement. The file is thus
        // flushed and closed before its path is handed to a panel.
        std::ofstream(path) << text;
        return path;
    }
    // Closes the undo group that successive changes may still be joining. Tests call it after an
    // edit so that the next one starts a step of its own; without it, one undo could take back
    // more than the edit being checked.
    void endEdit() { document->closeCoalescingUndoGroups(); }

    // The process id keeps test processes that run side by side out of each other's folder, which
    // TearDown deletes whole.
    std::string folder = (fs::temp_directory_path() / ("inspectors-two-" + std::to_string(::getpid()))).string();
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<dk::UndoManager> undoManager;
    std::shared_ptr<Layer> a, b;
    RenderingConfiguration configuration = initialViewerState();
    // Declared last so that it is destroyed first. The hosted views go with it while the
    // configuration, layers and document that their bindings refer to still exist.
    QWidget window;
};

// The steps build on one another and cannot be reordered freely: the gradient uses the recent
// colour, the French variant belongs to the replaced image, and the move to German carries that
// variant along. The final part reads the sum of them from disk.
TEST_F(InspectorsTwoViews, EditsFromEveryViewAreInTheSavedPackage) {
    // A colour the user chose earlier waits first in the recent grid.
    const IconColor chosen = IconColor::displayP3(0.2, 0.45, 0.7, 1);
    // A colour is first proposed and then committed to enter the recent list. The manager is
    // shared, so the entry is not limited to this fixture's document.
    RecentColorsManager::shared().proposeColor(chosen, false);
    RecentColorsManager::shared().commitAmbiguousColor();

    // Both layers take the recent colour in one undo step.
    const auto layers = std::vector<std::shared_ptr<Layer>>{a, b};
    auto* fill = host(new FillInspectorView(FillInspectorScope::layer(),
                                            specializablePropertyBindings(layers, inspectorAccessors::layerFill),
                                            context(), true));
    ASSERT_NE(fill->firstWell(), nullptr);
    EXPECT_FALSE(fill->firstWell()->picker().displayedColor()) << "red and blue: mixed";
    QTest::mouseClick(fill->firstWell()->indicator(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return fill->firstWell()->recentGrid() != nullptr; }));
    auto* grid = fill->firstWell()->recentGrid();
    // The grid exists by now, but its cells are measured next, so pending layout work is given
    // time to finish first.
    processEventsUntil([] { return false; }, 5);
    // Cell 0 holds the most recent colour. The click goes to the middle of its frame: origin plus
    // half the size on each axis, cut down to whole pixels.
    const GXRect cell = grid->layout().cellFrame(0);
    QTest::mouseClick(grid, Qt::LeftButton, {},
                      QPoint(int(cell.origin.x + cell.size.width / 2), int(cell.origin.y + cell.size.height / 2)));
    endEdit();
    for (const auto& layer : layers)
        EXPECT_EQ(layer->fill().effectiveValue(SpecializationSlot::base()).primaryColor, chosen);
    EXPECT_EQ(undoManager->undoActionName(), "Fill Setting");
    // A single undo has to bring back red and blue, two different values, which shows that both
    // layers' changes were in the same step and that each old fill was kept separately.
    undoManager->undo();
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).primaryColor, IconColor::sRGB(1, 0, 0, 1));
    EXPECT_EQ(b->fill().effectiveValue(SpecializationSlot::base()).primaryColor, IconColor::sRGB(0, 0, 1, 1));
    undoManager->redo();
    EXPECT_EQ(b->fill().effectiveValue(SpecializationSlot::base()).primaryColor, chosen);
    fill->firstWell()->popover()->close();
    processEventsUntil([] { return false; }, 3);

    // "Gradient" turns both fills into automatic gradients of that colour.
    fill->refresh();
    const int gradient = fill->kindPicker()->findText(QStringLiteral("Gradient"));
    // QComboBox emits activated only when a user picks an item, not when the index is set in code.
    // The signal is therefore sent by hand after the index change, as a real choice would do.
    fill->kindPicker()->setCurrentIndex(gradient);
    Q_EMIT fill->kindPicker()->activated(gradient);
    endEdit();
    for (const auto& layer : layers) {
        EXPECT_EQ(layer->fill().effectiveValue(SpecializationSlot::base()), IconFill::automaticGradient(chosen));
    }
    // The second well appears only after the view has reacted to the new kind of fill, hence the
    // wait.
    ASSERT_TRUE(processEventsUntil([&] { return fill->secondWell() != nullptr; })) << "a gradient shows two wells";

    // Layer a's image is replaced from a file through the open panel.
    auto* image = host(new ImageAssetInspectorView({a},
                                                   specializablePropertyBindings(std::vector<std::shared_ptr<Layer>>{a},
                                                                                 inspectorAccessors::layerImageName),
                                                   context()))
                      ->sliceView();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->menuButton()->text(), QStringLiteral("a.svg"));
    image->replaceAction()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return image->openPanel() != nullptr; }));
    chooseFile(image->openPanel(), writeFile("c.svg", svgText("green")));
    // The button's text is the sign that the import has finished. The checks on the document must
    // come after it, since accepting the panel does not promise that the image is in place at
    // once.
    ASSERT_TRUE(processEventsUntil([&] { return image->menuButton()->text() == QStringLiteral("c.svg"); }));
    endEdit();
    // The layer was called "a" while showing "a.svg", so after "c.svg" replaces it the name
    // becomes "c".
    EXPECT_EQ(a->name(), "c") << "named after its image, it follows the new one";

    // A language is added in the document settings.
    auto* settings = host(new DocumentSettingsInspectorView(document, configurationBinding(), true));
    QTest::mouseClick(settings->languages()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return settings->languages()->addSheet() != nullptr; }));
    auto* addSheet = settings->languages()->addSheet();
    // The filter is set before the row is looked up, as a user would narrow the list first.
    addSheet->filterField()->setText(QStringLiteral("fr"));
    QTreeWidgetItem* french = addSheet->row(LanguageID("fr"));
    ASSERT_NE(french, nullptr);
    french->setCheckState(0, Qt::Checked);
    EXPECT_EQ(addSheet->addButton()->text(), QStringLiteral("Add Language"));
    QTest::mouseClick(addSheet->addButton(), Qt::LeftButton);
    // The accessor returning null is how the test knows that the sheet has closed; the document is
    // read only after that.
    ASSERT_TRUE(processEventsUntil([&] { return settings->languages()->addSheet() == nullptr; }));
    EXPECT_EQ(document->iconComposition()->specializableLanguageIDs(), LanguageIDSet{LanguageID("fr")});
    endEdit();

    // The new image gets a French variant in its localisation sheet.
    image->openLocalizationSheet();
    ASSERT_NE(image->localizationSheet(), nullptr);
    auto* sheet = image->localizationSheet();
    QToolButton* importFrench = sheet->importButton(LanguageID("fr"));
    ASSERT_NE(importFrench, nullptr);
    QTest::mouseClick(importFrench, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->openPanel() != nullptr; }));
    chooseFile(sheet->openPanel(), writeFile("c-fr.svg", svgText("yellow")));
    // This waits on the sheet's own model, so OK is pressed only once the French file has been
    // taken in.
    ASSERT_TRUE(processEventsUntil([&] { return sheet->model().hasVariant(LanguageID("fr")); }));
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    endEdit();

    // French moves to German.
    settings->refresh();
    // French is the only language at this point, so row 0 is the French one. The row has to be
    // selected before the move button is clicked.
    settings->languages()->list()->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(settings->languages()->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return settings->languages()->remapSheet() != nullptr; }));
    auto* remap = settings->languages()->remapSheet();
    remap->filterField()->setText(QStringLiteral("de"));
    QTreeWidgetItem* german = remap->row(LanguageID("de"));
    ASSERT_NE(german, nullptr);
    german->setSelected(true);
    QTest::mouseClick(remap->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return settings->languages()->remapSheet() == nullptr; }));
    // The whole set is compared, so this fails if French stays beside German as well as if German
    // is absent.
    EXPECT_EQ(document->iconComposition()->specializableLanguageIDs(), LanguageIDSet{LanguageID("de")});
    endEdit();

    // Wristal is switched off.
    ASSERT_TRUE(settings->circlesSwitch()->isChecked());
    // A click toggles the switch, which is why its starting state was asserted first: from off,
    // the same click would turn it on.
    QTest::mouseClick(settings->circlesSwitch(), Qt::LeftButton);
    endEdit();
    EXPECT_EQ(undoManager->undoActionName(), DocumentSettings::platformUndoName);

    // Saved and opened again, every change is there.
    const std::string package = folder + "/Edited.icon";
    // Goes the full way a save does, from snapshot to file wrapper to disk, and then builds a
    // second document from what was read back. The checks that follow use that document, not the
    // edited one.
    document->fileWrapper(document->snapshot(IconDocument::facetryIcon), {})->write(package);
    const auto reopened = IconDocument::make({DKFileWrapper::read(package)});
    const auto composition = reopened->iconComposition();
    const auto reopenedLayers = composition->groups().front()->layers();
    // Fatal on purpose: the checks below index the first layer.
    ASSERT_EQ(reopenedLayers.size(), 2u);
    for (const auto& layer : reopenedLayers) {
        EXPECT_EQ(layer->fill().effectiveValue(SpecializationSlot::base()), IconFill::automaticGradient(chosen));
    }
    EXPECT_EQ(reopenedLayers[0]->imageName().effectiveValue(SpecializationSlot::base()), AssetName("c.svg"));
    EXPECT_EQ(composition->specializableLanguageIDs(), LanguageIDSet{LanguageID("de")});
    EXPECT_EQ(composition->supportedPlatforms().circles, SupportedPlatforms::Circles::makeUnique(false));
    // The variant was imported as "c-fr.svg", but it is stored under the base image's name inside
    // its language's folder, so French moved to German ends up at de.lproj/c.svg.
    std::ifstream variant(package + "/Assets/de.lproj/c.svg");
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration. If the file is missing, the iterator is at its end at once and the
    // text is empty, so the comparison below fails instead of crashing.
    const std::string variantText((std::istreambuf_iterator<char>(variant)), std::istreambuf_iterator<char>());
    EXPECT_EQ(variantText, svgText("yellow"));
    EXPECT_TRUE(fs::exists(package + "/Assets/c.svg"));
    EXPECT_FALSE(fs::exists(package + "/Assets/fr.lproj"));
}

// Only one well at a time may receive colours from the shared panel. The test first edits through
// the fill's well, then lets a second well claim the panel and checks which of the two the next
// colour reaches.
TEST_F(InspectorsTwoViews, TheWellHandsTheSharedPanelToItselfAndTakesItsColours) {
    const auto layers = std::vector<std::shared_ptr<Layer>>{a, b};
    // A red of 1.1 lies outside the usual 0 to 1 range, so clamping it anywhere on the way would
    // show up when the value is compared again after the undo.
    a->setFill(SpecializableProperty<IconFill>(
        {{SpecializationSlot::base(), IconFill::solid(IconColor::displayP3(1.1, 0, 0, 1))}}, IconFill()));
    // Both layers get the same fill, so the well has one colour to hand to the panel instead of a
    // mixed state.
    b->setFill(a->fill());
    auto* fill = host(new FillInspectorView(FillInspectorScope::layer(),
                                            specializablePropertyBindings(layers, inspectorAccessors::layerFill),
                                            context(), true));
    ASSERT_NE(fill->firstWell(), nullptr);
    // This clicks the well itself, which opens the colour panel; the other tests click the
    // indicator beside it, which opens the popover.
    QTest::mouseClick(fill->firstWell()->well(), Qt::LeftButton);
    auto& panel = DKColorPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.color().colorSpace(), GXColorSpace::displayP3()) << "a wide colour reaches the panel unconverted";

    // The user picks a colour in the panel: both layers take it, one undo step.
    panel.dialog().setCurrentColor(QColor(0, 128, 255));
    endEdit();
    const auto picked = a->fill().effectiveValue(SpecializationSlot::base()).primaryColor;
    EXPECT_EQ(b->fill().effectiveValue(SpecializationSlot::base()).primaryColor, picked);
    // Blue was 255 of 255, so its sRGB component must come back as 1.0. The tolerance allows for
    // rounding in colour conversion.
    EXPECT_NEAR(picked.rgbaComponents(GXColorSpace::sRGB()).blue, 1.0, 1e-3);
    undoManager->undo();
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).primaryColor, IconColor::displayP3(1.1, 0, 0, 1));

    // Another window's well takes the panel over; this one hears nothing more.
    Colors other{{IconColor::white()}};
    // The second picker is bound to a value of its own, outside the document, so a colour reaching
    // the wrong well would be noticed on either side.
    IconColorPickerView second(QString(), std::make_unique<IconColorPicker>(other.bindings(), true));
    QTest::mouseClick(second.well(), Qt::LeftButton);
    panel.dialog().setCurrentColor(QColor(255, 255, 0));
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).primaryColor, IconColor::displayP3(1.1, 0, 0, 1));
    // White was the starting value. Anything else shows that the yellow arrived here, which makes
    // the unchanged fill above meaningful: the panel did send a colour.
    EXPECT_NE(other.values.front(), IconColor::white());
    // The panel is shared and outlives this test, so it is closed rather than left open for the
    // next one.
    panel.close();
}

// An automatic gradient stores one colour and derives its start from it. Changing the start by
// hand must turn the fill into one with two stored colours, and clearing it must lead back.
TEST_F(InspectorsTwoViews, EditingTheDerivedStartColourKeepsTheWellsAndDropsTheAutoLabel) {
    const IconColor base = IconColor::sRGB(0.2, 0.6, 0.3, 1);
    a->setFill(
        SpecializableProperty<IconFill>({{SpecializationSlot::base(), IconFill::automaticGradient(base)}}, IconFill()));
    auto* fill = host(new FillInspectorView(FillInspectorScope::layer(),
                                            specializablePropertyBindings(std::vector<std::shared_ptr<Layer>>{a},
                                                                          inspectorAccessors::layerFill),
                                            context(), true));
    // The pointer is kept to compare later: the view must update this well in place, since
    // replacing it would take away the popover the user is working in.
    IconColorPickerView* first = fill->firstWell();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->picker().overlayLabel(), "Auto");
    EXPECT_FALSE(first->picker().clearAction()->enabled);

    // A swatch for the start colour: the fill becomes the linear gradient it was drawn as.
    QTest::mouseClick(first->indicator(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return first->standardGrid() != nullptr; }));
    // The swatch is chosen through the picker's selection value, where 0 stands for the first
    // standard colour.
    first->picker().fixedColorSelection().setValue(0);
    processEventsUntil([] { return false; }, 5);
    const IconFill now = a->fill().effectiveValue(SpecializationSlot::base());
    EXPECT_EQ(now.kind, IconFill::Kind::linearGradient);
    // The stored colours change places. The automatic gradient held the base as its primary
    // colour; now the primary is the chosen swatch and the base has become the secondary, the end
    // of the gradient.
    EXPECT_EQ(now.primaryColor, IconColorPicker::standardColors()[0]);
    EXPECT_EQ(now.secondaryColor, base);
    EXPECT_EQ(fill->firstWell(), first) << "the same well, still holding the popover and the panel";
    EXPECT_FALSE(first->picker().overlayLabel());
    EXPECT_TRUE(first->picker().clearAction()->enabled);

    // "Use Automatic Color" makes the end colour the base again.
    QPushButton* clear = first->clearButton();
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    processEventsUntil([] { return false; }, 5);
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).kind, IconFill::Kind::automaticGradient);
    // Clearing moves the base from secondary back to primary, and the swatch is gone from the
    // fill.
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).primaryColor, base);
    EXPECT_EQ(first->picker().overlayLabel(), "Auto");
}

TEST_F(InspectorsTwoViews, TheLanguageListAndPlatformSwitchesFollowTheDocument) {
    auto* settings = host(new DocumentSettingsInspectorView(document, configurationBinding(), true));
    SupportedLanguagesListView* languages = settings->languages();
    EXPECT_TRUE(languages->emptyLabel()->isVisible());
    EXPECT_FALSE(languages->removeButton()->isEnabled());
    EXPECT_FALSE(languages->moveButton()->isEnabled());

    // The store and the asset are worked on as local values: the changed asset goes back into the
    // store, and the store back into the composition. Leaving out either step would lose the
    // variant.
    auto store = document->iconComposition()->assetStore();
    auto asset = *store[AssetName("a.svg")];
    asset.setLocalizedVariant(svgFile("purple").snapshot().baseVariantData, LanguageID("fr"));
    store.set(AssetName("a.svg"), asset);
    document->iconComposition()->setAssetStore(store);
    document->iconComposition()->addSpecializableLanguageIDs({LanguageID("fr"), LanguageID("de")});
    // Ends the setup's undo group, so that the single undo further down takes back the deletion
    // and not the variant added here.
    endEdit();
    // The languages were added through the composition and not through this view, so it is asked
    // to reread them before its rows are counted.
    settings->refresh();
    EXPECT_FALSE(languages->emptyLabel()->isVisible());
    ASSERT_EQ(languages->list()->topLevelItemCount(), 2);

    // One row offers the seven items; a row inside a selection of several, none.
    std::vector<QString> items;
    const auto menu = languages->contextMenu(LanguageID("fr"));
    for (QAction* action : menu->actions()) {
        // Separators are actions as well in a QMenu, so they are left out of the count.
        if (!action->isSeparator()) items.push_back(action->text());
    }
    EXPECT_EQ(items.size(), 7u);
    languages->list()->selectAll();
    EXPECT_TRUE(languages->removeButton()->isEnabled());
    // With two rows selected removing stays possible, but moving is not offered: it works from one
    // language to another.
    EXPECT_FALSE(languages->moveButton()->isEnabled());

    // Delete removes the selected languages with their variants, in one undo step.
    configuration.localization = Localization::language(LanguageID("fr"));
    languages->list()->setFocus();
    // Sent to the list after it was given focus, so the deletion goes through the keyboard path
    // and not the remove button.
    QTest::keyClick(languages->list(), Qt::Key_Delete);
    endEdit();
    EXPECT_TRUE(document->iconComposition()->specializableLanguageIDs().empty());
    EXPECT_FALSE(document->iconComposition()->assetStore()[AssetName("a.svg")]->hasExplicitVariant(LanguageID("fr")));
    // The viewer was previewing French, which no longer exists, so the deletion must also put the
    // preview back to plain left-to-right.
    EXPECT_EQ(configuration.localization, Localization::leftToRight());
    EXPECT_TRUE(languages->emptyLabel()->isVisible());
    undoManager->undo();
    EXPECT_TRUE(document->iconComposition()->assetStore()[AssetName("a.svg")]->hasExplicitVariant(LanguageID("fr")));

    // The square platforms switched off hide their picker; back on they are shared.
    settings->squaresPicker()->setCurrentIndex(settings->squaresPicker()->findText(QStringLiteral("Deskara Only")));
    // As with the fill's kind, setting the index alone does not count as a user's choice, so the
    // signal is sent explicitly.
    Q_EMIT settings->squaresPicker()->activated(settings->squaresPicker()->currentIndex());
    EXPECT_EQ(document->iconComposition()->supportedPlatforms().squares,
              SupportedPlatforms::Squares::makeUnique(false, true));
    QTest::mouseClick(settings->squaresSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings->squaresPicker()->isVisible());
    QTest::mouseClick(settings->squaresSwitch(), Qt::LeftButton);
    EXPECT_TRUE(settings->squaresPicker()->isVisible());
    // The earlier "Deskara Only" choice is not remembered across switching off and on.
    EXPECT_EQ(settings->squaresPicker()->currentText(), QStringLiteral("Shared"));
}

// The inspectors and sheets drawn offscreen, to look at as a person would:
// build/tests/gallery/inspectors-*.png. Each view draws something of its own.
TEST_F(InspectorsTwoViews, TheViewsAsAPersonSeesThem) {
    const auto composition = document->iconComposition();
    // The last identifier names no real language, so the pictures also show how such an entry is
    // presented.
    composition->addSpecializableLanguageIDs({LanguageID("fr"), LanguageID("de"), LanguageID("zz-notalanguage")});
    a->setFill(SpecializableProperty<IconFill>(
        {{SpecializationSlot::base(), IconFill::automaticGradient(IconColor::sRGB(0.9, 0.3, 0.2, 1))}}, IconFill()));
    auto asset = *composition->assetStore()[AssetName("a.svg")];
    asset.setLocalizedVariant(svgFile("purple").snapshot().baseVariantData, LanguageID("fr"));
    auto store = composition->assetStore();
    store.set(AssetName("a.svg"), asset);
    composition->setAssetStore(store);

    auto* fill = host(new FillInspectorView(FillInspectorScope::layer(),
                                            specializablePropertyBindings(std::vector<std::shared_ptr<Layer>>{a},
                                                                          inspectorAccessors::layerFill),
                                            context(), true));
    host(new ImageAssetInspectorView({a},
                                     specializablePropertyBindings(std::vector<std::shared_ptr<Layer>>{a},
                                                                   inspectorAccessors::layerImageName),
                                     context()));
    host(new DocumentSettingsInspectorView(document, configurationBinding(), true));
    window.adjustSize();
    processEventsUntil([] { return false; }, 5);
    // The path is relative, so the pictures land under whatever directory the test is run from.
    // Creating it first matters because saving a pixmap does not create folders.
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(window.grab().save(QStringLiteral("gallery/inspectors-column.png")));
    ASSERT_NE(fill->secondWell(), nullptr);
    QTest::mouseClick(fill->firstWell()->indicator(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return fill->firstWell()->popover() != nullptr; }));
    processEventsUntil([] { return false; }, 5);
    EXPECT_TRUE(fill->firstWell()->popover()->grab().save(QStringLiteral("gallery/inspectors-color-popover.png")));
    fill->firstWell()->popover()->close();

    // The sheets live on the stack with the window as parent. They are destroyed at the end of the
    // test, before the fixture's window, and a QObject leaves its parent when destroyed, so the
    // window does not delete them again.
    AssetLocalizationSheetView localization(composition, AssetName("a.svg"), &window);
    AddLanguageSheetView add(composition, &window);
    add.filterField()->setText(QStringLiteral("en"));
    RemapLanguageSheetView remap(composition, configurationBinding(), LanguageID("fr"), &window);
    // The three sheets are of different classes, so the list's element type has to be spelled out.
    // They are opened with show(), which returns at once, where exec() would block the test.
    for (QDialog* sheet : std::initializer_list<QDialog*>{&localization, &add, &remap}) {
        sheet->show();
        processEventsUntil([] { return false; }, 5);
    }
    EXPECT_TRUE(localization.grab().save(QStringLiteral("gallery/inspectors-localization.png")));
    EXPECT_TRUE(add.grab().save(QStringLiteral("gallery/inspectors-add-language.png")));
    EXPECT_TRUE(remap.grab().save(QStringLiteral("gallery/inspectors-remap.png")));
}

} // namespace
} // namespace facetry
