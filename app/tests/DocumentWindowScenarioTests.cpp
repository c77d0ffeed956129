// The document window end to end, offscreen, as a person uses it: a new
// document from the template, a group and two images added through the "+"
// menu and its file picker, a layer renamed in its row and another hidden with
// its eye, a row dragged with the mouse to reorder, a style copied and pasted, two layers
// aligned, the icon copied as an image; every step undone back to the template
// and redone; saved. The saved manifest is the one the model writes for the same
// edits made through it. Then the window's state survives a restart.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKit/ArrangeCommandHandler.h>
#include <FacetryKit/DocumentWindowState.h>
#include <FacetryKit/LayerOutline.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/RenditionBarView.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKFilePanels.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolButton>

#include <cstdlib>

namespace facetry {
namespace {

std::string manifestOf(const IconComposition& composition) {
    const auto package = composition.snapshot().serialize();
    const auto& children = *package->fileWrappers();
    const auto& bytes = *children.at("icon.json")->regularFileContents();
    return std::string(bytes.begin(), bytes.end());
}

class DocumentWindowScenario : public ::testing::Test {
protected:
    void SetUp() override {
        DKFilePanel::setUsesNativeDialogs(false);
        folder = makeTemporaryFolder("facetry-window");
        for (const char* name : {"disc.svg", "rays.svg"}) {
            DKFileManager::copyItem(std::string(FACETRY_FIXTURES_DIR) + "/pasteboard/assets/" + name,
                                    folder + "/" + name);
        }
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }

    IconDocumentWindow& window() { return *static_cast<IconDocumentWindow*>(document->window()); }
    FCOutlineView& outline() { return *window().content()->sidebar()->outline(); }
    const std::shared_ptr<IconComposition>& composition() { return document->composition(); }
    std::shared_ptr<IconComposition::Layer> layerAt(std::size_t group, std::size_t layer) {
        return composition()->groups().at(group)->layers().at(layer);
    }
    // Waits for the burst's undo step to close, as after a pause of the user's.
    void settleStep() {
        QTest::qWait(int(IconDocument::undoCoalescingDelay * 1000) + 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->undoManager().groupingLevel() == 0; }, 5000));
        processEventsUntil([] { return false; }, 5);
    }
    void select(std::vector<SelectableIconMember> members) {
        QItemSelection rows;
        for (const auto& member : members) rows.select(outline().indexOf(member), outline().indexOf(member));
        outline().selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    void trigger(const char* title) {
        window().commands().update();
        QAction* action = window().commands().action(QString::fromUtf8(title));
        ASSERT_NE(action, nullptr) << title;
        ASSERT_TRUE(action->isEnabled()) << title;
        action->trigger();
    }

    std::string folder;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults{"com.tessaly.FacetryWindowTest"};
    std::unique_ptr<FacetryApplication> application = std::make_unique<FacetryApplication>(defaults);
    std::shared_ptr<DesktopIconDocument> document;
};

TEST_F(DocumentWindowScenario, EditsThroughTheWindowUndoRedoAndSaveWhatTheModelWrites) {
    application->launch({});
    document = std::static_pointer_cast<DesktopIconDocument>(application->documentController().documents().front());
    window().show();
    const auto templateSnapshot = composition()->snapshot();
    LayerSidebarView& sidebar = *window().content()->sidebar();

    // A group from "+".
    sidebar.addButton()->menu()->actions().at(0)->trigger();
    settleStep();
    ASSERT_EQ(composition()->groups().size(), 1u);

    // Two images through "+" and its file picker.
    sidebar.addButton()->menu()->actions().at(1)->trigger();
    QFileDialog* picker = sidebar.filePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->testOption(QFileDialog::DontUseNativeDialog));
    picker->setDirectory(QString::fromStdString(folder));
    picker->selectFile(QStringLiteral("\"disc.svg\" \"rays.svg\""));
    static_cast<QDialog*>(picker)->accept();
    settleStep();
    ASSERT_EQ(composition()->groups()[0]->layers().size(), 2u);
    const auto first = layerAt(0, 0), second = layerAt(0, 1);

