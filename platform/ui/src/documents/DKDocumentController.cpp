/*
 * Manages the open documents of an application, from making them with the factory to asking about
 * unsaved changes before they close or the session ends. New and opened documents both go through
 * adopt, which lists them and gives them a window. Closing settles unsaved changes first, then
 * stores the window's frame and takes the document off the list. Paths are standardized before
 * they are compared, so that two spellings of one file find the same open document. Saving and
 * reverting show their errors and return false, while openDocument throws them.
 */
#include <DKInterface/DKDocumentController.h>

#include <DKInterface/DKErrorAlert.h>
#include <DKInterface/DKFilePanels.h>

#include <DKFoundation/DKFileManager.h>

#include "alerts/DKQuestion.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// The session manager of the running application, as the controller asks it.
class QtSessionEnding final : public DKSessionEnding {
public:
    explicit QtSessionEnding(QSessionManager& manager) : manager_(manager) {}
    bool allowsInteraction() override { return manager_.allowsInteraction(); }
    bool allowsErrorInteraction() override { return manager_.allowsErrorInteraction(); }
    void release() override { manager_.release(); }
    void cancel() override { manager_.cancel(); }

private:
    // Not owned: the adapter lives on the stack for the length of one commitDataRequest call.
    QSessionManager& manager_;
};

// The reader's error under a description that names the document: the reader
// speaks of "icon.json" or a path, and the user must learn which document failed.
DKError namingDocument(const DKError& error, const std::string& path) {
    // Entries other than the three set below carry over, as do the domain and code, so callers can
    // still tell errors apart by them.
    auto info = error.userInfo();
    std::string reason = error.localizedDescription();
    // The old description and reason together become the new reason, since the description now
    // names the document.
    if (auto more = error.localizedFailureReason()) reason += " " + *more;
    info[DKLocalizedDescriptionKey] =
        "The document \u201C" + std::filesystem::path(path).filename().string() + "\u201D could not be opened.";
    info[DKLocalizedFailureReasonErrorKey] = reason;
    info[DKUnderlyingErrorKey] = std::make_shared<DKError>(error);
    return DKError(error.domain(), error.code(), std::move(info));
}

void bringForward(QWidget* window) {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

DKSessionEnding::~DKSessionEnding() = default;

DKDocumentController::DKDocumentController(Factory factory, DKUserDefaults& defaults)
    : factory_(std::move(factory)), defaults_(defaults),
      presentError_([](const DKError& error, QWidget* parent) { DKPresentError(error, parent); }) {
    // Without a GUI application there is no session manager to listen to, and the controller works
    // without one.
    if (!qGuiApp) return;
    // Without an answer here the session would end and take unsaved changes along.
    sessionReceiver_ = std::make_unique<QObject>();
    // The receiver is the context of the connection: once it is destroyed with the controller, Qt
    // drops the connection and the lambda can't run with a dangling this.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, sessionReceiver_.get(),
                     [this](QSessionManager& manager) {
                         QtSessionEnding session(manager);
                         sessionWillEnd(session);
                     });
}

DKDocumentController::~DKDocumentController() {
    // The windows were made with a reference to this controller, so they go before it does.
    // Deleting them here bypasses closeDocument: no question is asked and no frame is stored.
    for (const auto& document : documents_) {
        if (QWidget* window = document->window()) delete window;
    }
}

