/*
 * Keeps an undo and a redo action in step with an undo manager, whose notifications trigger
 * refresh for titles and enabled states. Triggering an action goes straight to the manager.
 */
#include <DKInterface/DKUndoActions.h>

#include <QKeySequence>

DKUndoActions::DKUndoActions(dk::UndoManager& manager, dk::NotificationCenter& center, QObject* parent)
    : manager_(manager), undo_(new QAction(parent)), redo_(new QAction(parent)) {
    undo_->setShortcuts(undoShortcuts());
    redo_->setShortcuts(redoShortcuts());
    // The enabled state is only as fresh as the last refresh, so the manager is asked again before
    // a step is undone.
    QObject::connect(undo_, &QAction::triggered, [this] {
        if (manager_.canUndo()) manager_.undo();
    });
    QObject::connect(redo_, &QAction::triggered, [this] {
        if (manager_.canRedo()) manager_.redo();
    });
    for (const std::string& name : {dk::UndoManager::checkpointNotification, dk::UndoManager::didCloseGroupNotification,
                                    dk::UndoManager::didUndoNotification, dk::UndoManager::didRedoNotification}) {
        // Filtered by sender, so another document's undo manager does not cause a refresh here.
        tokens_.push_back(center.observe(name, &manager_, [this](const dk::Notification&) { refresh(); }));
    }
    // Gives the actions their titles before the first notification arrives.
    refresh();
}

QList<QKeySequence> DKUndoActions::undoShortcuts() { return {QKeySequence(Qt::CTRL | Qt::Key_Z)}; }
QList<QKeySequence> DKUndoActions::redoShortcuts() { return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}; }

DKUndoActions::~DKUndoActions() {
    // The observers capture this object and must not outlive it.
    for (auto& token : tokens_) token->cancel();
}

void DKUndoActions::refresh() {
    // An undo or redo under way has moved its step off the stack already; the
    // titles settle at its did-notification.
    if (manager_.isUndoing() || manager_.isRedoing()) return;
    undo_->setText(QString::fromStdString(manager_.undoMenuItemTitle()));
    undo_->setEnabled(manager_.canUndo());
    redo_->setText(QString::fromStdString(manager_.redoMenuItemTitle()));
    redo_->setEnabled(manager_.canRedo());
}
