// The inspector column of the real document window, offscreen: a dark
// variation of a layer's opacity added from its row and typed into, then saved;
// an expression typed into the x field of two layers and undone in one step; a
// group's shadow switched to chromatic and its opacity scrubbed; a row's value
// copied from its context menu and pasted into another slot; two layers' fills
// coloured from the recent grid and made gradients, an image replaced, a
// language added, a localised image imported and remapped and a platform
// switched off, saved and undone step by step. The canvas draws the icon again
// after each edit.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/DocumentSettingsInspectorView.h>
#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/IconColorPickerView.h>
#include <FacetryKitViews/ImageAssetInspectorView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/LanguageSheetViews.h>
#include <FacetryKitViews/MixedValueViews.h>
#include <FacetryKitViews/ScrubModifier.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKInterface/DKNumberField.h>
#include <DKInterface/DKRunLoopBridge.h>
#include <DKInterface/DKUserDefaults.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/UserDefaults.h>

#include <FacetryKit/DocumentSettings.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/RecentColors.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace facetry {
namespace {

using Slot = SpecializationSlot;

class InspectorScenario : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder("facetry-inspector");
        path = folder + "/Work.icon";
        DKFileManager::copyItem(std::string(FACETRY_FIXTURES_DIR) + "/all-properties.icon", path);
        application.launch({path});
        document = std::static_pointer_cast<DesktopIconDocument>(application.documentController().documents().front());
        window = static_cast<IconDocumentWindow*>(document->window());
        QApplication::setActiveWindow(window);
        settle();
    }
    void TearDown() override {
        // The sections' focus is kept across windows: the next test starts afresh.
        for (const auto* key : {"appearance-focused", "vitrine-focused", "composition-focused"})
            dk::UserDefaults::setValue(key, std::nullopt, applicationDefaultsDomain);
        DKFileManager::removeItemIfPresent(folder);
    }

    static void settle() {
        processEventsUntil([] { return false; }, 6);
    }
    std::shared_ptr<IconComposition> composition() const { return document->composition(); }
    std::shared_ptr<IconComposition::Layer> layer(size_t index) const {
        return composition()->flattenedLayers().at(index);
    }
    void select(IconMemberSelection::MemberSet members) {
        auto selection = window->selectionBinding().value();
        selection.setMembers(std::move(members));
        window->selectionBinding().setValue(selection);
        settle();
    }
    SpecializablePropertyInspectorView* rows(CopyablePropertyType type) const {
        return window->inspector()->inspector(type);
    }
    template <typename T>
    static T* control(QWidget* within, const char* name) {
        return descendantWidget<T>(*within, QString::fromUtf8(name));
    }
    // Puts a section on every slot, as its focus menu's "All" does.
    void editAllSlots(const char* section) {
        auto* menu = window->inspector()->section(section)->focusMenu();
        menu->setCurrentIndex(1);
        menu->activated(1);
        settle();
    }
    static void typeInto(DKNumberField* field, const char* text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(text));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    static void choose(QMenu* menu, const QString& title) {
        const std::unique_ptr<QMenu> owned(menu->parent() ? nullptr : menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                ASSERT_TRUE(action->isEnabled()) << title.toStdString();
                action->trigger();
                settle();
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }
    // Paints the canvas and waits for its worker: true when the icon was drawn
    // again since `before` renders.
    bool canvasRedrawnSince(int before) const {
        IconCanvasView* canvas = window->canvas();
        for (int turn = 0; turn < 40; ++turn) {
            canvas->grab();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            if (!canvas->isDrawing() && canvas->iconRenderCount() > before) return true;
        }
        return false;
    }
    // With INSPECTOR_WINDOW_SHOTS naming a folder, the window as a person sees it.
    void shoot(const char* name) const {
        const char* shots = std::getenv("INSPECTOR_WINDOW_SHOTS");
        if (!shots) return;
        canvasRedrawnSince(-1);
        window->grab().save(QString::fromUtf8(shots) + "/" + name + ".png");
    }
    bool closeUndoStep() const {
        // The burst's undo step closes once the edits have paused.
        return QTest::qWaitFor([&] { return document->undoManager().groupingLevel() == 0; }, 5000);
    }

    std::string folder;
    std::string path;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults{"com.tessaly.FacetryInspectorTest"};
    FacetryApplication application{defaults};
    std::shared_ptr<DesktopIconDocument> document;
    IconDocumentWindow* window = nullptr;
};