// Resolves links and dots in the part of the path that exists and normalizes the rest, so it also
// serves files not yet written. With no link involved, "/docs/old/../a.txt" becomes "/docs/a.txt".
// If the file system reports an error, the result falls back to the normalized absolute path, or
// to the path as given.
std::string DKDocumentController::standardizedPath(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

// A document from a file must have its path set before it comes here, because the stored frame is
// looked up by that path. The frame is applied before show, so the window doesn't jump after it
// appears.
void DKDocumentController::adopt(const std::shared_ptr<DKDocument>& document) {
    documents_.push_back(document);
    QWidget* window = document->makeWindow(*this);
    // Closing the window is thus enough to free it; closeDocument relies on this.
    window->setAttribute(Qt::WA_DeleteOnClose);
    document->setWindow(window);
    restoreWindowState(*document, *window);
    window->show();
}

namespace {
// The document must have a file; both callers check that first. As the path is part of the name, a
// document saved elsewhere gets a state of its own.
std::string windowStateName(const DKDocument& document) { return "Document " + *document.filePath(); }
// Frames outside this are damage, not a window someone placed.
constexpr int largestWindowSide = 100000;
} // namespace

// Whatever is missing or malformed in the stored state leaves the window with the geometry it was
// made with.
void DKDocumentController::restoreWindowState(const DKDocument& document, QWidget& window) const {
    if (!windowStates_ || !document.filePath()) return;
    const auto state = windowStates_->state(windowStateName(document));
    if (!state || !state->is_object() || !state->contains("frame")) return;
    const auto& frame = (*state)["frame"];
    if (!frame.is_array() || frame.size() != 4) return;
    for (const auto& number : frame) {
        if (!number.is_number_integer()) return;
    }
    const int x = frame[0], y = frame[1], width = frame[2], height = frame[3];
    if (width <= 0 || height <= 0 || width > largestWindowSide || height > largestWindowSide) return;
    // Positions may be negative, as on a screen to the left of the main one: an x of -1500 is
    // accepted, one of -100001 is not.
    if (std::abs(x) > largestWindowSide || std::abs(y) > largestWindowSide) return;
    window.setGeometry(x, y, width, height);
}

void DKDocumentController::saveWindowState(const DKDocument& document) const {
    const QWidget* window = document.window();
    if (!windowStates_ || !document.filePath() || !window) return;
    // geometry leaves out the window's decoration, and so does the setGeometry used to restore it.
    // Mixing in frameGeometry would shift the window with each reopening.
    const QRect frame = window->geometry();
    windowStates_->setState(windowStateName(document),
                            {{"frame", {frame.x(), frame.y(), frame.width(), frame.height()}}});
}

// The argument must not refer to an element of documents_, since std::remove moves the elements
// while it still compares against it. closeDocument passes its own copy for this reason.
void DKDocumentController::forget(const std::shared_ptr<DKDocument>& document) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

std::shared_ptr<DKDocument> DKDocumentController::newDocument() {
    auto document = factory_();
    ++untitledCount_;
    // The first is "Untitled", the second "Untitled 2". Closing a document doesn't lower the
    // count, so its number isn't given out again.
    document->setUntitledName(untitledCount_ == 1 ? "Untitled" : "Untitled " + std::to_string(untitledCount_));
    adopt(document);
    return document;
}

std::shared_ptr<DKDocument> DKDocumentController::openDocument(const std::string& path) {
    const std::string standardized = standardizedPath(path);
    // A document already open is only brought forward. It isn't read again, so its unsaved changes
    // stay, and the recent list isn't touched.
    if (auto open = documentForPath(standardized)) {
        bringForward(open->window());
        return open;
    }
    auto document = factory_();
    try {
        // Reading comes before adopt, so a file that can't be read leaves neither a list entry nor
        // a window behind.
        document->read(standardized);
    } catch (const DKError& error) {
        throw namingDocument(error, standardized);
    }
    document->setFilePath(standardized);
    adopt(document);
    noteNewRecentDocument(standardized);
    return document;
}

// A failure is shown and the remaining paths are still tried, so the result can be shorter than
// the input. A path given twice yields the same document twice.
std::vector<std::shared_ptr<DKDocument>> DKDocumentController::openDocuments(const std::vector<std::string>& paths,
                                                                             QWidget* parent) {
    std::vector<std::shared_ptr<DKDocument>> opened;
    for (const auto& path : paths) {
        try {
            opened.push_back(openDocument(path));
        } catch (const DKError& error) {
            presentError(error, parent);
        }
    }
    return opened;
}

std::shared_ptr<DKDocument> DKDocumentController::documentForPath(const std::string& path) const {
    const std::string standardized = standardizedPath(path);
    for (const auto& document : documents_) {
        // An untitled document has no path and so doesn't equal any string.
        if (document->filePath() == standardized) return document;
    }
    return nullptr;
}

std::vector<std::string> DKDocumentController::recentDocumentPaths() const {
    std::vector<std::string> paths;
    for (const auto& path : defaults_.stringArray(recentDocumentsKey).value_or(std::vector<std::string>{})) {
        // Missing files are only left out of the answer. The stored list keeps them, so a file
        // that comes back is offered again.
        if (DKFileManager::fileExists(path)) paths.push_back(path);
    }
    return paths;
}

// Moves the path to the front and cuts the list at the maximum. With a maximum of 3, noting C in
// A, B, C gives C, A, B, and noting D after that gives D, C, A. Entries are compared as text, so
// the path must already be standardized.
void DKDocumentController::noteNewRecentDocument(const std::string& path) {
    auto paths = defaults_.stringArray(recentDocumentsKey).value_or(std::vector<std::string>{});
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > maximumRecentDocumentCount_) paths.resize(maximumRecentDocumentCount_);
    try {
        defaults_.note(recentDocumentsKey, paths);
    } catch (const DKError& error) {
        // The document is open all the same; only the menu entry is lost.
        DK_REPORT("Could not remember the recent document: " + error.localizedDescription());
    }
}

void DKDocumentController::clearRecentDocuments() {
    try {
        defaults_.remove(recentDocumentsKey);
    } catch (const DKError& error) {
        DK_REPORT("Could not clear the recent documents: " + error.localizedDescription());
    }
}

void DKDocumentController::runOpenPanel(QWidget* parent) {
    // Made only to ask for the file extension; it is not adopted and goes when the panel is done.
    auto prototype = factory_();
    DKOpenPanel panel(parent);
    panel.setAllowedExtensions({prototype->fileExtension()});
    panel.setTreatsPackagesAsFiles(true);
    panel.setAllowsMultipleSelection(true);
    openDocuments(panel.runModal(), parent);
}

