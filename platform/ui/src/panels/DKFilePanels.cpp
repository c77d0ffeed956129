#include <DKInterface/DKFilePanels.h>

#include <QFileInfo>
#include <QStringList>

namespace {

bool& nativeDialogs() {
    static bool uses = true;
    return uses;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

bool hasExtension(const QString& path, const std::vector<std::string>& extensions) {
    const QString suffix = QFileInfo(path).suffix();
    for (const auto& extension : extensions) {
        if (suffix.compare(qt(extension), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

} // namespace

void DKFilePanel::setUsesNativeDialogs(bool uses) { nativeDialogs() = uses; }
bool DKFilePanel::usesNativeDialogs() { return nativeDialogs(); }

DKFilePanel::DKFilePanel(QWidget* parent) : dialog_(std::make_unique<QFileDialog>(parent)) {
    dialog_->setOption(QFileDialog::DontUseNativeDialog, !usesNativeDialogs());
}

DKFilePanel::~DKFilePanel() = default;

void DKFilePanel::openThen(std::function<void(bool accepted)> done) {
    QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(),
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog_->open();
}

bool DKFilePanel::runAccepted() { return dialog_->exec() == QDialog::Accepted; }

void DKFilePanel::setDirectory(const std::string& path) { dialog_->setDirectory(qt(path)); }
void DKFilePanel::setMessage(const std::string& message) { dialog_->setWindowTitle(qt(message)); }
void DKFilePanel::setPrompt(const std::string& prompt) { dialog_->setLabelText(QFileDialog::Accept, qt(prompt)); }

void DKFilePanel::setAllowedExtensions(const std::vector<std::string>& extensions) {
    allowedExtensions_ = extensions;
    QStringList patterns;
    for (const auto& extension : extensions) patterns << QStringLiteral("*.") + qt(extension);
    dialog_->setNameFilter(patterns.join(QLatin1Char(' ')));
}

DKOpenPanel::DKOpenPanel(QWidget* parent) : DKFilePanel(parent) {
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    dialog_->setFileMode(QFileDialog::ExistingFile);
}

void DKOpenPanel::setAllowsMultipleSelection(bool allows) {
    multiple_ = allows;
    dialog_->setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void DKOpenPanel::setTreatsPackagesAsFiles(bool treats) {
    // Qt's dialog offers folders as choices only in directory mode; a package
    // folder is then selected by its name and accepted like a file.
    if (treats) dialog_->setFileMode(QFileDialog::Directory);
    dialog_->setOption(QFileDialog::ShowDirsOnly, false);
}

std::vector<std::string> DKOpenPanel::selectedPaths() const {
    std::vector<std::string> paths;
    for (const QString& file : dialog_->selectedFiles()) {
        if (!allowedExtensions_.empty() && !hasExtension(file, allowedExtensions_)) continue;
        paths.push_back(file.toStdString());
        if (!multiple_) break;
    }
    return paths;
}

void DKOpenPanel::begin(Completion completion) {
    openThen(
        [this, completion](bool accepted) { completion(accepted ? selectedPaths() : std::vector<std::string>{}); });
}

std::vector<std::string> DKOpenPanel::runModal() {
    return runAccepted() ? selectedPaths() : std::vector<std::string>{};
}

DKSavePanel::DKSavePanel(QWidget* parent) : DKFilePanel(parent) {
    dialog_->setAcceptMode(QFileDialog::AcceptSave);
    dialog_->setFileMode(QFileDialog::AnyFile);
}

void DKSavePanel::setNameFieldStringValue(const std::string& name) { dialog_->selectFile(qt(name)); }

std::optional<std::string> DKSavePanel::chosenPath() const {
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    QString path = files.front();
    if (!allowedExtensions_.empty() && !hasExtension(path, allowedExtensions_)) {
        path += QLatin1Char('.') + qt(allowedExtensions_.front());
    }
    return path.toStdString();
}

void DKSavePanel::begin(Completion completion) {
    openThen([this, completion](bool accepted) { completion(accepted ? chosenPath() : std::nullopt); });
}

std::optional<std::string> DKSavePanel::runModal() { return runAccepted() ? chosenPath() : std::nullopt; }

DKFolderPanel::DKFolderPanel(QWidget* parent, const std::string& message, const std::string& prompt)
    : DKFilePanel(parent) {
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    dialog_->setFileMode(QFileDialog::Directory);
    dialog_->setOption(QFileDialog::ShowDirsOnly, true);
    if (!message.empty()) setMessage(message);
    setPrompt(prompt);
}

std::optional<std::string> DKFolderPanel::chosenPath() const {
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

void DKFolderPanel::begin(Completion completion) {
    openThen([this, completion](bool accepted) { completion(accepted ? chosenPath() : std::nullopt); });
}

std::optional<std::string> DKFolderPanel::runModal() { return runAccepted() ? chosenPath() : std::nullopt; }
