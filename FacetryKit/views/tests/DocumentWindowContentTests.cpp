// The document window's widgets over the window's state: the columns, the
// toolbar's items, the inspector's pane buttons and placeholders, the sidebar's
// buttons and space bar, and menu content rendered into Qt menus.

#include "PixelProbes.h"
#include "QtTestApplication.h"

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/CustomizableToolbar.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/MenuRendering.h>
#include <FacetryKitViews/RenditionBarView.h>
#include <FacetryKitViews/ToolbarControlViews.h>

#include <FacetryKit/BackgroundImageManager.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace facetry {
namespace {

// Builds a document with one group holding one layer, a view state over it and a shown window
// content over both. The tests then drive it from either end: they click widgets and read the view
// state, or set the view state or edit the document and read the widgets. Several tests edit the
// document in place and then call documentDidChange(), which is the window's cue to catch up. Menu
// rendering is checked without the fixture, on a bare QMenu.
class DocumentWindowContentTest : public ::testing::Test {
protected:
    // Runs after the members below are constructed, so the content already exists over the
    // document when the group is inserted. show() is needed because isVisible() is false for any
    // child of a window that isn't shown, and several tests check visibility.
    void SetUp() override {
        auto layer = IconComposition::Layer::make("a");
        document->iconComposition()->insertGroup(IconComposition::Group::make("G", {layer}), 0);
        content.resize(1200, 800);
        content.show();
    }
    // Declaration order matters: the view is built from the document and the content from the view
    // and the backgrounds. Destruction runs in reverse, so the content goes before what it was
    // built on.
    std::shared_ptr<IconDocument> document = IconDocument::make();
    IconDocumentView view{document};
    std::shared_ptr<BackgroundImageManager> backgrounds = BackgroundImageManager::make({"/nonexistent", std::nullopt});
    int beeps = 0;
    DocumentWindowContent content{view, *backgrounds, [this] { ++beeps; }, false};
};

// The names of the items the toolbar shows, in order.
std::vector<std::string> shownToolbarItems(const DocumentWindowContent& content) {
    std::vector<std::string> names;
    for (QAction* action : content.toolbar()->actions()) {
        // An action with no widget in the bar yields null here and is skipped. The names compared
        // are the widgets' object names, so these must equal the item identifiers.
        if (QWidget* widget = content.toolbar()->widgetForAction(action))
            names.push_back(widget->objectName().toStdString());
    }
    return names;
}

TEST_F(DocumentWindowContentTest, TheToolbarHoldsItsItemsInOrder) {
    // The default set: every offered item but the effects.
    std::vector<std::string> offered = DocumentWindowContent::toolbarItemIdentifiers(false);
    // Checked before pop_back(), which removes the right entry only if the effects come last.
    EXPECT_EQ(offered.back(), "effects");
    offered.pop_back();
    EXPECT_EQ(shownToolbarItems(content), offered);
    EXPECT_EQ(DocumentWindowContent::toolbarItemIdentifiers(true).back(), "localization");
    EXPECT_EQ(content.toolbar()->objectName(), QStringLiteral("canvas-toolbar"));

    // The cast is unchecked, so the widget offered as "zoom" has to stay a QToolButton.
    auto* zoom = static_cast<QToolButton*>(content.toolbarItem("zoom"));
    EXPECT_EQ(zoom->text(), QStringLiteral("100%"));
    // The index is tied to the order of the menu: the fourth entry is the one for 2.0, and it is
    // used again below.
    zoom->menu()->actions().at(3)->trigger();
    EXPECT_EQ(view.zoomLevel(), 2.0);
    // 16 becomes "1600%" on the label, yet no entry stands for that level, so none may stay
    // marked.
    view.setZoomLevel(16);
    EXPECT_EQ(zoom->text(), QStringLiteral("1600%"));
    for (QAction* action : zoom->menu()->actions()) EXPECT_FALSE(action->isChecked());

    // A double click on the light angle's row restores the default light.
    RenderingConfiguration configuration = view.renderingConfiguration();
    // Moves the light off its default first, so that the double click has something to undo.
    configuration.lightAngle = 12;
    view.setRenderingConfiguration(configuration);
    QWidget* lightAngle = content.toolbarItem("lightAngle")->parentWidget();
    // The item's parent is its row; the event is sent to the row itself, one pixel in from its
    // left edge and halfway down.
    QTest::mouseDClick(lightAngle, Qt::LeftButton, {}, QPoint(1, lightAngle->height() / 2));
    EXPECT_EQ(view.renderingConfiguration().lightAngle, defaultLightAngle());

    auto* size = static_cast<QToolButton*>(content.toolbarItem("size"));
    // Choosing rebuilds the menu: the chosen entry is marked and the label shows it.
    const QString chosen = size->menu()->actions().back()->text();
    size->menu()->actions().back()->trigger();
    EXPECT_TRUE(size->menu()->actions().back()->isChecked());
    EXPECT_EQ(size->text(), chosen);

    // An edit of the document leaves the menus' entries as they were: their actions stay,
    // and the marks still follow what is chosen.
    const QList<QAction*> sizeActions = size->menu()->actions(), zoomActions = zoom->menu()->actions();
    document->iconComposition()->groups().front()->setName("Edited");
    content.documentDidChange();
    EXPECT_EQ(size->menu()->actions(), sizeActions);
    EXPECT_EQ(zoom->menu()->actions(), zoomActions);
    EXPECT_TRUE(size->menu()->actions().back()->isChecked());
    // The level was 16 with nothing marked; going to 2 has to mark the fourth entry alone while
    // keeping the actions.
    view.setZoomLevel(2);
    EXPECT_EQ(zoom->menu()->actions(), zoomActions);
    EXPECT_TRUE(zoom->menu()->actions().at(3)->isChecked());
    EXPECT_FALSE(zoom->menu()->actions().at(2)->isChecked());
}

TEST_F(DocumentWindowContentTest, TheToolbarsContextMenuRearrangesItAndTheNextWindowShowsTheSame) {
    CustomizableToolbar& toolbar = *content.customizableToolbar();
    // Opens the customization menu at the named item, or near the bar's corner for an empty name,
    // and triggers the entry whose text matches exactly. A title that isn't found is reported as a
    // failure, so a renamed entry can't pass unnoticed.
    const auto choose = [&](const std::string& over, const QString& title) {
        // The bar lays its items out as events come.
        QCoreApplication::processEvents();
        QPoint point(1, 1);
        if (QWidget* item = over.empty() ? nullptr : content.toolbarItem(over)->parentWidget())
            point = item->geometry().center();
        // The menu is owned here and built afresh for each choice, so its entries reflect the
        // arrangement left by the previous one.
        std::unique_ptr<QMenu> menu(toolbar.customizationMenu(point));
        for (QAction* action : menu->actions()) {
            if (action->text() == title) return action->trigger();
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    };
    choose("", QStringLiteral("Effects"));
    choose("grid", QStringLiteral("Remove “Grid”"));
    choose("zoom", QStringLiteral("Move Left"));
    QCoreApplication::processEvents();
    // From background, grid, lightAngle, size, zoom: "Effects" is added at the end, "grid" drops
    // out, and "zoom" moves one place left, past "size".
    const std::vector<std::string> arranged{"background", "lightAngle", "zoom", "size", "effects"};
    EXPECT_EQ(shownToolbarItems(content), arranged);
    EXPECT_TRUE(content.toolbarItem("effects")->isVisible());
    EXPECT_FALSE(content.toolbarItem("grid")->isVisible());

    {
        // A second content over the same view shows the arrangement without being told of it, so
        // the arrangement has to live outside the content object.
        DocumentWindowContent next{view, *backgrounds, [] {}, false};
        EXPECT_EQ(shownToolbarItems(next), arranged);
    }
    // The reset has to bring back the removed "grid" and drop the added "effects", both here and
    // in a content built afterwards.
    choose("", QStringLiteral("Use Default Set"));
    EXPECT_EQ(shownToolbarItems(content),
              (std::vector<std::string>{"background", "grid", "lightAngle", "size", "zoom"}));
    DocumentWindowContent next{view, *backgrounds, [] {}, false};
    EXPECT_EQ(shownToolbarItems(next), shownToolbarItems(content));
}

TEST_F(DocumentWindowContentTest, TheToolbarsControlsShowValuesSetElsewhere) {
    auto* lightAngle = static_cast<LightAngleControlView*>(content.toolbarItem("lightAngle"));
    auto* grid = static_cast<AppIconGridToolbarItemView*>(content.toolbarItem("grid"));
    // Read before any change, so the test needn't know what the default angle is.
    const QString defaultText = lightAngle->text()->text();
    // Each way a value reaches the window without passing the control: a
    // restored or menu-made configuration, the menus' Reset Light Angle, Show Grid.
    RenderingConfiguration configuration = view.renderingConfiguration();
    configuration.lightAngle = 30;
    view.setRenderingConfiguration(configuration);
    EXPECT_EQ(lightAngle->text()->text(), QStringLiteral("30°"));
    view.resetLightAngle();
    EXPECT_EQ(lightAngle->text()->text(), defaultText);
    view.setShowGrid(true);
    EXPECT_TRUE(grid->toggle()->isChecked());
    view.setShowGrid(false);
    EXPECT_FALSE(grid->toggle()->isChecked());
}

TEST_F(DocumentWindowContentTest, TheCanvasShowsTheWindowsGridAndZoom) {
    EXPECT_FALSE(content.canvas()->gridColor().has_value());
    view.setShowGrid(true);
    // Confirms that the window has a colour to hand on before the canvas is asked for it.
    ASSERT_TRUE(view.gridColor().has_value());
    EXPECT_TRUE(content.canvas()->gridColor().has_value());
    view.setShowGrid(false);
    EXPECT_FALSE(content.canvas()->gridColor().has_value());
    view.setZoomLevel(2);
    EXPECT_EQ(content.canvas()->zoomLevel(), 2.0);
}

TEST_F(DocumentWindowContentTest, TheRenditionTilesShowEachEditOfTheDocument) {
    // An edit changes the composition in place: the tiles show it all the same.
    const auto fill = [this](double red, double blue) {
        view.iconComposition()->setFill(
            SpecializableProperty<IconFill>(IconFill::solid(*IconColor::fromGXColor(GXColor::sRGB(red, 0, blue, 1)))));
        content.documentDidChange();
    };
    fill(1, 0);
    // The pointer is kept across both fills, so the same tile has to redraw.
    auto* tile = content.renditionBar()->appearanceTile(Appearance::light);
    ASSERT_TRUE(tile);
    const QPointF middle(tile->width() / 2.0, tile->height() / 2.0);
    const QColor red = testing::drawnPixel(*tile, middle);
    // The margin asks for a clearly red pixel without fixing its exact value: 255 against 0
    // passes, while 180 against 120 fails because 180 isn't above 220.
    EXPECT_GT(red.red(), red.blue() + 100) << red.name().toStdString();
    // The second colour is the real check: a tile that kept its first picture would pass above and
    // fail here.
    fill(0, 1);
    const QColor blue = testing::drawnPixel(*tile, middle);
    EXPECT_GT(blue.blue(), blue.red() + 100) << blue.name().toStdString();
}

TEST_F(DocumentWindowContentTest, PaneButtonsPlaceholdersAndTheNoPlatformColumn) {
    QToolButton* style = content.paneButton(InspectorPane::content);
    QToolButton* settings = content.paneButton(InspectorPane::document);
    EXPECT_TRUE(style->isChecked());
    EXPECT_FALSE(settings->isChecked());
    // Clicking the button of the pane already shown hides the column and leaves neither button
    // checked. Clicking the other one then brings the column back with that pane.
    style->click();
    EXPECT_FALSE(content.inspectorColumn()->isVisible());
    EXPECT_FALSE(style->isChecked());
    settings->click();
    EXPECT_TRUE(content.inspectorColumn()->isVisible());
    EXPECT_TRUE(settings->isChecked());
    EXPECT_FALSE(style->isChecked());
    // Returns to the content pane, where the placeholder for an empty selection is looked for.
    style->click();

    // A selection made from the composition alone has no members.
    view.setIconMemberSelection(IconMemberSelection(view.iconComposition()));
    EXPECT_TRUE(content.inspectorPlaceholder()->isVisible());
    EXPECT_EQ(content.inspectorPlaceholder()->text(), QStringLiteral("No Selection"));

    // The platform edits are made between appear() and disappear() with no documentDidChange()
    // call, so the window has to notice them by itself.
    view.appear(nullptr);
    view.iconComposition()->setSupportedPlatforms(
        SupportedPlatforms(SupportedPlatforms::Squares::makeUnique(false, false),
                           SupportedPlatforms::Circles::makeUnique(false)));
    EXPECT_TRUE(content.noPlatformPlaceholder()->isVisible());
    view.iconComposition()->setSupportedPlatforms(SupportedPlatforms::defaultValue());
    EXPECT_FALSE(content.noPlatformPlaceholder()->isVisible());
    view.disappear();

    view.setNavigationSplitViewVisibility(NavigationSplitViewVisibility::detailOnly);
    EXPECT_FALSE(content.sidebar()->isVisible());
}

TEST_F(DocumentWindowContentTest, TheSidebarsButtonsAndSpaceBar) {
    LayerSidebarView& sidebar = *content.sidebar();
    EXPECT_FALSE(sidebar.removeButton()->isEnabled());
    // The fixture's only layer; selecting it is what enables the remove button.
    const auto layer = view.iconComposition()->flattenedLayers().front();
    view.setIconMemberSelection(IconMemberSelection(view.iconComposition(), {SelectableIconMember::layer(layer)}));
    EXPECT_TRUE(sidebar.removeButton()->isEnabled());

    // The layer shows no picture: the space bar passes, and nothing opens.
    sidebar.outline()->setFocus();
    QTest::keyClick(sidebar.outline(), Qt::Key_Space);
    EXPECT_FALSE(sidebar.peekviewTarget());

    // The first entry adds a group at the front and selects it, so the remove click below takes
    // away that new group and the count goes from 2 back to 1.
    sidebar.addButton()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(view.iconComposition()->groups().size(), 2u);
    EXPECT_EQ(view.iconMemberSelection().exclusivelySelectedGroup(), view.iconComposition()->groups().front());
    EXPECT_TRUE(sidebar.outline()->visualRow(SelectableIconMember::group(view.iconComposition()->groups().front())));
    sidebar.removeButton()->click();
    EXPECT_EQ(view.iconComposition()->groups().size(), 1u);
}

TEST(MenuRendering, ShortcutsMapCommandToCtrlAndOptionToAlt) {
    // After the key, the flags are command, shift and option, in that order: {"0", true, false,
    // true} skips shift and gives "Ctrl+Alt+0". Flags left out count as off, as with "Up". In
    // "Ctrl++" the second plus is the key.
    const std::pair<KeyShortcut, const char*> cases[] = {
        {{"F", true, true, true}, "Ctrl+Alt+Shift+F"},
        {{"Up", true}, "Ctrl+Up"},
        {{"Delete", false}, "Backspace"},
        {{"+", true}, "Ctrl++"},
        {{"0", true, false, true}, "Ctrl+Alt+0"},
    };
    for (const auto& [shortcut, text] : cases) EXPECT_EQ(keySequence(shortcut).toString(), QString::fromLatin1(text));

    int main = 0, alternate = 0;
    MenuItemElement item = MenuItemElement::item(
        "Bring Layer Forward", "", [&] { ++main; }, true);
    item.shortcut = KeyShortcut{"F", true, true};
    item.alternate = std::make_shared<MenuItemElement>(MenuItemElement::item(
        "Bring Group Forward", "", [&] { ++alternate; }, true));
    QMenu menu;
    // Three elements have to give three actions: the alternate gets no entry of its own. With the
    // last argument false, the item's shortcut isn't set on its action either.
    fillMenu(menu,
             {MenuItemElement::divider(), item,
              MenuItemElement::item(
                  "Off", "", [&] { ++main; }, false)},
             false);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions()[0]->isSeparator());
    EXPECT_TRUE(menu.actions()[1]->shortcut().isEmpty());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    menu.actions()[1]->trigger();
    EXPECT_EQ(main, 1);
    EXPECT_EQ(alternate, 0);
}

// The list's diagnostics follow the edits that change them, and only those are looked
// for again: five visible groups are too many, hiding or removing one is not, and a
// layer's edit leaves them as they are.
TEST_F(DocumentWindowContentTest, TheDiagnosticsFollowTheGroupsShown) {
    // A diagnostic's row is there while it is shown.
    const auto tooMany = [&] {
        // Searches every label below the sidebar anew on each call, so no pointer to a row is kept
        // across edits.
        for (QLabel* label : content.sidebar()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Too many visible groups.")) return true;
        }
        return false;
    };
    const auto composition = document->iconComposition();
    const auto layer = composition->groups().front()->layers().front();
    EXPECT_FALSE(tooMany());
    std::vector<std::shared_ptr<IconComposition::Group>> extra;
    // With the fixture's own group these four make five visible groups, one more than the steps
    // below show to be accepted.
    for (int i = 0; i < 4; ++i) {
        extra.push_back(IconComposition::Group::make("extra", {IconComposition::Layer::make("x")}));
        composition->appendGroup(extra.back());
    }
    struct Step {
        const char* what;
        std::function<void()> edit;
        bool tooMany;
    };
    // The steps build on each other, so their order matters. Visible groups run 5, 5, 4, 4, 5, 4,
    // and the diagnostic is expected only at 5. The first edit is empty because the groups were
    // appended above and only the announcement is still due.
    const Step steps[] = {
        {"five groups", [] {}, true},
        {"a layer renamed", [&] { layer->setName("renamed"); }, true},
        {"a group hidden", [&] { extra[0]->setIsHidden(SpecializableProperty<bool>(true)); }, false},
        {"a layer renamed again", [&] { layer->setName("again"); }, false},
        {"the group shown", [&] { extra[0]->setIsHidden(SpecializableProperty<bool>(false)); }, true},
        {"a group removed", [&] { composition->removeGroup(extra[1]); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        // The diagnostics are read only after the edit is announced, as the window is told of
        // document edits this way.
        content.documentDidChange();
        EXPECT_EQ(tooMany(), step.tooMany);
    }
}

} // namespace
} // namespace facetry