    // Rename the first in its row: a click on its name selects it, a second click renames.
    const QModelIndex firstRow = outline().indexOf(SelectableIconMember::layer(first));
    ASSERT_TRUE(firstRow.isValid());
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {},
                      outline().partRect(firstRow, FCOutlineView::Part::name).center());
    EXPECT_EQ(outline().nameEditor(), nullptr);
    EXPECT_EQ(window().view().iconMemberSelection().members(),
              (std::unordered_set<SelectableIconMember>{SelectableIconMember::layer(first)}));
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {},
                      outline().partRect(firstRow, FCOutlineView::Part::name).center());
    QLineEdit* name = outline().nameEditor();
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Moon"));
    QTest::keyClick(name, Qt::Key_Return);
    settleStep();
    EXPECT_EQ(first->name(), "Moon");

    // Hide the second with its eye, shown while the pointer is over the row.
    const QModelIndex secondRow = outline().indexOf(SelectableIconMember::layer(second));
    const QPoint eye = outline().partRect(secondRow, FCOutlineView::Part::eye).center();
    QMouseEvent hover(QEvent::MouseMove, QPointF(eye), QPointF(outline().viewport()->mapToGlobal(eye)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline().viewport(), &hover);
    EXPECT_EQ(outline().eyeSymbol(secondRow), std::optional<std::string>("eye"));
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, eye);
    settleStep();
    EXPECT_TRUE(second->isHidden().effectiveValue(window().renderingConfiguration().validatedSpecializationSlot()));

    // Drag the second row above the first with the mouse.
    const QRect from = outline().visualRect(outline().indexOf(SelectableIconMember::layer(second)));
    const QRect to = outline().visualRect(outline().indexOf(SelectableIconMember::layer(first)));
    QTest::mousePress(outline().viewport(), Qt::LeftButton, {}, from.center());
    for (int step = 1; step <= 4; ++step) {
        const QPoint at(from.center().x(), from.center().y() + (to.top() + 3 - from.center().y()) * step / 4);
        QTest::mouseMove(outline().viewport(), at);
    }
    EXPECT_TRUE(outline().isDraggingRows());
    QTest::mouseRelease(outline().viewport(), Qt::LeftButton, {}, QPoint(from.center().x(), to.top() + 3));
    settleStep();
    EXPECT_EQ(composition()->groups()[0]->layers(), (IconComposition::LayerList{second, first}));
    EXPECT_EQ(document->undoManager().undoActionName(), "Reorder");

    // Copy the first layer's style and paste it onto the second.
    select({SelectableIconMember::layer(first)});
    trigger("Copy Style");
    select({SelectableIconMember::layer(second)});
    trigger("Paste Style");
    settleStep();
    EXPECT_EQ(document->undoManager().undoActionName(), "Paste Style");

    // Align both to the left.
    select({SelectableIconMember::layer(first), SelectableIconMember::layer(second)});
    trigger("Align Left");
    settleStep();

    // The icon as an image.
    trigger("Copy Icon as Image");
    EXPECT_TRUE(DKPasteboard::general()->dataForType(DKPasteboardTypePNG).has_value());

    // The same edits through the model.
    auto model = IconDocument::make();
    {
        const auto edited = model->iconComposition();
        const auto group = IconComposition::Group::make();
        edited->insertGroup(group, 0);
        IconMemberSelection selection(edited, {SelectableIconMember::group(group)});
        selection.insertImportedAssets({IncomingImageAsset::fromFile(DKURL::fileURL(folder + "/disc.svg")),
                                        IncomingImageAsset::fromFile(DKURL::fileURL(folder + "/rays.svg"))});
        const auto moon = group->layers()[0], other = group->layers()[1];
        moon->setInspectedName("Moon");
        auto hidden = other->isHidden();
        hidden.setEffectiveValue(true, initialViewerState().validatedSpecializationSlot());
        other->setIsHidden(hidden);
        group->setLayers({other, moon});
        PropertiesPasteboardCommandHandler{IconMemberSelection(edited, {SelectableIconMember::layer(moon)}), edited, {}}
            .copyStyle();
        ASSERT_TRUE(pasteStyle(IconMemberSelection(edited, {SelectableIconMember::layer(other)})));
        ArrangeCommandHandler{IconMemberSelection(edited, {SelectableIconMember::layer(moon),
                                                           SelectableIconMember::layer(other)}),
                              window().renderingConfiguration(), model}
            .align(ArrangeCommandHandler::Axis::horizontal, 0);
    }
    const auto edited = composition()->snapshot();
    EXPECT_EQ(manifestOf(*composition()), manifestOf(*model->iconComposition()));

    // Undo every step back to the template, then redo them all.
    int steps = 0;
    while (document->undoManager().canUndo()) {
        trigger(document->undoManager().undoMenuItemTitle().c_str());
        ++steps;
        ASSERT_LT(steps, 20);
    }
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(composition()->snapshot(), templateSnapshot);
    while (document->undoManager().canRedo()) trigger(document->undoManager().redoMenuItemTitle().c_str());
    EXPECT_EQ(composition()->snapshot(), edited);

    // Saved, the package holds what the model writes.
    const std::string path = folder + "/Scenario.icon";
    document->saveTo(path);
    const auto saved = DKFileManager::contentsOfFile(path + "/icon.json");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), manifestOf(*model->iconComposition()));
}

