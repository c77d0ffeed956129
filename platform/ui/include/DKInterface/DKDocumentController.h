#pragma once

// Opens, makes, saves and closes the documents of the application, one window
// per document, and keeps the list of recent documents in the user defaults.
// The commands that talk to the user (open panel, save panel, questions, error
// alerts) are here too, so every window's menus do the same thing.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/DKDocument.h>
#include <DKInterface/DKUserDefaults.h>
#include <DKInterface/DKWindowStateStore.h>

#include <DKFoundation/DKError.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

// What an ending desktop session lets the application do before it goes (Qt's
// session manager in the running application).
class DK_INTERFACE_EXPORT DKSessionEnding {
public:
    virtual ~DKSessionEnding();
    // Each asks for leave to talk to the user and says whether it was given;
    // leave for errors only is what remains when plain leave is refused.
    virtual bool allowsInteraction() = 0;
    virtual bool allowsErrorInteraction() = 0;
    // Gives the leave back once the questions are answered and the session may end.
    virtual void release() = 0;
    // Stops the session from ending, instead of giving the leave back.
    virtual void cancel() = 0;
};

class DK_INTERFACE_EXPORT DKDocumentController {
public:
    using Factory = std::function<std::shared_ptr<DKDocument>()>;
    // Shows an error to the user; DKPresentError unless replaced.
    using ErrorPresenter = std::function<void(const DKError& error, QWidget* parent)>;

    static inline const std::string recentDocumentsKey = "DKRecentDocumentPaths";

    DKDocumentController(Factory factory, DKUserDefaults& defaults);
    ~DKDocumentController();
    DKDocumentController(const DKDocumentController&) = delete;
    DKDocumentController& operator=(const DKDocumentController&) = delete;

    // A new untitled document ("Untitled", "Untitled 2", ...) in a window of its own.
    std::shared_ptr<DKDocument> newDocument();
    // The document of the file in a window of its own; a file already open
    // brings its window forward instead. When the file cannot be read, throws a
    // DKError naming the document, with the reader's error as its reason (its
    // domain and code kept), and then no window is shown and nothing is remembered.
    std::shared_ptr<DKDocument> openDocument(const std::string& path);
    // Opens each path, showing each failure as an error alert; the opened ones.
    std::vector<std::shared_ptr<DKDocument>> openDocuments(const std::vector<std::string>& paths,
                                                           QWidget* parent = nullptr);

    const std::vector<std::shared_ptr<DKDocument>>& documents() const { return documents_; }
    std::shared_ptr<DKDocument> documentForPath(const std::string& path) const;

    // Most recent first, files that are gone left out.
    std::vector<std::string> recentDocumentPaths() const;
    void noteNewRecentDocument(const std::string& path);
    void clearRecentDocuments();
    size_t maximumRecentDocumentCount() const { return maximumRecentDocumentCount_; }
    void setMaximumRecentDocumentCount(size_t count) { maximumRecentDocumentCount_ = count; }

    // The commands of the File menu. Each returns whether it went through.
    void runOpenPanel(QWidget* parent);
    bool saveDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent);
    bool saveDocumentAs(const std::shared_ptr<DKDocument>& document, QWidget* parent);
    bool revertDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent);
    // Asks to save unsaved changes first (Save, Don't Save, Cancel).
    bool closeDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent);
    // Closes every document, asking over its own window about each one with
    // unsaved changes; stops at the first Cancel (or failed save), leaving the
    // rest open. Whether all are closed.
    bool closeAllDocuments();
    // Quit: closes every document as above, then ends the application's event
    // loop; a Cancel keeps the application running.
    bool quit();
    // The desktop session is ending: every document with unsaved changes is
    // asked about as Quit does, but stays open (the session may yet be stopped
    // by another application). A Cancel or a failed save stops the session.
    void sessionWillEnd(DKSessionEnding& session);

    // Where the windows of documents with a file keep their frames between
    // sessions; none keeps nothing.
    void setWindowStateStore(DKWindowStateStore* store) { windowStates_ = store; }

    void setErrorPresenter(ErrorPresenter presenter) { presentError_ = std::move(presenter); }
    void presentError(const DKError& error, QWidget* parent) const { presentError_(error, parent); }

    // The path a file is known by: absolute, with links resolved when it exists.
    static std::string standardizedPath(const std::string& path);

private:
    // Asks about a document's unsaved changes and saves when told to; whether
    // the caller may go on (the changes are saved or let go).
    bool resolveUnsavedChanges(const std::shared_ptr<DKDocument>& document, QWidget* parent);
    void adopt(const std::shared_ptr<DKDocument>& document);
    void forget(const std::shared_ptr<DKDocument>& document);
    void restoreWindowState(const DKDocument& document, QWidget& window) const;
    void saveWindowState(const DKDocument& document) const;

    Factory factory_;
    DKUserDefaults& defaults_;
    ErrorPresenter presentError_;
    DKWindowStateStore* windowStates_ = nullptr;
    std::vector<std::shared_ptr<DKDocument>> documents_;
    size_t maximumRecentDocumentCount_ = 10;
    int untitledCount_ = 0;
    // Receives the session manager's request while the controller lives.
    std::unique_ptr<QObject> sessionReceiver_;
};
