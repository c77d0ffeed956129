/*
 * Turns the menu items a DocumentCommands describes into actions in the window's menus. commands()
 * builds a new description from the focused values; showFileAndEditItems and showOtherMenus render
 * it and keep the result in the shown lists. The next pass compares against those lists to choose
 * between updating actions in place and rebuilding them. otherMenusBehind_ carries the postponed
 * work: windowDidChange sets it, showOtherMenus clears it, and lookups and modified key presses
 * check it first.
 */
#include "DocumentMenuBar.h"

#include <FacetryKit/MenuStructure.h>
#include <FacetryKitViews/MenuRendering.h>

#include <DKFoundation/Bundle.h>
#include <DKInterface/DKDocumentWindow.h>
#include <DKInterface/DKStandardCommands.h>
#include <DKInterface/DKUndoActions.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace facetry {

namespace {

// The items the standard Edit commands already show, by the selector they send.
const std::vector<std::pair<const char*, const char*>> standardItems{
    {"Cut", "cut:"}, {"Copy", "copy:"}, {"Paste", "paste:"}, {"Delete", "delete:"}, {"Select All", "selectAll:"}};

// Matches the whole title, case included. A null result marks an item the standard commands do not
// show, which showEditItems therefore has to add itself.
const char* standardSelector(const std::string& title) {
    for (const auto& [name, selector] : standardItems) {
        if (title == name) return selector;
    }
    return nullptr;
}

// Searches depth first, testing an action's own title before its submenu. Actions without a
// submenu pass null down, which ends that branch.
QAction* findAction(QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == title) return action;
        if (QAction* found = findAction(action->menu(), title)) return found;
    }
    return nullptr;
}

} // namespace

// Brings the menus left behind up to date before a key pressed in the window is
// matched against their shortcuts: every shortcut of theirs takes Ctrl, Alt or
// Meta, so plain keys (an arrow nudging a layer, text typed into a field) leave
// them as they are.
class DocumentMenuBar::ShortcutKeys : public QObject {
public:
    explicit ShortcutKeys(DocumentMenuBar& bar) : bar_(bar) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !bar_.otherMenusBehind_) return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        // The filter is installed on the application, so it sees events of other windows and of
        // objects that are not widgets; those must not refresh this window's menus.
        if (!widget || widget->window() != bar_.window_.window) return false;
        const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) bar_.showOtherMenusIfBehind();
        // The event is only observed: returning false lets it go on to the focused widget and to
        // shortcut matching.
        return false;
    }

private:
    DocumentMenuBar& bar_;
};

DocumentMenuBar::DocumentMenuBar(Window window) : window_(std::move(window)) {
    DKDocumentWindow* host = window_.window;
    QMenu* file = host->fileMenu();
    // Export sits with the other commands that write files, after Save As.
    QAction* before = nullptr;
    const auto actions = file->actions();
    for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
        if (actions[i]->text().startsWith(QStringLiteral("Save As"))) before = actions[i + 1];
    }
    export_ = new QAction(QStringLiteral("Export\u2026"), host);
    QObject::connect(export_, &QAction::triggered, host, [this] {
        // The shortcut can trigger this without the File menu opening, so the state is worked out
        // again before the sheet is requested.
        update();
        if (!export_->isEnabled()) return;
        if (auto sheet = window_.focusedValues().showExportImageSheet) sheet->setValue(true);
    });
    file->insertAction(before, export_);

    // Undo and Redo of the icon document replace the plain ones: an open burst
    // of edits closes before it is undone.
    edit_ = host->editMenu();
    edit_->removeAction(host->undoActions().undoAction());
    edit_->removeAction(host->undoActions().redoAction());
    // Read after the plain Undo and Redo are gone, so it is the first item that stays.
    // showEditItems puts the document's own Undo and Redo before it.
    editAnchor_ = edit_->actions().isEmpty() ? nullptr : edit_->actions().front();

    view_ = host->menuBar()->addMenu(QStringLiteral("&View"));
    arrange_ = host->menuBar()->addMenu(QStringLiteral("&Arrange"));
    help_ = host->menuBar()->addMenu(QStringLiteral("&Help"));
    for (QMenu* menu : {file, edit_, view_, arrange_, help_}) {
        QObject::connect(menu, &QMenu::aboutToShow, host, [this] { update(); });
    }
    // The other menus are filled when first needed, as after any change: a window
    // opens without working out items nobody looked at yet.
    windowDidChange();
    // Created last: once installed, the filter may fill the View, Arrange and Help menus, which
    // must exist by then.
    shortcutKeys_ = std::make_unique<ShortcutKeys>(*this);
}

// Defined here because destroying the unique_ptr needs the complete ShortcutKeys type, which the
// header only declares.
DocumentMenuBar::~DocumentMenuBar() = default;

DocumentCommands DocumentMenuBar::commands() const {
    auto present = window_.presentError;
    // The error binding is write-only in effect: reading it gives no error, and writing one passes
    // it to presentError. The callback is captured by copy, so the binding does not depend on this
    // object.
    return DocumentCommands{window_.focusedValues(),
                            dk::Binding<std::optional<DKError>>([] { return std::optional<DKError>(); },
                                                                [present](std::optional<DKError> error) {
                                                                    if (error && present) present(*error);
                                                                }),
                            [] { QApplication::beep(); },
                            [](const std::string& url) {
                                QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                            },
                            DKPasteboard::general(),
                            dk::internalFeaturesAvailable()};
}