TEST_F(InspectorScenario, ADarkOpacityVariationIsAddedTypedAndSavedAsTheModelWritesIt) {
    const auto badge = layer(1);
    select({SelectableIconMember::layer(badge)});
    // Previewing dark, as the rendition bar would, with the colour section on every slot.
    auto configuration = window->renderingConfigurationBinding().value();
    configuration.unvalidatedRendition = Rendition::darkColor;
    window->renderingConfigurationBinding().setValue(configuration);
    editAllSlots("Color");
    auto* opacity = rows(CopyablePropertyType::opacity);
    ASSERT_NE(opacity, nullptr);
    ASSERT_EQ(opacity->rows().size(), 1u);

    opacity->setHoveredRow(0);
    QToolButton* add = opacity->accessoryButton(0);
    ASSERT_TRUE(add && add->menu());
    choose(add->menu(), QStringLiteral("Vary for Dark"));
    opacity = rows(CopyablePropertyType::opacity);
    ASSERT_EQ(opacity->rows().size(), 2u);
    ASSERT_EQ(opacity->rowLabel(1)->text(), QStringLiteral("Dark"));
    EXPECT_EQ(badge->opacity().explicitValue(Slot::dark()), 0.25);
    ASSERT_TRUE(closeUndoStep());
    EXPECT_EQ(document->undoManager().undoActionName(), "Add Opacity Variation");

    const int renders = window->canvas()->iconRenderCount();
    auto* dark = control<InspectorNumberField>(opacity->rowWidget(1), "opacity");
    ASSERT_TRUE(dark && dark->isEnabled());
    typeInto(dark->field(), "50");
    EXPECT_EQ(badge->opacity().explicitValue(Slot::dark()), 0.5);
    EXPECT_EQ(badge->opacity().effectiveValue(Slot::base()), 0.25);
    ASSERT_TRUE(closeUndoStep());
    EXPECT_EQ(document->undoManager().undoActionName(), "Opacity Setting");
    EXPECT_TRUE(canvasRedrawnSince(renders));
    shoot("layer-dark-variation");

    ASSERT_TRUE(application.documentController().saveDocument(document, window));
    const auto written = DKFileManager::contentsOfFile(path + "/icon.json");
    const auto manifest = composition()->snapshot().manifestData();
    EXPECT_EQ(std::string(written.begin(), written.end()), std::string(manifest.begin(), manifest.end()));
    const auto reread = createFromFilePath<IconComposition>(path);
    EXPECT_EQ(reread->flattenedLayers().at(1)->opacity(), badge->opacity());
}

TEST_F(InspectorScenario, AnExpressionInTheXFieldMovesTwoLayersAndOneUndoRestoresBoth) {
    const auto logo = layer(0);
    const auto badge = layer(1);
    logo->setPosition(SpecializableProperty<IconPosition>(IconPosition({10, 1}, 1)));
    badge->setPosition(SpecializableProperty<IconPosition>(IconPosition({-4, 3}, 0.5)));
    ASSERT_TRUE(closeUndoStep());
    select({SelectableIconMember::layer(logo), SelectableIconMember::layer(badge)});
    auto* geometry = rows(CopyablePropertyType::position);
    ASSERT_NE(geometry, nullptr);
    auto* x = control<InspectorNumberField>(geometry, "x");
    ASSERT_TRUE(x && x->isEnabled());
    // The members disagree: the field is empty with its prompt.
    EXPECT_EQ(x->field()->text(), QString());
    const auto before = composition()->snapshot();
    const int renders = window->canvas()->iconRenderCount();

    shoot("two-layers");
    typeInto(x->field(), "+5 - 3");
    EXPECT_EQ(logo->position().effectiveValue(Slot::base()), IconPosition({12, 1}, 1));
    EXPECT_EQ(badge->position().effectiveValue(Slot::base()), IconPosition({-2, 3}, 0.5));
    EXPECT_TRUE(canvasRedrawnSince(renders));
    ASSERT_TRUE(closeUndoStep());
    EXPECT_EQ(document->undoManager().undoActionName(), "Layout Setting");

    window->undoActions().undoAction()->trigger();
    EXPECT_EQ(composition()->snapshot(), before);
}

