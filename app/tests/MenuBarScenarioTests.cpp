// The document window's menus as the document changes under them, offscreen:
// the actions a person may have open stay the same objects while only their
// states change, a menu whose items change is rebuilt alone, and the Undo and
// Redo keys keep working through it all.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/IconCanvasView.h>

#include <DKInterface/DKRunLoopBridge.h>

#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKFileManager.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace facetry {
namespace {

// Every action of a menu and of its submenus, watched for deletion.
void collect(const QMenu* menu, std::vector<QPointer<QAction>>& actions) {
    for (QAction* action : menu->actions()) {
        actions.emplace_back(action);
        if (action->menu()) collect(action->menu(), actions);
    }
}

class MenuBarScenario : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder("facetry-menus");
        const std::string path = folder + "/Work.icon";
        DKFileManager::copyItem(std::string(FACETRY_FIXTURES_DIR) + "/all-properties.icon", path);
        application.launch({path});
        document = std::static_pointer_cast<DesktopIconDocument>(application.documentController().documents().front());
        settle();
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }

    IconDocumentWindow& window() { return *static_cast<IconDocumentWindow*>(document->window()); }
    static void settle() {
        processEventsUntil([] { return false; }, 10);
    }
    std::map<std::string, QMenu*> menus() {
        DocumentMenuBar& bar = window().commands();
        return {{"Edit", window().editMenu()},
                {"View", bar.viewMenu()},
                {"Arrange", bar.arrangeMenu()},
                {"Help", bar.helpMenu()}};
    }
    std::map<std::string, std::vector<QPointer<QAction>>> actionsByMenu() {
        std::map<std::string, std::vector<QPointer<QAction>>> actions;
        for (const auto& [name, menu] : menus()) collect(menu, actions[name]);
        return actions;
    }
    static bool allKept(const std::vector<QPointer<QAction>>& shown, const std::vector<QPointer<QAction>>& now) {
        for (const auto& action : shown) {
            if (!action) return false;
        }
        return std::equal(shown.begin(), shown.end(), now.begin(), now.end(),
                          [](const auto& a, const auto& b) { return a.data() == b.data(); });
    }
    QAction* action(const char* title) { return window().commands().action(QString::fromUtf8(title)); }
    void select(std::vector<std::size_t> layers) {
        IconMemberSelection::MemberSet members;
        for (std::size_t index : layers) {
            members.insert(SelectableIconMember::layer(document->composition()->flattenedLayers().at(index)));
        }
        window().view().setIconMemberSelection(IconMemberSelection(document->composition(), members));
        settle();
    }
    std::size_t layerCount() { return document->composition()->flattenedLayers().size(); }

    std::string folder;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults{"com.tessaly.FacetryMenuTest"};
    FacetryApplication application{defaults};
    std::shared_ptr<DesktopIconDocument> document;
};

TEST_F(MenuBarScenario, StateChangesKeepEveryActionAndUndoRedoKeysStillWork) {
    const auto shown = actionsByMenu();
    QAction* selectParent = action("Select Parent");
    QAction* alignLeft = action("Align Left");
    QAction* undo = action("Undo");
    ASSERT_TRUE(selectParent && alignLeft && undo);
    EXPECT_FALSE(selectParent->isEnabled());
    EXPECT_FALSE(alignLeft->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    // Two layers selected: the selection's items turn on in place (the Arrange
    // menu's once it opens).
    select({0, 1});
    EXPECT_TRUE(selectParent->isEnabled());
    Q_EMIT window().commands().arrangeMenu()->aboutToShow();
    EXPECT_TRUE(alignLeft->isEnabled());
    // An edit: Undo turns on, retitled, in place.
    const std::size_t layers = layerCount();
    action("Duplicate")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->undoManager().groupingLevel() == 0; }, 5000));
    settle();
    ASSERT_EQ(layerCount(), layers + 2);
    EXPECT_TRUE(undo->isEnabled());
    for (const auto& [name, actions] : actionsByMenu()) {
        EXPECT_TRUE(allKept(shown.at(name), actions)) << name;
    }

    // The keys reach the document through the same actions.
    QApplication::setActiveWindow(&window());
    window().canvas()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(layerCount(), layers);
    QTest::keyClick(&window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(layerCount(), layers + 2);
    for (const auto& [name, actions] : actionsByMenu()) {
        EXPECT_TRUE(allKept(shown.at(name), actions)) << name;
    }
}