TEST_F(DocumentWindowScenario, TheWindowsStateSurvivesARestart) {
    // The application's own store, under a folder of this test.
    LazyKeyValueStore::setBundleIdentifierProvider([] { return std::string("com.tessaly.FacetryWindowTest"); });
    const std::string path = folder + "/State.icon";
    {
        auto made = DesktopIconDocument::make();
        const auto group = IconComposition::Group::make("G", {IconComposition::Layer::make("a")});
        made->composition()->insertGroup(group, 0);
        made->write(path);
    }
    application->launch({path});
    document = std::static_pointer_cast<DesktopIconDocument>(application->documentController().documents().front());
    window().show();
    IconDocumentView& view = window().view();
    view.setZoomLevel(2);
    view.setShowGrid(true);
    view.setIconMemberSelection(IconMemberSelection(composition(), {SelectableIconMember::layer(layerAt(0, 0))}));
    RenderingConfiguration configuration = view.renderingConfiguration();
    configuration.background.preferBitmap = !configuration.background.preferBitmap;
    view.setRenderingConfiguration(configuration);
    QSplitter* splitter = window().content()->splitter();
    splitter->setSizes({320, 600, 360});
    QCoreApplication::processEvents();
    const QList<int> widths = splitter->sizes();
    window().close();
    processEventsUntil([&] { return application->documentController().documents().empty(); });
    application.reset();
    // The store writes its file once the changes have rested: wait for that write to be done,
    // however long a loaded machine takes to come to it, not for a fixed time.
    const std::string file = *LazyKeyValueStore::shared().fileURL();
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            LazyKeyValueStore::shared().waitForWrite();
            return !LazyKeyValueStore::shared().saveInFlight();
        },
        60000));
    ASSERT_TRUE(DKFileManager::fileExists(file));
    {
        // A new process reads the file: a view over a store loaded from it gets the window back.
        const auto reread = LazyKeyValueStore::make(file);
        auto reopened = IconDocument::make();
        reopened->setIconComposition(createFromFilePath<IconComposition>(path));
        IconDocumentView restored(reopened);
        auto backgrounds = BackgroundImageManager::make({"/nonexistent", std::nullopt});
        DocumentWindowStateBindings(restored, *reread, false, *backgrounds).appear(path);
        EXPECT_EQ(restored.zoomLevel(), 2);
        EXPECT_TRUE(restored.showGrid());
        EXPECT_EQ(IconDocumentView::selectionSerializer(restored.iconMemberSelection()), (FlatIndexSet{2}));
        EXPECT_EQ(restored.renderingConfiguration().background.preferBitmap, configuration.background.preferBitmap);
    }

    application = std::make_unique<FacetryApplication>(defaults);
    application->launch({path});
    document = std::static_pointer_cast<DesktopIconDocument>(application->documentController().documents().front());
    window().show();
    IconDocumentView& again = window().view();
    EXPECT_EQ(again.zoomLevel(), 2);
    EXPECT_TRUE(again.showGrid());
    EXPECT_EQ(again.iconMemberSelection(),
              IconMemberSelection(composition(), {SelectableIconMember::layer(layerAt(0, 0))}));
    EXPECT_EQ(again.renderingConfiguration().background.preferBitmap, configuration.background.preferBitmap);
    EXPECT_EQ(window().content()->splitter()->sizes().at(0), widths.at(0));
    EXPECT_EQ(window().content()->splitter()->sizes().at(2), widths.at(2));
    LazyKeyValueStore::setBundleIdentifierProvider(nullptr);
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

// The picture of the full window in the documentation: taken only when asked
// for, under a real display server (FACETRY_WINDOW_SCREENSHOT names the file).
TEST_F(DocumentWindowScenario, ScreenshotOfTheFullWindow) {
    const char* output = std::getenv("FACETRY_WINDOW_SCREENSHOT");
    if (!output) GTEST_SKIP() << "FACETRY_WINDOW_SCREENSHOT is not set";
    const std::string path = folder + "/Sample.icon";
    DKFileManager::copyItem(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon", path);
    application->launch({path});
    document = std::static_pointer_cast<DesktopIconDocument>(application->documentController().documents().front());
    window().resize(1560, 960);
    window().show();
    window().view().setIconMemberSelection(
        IconMemberSelection(composition(), {SelectableIconMember::layer(composition()->flattenedLayers().front())}));
    QTest::qWait(500);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !window().canvas()->isDrawing() && !window().isDrawingIcon() &&
                   !window().content()->renditionBar()->isDrawing();
        },
        20000));
    QTest::qWait(300);
    EXPECT_TRUE(window().grab().save(QString::fromUtf8(output)));
}

} // namespace
} // namespace facetry