TEST_F(InspectorScenario, CopyFollowsTheSelectionOnceAFieldsValueIsCommittedAndTheFieldWhileItIsEdited) {
    const auto logo = layer(0);
    logo->setPosition(SpecializableProperty<IconPosition>(IconPosition({10, 1}, 1)));
    ASSERT_TRUE(closeUndoStep());
    select({SelectableIconMember::layer(logo)});
    auto* geometry = rows(CopyablePropertyType::position);
    ASSERT_NE(geometry, nullptr);
    auto* x = control<InspectorNumberField>(geometry, "x");
    ASSERT_TRUE(x && x->isEnabled());
    typeInto(x->field(), "+1");
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && x->isAncestorOf(focused));
    const auto copied = [&] { return window->selectionBinding().value().canPaste(*DKPasteboard::general()); };

    // The value is in: the field keeps the focus, and Copy and its keys are the layer's.
    EXPECT_TRUE(window->standardCommands().action("copy:")->isEnabled());
    DKPasteboard::general()->clearContents();
    QTest::keySequence(focused, QKeySequence::Copy);
    settle();
    EXPECT_TRUE(copied());

    // Clicked into again, the field is edited: the keys are its own.
    DKPasteboard::general()->clearContents();
    // Where a person clicks: on whatever lies over the field's middle.
    const QPoint middle = x->field()->mapToGlobal(x->field()->rect().center());
    QWidget* under = x->childAt(x->mapFromGlobal(middle));
    ASSERT_TRUE(under);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(middle));
    QTest::keySequence(focused, QKeySequence::Copy);
    settle();
    EXPECT_FALSE(copied());
}

