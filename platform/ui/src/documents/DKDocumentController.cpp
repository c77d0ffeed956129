#include <DKInterface/DKDocumentController.h>

#include <DKInterface/DKErrorAlert.h>
#include <DKInterface/DKFilePanels.h>

#include <DKFoundation/DKFileManager.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A warning question over the parent; Cancel is added last. The index of the
// choice pressed, none for Cancel.
std::optional<size_t> ask(QWidget* parent, const std::string& text, const QString& informative,
                          const std::vector<std::pair<QString, QMessageBox::ButtonRole>>& choices, int defaultChoice) {
    QMessageBox question(QMessageBox::Warning, QString(), qt(text), QMessageBox::NoButton, parent);
    question.setInformativeText(informative);
    std::vector<QAbstractButton*> buttons;
    for (const auto& [title, role] : choices) buttons.push_back(question.addButton(title, role));
    auto* cancel = question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(defaultChoice >= 0 ? static_cast<QPushButton*>(buttons[size_t(defaultChoice)]) : cancel);
    question.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (question.clickedButton() == buttons[i]) return i;
    }
    return std::nullopt;
}

} // namespace

DKDocumentController::DKDocumentController(Factory factory, DKUserDefaults& defaults)
    : factory_(std::move(factory)), defaults_(defaults),
      presentError_([](const DKError& error, QWidget* parent) { DKPresentError(error, parent); }) {}

DKDocumentController::~DKDocumentController() {
    for (const auto& document : documents_) {
        if (QWidget* window = document->window()) delete window;
    }
}

std::string DKDocumentController::standardizedPath(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

void DKDocumentController::adopt(const std::shared_ptr<DKDocument>& document) {
    documents_.push_back(document);
    QWidget* window = document->makeWindow(*this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    document->setWindow(window);
    restoreWindowState(*document, *window);
    window->show();
}

namespace {
std::string windowStateName(const DKDocument& document) { return "Document " + *document.filePath(); }
// Frames outside this are damage, not a window someone placed.
constexpr int largestWindowSide = 100000;
} // namespace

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
    if (std::abs(x) > largestWindowSide || std::abs(y) > largestWindowSide) return;
    window.setGeometry(x, y, width, height);
}

void DKDocumentController::saveWindowState(const DKDocument& document) const {
    const QWidget* window = document.window();
    if (!windowStates_ || !document.filePath() || !window) return;
    const QRect frame = window->geometry();
    windowStates_->setState(windowStateName(document),
                            {{"frame", {frame.x(), frame.y(), frame.width(), frame.height()}}});
}

void DKDocumentController::forget(const std::shared_ptr<DKDocument>& document) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

std::shared_ptr<DKDocument> DKDocumentController::newDocument() {
    auto document = factory_();
    ++untitledCount_;
    document->setUntitledName(untitledCount_ == 1 ? "Untitled" : "Untitled " + std::to_string(untitledCount_));
    adopt(document);
    return document;
}

std::shared_ptr<DKDocument> DKDocumentController::openDocument(const std::string& path) {
    const std::string standardized = standardizedPath(path);
    if (auto open = documentForPath(standardized)) {
        if (QWidget* window = open->window()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        return open;
    }
    auto document = factory_();
    document->read(standardized);
    document->setFilePath(standardized);
    adopt(document);
    noteNewRecentDocument(standardized);
    return document;
}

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
        if (document->filePath() == standardized) return document;
    }
    return nullptr;
}

std::vector<std::string> DKDocumentController::recentDocumentPaths() const {
    std::vector<std::string> paths;
    for (const auto& path : defaults_.stringArray(recentDocumentsKey).value_or(std::vector<std::string>{})) {
        if (DKFileManager::fileExists(path)) paths.push_back(path);
    }
    return paths;
}

void DKDocumentController::noteNewRecentDocument(const std::string& path) {
    auto paths = defaults_.stringArray(recentDocumentsKey).value_or(std::vector<std::string>{});
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > maximumRecentDocumentCount_) paths.resize(maximumRecentDocumentCount_);
    try {
        defaults_.set(recentDocumentsKey, paths);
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
    auto prototype = factory_();
    DKOpenPanel panel(parent);
    panel.setAllowedExtensions({prototype->fileExtension()});
    panel.setTreatsPackagesAsFiles(true);
    panel.setAllowsMultipleSelection(true);
    openDocuments(panel.runModal(), parent);
}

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
        noteNewRecentDocument(*document->filePath());
        return true;
    } catch (const DKError& error) {
        presentError(error, parent);
        return false;
    }
}

bool DKDocumentController::revertDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (!document->filePath() || !document->isDocumentEdited()) return false;
    const auto chosen = ask(parent,
                            "Do you want to revert to the most recently saved version of the document \u201C" +
                                document->displayName() + "\u201D?",
                            QStringLiteral("Your current changes will be lost."),
                            {{QStringLiteral("Revert"), QMessageBox::DestructiveRole}}, -1);
    if (!chosen) return false;
    try {
        document->revertToSaved();
        return true;
    } catch (const DKError& error) {
        presentError(error, parent);
        return false;
    }
}

bool DKDocumentController::closeDocument(const std::shared_ptr<DKDocument>& document, QWidget* parent) {
    if (document->isDocumentEdited()) {
        const auto chosen =
            ask(parent,
                "Do you want to save the changes made to the document \u201C" + document->displayName() + "\u201D?",
                QStringLiteral("Your changes will be lost if you don\u2019t save them."),
                {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                 {QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole}},
                0);
        if (!chosen) return false;
        const bool save = *chosen == 0;
        if (save && !saveDocument(document, parent)) return false;
    }
    auto keep = document; // the caller's reference may be the one in the list
    saveWindowState(*keep);
    forget(keep);
    // From the window's own close this does nothing more: Qt is closing it already.
    if (QWidget* window = keep->window()) window->close();
    return true;
}
