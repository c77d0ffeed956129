/*
 * Builds a document's window: its File and Edit menus, its title and its closing. The menu
 * commands hold no document logic of their own; they pass the document and this window on to the
 * controller, which opens, saves, reverts and closes. State that can go stale is worked out again
 * as a menu opens, while the title follows the document's notifications. Closing ends in
 * closeEvent, where the controller can refuse.
 */
#include <DKInterface/DKDocumentWindow.h>

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

DKDocumentWindow::DKDocumentWindow(std::shared_ptr<DKDocument> document, DKDocumentController& controller)
    : document_(std::move(document)), controller_(controller) {
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    auto* window = this;
    fileMenu_->addAction(QStringLiteral("New"), QKeySequence::New, [window] { window->controller_.newDocument(); });
    fileMenu_->addAction(QStringLiteral("Open\u2026"), QKeySequence::Open,
                         [window] { window->controller_.runOpenPanel(window); });
    recentMenu_ = fileMenu_->addMenu(QStringLiteral("Open Recent"));
    // The list belongs to the controller and can change while this window stands, so it is read
    // again each time the submenu is about to open.
    QObject::connect(recentMenu_, &QMenu::aboutToShow, recentMenu_, [window] { window->rebuildRecentMenu(); });
    rebuildRecentMenu();
    fileMenu_->addSeparator();
    fileMenu_->addAction(QStringLiteral("Close"), QKeySequence::Close, [window] { window->close(); });
    fileMenu_->addAction(QStringLiteral("Save"), QKeySequence::Save,
                         [window] { window->controller_.saveDocument(window->document_, window); });
    fileMenu_->addAction(QStringLiteral("Save As\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                         [window] { window->controller_.saveDocumentAs(window->document_, window); });
    auto* revert = fileMenu_->addAction(QStringLiteral("Revert to Saved"),
                                        [window] { window->controller_.revertDocument(window->document_, window); });
    // Reverting needs both a saved file to go back to and edits to drop, so an untitled document
    // leaves the command disabled however much it was edited.
    QObject::connect(fileMenu_, &QMenu::aboutToShow, revert, [window, revert] {
        revert->setEnabled(window->document_->filePath() && window->document_->isDocumentEdited());
    });
    fileMenu_->addSeparator();
    // Spelled out: the standard Quit keys are empty on platforms whose scheme has none.
    auto* quit = fileMenu_->addAction(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [window] {
        // The controller may close this window on the way; nothing of it is used after.
        DKDocumentController& controller = window->controller_;
        controller.quit();
    });
    quit->setMenuRole(QAction::QuitRole);

    editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
    undoActions_ = std::make_unique<DKUndoActions>(document_->undoManager(), document_->notificationCenter(), this);
    editMenu_->addAction(undoActions_->undoAction());
    editMenu_->addAction(undoActions_->redoAction());
    editMenu_->addSeparator();
    standardCommands_ = std::make_unique<DKStandardCommandActions>(this);
    for (QAction* action : standardCommands_->actions()) editMenu_->addAction(action);
    // A text field's own commands come and go with its contents: look again when the menu opens.
    QObject::connect(editMenu_, &QMenu::aboutToShow, editMenu_, [window] { window->standardCommands_->refresh(); });

    auto& center = document_->notificationCenter();
    // The title shows both the name and the edited mark, so it follows both notifications. Passing
    // the document as sender keeps other documents' changes out.
    for (const std::string& name :
         {DKDocument::editedStateDidChangeNotification, DKDocument::fileDidChangeNotification}) {
        tokens_.push_back(
            center.observe(name, document_.get(), [window](const dk::Notification&) { window->updateTitle(); }));
    }
    updateTitle();
}

DKDocumentWindow::~DKDocumentWindow() {
    // The observers hold a bare pointer to this window, so they must be cancelled before it is
    // gone.
    for (auto& token : tokens_) token->cancel();
}

// Finds a command by its title with or without the ellipsis: "Save As" and "Save As…" give the
// same action. Gives null when no title matches, so callers must check.
QAction* DKDocumentWindow::fileAction(const QString& title) const {
    for (QAction* action : fileMenu_->actions()) {
        if (action->text() == title || action->text() == title + QStringLiteral("\u2026")) return action;
    }
    return nullptr;
}

void DKDocumentWindow::updateTitle() {
    // Qt replaces "[*]" with its modified mark while windowModified is set, and hides it
    // otherwise.
    setWindowTitle(QString::fromStdString(document_->displayName()) + QStringLiteral("[*]"));
    setWindowModified(document_->isDocumentEdited());
}

void DKDocumentWindow::rebuildRecentMenu() {
    recentMenu_->clear();
    auto* window = this;
    const auto paths = controller_.recentDocumentPaths();
    for (const auto& path : paths) {
        // The path is captured by value, since the list it comes from ends with this function.
        recentMenu_->addAction(QString::fromStdString(path),
                               [window, path] { window->controller_.openDocuments({path}, window); });
    }
    if (!paths.empty()) recentMenu_->addSeparator();
    auto* clear =
        recentMenu_->addAction(QStringLiteral("Clear Menu"), [window] { window->controller_.clearRecentDocuments(); });
    clear->setEnabled(!paths.empty());
}

void DKDocumentWindow::closeEvent(QCloseEvent* event) {
    const auto& open = controller_.documents();
    // A document that has already left the controller's list is not closed a second time; its
    // window just goes. Otherwise closeDocument decides, and false keeps the window open.
    const bool stillOpen = std::find(open.begin(), open.end(), document_) != open.end();
    if (stillOpen && !controller_.closeDocument(document_, this)) {
        event->ignore();
        return;
    }
    event->accept();
}
