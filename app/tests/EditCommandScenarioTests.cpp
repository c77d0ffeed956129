// The Edit commands of the application's window, offscreen, with the mouse and
// the keys: a value typed into an inspector field is one undo step however the
// field is left; Cut, Copy, Paste, Delete and Select All follow the document's
// selection while a toolbar control has the focus; Ctrl+A on the canvas selects
// the layers and no group; a paste the layer list refuses says why in an alert.

#include "SampleWindowScenario.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKit/MemberListPositions.h>
#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKNumberField.h>
#include <DKInterface/DKRunLoopBridge.h>
#include <DKInterface/DKStandardCommands.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace facetry {
namespace {

using Part = FCOutlineView::Part;

// The sample window and its document come from the base fixture. The helpers here look widgets up
// anew on each call, so no test has to hold an inspector row across an edit that may rebuild it.
// They work through real mouse and key events, which puts focus changes under test along with the
// commands.
class EditCommandScenario : public SampleWindowScenario {
protected:
    EditCommandScenario() : SampleWindowScenario("EditCommand") {}
    // A failed ASSERT leaves a test body early, before it can close its alert, but TearDown still
    // runs. The alert is closed first, while the window that owns the sidebar is still there; a
    // null window means there is nothing to close.
    void TearDown() override {
        if (QMessageBox* alert = window ? window->content()->sidebar()->alerts().alert() : nullptr) alert->close();
        SampleWindowScenario::TearDown();
    }