// Titles must match exactly, ellipsis included. With equal titles the first found wins, going
// through File, Edit, View, Arrange and Help.
QAction* DocumentMenuBar::action(const QString& title) {
    showOtherMenusIfBehind();
    for (QMenu* menu : {window_.window->fileMenu(), edit_, view_, arrange_, help_}) {
        if (QAction* found = findAction(menu, title)) return found;
    }
    return nullptr;
}

void DocumentMenuBar::update() {
    const DocumentCommands documentCommands = commands();
    showFileAndEditItems(documentCommands);
    showOtherMenus(documentCommands);
}

void DocumentMenuBar::windowDidChange() {
    showFileAndEditItems(commands());
    otherMenusBehind_ = true;
}

void DocumentMenuBar::showOtherMenusIfBehind() {
    if (otherMenusBehind_) showOtherMenus(commands());
}

void DocumentMenuBar::showFileAndEditItems(const DocumentCommands& documentCommands) {
    const std::vector<MenuItemElement> file = documentCommands.fileMenu();
    // Relies on fileMenu() putting Export first and giving it a shortcut; neither the empty list
    // nor the absent shortcut is handled here.
    const MenuItemElement& exportItem = file.front();
    export_->setEnabled(exportItem.isEnabled);
    export_->setShortcut(keySequence(*exportItem.shortcut));

    const std::vector<MenuItemElement> edit = documentCommands.editMenu();
    showEditItems(edit);
    installStandardCommands(edit);
}

void DocumentMenuBar::showOtherMenus(const DocumentCommands& documentCommands) {
    // Cleared before the menus are filled, so a change reported during the filling marks them
    // behind again.
    otherMenusBehind_ = false;
    showMenu(*view_, shownView_, documentCommands.viewMenu());
    showMenu(*arrange_, shownArrange_, documentCommands.arrangeMenu());
    showMenu(*help_, shownHelp_, documentCommands.helpMenu());
}

void DocumentMenuBar::showMenu(QMenu& menu, std::vector<MenuItemElement>& shown, std::vector<MenuItemElement> items) {
    // Updating in place pairs actions with items by position, which holds only while the structure
    // is the same. Either way the new items become the basis of the next comparison.
    if (sameMenuStructure(shown, items)) {
        updateMenuItems(menu.actions(), items, true);
    } else {
        clearMenu(menu);
        fillMenu(menu, items, true);
    }
    shown = std::move(items);
}

// The Edit menu: Undo and Redo first, the window's own items after the standard ones.
void DocumentMenuBar::showEditItems(const std::vector<MenuItemElement>& edit) {
    const auto undoOrRedo = [](const MenuItemElement& item) {
        return item.systemImage == DocumentCommands::undoSymbol || item.systemImage == DocumentCommands::redoSymbol;
    };
    std::vector<MenuItemElement> items, tail;
    for (const auto& item : edit) {
        if (undoOrRedo(item)) {
            items.push_back(item);
        } else if (!standardSelector(item.title)) {
            tail.push_back(item);
        }
    }
    // Undo, Redo, divider, Cut, divider, Duplicate gives a head of two; Cut is dropped, both
    // dividers merge into the one pushed here, and the list becomes Undo, Redo, divider,
    // Duplicate.
    const std::size_t headCount = items.size();
    // Dividers that now stand next to each other say nothing.
    items.push_back(MenuItemElement::divider());
    for (auto& item : tail) {
        if (item.isDivider() && items.back().isDivider()) continue;
        items.push_back(std::move(item));
    }

    if (sameMenuStructure(shownEdit_, items)) {
        updateMenuItems(QList<QAction*>(editActions_.begin(), editActions_.end()), items, true);
    } else {
        for (QAction* action : editActions_) {
            edit_->removeAction(action);
            // An action does not own its submenu, so that is deleted separately. Deferring both
            // deletions keeps an action alive if its own trigger led to this rebuild.
            if (action->menu()) action->menu()->deleteLater();
            action->deleteLater();
        }
        // New actions are appended, so this count is where they start: with 5 standard actions and
        // 4 items, they are at indices 5 to 8.
        const qsizetype standardCount = edit_->actions().size();
        fillMenu(*edit_, items, true);
        const auto added = edit_->actions().mid(standardCount);
        editActions_.assign(added.begin(), added.end());
        // Inserting an action the menu already holds moves it. Placing each before the same anchor
        // keeps their order: Undo, then Redo directly before the anchor.
        for (std::size_t i = 0; i < headCount; ++i) edit_->insertAction(editAnchor_, editActions_[i]);
    }
    // Undo and Redo answer the same keys as everywhere else.
    for (std::size_t i = 0; i < headCount; ++i) {
        const bool undo = items[i].systemImage == DocumentCommands::undoSymbol;
        const auto shortcuts = undo ? DKUndoActions::undoShortcuts() : DKUndoActions::redoShortcuts();
        if (editActions_[i]->shortcuts() != shortcuts) editActions_[i]->setShortcuts(shortcuts);
    }
    shownEdit_ = std::move(items);
}

void DocumentMenuBar::installStandardCommands(const std::vector<MenuItemElement>& edit) {
    for (const auto& [title, selector] : standardItems) {
        const MenuItemElement* found = nullptr;
        for (const auto& item : edit) {
            if (item.title == title) found = &item;
        }
        DKStandardCommands::Handler handler;
        // The item is copied into the handler, since the list it comes from is gone by the time
        // the command runs. A missing or disabled item sets an empty handler, replacing the one
        // from an earlier state.
        if (found && found->isEnabled) handler = [item = *found] { item.perform(); };
        DKStandardCommands::setHandler(*window_.commandTarget, selector, handler);
    }
}

} // namespace facetry
