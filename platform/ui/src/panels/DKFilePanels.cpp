#include <DKInterface/DKFilePanels.h>

#include "alerts/DKQuestion.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStringList>

namespace {

bool& nativeDialogs() {
    static bool uses = true;
    return uses;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Qt's dialog, with the accepting button's rule handed to the panel: Qt's own
// rule enters every folder and asks about replacing before the panel could add
// an extension.
class PanelDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    std::function<void()> accepting;

    void accept() override { accepting(); }
    void acceptAsQtDoes() { QFileDialog::accept(); }
    void finishAccepted() { QDialog::accept(); }
};

PanelDialog& panelDialog(QFileDialog& dialog) { return static_cast<PanelDialog&>(dialog); }

// Lists a document package as the document it is: a file's picture and kind,
// not a folder's, so nobody expects to browse into it.
class PackageIconProvider final : public QFileIconProvider {
public:
    explicit PackageIconProvider(std::function<bool(const QFileInfo&)> isPackage) : isPackage_(std::move(isPackage)) {}

    QIcon icon(const QFileInfo& info) const override {
        return isPackage_(info) ? QFileIconProvider::icon(File) : QFileIconProvider::icon(info);
    }
    QString type(const QFileInfo& info) const override {
        return isPackage_(info) ? QStringLiteral("Document") : QFileIconProvider::type(info);
    }
    using QFileIconProvider::icon;

private:
    std::function<bool(const QFileInfo&)> isPackage_;
};

} // namespace

void DKFilePanel::setUsesNativeDialogs(bool uses) { nativeDialogs() = uses; }
bool DKFilePanel::usesNativeDialogs() { return nativeDialogs(); }

DKFilePanel::DKFilePanel(QWidget* parent)
    : iconProvider_(std::make_unique<PackageIconProvider>(
          [this](const QFileInfo& info) { return treatsPackagesAsFiles_ && isPackage(info.filePath()); })) {
    auto dialog = std::make_unique<PanelDialog>(parent);
    dialog->setIconProvider(iconProvider_.get());
    dialog->accepting = [this] { accepting(); };
    QObject::connect(dialog.get(), &QFileDialog::directoryEntered, dialog.get(),
                     [this](const QString& path) { enteredFolder(path.toStdString()); });
    dialog_ = std::move(dialog);
    dialog_->setOption(QFileDialog::DontUseNativeDialog, !usesNativeDialogs());
}

DKFilePanel::~DKFilePanel() = default;

void DKFilePanel::openThen(std::function<void(bool accepted)> done) {
    QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(),
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog_->open();
}

bool DKFilePanel::runAccepted() { return dialog_->exec() == QDialog::Accepted; }

void DKFilePanel::accepting() { acceptAsQtDoes(); }
void DKFilePanel::acceptAsQtDoes() { panelDialog(*dialog_).acceptAsQtDoes(); }
void DKFilePanel::finishAccepted() { panelDialog(*dialog_).finishAccepted(); }
void DKFilePanel::enteredFolder(const std::string&) {}
void DKFilePanel::requireOwnDialog() { dialog_->setOption(QFileDialog::DontUseNativeDialog, true); }