    // Clicks the row's image, not its name: a click on the name of a row that is already selected
    // opens the name editor, and the tests click the same row repeatedly.
    void clickRow(const std::shared_ptr<Layer>& layer) {
        const QModelIndex row = outline().indexOf(SelectableIconMember::layer(layer));
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, outline().partRect(row, Part::image).center());
    }
    // Null when the inspector shows no opacity rows or the first row has no such field, so callers
    // must check it. It reads what the inspector shows now: select a layer and settle first.
    DKNumberField* opacityField() {
        auto* rows = window->inspector()->inspector(CopyablePropertyType::opacity);
        if (!rows || rows->rows().empty()) return nullptr;
        auto* field = descendantWidget<InspectorNumberField>(*rows->rowWidget(0), QStringLiteral("opacity"));
        return field ? field->field() : nullptr;
    }
    // The key goes to whatever has the focus, as a person's would, so undo has to work from there.
    // The window stands in when nothing is focused.
    void pressUndo() {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
    // Looks an action up by selector, such as "paste:", whereas window->commands() is asked by
    // menu title.
    QAction* editCommand(const char* selector) { return window->standardCommands().action(selector); }
};

// Both cases run on one window. The undo that ends each pass restores the opacity, so the next
// starts from the same value.
TEST_F(EditCommandScenario, ATypedValueIsOneUndoStepHoweverTheFieldIsLeft) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"a click on the layer's row", [this] { clickRow(layerNamed("Sun")); }},
        {"the Edit menu opened and closed",
         [this] {
             QMenu* edit = window->editMenu();
             // popup() returns at once, where exec() would block until the menu closed and never
             // reach the close() below.
             edit->popup(window->mapToGlobal(QPoint(10, 10)));
             QTest::qWait(50);
             edit->close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sun = layerNamed("Sun");
        ASSERT_TRUE(sun);
        clickRow(sun);
        settle();
        // A copy of the whole property, not just its effective value, so the comparisons after the
        // undo also cover its specializations.
        const SpecializableProperty<double> before = sun->opacity();
        DKNumberField* field = opacityField();
        ASSERT_TRUE(field && field->isEnabled());

        auto* text = field->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        // With everything selected, the typed digits replace the old text instead of being
        // inserted at the clicked position.
        text->selectAll();
        QTest::keyClicks(text, QStringLiteral("45"));
        QTest::keyClick(text, Qt::Key_Return);
        settle();
        // The field counts in percent and the model in fractions: 45 typed is 0.45 stored.
        EXPECT_EQ(sun->opacity().effectiveValue(SpecializationSlot::base()), 0.45);
        c.leave();
        settle();
        // The name alone can't reveal a second step of the same name. The single undo below does:
        // had leaving the field registered 0.45 again, one undo would stop at 0.45 instead of the
        // earlier value.
        EXPECT_EQ(document->undoManager().undoActionName(), "Opacity Setting");

        pressUndo();
        EXPECT_EQ(sun->opacity(), before);
        ASSERT_NE(window->commands().action(QStringLiteral("Redo Opacity Setting")), nullptr);
        EXPECT_TRUE(window->commands().action(QStringLiteral("Redo Opacity Setting"))->isEnabled());
        // The file holds the value from before the edit.
        document->save();
        // Without this flag the loop would pass without checking anything if the saved file had no
        // layer called Sun.
        bool found = false;
        for (const auto& layer : createFromFilePath<IconComposition>(path)->flattenedLayers()) {
            if (layer->name() != "Sun") continue;
            found = true;
            EXPECT_EQ(layer->opacity(), before);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(EditCommandScenario, TheEditCommandsActOnTheSelectionWhileAToolbarControlHasTheFocus) {
    struct Case {
        const char* name;
        std::function<void()> focus;
    };
    const Case cases[] = {
        {"a toolbar button reached with Tab",
         [this] {
             auto* style = window->content()->findChild<QToolBar*>()->findChild<QToolButton*>(QStringLiteral("style"));
             ASSERT_NE(style, nullptr);
             style->setFocus(Qt::TabFocusReason);
         }},
        {"no view at all, the focused one taken away",
         [this] {
             if (QWidget* focused = window->focusWidget()) focused->clearFocus();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sun = layerNamed("Sun");
        ASSERT_TRUE(sun);
        clickRow(sun);
        settle();
        // The light's dial dragged a little: it changes the light, not the focus.
        QWidget* dial =
            window->content()->toolbarItem("lightAngle")->findChild<QWidget*>(QStringLiteral("lightAngleDial"));
        ASSERT_NE(dial, nullptr);
        const double light = window->renderingConfiguration().lightAngle;
        // Towards the top, then the bottom: the dial takes the angle under the pointer.
        const QPoint centre = dial->rect().center();
        // The light isn't reset between passes, so each must end at another angle for the
        // inequality below to hold. The address test picks out the first pass: it ends 4 pixels
        // above the centre, the second 4 below, as y grows downwards.
        const QPoint end = centre + QPoint(0, &c == &cases[0] ? -4 : 4);
        QTest::mousePress(dial, Qt::LeftButton, {}, centre + QPoint(4, 0));
        QTest::mouseMove(dial, end);
        QTest::mouseRelease(dial, Qt::LeftButton, {}, end);
        c.focus();
        settle();
        EXPECT_NE(window->renderingConfiguration().lightAngle, light);
        // No focused widget passes too. What is ruled out is focus within the sidebar, where the
        // layer list could take the commands itself.
        EXPECT_FALSE(window->focusWidget() && window->content()->sidebar()->isAncestorOf(window->focusWidget()));

        // Emitting the signal by hand lets the menu's actions refresh without opening it. It is
        // repeated after the copy because Paste depends on what the pasteboard holds by then.
        window->editMenu()->aboutToShow();
        for (const char* selector : {"cut:", "copy:", "delete:", "selectAll:"})
            EXPECT_TRUE(editCommand(selector)->isEnabled()) << selector;

        // Copy takes the selected layer; Paste puts it in as one more layer.
        DKPasteboard::general()->clearContents();
        // The pasteboard was just emptied, so a Paste that works can only be using this copy, not
        // one from the previous pass.
        editCommand("copy:")->trigger();
        settle();
        window->editMenu()->aboutToShow();
        ASSERT_TRUE(editCommand("paste:")->isEnabled());
        // Counted in each pass because pasted layers stay: starting from n layers, the first pass
        // ends with n + 1 and the second with n + 2.
        const std::size_t layers = composition()->flattenedLayers().size();
        editCommand("paste:")->trigger();
        settle();
        EXPECT_EQ(composition()->flattenedLayers().size(), layers + 1);

        // Select All takes every group and layer.
        editCommand("selectAll:")->trigger();
        settle();
        const auto all = flattenedGroupsAndLayers(*composition());
        EXPECT_EQ(selected(), std::unordered_set<SelectableIconMember>(all.begin(), all.end()));
    }
}

TEST_F(EditCommandScenario, SelectAllInTheLayerListTakesEveryGroupAndLayer) {
    clickRow(layerNamed("Sun"));
    settle();
    // QTest delivers keys straight to the widget it is given, so the focus the click should have
    // brought is checked separately.
    ASSERT_TRUE(outline().hasFocus());
    QTest::keyClick(&outline(), Qt::Key_A, Qt::ControlModifier);
    settle();
    const auto all = flattenedGroupsAndLayers(*composition());
    EXPECT_EQ(selected(), std::unordered_set<SelectableIconMember>(all.begin(), all.end()));
}

TEST_F(EditCommandScenario, CtrlAOnTheCanvasSelectsEveryLayerAndNoGroup) {
    IconCanvasView* canvas = window->canvas();
    // A click in the canvas's corner, away from the icon, gives it the keys.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(8, 8));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), canvas);
    QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);
    settle();
    // Built from layers alone, so one selected group is enough to make the sets differ.
    std::unordered_set<SelectableIconMember> layers;
    for (const auto& layer : composition()->flattenedLayers()) layers.insert(SelectableIconMember::layer(layer));
    EXPECT_EQ(selected(), layers);
    // The canvas draws the rings of what it selected.
    EXPECT_FALSE(canvas->grab().isNull());
}

TEST_F(EditCommandScenario, APasteTheLayerListRefusesSaysWhyInTheWindowsAlert) {
    // Text that reads as SVG, past what a paste reads.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/><!--)";
    DKPasteboardItem text;
    // The padding sits inside an XML comment, so the text stays well-formed SVG while growing past
    // 4 << 20 = 4,194,304 bytes.
    text.setString(svg + std::string(std::size_t(4) << 20, 'x') + "--></svg>", DKPasteboardTypeString);
    DKPasteboard::general()->clearContents();
    DKPasteboard::general()->writeItems({text});
    // The condition never holds, so events run for the whole time given and the pasteboard change
    // can arrive before the paste.
    processEventsUntil([] { return false; }, 5);
    clickRow(layerNamed("Sun"));
    settle();
    ASSERT_TRUE(outline().hasFocus());
    // Tells a list that doesn't handle paste at all apart from one that refuses this item; both
    // would leave the layers unchanged.
    ASSERT_TRUE(DKStandardCommands::hasHandler(outline(), "paste:"));
    const std::size_t layers = composition()->flattenedLayers().size();
    QTest::keyClick(&outline(), Qt::Key_V, Qt::ControlModifier);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
                // Only a visible box counts, since a closed one may still be a child of the
                // window.
                if (box->isVisible()) alert = box;
            }
            return alert != nullptr;
        },
        5000));
    EXPECT_EQ(alert->text(), QStringLiteral("Could not load image from pasteboard item"));
    // The box must be the one the sidebar's alerts hold, which is also where TearDown looks for
    // it.
    EXPECT_EQ(alert, window->content()->sidebar()->alerts().alert());
    EXPECT_EQ(composition()->flattenedLayers().size(), layers);
    alert->close();
}

} // namespace
} // namespace facetry
