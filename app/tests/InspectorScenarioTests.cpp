// The inspector column of the real document window, offscreen: a dark
// variation of a layer's opacity added from its row and typed into, then saved;
// an expression typed into the x field of two layers and undone in one step; a
// group's shadow switched to chromatic and its opacity scrubbed; a row's value
// copied from its context menu and pasted into another slot. The canvas draws
// the icon again after each edit.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/InspectorNumberField.h>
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

#include <FacetryKit/InterfaceAdditions.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
} // namespace facetry
