#include "DocumentMenuBar.h"

#include <FacetryKitViews/MenuRendering.h>

#include <DKFoundation/Bundle.h>
#include <DKInterface/DKDocumentWindow.h>
#include <DKInterface/DKStandardCommands.h>
#include <DKInterface/DKUndoActions.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace facetry {

namespace {

// The items the standard Edit commands already show, by the selector they send.
const std::vector<std::pair<const char*, const char*>> standardItems{
    {"Cut", "cut:"}, {"Copy", "copy:"}, {"Paste", "paste:"}, {"Delete", "delete:"}, {"Select All", "selectAll:"}};

const char* standardSelector(const std::string& title) {
    for (const auto& [name, selector] : standardItems) {
        if (title == name) return selector;
    }
    return nullptr;
}

QAction* findAction(QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == title) return action;
        if (QAction* found = findAction(action->menu(), title)) return found;
    }
    return nullptr;
}

} // namespace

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
    editAnchor_ = edit_->actions().isEmpty() ? nullptr : edit_->actions().front();

    view_ = host->menuBar()->addMenu(QStringLiteral("&View"));
    arrange_ = host->menuBar()->addMenu(QStringLiteral("&Arrange"));
    help_ = host->menuBar()->addMenu(QStringLiteral("&Help"));
    for (QMenu* menu : {file, edit_, view_, arrange_, help_}) {
        QObject::connect(menu, &QMenu::aboutToShow, host, [this] { update(); });
    }
    update();
}

DocumentMenuBar::~DocumentMenuBar() = default;

DocumentCommands DocumentMenuBar::commands() const {
    auto present = window_.presentError;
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

QAction* DocumentMenuBar::action(const QString& title) const {
    for (QMenu* menu : {window_.window->fileMenu(), edit_, view_, arrange_, help_}) {
        if (QAction* found = findAction(menu, title)) return found;
    }
    return nullptr;
}

void DocumentMenuBar::update() {
    const DocumentCommands documentCommands = commands();
    const DocumentCommands::Menus menus = documentCommands.body();
    const MenuItemElement& exportItem = menus.file.front();
    export_->setEnabled(exportItem.isEnabled);
    export_->setShortcut(keySequence(*exportItem.shortcut));

    // The Edit menu: Undo and Redo first, the window's own items after the standard ones.
    for (QAction* action : editActions_) {
        edit_->removeAction(action);
        action->deleteLater();
    }
    editActions_.clear();
    const auto undoOrRedo = [](const MenuItemElement& item) {
        return item.systemImage == DocumentCommands::undoSymbol || item.systemImage == DocumentCommands::redoSymbol;
    };
    std::vector<MenuItemElement> head, tail;
    for (const auto& item : menus.edit) {
        if (undoOrRedo(item)) {
            head.push_back(item);
        } else if (!standardSelector(item.title)) {
            tail.push_back(item);
        }
    }
    QMenu scratch;
    fillMenu(scratch, head, true);
    const auto headActions = scratch.actions();
    for (qsizetype i = 0; i < headActions.size(); ++i) {
        QAction* action = headActions[i];
        // Undo and Redo answer the same keys as everywhere else.
        const bool undo = head[std::size_t(i)].systemImage == DocumentCommands::undoSymbol;
        action->setShortcuts(undo ? DKUndoActions::undoShortcuts() : DKUndoActions::redoShortcuts());
        action->setParent(window_.window);
        edit_->insertAction(editAnchor_, action);
        editActions_.push_back(action);
    }
    // Dividers that now stand next to each other say nothing.
    std::vector<MenuItemElement> own;
    for (auto& item : tail) {
        if (item.isDivider() && (own.empty() || own.back().isDivider())) continue;
        own.push_back(std::move(item));
    }
    own.insert(own.begin(), MenuItemElement::divider());
    QMenu scratchTail;
    fillMenu(scratchTail, own, true);
    for (QAction* action : scratchTail.actions()) {
        action->setParent(window_.window);
        edit_->addAction(action);
        editActions_.push_back(action);
    }
    installStandardCommands(menus);

    view_->clear();
    fillMenu(*view_, menus.view, true);
    arrange_->clear();
    fillMenu(*arrange_, menus.arrange, true);
    help_->clear();
    fillMenu(*help_, menus.help, true);
}

void DocumentMenuBar::installStandardCommands(const DocumentCommands::Menus& menus) {
    for (const auto& [title, selector] : standardItems) {
        const MenuItemElement* found = nullptr;
        for (const auto& item : menus.edit) {
            if (item.title == title) found = &item;
        }
        DKStandardCommands::Handler handler;
        if (found && found->isEnabled) handler = [item = *found] { item.perform(); };
        DKStandardCommands::setHandler(*window_.commandTarget, selector, handler);
    }
}

} // namespace facetry