// False means either a cancelled panel or an error already shown, so a caller need only stop, not
// report.
bool DKDocumentController::saveDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (!document->filePath()) return saveDocumentAs(document, parent);
    try {
        document->save();
        return true;
    } catch (const DKError& error) {
        presentError(error, parent);
        return false;
    }
}

bool DKDocumentController::saveDocumentAs(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    DKSavePanel panel(parent);
    panel.setAllowedExtensions({document->fileExtension()});
    if (document->filePath()) panel.setDirectory(std::filesystem::path(*document->filePath()).parent_path().string());
    panel.setNameFieldStringValue(document->displayName());
    const auto path = panel.runModal();
    if (!path) return false;
    try {
        document->saveTo(standardizedPath(*path));
        // saveTo has just set the path, so it is present here even for a document that was
        // untitled.
        noteNewRecentDocument(*document->filePath());
        return true;
    } catch (const DKError& error) {
        presentError(error, parent);
        return false;
    }
}

bool DKDocumentController::revertDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (!document->filePath() || !document->isDocumentEdited()) return false;
    const auto chosen = dk::askQuestion(parent,
                                        "Do you want to revert to the most recently saved version of the document "
                                        "\u201C" +
                                            document->displayName() + "\u201D?",
                                        QStringLiteral("Your current changes will be lost."),
                                        {{QStringLiteral("Revert"), QMessageBox::DestructiveRole}}, std::nullopt);
    // Revert is the only answer offered, so the index doesn't matter: an empty result means the
    // user backed out.
    if (!chosen) return false;
    try {
        document->revertToSaved();
        return true;
    } catch (const DKError& error) {
        presentError(error, parent);
        return false;
    }
}

// Returns whether the caller may go on. Don't Save returns true but changes nothing in the
// document, which still counts as edited afterwards.
bool DKDocumentController::resolveUnsavedChanges(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (!document->isDocumentEdited()) return true;
    const auto chosen = dk::askQuestion(parent,
                                        "Do you want to save the changes made to the document \u201C" +
                                            document->displayName() + "\u201D?",
                                        QStringLiteral("Your changes will be lost if you don\u2019t save them."),
                                        {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                                         {QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole}},
                                        0);
    if (!chosen) return false;
    const bool save = *chosen == 0;
    // Index 0 is Save and 1 is Don't Save. A save that fails or is cancelled in its panel counts
    // as a no, so the document isn't closed with its changes unsaved.
    return !save || saveDocument(document, parent);
}

bool DKDocumentController::closeDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (!resolveUnsavedChanges(document, parent)) return false;
    auto keep = document; // the caller's reference may be the one in the list
    // The frame has to be read before the window is closed, as closing also deletes it.
    saveWindowState(*keep);
    forget(keep);
    // From the window's own close this does nothing more: Qt is closing it already.
    if (QWidget* window = keep->window()) window->close();
    return true;
}

bool DKDocumentController::closeAllDocuments() {
    // Closing changes the list.
    const auto open = documents_;
    for (const auto& document : open) {
        // The question goes over the document's own window, brought forward so
        // the user sees which document it is about.
        if (document->isDocumentEdited()) bringForward(document->window());
        // The first refusal stops the round. Documents closed before it stay closed, and the rest
        // stay open.
        if (!closeDocument(document, document->window())) return false;
    }
    return true;
}

bool DKDocumentController::quit() {
    if (!closeAllDocuments()) return false;
    // Alerts left open would otherwise keep the application running.
    QCoreApplication::quit();
    return true;
}

// Asks about each edited document but closes none, unlike closeAllDocuments. With nothing edited,
// the session is left to go on untouched.
void DKDocumentController::sessionWillEnd(DKSessionEnding& session) {
    // Collected beforehand, so the loop that asks doesn't walk documents_ while a question is
    // open.
    std::vector<std::shared_ptr<DKDocument>> edited;
    for (const auto& document : documents_) {
        if (document->isDocumentEdited()) edited.push_back(document);
    }
    if (edited.empty()) return;
    // Either kind of leave is enough to ask; only when both are refused are the changes given up
    // with a report.
    if (!session.allowsInteraction() && !session.allowsErrorInteraction()) {
        // Nothing may be asked and saving unasked would change the user's files.
        DK_REPORT("The session ends without leave to ask about " + std::to_string(edited.size()) +
                  " document(s) with unsaved changes.");
        return;
    }
    bool goOn = true;
    for (const auto& document : edited) {
        bringForward(document->window());
        if (!resolveUnsavedChanges(document, document->window())) {
            goOn = false;
            break;
        }
    }
    // The session learns of a Cancel when the leave to ask is given back, so
    // the leave is kept until then.
    if (goOn) {
        // Giving the leave back without a cancel lets the session manager carry on with ending the
        // session.
        session.release();
    } else {
        session.cancel();
    }
}
