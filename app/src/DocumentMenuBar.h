#pragma once

// The menu bar of a document window: the document commands described in
// FacetryKit (File > "Export…", Undo and Redo that close an open burst first,
// Duplicate, the style items, Select Parent, "Copy Icon as Image", the View
// items, Help and the Arrange menu) rendered into the window's menus next to
// the standard ones. Each change of what the window publishes updates the items
// in place; a menu is rebuilt only when its structure changed, so an open menu
// neither flickers nor closes and shortcuts stay registered.
// The standard Cut, Copy, Paste, Delete and Select All stay: they reach the
// focused view first (a text field the user is at work in, the layer list)
// and otherwise the window's selection.

#include <FacetryKit/DocumentCommands.h>

#include <QString>

#include <functional>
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
    QMenu* viewMenu() const { return view_; }
    QMenu* arrangeMenu() const { return arrange_; }
    QMenu* helpMenu() const { return help_; }
    // The menu item of that title in any of the menus; none when absent.
    QAction* action(const QString& title) const;
    // Enables and titles each command for the window's current state.
    void update();

private:
    DocumentCommands commands() const;
    void installStandardCommands(const DocumentCommands::Menus& menus);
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
};

} // namespace facetry
