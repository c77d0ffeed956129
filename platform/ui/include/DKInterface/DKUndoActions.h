#pragma once

// The Edit menu's Undo and Redo for one undo manager: their titles name the step
// ("Undo Change Opacity"), they are enabled only when there is a step, and
// triggering them undoes or redoes it. They follow the manager through the
// notifications it posts to `center`.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/NotificationCenter.h>
#include <DKFoundation/UndoManager.h>

#include <QAction>

#include <memory>
#include <vector>

class DK_INTERFACE_EXPORT DKUndoActions {
public:
    DKUndoActions(dk::UndoManager& manager, dk::NotificationCenter& center, QObject* parent);
    ~DKUndoActions();
    DKUndoActions(const DKUndoActions&) = delete;
    DKUndoActions& operator=(const DKUndoActions&) = delete;

    // The keys of Undo and Redo, for text fields that must leave them to the actions.
    static QList<QKeySequence> undoShortcuts();
    static QList<QKeySequence> redoShortcuts();

    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    void refresh();

private:
    dk::UndoManager& manager_;
    QAction* undo_;
    QAction* redo_;
    std::vector<std::shared_ptr<dk::NotificationCenter::NotificationToken>> tokens_;
};