bool DKFilePanel::hasAllowedExtension(const QString& path) const {
    // A typed "Name.icon/" names the same item as "Name.icon".
    const QString suffix = QFileInfo(QDir::cleanPath(path)).suffix();
    for (const auto& extension : allowedExtensions_) {
        if (suffix.compare(qt(extension), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool DKFilePanel::isPackage(const QString& path) const { return QFileInfo(path).isDir() && hasAllowedExtension(path); }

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
    // Files are chosen and folders listed to be entered; packages, which are
    // folders too, are told apart when the user accepts or enters one.
    dialog_->setFileMode(QFileDialog::ExistingFile);
}

void DKOpenPanel::setAllowsMultipleSelection(bool allows) {
    multiple_ = allows;
    dialog_->setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void DKOpenPanel::setTreatsPackagesAsFiles(bool treats) {
    treatsPackagesAsFiles_ = treats;
    if (treats) requireOwnDialog();
}

void DKOpenPanel::accepting() {
    std::vector<std::string> documents;
    for (const QString& file : dialog_->selectedFiles()) {
        const QFileInfo info(file);
        const bool package = treatsPackagesAsFiles_ && isPackage(file);
        // Qt's rule enters an ordinary folder and warns about a name that is not there.
        if (!info.exists() || (info.isDir() && !package)) return acceptAsQtDoes();
        if (!allowedExtensions_.empty() && !hasAllowedExtension(file)) continue;
        documents.push_back(QDir::cleanPath(file).toStdString());
        if (!multiple_) break;
    }
    // Nothing the panel may open: it stays, as it does for a name that is not there.
    if (documents.empty()) return;
    chosen_ = std::move(documents);
    finishAccepted();
}

void DKOpenPanel::enteredFolder(const std::string& path) {
    const QString folder = qt(path);
    if (!treatsPackagesAsFiles_ || !isPackage(folder)) return;
    // Opening a package from the list chooses it; the panel stays where it was.
    dialog_->setDirectory(QFileInfo(folder).absolutePath());
    chosen_ = {QDir::cleanPath(folder).toStdString()};
    finishAccepted();
}

void DKOpenPanel::begin(Completion completion) {
    chosen_.clear();
    openThen([this, completion](bool accepted) { completion(accepted ? chosen_ : std::vector<std::string>{}); });
}

std::vector<std::string> DKOpenPanel::runModal() {
    chosen_.clear();
    return runAccepted() ? chosen_ : std::vector<std::string>{};
}

DKSavePanel::DKSavePanel(QWidget* parent) : DKFilePanel(parent) {
    treatsPackagesAsFiles_ = true;
    requireOwnDialog();
    dialog_->setAcceptMode(QFileDialog::AcceptSave);
    dialog_->setFileMode(QFileDialog::AnyFile);
    // The panel asks itself, once it knows the name with its extension.
    dialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
}

void DKSavePanel::setNameFieldStringValue(const std::string& name) { dialog_->selectFile(qt(name)); }

void DKSavePanel::accepting() {
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return;
    acceptName(QDir::cleanPath(files.front()));
}

void DKSavePanel::acceptName(const QString& typed) {
    // An ordinary folder's name is a request to go into it, as in any save panel.
    if (QFileInfo(typed).isDir() && !hasAllowedExtension(typed)) return acceptAsQtDoes();
    QString path = typed;
    if (!allowedExtensions_.empty() && !hasAllowedExtension(path))
        path += QLatin1Char('.') + qt(allowedExtensions_.front());

    const QFileInfo target(path);
    if (target.exists() || target.isSymLink()) {
        const auto replace = dk::askQuestion(
            dialog_.get(),
            "\u201C" + target.fileName().toStdString() + "\u201D already exists. Do you want to replace it?",
            QStringLiteral("An item with the same name already exists in the folder \u201C%1\u201D. Replacing it will "
                           "overwrite its current contents.")
                .arg(target.dir().dirName()),
            {{QStringLiteral("Replace"), QMessageBox::DestructiveRole}}, std::nullopt);
        if (!replace) return;
    }
    chosen_ = path.toStdString();
    finishAccepted();
}

void DKSavePanel::enteredFolder(const std::string& path) {
    const QString folder = qt(path);
    if (!isPackage(folder)) return;
    // A package in the list is a document to save over, not a folder to save into.
    dialog_->selectFile(folder);
    acceptName(QDir::cleanPath(folder));
}

void DKSavePanel::begin(Completion completion) {
    chosen_.reset();
    openThen([this, completion](bool accepted) { completion(accepted ? chosen_ : std::nullopt); });
}

std::optional<std::string> DKSavePanel::runModal() {
    chosen_.reset();
    return runAccepted() ? chosen_ : std::nullopt;
}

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
