#pragma once

// One document of a document-based application: its file, its undo history and
// whether it has changes that are not saved. Subclasses read and write the
// contents and make the document's window; DKDocumentController opens, saves and
// closes documents and shows their windows.
//
// Every undoable change goes through registerUndoAction(), which is how the
// document counts its unsaved steps: a new step counts one up, undoing counts one
// down, redoing one up again; saving and reverting set the count back to zero.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/NotificationCenter.h>
#include <DKFoundation/UndoManager.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DKDocumentController;

class DK_INTERFACE_EXPORT DKDocument : public std::enable_shared_from_this<DKDocument> {
public:
    // Posted to the document's notification centre with the document as object.
    static inline const std::string editedStateDidChangeNotification = "dk.document.editedStateDidChange";
    static inline const std::string fileDidChangeNotification = "dk.document.fileDidChange";
    // The contents were replaced as a whole (revert); views rebuild.
    static inline const std::string contentsDidChangeNotification = "dk.document.contentsDidChange";

    DKDocument();
    virtual ~DKDocument();
    DKDocument(const DKDocument&) = delete;
    DKDocument& operator=(const DKDocument&) = delete;

    // Replaces the contents by the file's; throws a DKError and keeps the current
    // contents when the file cannot be read.
    virtual void read(const std::string& path) = 0;
    // Writes the contents; throws a DKError and leaves what was at the path as it
    // was when writing fails.
    virtual void write(const std::string& path) const = 0;
    // A new top-level window showing the document; Qt deletes it when it closes.
    virtual QWidget* makeWindow(DKDocumentController& controller) = 0;
    // The extension of the document's files, without the dot.
    virtual std::string fileExtension() const = 0;

    const std::optional<std::string>& filePath() const { return filePath_; }
    // The file's name without its extension, or the untitled name.
    std::string displayName() const;
    void setUntitledName(std::string name) { untitledName_ = std::move(name); }

    dk::NotificationCenter& notificationCenter() { return notificationCenter_; }
    dk::UndoManager& undoManager() { return undoManager_; }
    void registerUndoAction(const void* target, std::function<void()> action);
    // Counts the step under way as one change, as registerUndoAction() does, for
    // an action that another owner registered with this document's manager.
    void noteRegisteredUndo();

    bool isDocumentEdited() const { return changeCount_ != 0; }
    int changeCount() const { return changeCount_; }

    // Writes to the document's file, which it must have.
    void save();
    // Writes to `path` and makes it the document's file.
    void saveTo(const std::string& path);
    // Reads the document's file again and forgets the undo history.
    void revertToSaved();
    // For the controller: the document's file after it was read from it.
    void setFilePath(std::optional<std::string> path);

    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

private:
    void setChangeCount(int count);

    dk::NotificationCenter notificationCenter_;
    dk::UndoManager undoManager_{notificationCenter_};
    std::optional<std::string> filePath_;
    std::string untitledName_ = "Untitled";
    int changeCount_ = 0;
    bool stepCounted_ = false;
    std::vector<std::shared_ptr<dk::NotificationCenter::NotificationToken>> tokens_;
    QPointer<QWidget> window_;
};
