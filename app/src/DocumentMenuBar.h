#pragma once

// The menu bar of a document window: the document commands described in
// FacetryKit (File > "Export…", Undo and Redo that close an open burst first,
// Duplicate, the style items, Select Parent, "Copy Icon as Image", the View
// items, Help and the Arrange menu) rendered into the window's menus next to
// the standard ones. Each change of what the window publishes updates the items
// in place; a menu is rebuilt only when its structure changed, so an open menu
// neither flickers nor closes and shortcuts stay registered. The File and Edit
// items follow every change at once (the standard commands and the Undo keys go
// by them); the View, Arrange and Help menus, whose items cost the most to work
// out over a large document, follow when they open, when a key that may be one
// of their shortcuts is pressed, or when one of their items is looked up.
// The standard Cut, Copy, Paste, Delete and Select All stay: they reach the
// focused view first (a text field the user is at work in, the layer list)
// and otherwise the window's selection.

#include <FacetryKit/DocumentCommands.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DKDocumentWindow;
class QAction;
class QMenu;
class QWidget;

namespace facetry {

class DocumentMenuBar {
public:
    struct Window {
        DKDocumentWindow* window;
        // What the window publishes now.
        std::function<FocusedValues()> focusedValues;
        // Where the edit commands' errors are shown.
        std::function<void(const DKError&)> presentError;
        // The widget whose standard commands fall back to the window's selection:
        // the window, which ends every focus chain.
        QWidget* commandTarget;
    };

    explicit DocumentMenuBar(Window window);
    ~DocumentMenuBar();

    QAction* exportAction() const { return export_; }
    // The menus, up to date.
    QMenu* viewMenu() { return showOtherMenusIfBehind(), view_; }
    QMenu* arrangeMenu() { return showOtherMenusIfBehind(), arrange_; }
    QMenu* helpMenu() { return showOtherMenusIfBehind(), help_; }
    // The menu item of that title in any of the menus, up to date; none when absent.
    QAction* action(const QString& title);
    // Enables and titles each command for the window's current state.
    void update();
    // What the window publishes changed: the File and Edit items follow now, the
    // other menus when next needed.
    void windowDidChange();

private:
    class ShortcutKeys;

    DocumentCommands commands() const;
    void showFileAndEditItems(const DocumentCommands& commands);
    void showOtherMenus(const DocumentCommands& commands);
    // Brings the View, Arrange and Help menus up to date when a change left them behind.
    void showOtherMenusIfBehind();
    void installStandardCommands(const std::vector<MenuItemElement>& edit);
    void showEditItems(const std::vector<MenuItemElement>& edit);
    void showMenu(QMenu& menu, std::vector<MenuItemElement>& shown, std::vector<MenuItemElement> items);

    Window window_;
    QAction* export_ = nullptr;
    // The window's own items of the Edit menu: Undo and Redo before the
    // standard items, the rest after them.
    QMenu* edit_ = nullptr;
    QAction* editAnchor_ = nullptr;
    std::vector<QAction*> editActions_;
    QMenu* view_ = nullptr;
    QMenu* help_ = nullptr;
    QMenu* arrange_ = nullptr;
    // The items each menu shows now, one per action.
    std::vector<MenuItemElement> shownEdit_, shownView_, shownArrange_, shownHelp_;
    // Whether the View, Arrange and Help menus show an older state than the window's.
    bool otherMenusBehind_ = false;
    std::unique_ptr<ShortcutKeys> shortcutKeys_;
};

} // namespace facetry
