#pragma once

// The main window of one document: its title follows the document's name and
// unsaved state, its menu bar has the File commands of the document controller
// and the Edit menu's Undo and Redo on the document's undo manager, then the
// standard commands that the focused view takes. Applications put their views
// in it and add their own menus.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/DKDocument.h>
#include <DKInterface/DKDocumentController.h>
#include <DKInterface/DKStandardCommands.h>
#include <DKInterface/DKUndoActions.h>

#include <QMainWindow>

#include <memory>
#include <vector>

class QMenu;

class DK_INTERFACE_EXPORT DKDocumentWindow : public QMainWindow {
public:
    DKDocumentWindow(std::shared_ptr<DKDocument> document, DKDocumentController& controller);
    ~DKDocumentWindow() override;

    const std::shared_ptr<DKDocument>& document() const { return document_; }
    DKDocumentController& controller() const { return controller_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* recentMenu() const { return recentMenu_; }
    const DKUndoActions& undoActions() const { return *undoActions_; }
    const DKStandardCommandActions& standardCommands() const { return *standardCommands_; }
    // The File menu's commands by their titles without "…".
    QAction* fileAction(const QString& title) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateTitle();
    void rebuildRecentMenu();

    std::shared_ptr<DKDocument> document_;
    DKDocumentController& controller_;
    QMenu* fileMenu_;
    QMenu* recentMenu_;
    QMenu* editMenu_;
    std::unique_ptr<DKUndoActions> undoActions_;
    std::unique_ptr<DKStandardCommandActions> standardCommands_;
    std::vector<std::shared_ptr<dk::NotificationCenter::NotificationToken>> tokens_;
};