TEST_F(InspectorScenario, AGroupsShadowIsSwitchedToChromaticAndItsOpacityScrubbed) {
    const auto group = composition()->groups().at(1);
    ASSERT_EQ(group->shadow().effectiveValue(Slot::base()), IconShadow(IconShadow::Kind::none, 0));
    select({SelectableIconMember::group(group)});
    auto* shadow = rows(CopyablePropertyType::shadow);
    ASSERT_NE(shadow, nullptr);
    auto* kind = control<MultiPickerView>(shadow, "shadowKind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->picker()->currentText(), QStringLiteral("Off"));
    int renders = window->canvas()->iconRenderCount();
    kind->picker()->activated(kind->picker()->findText(QStringLiteral("Chromatic")));
    settle();
    EXPECT_EQ(group->shadow().effectiveValue(Slot::base()), IconShadow(IconShadow::Kind::layerColor, 0));
    EXPECT_TRUE(canvasRedrawnSince(renders));
    ASSERT_TRUE(closeUndoStep());
    EXPECT_EQ(document->undoManager().undoActionName(), "Shadow Setting");

    shadow = rows(CopyablePropertyType::shadow);
    auto* opacity = control<InspectorNumberField>(shadow, "shadowOpacity");
    ASSERT_NE(opacity, nullptr);
    renders = window->canvas()->iconRenderCount();
    QWidget* surface = opacity->fieldScrubber()->surface();
    const QPoint start = surface->rect().center();
    QTest::mousePress(surface, Qt::LeftButton, {}, start);
    QTest::mouseMove(surface, start + QPoint(6, 0));
    QTest::mouseMove(surface, start + QPoint(66, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, start + QPoint(66, 0));
    settle();
    // Half a percent per point: 60 points make 30 %, the kind kept.
    EXPECT_EQ(group->shadow().effectiveValue(Slot::base()), IconShadow(IconShadow::Kind::layerColor, 0.3));
    EXPECT_EQ(opacity->field()->text(), QStringLiteral("30"));
    EXPECT_TRUE(canvasRedrawnSince(renders));
    shoot("group");
}

TEST_F(InspectorScenario, ARowsValueIsCopiedFromItsContextMenuAndPastedIntoAnotherSlot) {
    // The logo's opacity is 1 by default and 0.75 in dark.
    const auto logo = layer(0);
    select({SelectableIconMember::layer(logo)});
    editAllSlots("Color");
    auto* opacity = rows(CopyablePropertyType::opacity);
    ASSERT_EQ(opacity->rows().size(), 2u);
    const int renders = window->canvas()->iconRenderCount();
    choose(opacity->makeSliceMenu(1), QStringLiteral("Copy Opacity"));
    choose(rows(CopyablePropertyType::opacity)->makeSliceMenu(0), QStringLiteral("Paste Opacity"));
    EXPECT_EQ(logo->opacity().explicitValue(Slot::base()), 0.75);
    EXPECT_EQ(logo->opacity().explicitValue(Slot::dark()), 0.75);
    EXPECT_TRUE(canvasRedrawnSince(renders));
    // The base row shows the pasted value.
    auto* base = control<InspectorNumberField>(rows(CopyablePropertyType::opacity)->rowWidget(0), "opacity");
    EXPECT_EQ(base->field()->text(), QStringLiteral("75"));
}

std::string svgText(const std::string& color) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><rect width='64' height='64' fill='" +
           color + "'/></svg>";
}

// Chooses a file in an open panel as a user would, by name in its folder.
void chooseFile(QFileDialog* panel, const std::string& path) {
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(QString::fromStdString(std::filesystem::path(path).parent_path().string()));
    panel->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(panel)->accept();
}

// Red, green and blue summed: how light a pixel is.
int lightness(const QColor& color) { return color.red() + color.green() + color.blue(); }

TEST_F(InspectorScenario, FillsAnImageLanguagesAndAPlatformAreEditedSavedAndUndoneStepByStep) {
    DKFilePanel::setUsesNativeDialogs(false);
    const auto logo = layer(0);
    const auto badge = layer(1);
    // A colour chosen earlier waits first in the recent grid.
    const IconColor chosen = IconColor::displayP3(0.1, 0.75, 0.2, 1);
    RecentColorsManager::shared().proposeColor(chosen, false);
    RecentColorsManager::shared().commitAmbiguousColor();
    // The composition before each step, for the undo at the end.
    std::vector<IconComposition::Snapshot> before;
    const auto stepDone = [&](const char* undoName) {
        ASSERT_TRUE(closeUndoStep());
        EXPECT_EQ(document->undoManager().undoActionName(), undoName);
    };
    const auto fillAt = [](const std::shared_ptr<IconComposition::Layer>& member) {
        return member->fill().effectiveValue(Slot::base());
    };
    // A fill's kind and colour; the colour a kind does not use stays as it was.
    const auto filledWith = [](const IconFill& fill, IconFill::Kind kind, const IconColor& color) {
        return fill.kind == kind && fill.primaryColor == color;
    };
    // The colour at a point of the logo's frame, in unit coordinates, as the canvas shows it.
    IconCanvasView* canvas = window->canvas();
    const auto logoPixel = [&](double x, double y) {
        const GXRect frame =
            canvas->canvasTransform().apply(*logo->frame(window->renderingConfiguration().geometryContext()));
        const QImage shot = canvas->grab().toImage();
        const QPointF at(frame.minX() + x * frame.width(), frame.minY() + y * frame.height());
        return shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
    };

    // Two layers of different fill kinds: the kind reads "Multiple", no wells show.
    select({SelectableIconMember::layer(logo), SelectableIconMember::layer(badge)});
    auto* fill = dynamic_cast<FillInspectorView*>(rows(CopyablePropertyType::fill));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->kindPicker()->currentIndex(), -1);
    EXPECT_EQ(fill->firstWell(), nullptr);
    before.push_back(composition()->snapshot());
    fill->kindPicker()->activated(fill->kindPicker()->findText(QStringLiteral("Solid")));
    settle();
    stepDone("Fill Setting");
    EXPECT_EQ(fillAt(logo).kind, IconFill::Kind::solid);
    EXPECT_EQ(fillAt(badge).kind, IconFill::Kind::solid);

    // The recent colour fills both layers in one step, and the canvas shows it.
    ASSERT_TRUE(canvasRedrawnSince(-1));
    int renders = canvas->iconRenderCount();
    fill = dynamic_cast<FillInspectorView*>(rows(CopyablePropertyType::fill));
    ASSERT_TRUE(processEventsUntil([&] { return fill->firstWell() != nullptr; }));
    const QColor beforePick = logoPixel(0.5, 0.5);
    before.push_back(composition()->snapshot());
    QTest::mouseClick(fill->firstWell()->indicator(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return fill->firstWell()->recentGrid() != nullptr; }));
    auto* grid = fill->firstWell()->recentGrid();
    settle();
    const GXRect cell = grid->layout().cellFrame(0);
    QTest::mouseClick(grid, Qt::LeftButton, {},
                      QPoint(int(cell.origin.x + cell.size.width / 2), int(cell.origin.y + cell.size.height / 2)));
    stepDone("Fill Setting");
    EXPECT_TRUE(filledWith(fillAt(logo), IconFill::Kind::solid, chosen));
    EXPECT_TRUE(filledWith(fillAt(badge), IconFill::Kind::solid, chosen));
    fill->firstWell()->popover()->close();
    ASSERT_TRUE(canvasRedrawnSince(renders));
    // The glass logo lets the blue backdrop through: its new fill shows as a
    // clearly different colour at its centre, not as the fill's own.
    const QColor solid = logoPixel(0.5, 0.5);
    EXPECT_GT(std::abs(solid.red() - beforePick.red()) + std::abs(solid.green() - beforePick.green()) +
                  std::abs(solid.blue() - beforePick.blue()),
              60)
        << beforePick.name().toStdString() << " then " << solid.name().toStdString();

    // "Gradient" makes both automatic gradients of that colour: two wells, a
    // lighter start than end on the canvas.
    renders = canvas->iconRenderCount();
    before.push_back(composition()->snapshot());
    fill->kindPicker()->activated(fill->kindPicker()->findText(QStringLiteral("Gradient")));
    settle();
    stepDone("Fill Setting");
    EXPECT_TRUE(filledWith(fillAt(logo), IconFill::Kind::automaticGradient, chosen));
    EXPECT_TRUE(filledWith(fillAt(badge), IconFill::Kind::automaticGradient, chosen));
    fill = dynamic_cast<FillInspectorView*>(rows(CopyablePropertyType::fill));
    ASSERT_TRUE(processEventsUntil([&] { return fill->secondWell() != nullptr; }));
    EXPECT_EQ(fill->firstWell()->picker().overlayLabel(), "Auto");
    ASSERT_TRUE(canvasRedrawnSince(renders));
    const IconFill resolved = automaticGradientResolved(IconFill::automaticGradient(chosen));
    const QColor start = logoPixel(0.5, resolved.orientation.start.y * 0.8 + 0.1);
    const QColor end = logoPixel(0.5, resolved.orientation.stop.y * 0.8 + 0.1);
    EXPECT_GT(lightness(start), lightness(end) + 30) << start.name().toStdString() << " " << end.name().toStdString();
    shoot("fill-gradient");

    // The logo's image is replaced from a file through the open panel.
    select({SelectableIconMember::layer(logo)});
    auto* image = dynamic_cast<ImageAssetInspectorView*>(rows(CopyablePropertyType::imageName));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->sliceView(), nullptr);
    EXPECT_EQ(image->sliceView()->menuButton()->text(), QStringLiteral("logo.svg"));
    const std::string mark = folder + "/mark.svg";
    std::ofstream(mark) << svgText("green");
    before.push_back(composition()->snapshot());
    image->sliceView()->replaceAction()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return image->sliceView()->openPanel() != nullptr; }));
    chooseFile(image->sliceView()->openPanel(), mark);
    ASSERT_TRUE(processEventsUntil([&] {
        auto* shown = dynamic_cast<ImageAssetInspectorView*>(rows(CopyablePropertyType::imageName));
        return shown && shown->sliceView() && shown->sliceView()->menuButton()->text() == QStringLiteral("mark.svg");
    }));
    stepDone("Image Setting");
    EXPECT_EQ(logo->imageName().explicitValue(Slot::base()), std::optional<AssetName>(AssetName("mark.svg")));
    // The content pane's asset tiles follow the store: the new image shows, green.
    QLabel* markTile = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (markTile = window->findChild<QLabel*>("asset:mark.svg")) != nullptr; }));
    const QImage markPicture = markTile->pixmap().toImage();
    ASSERT_FALSE(markPicture.isNull());
    const QColor markCentre = markPicture.pixelColor(markPicture.width() / 2, markPicture.height() / 2);
    EXPECT_GT(markCentre.green(), 100);
    EXPECT_LT(markCentre.red(), 60);

    // The languages list as the document pane shows it with the internal
    // features, over the window's document: Spanish is added.
    SupportedLanguagesListView languages(composition(), window->renderingConfigurationBinding());
    languages.show();
    before.push_back(composition()->snapshot());
    QTest::mouseClick(languages.addButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return languages.addSheet() != nullptr; }));
    languages.addSheet()->filterField()->setText(QStringLiteral("es"));
    QTreeWidgetItem* spanish = languages.addSheet()->row(Localization::LanguageID("es"));
    ASSERT_NE(spanish, nullptr);
    spanish->setCheckState(0, Qt::Checked);
    QTest::mouseClick(languages.addSheet()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return languages.addSheet() == nullptr; }));
    ASSERT_TRUE(closeUndoStep());
    EXPECT_TRUE(composition()->specializableLanguageIDs().contains(Localization::LanguageID("es")));

    // The new image gets a Spanish variant from its row's localisation sheet.
    image = dynamic_cast<ImageAssetInspectorView*>(rows(CopyablePropertyType::imageName));
    image->sliceView()->openLocalizationSheet();
    AssetLocalizationSheetView* sheet = image->sliceView()->localizationSheet();
    ASSERT_NE(sheet, nullptr);
    const std::string markSpanish = folder + "/mark-es.svg";
    std::ofstream(markSpanish) << svgText("yellow");
    before.push_back(composition()->snapshot());
    QToolButton* importSpanish = sheet->importButton(Localization::LanguageID("es"));
    ASSERT_NE(importSpanish, nullptr);
    QTest::mouseClick(importSpanish, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->openPanel() != nullptr; }));
    chooseFile(sheet->openPanel(), markSpanish);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->model().hasVariant(Localization::LanguageID("es")); }));
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    ASSERT_TRUE(closeUndoStep());
    EXPECT_TRUE(composition()->assetStore()[AssetName("mark.svg")]->hasExplicitVariant(Localization::LanguageID("es")));

    // Spanish is remapped to Italian, its variant with it.
    languages.refresh();
    const auto rowsOfSpanish = languages.list()->findItems(QStringLiteral("es"), Qt::MatchExactly, 1);
    ASSERT_EQ(rowsOfSpanish.size(), 1);
    rowsOfSpanish.front()->setSelected(true);
    before.push_back(composition()->snapshot());
    QTest::mouseClick(languages.moveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return languages.remapSheet() != nullptr; }));
    languages.remapSheet()->filterField()->setText(QStringLiteral("it"));
    QTreeWidgetItem* italian = languages.remapSheet()->row(Localization::LanguageID("it"));
    ASSERT_NE(italian, nullptr);
    italian->setSelected(true);
    QTest::mouseClick(languages.remapSheet()->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return languages.remapSheet() == nullptr; }));
    ASSERT_TRUE(closeUndoStep());
    EXPECT_EQ(composition()->specializableLanguageIDs(),
              (LanguageIDSet{Localization::LanguageID("fr"), Localization::LanguageID("de"),
                             Localization::LanguageID("it")}));

    // Wristal is switched off in the window's document pane.
    QCheckBox* circles = window->documentSettings()->circlesSwitch();
    ASSERT_TRUE(circles->isChecked());
    before.push_back(composition()->snapshot());
    QTest::mouseClick(circles, Qt::LeftButton);
    stepDone(DocumentSettings::platformUndoName);

    // Saved and read again, every change is in icon.json and the Assets folder.
    ASSERT_TRUE(application.documentController().saveDocument(document, window));
    const auto written = DKFileManager::contentsOfFile(path + "/icon.json");
    const auto manifest = composition()->snapshot().manifestData();
    EXPECT_EQ(std::string(written.begin(), written.end()), std::string(manifest.begin(), manifest.end()));
    const auto reread = createFromFilePath<IconComposition>(path);
    const auto rereadLayers = reread->flattenedLayers();
    for (const auto& member : {rereadLayers.at(0), rereadLayers.at(1)})
        EXPECT_TRUE(filledWith(fillAt(member), IconFill::Kind::automaticGradient, chosen));
    EXPECT_EQ(rereadLayers.at(0)->imageName().explicitValue(Slot::base()),
              std::optional<AssetName>(AssetName("mark.svg")));
    EXPECT_EQ(reread->specializableLanguageIDs(), composition()->specializableLanguageIDs());
    EXPECT_EQ(reread->supportedPlatforms().circles, SupportedPlatforms::Circles::makeUnique(false));
    const auto variant = DKFileManager::contentsOfFile(path + "/Assets/it.lproj/mark.svg");
    EXPECT_EQ(std::string(variant.begin(), variant.end()), svgText("yellow"));
    EXPECT_TRUE(DKFileManager::fileExists(path + "/Assets/mark.svg"));
    EXPECT_FALSE(DKFileManager::fileExists(path + "/Assets/es.lproj/mark.svg"));

    // Each undo takes back one step, the last first.
    while (!before.empty()) {
        SCOPED_TRACE(before.size());
        window->undoActions().undoAction()->trigger();
        settle();
        EXPECT_EQ(composition()->snapshot(), before.back());
        before.pop_back();
    }
    // Undone, the replaced image's tile is gone again.
    EXPECT_EQ(window->findChild<QLabel*>("asset:mark.svg"), nullptr);
    EXPECT_NE(window->findChild<QLabel*>("asset:logo.svg"), nullptr);
}

} // namespace
} // namespace facetry
