#pragma once

// Open and save panels and the folder chooser, over Qt's file dialog. Each runs
// without blocking (begin..., the completion gets the answer; nothing when
// cancelled) or modally (run...). Extensions are given without the dot.
//
// A document package is a folder whose name carries one of the allowed
// extensions. The open and save panels treat such a folder as one file: it is
// chosen, replaced after a question, never entered, while ordinary folders are
// still entered to browse.

#include <DKInterface/DKInterfaceExport.h>

#include <QFileDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractFileIconProvider;

class DK_INTERFACE_EXPORT DKFilePanel {
public:
    // Qt's own dialog everywhere when false (tests, and desktops whose native
    // dialog cannot be driven); the desktop's dialog otherwise, except for
    // panels that know document packages: the desktop's dialog would enter them
    // and would ask about replacing before the extension is added.
    static void setUsesNativeDialogs(bool uses);
    static bool usesNativeDialogs();

    virtual ~DKFilePanel();
    QFileDialog& dialog() { return *dialog_; }

    void setDirectory(const std::string& path);
    // Shown as the panel's title: what the panel is for.
    void setMessage(const std::string& message);
    // The text of the accepting button.
    void setPrompt(const std::string& prompt);
    void setAllowedExtensions(const std::vector<std::string>& extensions);

protected:
    explicit DKFilePanel(QWidget* parent);
    // Shows the panel without blocking; `done` learns whether it was accepted.
    void openThen(std::function<void(bool accepted)> done);
    // Shows the panel and waits; whether it was accepted.
    bool runAccepted();

    // What the accepting button (or Return) does; Qt's own rule unless a panel
    // has one of its own.
    virtual void accepting();
    void acceptAsQtDoes();
    // Closes the panel as accepted, with the choice the panel has recorded.
    void finishAccepted();
    // Called when the user has entered a folder (double-click, Return).
    virtual void enteredFolder(const std::string& path);
    // Keeps Qt's own dialog whatever the desktop offers.
    void requireOwnDialog();

    bool isPackage(const QString& path) const;
    bool hasAllowedExtension(const QString& path) const;

    // Whether document packages are chosen like files, and listed as documents.
    bool treatsPackagesAsFiles_ = false;
    // Declared before the dialog, which uses it until it goes.
    std::unique_ptr<QAbstractFileIconProvider> iconProvider_;
    std::unique_ptr<QFileDialog> dialog_;
    std::vector<std::string> allowedExtensions_;
};

class DK_INTERFACE_EXPORT DKOpenPanel : public DKFilePanel {
public:
    using Completion = std::function<void(const std::vector<std::string>& paths)>;

    explicit DKOpenPanel(QWidget* parent = nullptr);
    void setAllowsMultipleSelection(bool allows);
    // Document packages are folders: with this set, folders carrying an allowed
    // extension are chosen, not entered; other folders are still entered.
    void setTreatsPackagesAsFiles(bool treats);

    void begin(Completion completion);
    std::vector<std::string> runModal();

private:
    void accepting() override;
    void enteredFolder(const std::string& path) override;

    bool multiple_ = false;
    std::vector<std::string> chosen_;
};

class DK_INTERFACE_EXPORT DKSavePanel : public DKFilePanel {
public:
    using Completion = std::function<void(const std::optional<std::string>& path)>;

    explicit DKSavePanel(QWidget* parent = nullptr);
    void setNameFieldStringValue(const std::string& name);

    void begin(Completion completion);
    std::optional<std::string> runModal();

private:
    // The typed name gets the first allowed extension when it has none of them;
    // only then is an existing item of that name found, and replacing it asked.
    void accepting() override;
    void acceptName(const QString& typed);
    void enteredFolder(const std::string& path) override;

    std::optional<std::string> chosen_;
};

// A panel for choosing one folder, such as where to export to.
class DK_INTERFACE_EXPORT DKFolderPanel : public DKFilePanel {
public:
    using Completion = std::function<void(const std::optional<std::string>& path)>;

    // "Export" is the usual prompt for an export destination.
    explicit DKFolderPanel(QWidget* parent = nullptr, const std::string& message = {},
                           const std::string& prompt = "Export");

    void begin(Completion completion);
    std::optional<std::string> runModal();

private:
    std::optional<std::string> chosenPath() const;
};