TEST_F(MenuBarScenario, AShortcutOfAMenuNotOpenedSinceTheSelectionChangedActsOnTheNewSelection) {
    const auto layers = document->composition()->flattenedLayers();
    ASSERT_GE(layers.size(), 2u);
    QAction* forward = action("Bring Forward");
    ASSERT_NE(forward, nullptr);
    EXPECT_FALSE(forward->isEnabled());

    // The second layer selected and brought forward by its keys alone, the menu never opened.
    select({1});
    QApplication::setActiveWindow(&window());
    window().canvas()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(document->composition()->flattenedLayers().front(), layers[1]);

    // Looked up, an item is up to date: the frontmost layer goes no further forward.
    select({0});
    QAction* layerForward = action("Bring Layer Forward");
    ASSERT_NE(layerForward, nullptr);
    EXPECT_FALSE(layerForward->isEnabled());
    select({1});
    EXPECT_TRUE(action("Bring Layer Forward")->isEnabled());
}

TEST_F(MenuBarScenario, AMenuWhoseItemsChangeIsRebuiltAloneAndShowsTheNewItems) {
    const auto shown = actionsByMenu();
    QAction* iconSize = action("Icon Size");
    ASSERT_NE(iconSize, nullptr);
    const auto sizesBefore = iconSize->menu()->actions().size();

    // Another platform lists other preview sizes: the View menu has other items.
    auto configuration = window().renderingConfigurationBinding().value();
    ASSERT_NE(configuration.unvalidatedPlatform, Platform(Platform::Wristal));
    configuration.unvalidatedPlatform = Platform::Wristal;
    window().renderingConfigurationBinding().setValue(configuration);
    settle();
    // Opened, the View menu shows them.
    Q_EMIT window().commands().viewMenu()->aboutToShow();
    settle();

    const auto now = actionsByMenu();
    for (const auto& action : shown.at("View")) EXPECT_TRUE(action.isNull());
    QAction* newIconSize = action("Icon Size");
    ASSERT_NE(newIconSize, nullptr);
    EXPECT_NE(newIconSize->menu()->actions().size(), sizesBefore);
    for (const char* name : {"Edit", "Arrange", "Help"}) {
        EXPECT_TRUE(allKept(shown.at(name), now.at(name))) << name;
    }
    // The rebuilt items act: a size chosen from the new list is the window's.
    const QPointer<QAction> size = newIconSize->menu()->actions().back();
    ASSERT_FALSE(size->isChecked());
    size->trigger();
    settle();
    ASSERT_FALSE(size.isNull());
    EXPECT_TRUE(size->isChecked());
}

// Straight after the open nothing has asked the menu bar for an item yet.
TEST_F(MenuBarScenario, MenusNobodyLookedAtYetShowTheirItemsWhenOpened) {
    // Each menu of the bar, opened as a click on its title opens it, lists its items.
    const std::map<QString, QString> firstItems{{QStringLiteral("&View"), QStringLiteral("Icon Size")},
                                                {QStringLiteral("&Arrange"), QStringLiteral("Snap to Guides")},
                                                {QStringLiteral("&Help"), QStringLiteral("Facetry Help")}};
    int opened = 0;
    for (QAction* title : window().menuBar()->actions()) {
        const auto expected = firstItems.find(title->text());
        if (expected == firstItems.end()) continue;
        SCOPED_TRACE(title->text().toStdString());
        QMenu* menu = title->menu();
        ASSERT_NE(menu, nullptr);
        Q_EMIT menu->aboutToShow();
        ++opened;
        QStringList titles;
        for (const QAction* item : menu->actions()) titles.push_back(item->text());
        EXPECT_TRUE(titles.contains(expected->second)) << titles.join(", ").toStdString();
    }
    EXPECT_EQ(opened, 3);
}

TEST_F(MenuBarScenario, MenusNobodyLookedAtYetTakeTheirKeys) {
    QApplication::setActiveWindow(&window());
    window().canvas()->setFocus(Qt::OtherFocusReason);
    const bool gridShown = window().view().showGrid();
    QTest::keyClick(&window(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_NE(window().view().showGrid(), gridShown) << "Show Grid's keys";
}

} // namespace
} // namespace facetry
