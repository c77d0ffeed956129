/*
 * Drives the open, save and folder panels through their underlying QFileDialog and checks what
 * each one hands to the callback given to begin(). The fixture builds a fresh temporary folder for
 * each test, holding a package folder, an ordinary folder and a text file. A test sets up its
 * panel, calls begin(), then types, clicks, accepts or rejects through dialog(). The callback has
 * to run before that action returns, because the captured answer is read straight afterwards.
 * Captured answers start out as empty optionals, so a panel that has not answered can be told from
 * one that was cancelled.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKFilePanels.h>

#include <DKFoundation/DKFileManager.h>

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the panel's accepting button does (QFileDialog hides accept() itself).
void accept(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

class FilePanels : public testing::Test {
protected:
    void SetUp() override {
        // Qt's own dialog is made of widgets in this process, so the tests can find its list and
        // send it key and mouse events; a platform dialog would offer neither.
        DKFilePanel::setUsesNativeDialogs(false);
        folder = makeTemporaryFolder("dkinterface-panels");
        // The package is a real directory with a file inside, so a panel could either choose it or
        // enter it. The tests rely on that ambiguity, with Plain as the folder that must be
        // entered.
        DKFileManager::createDirectory(folder + "/Blue.icon", false);
        DKFileManager::writeFile(folder + "/Blue.icon/icon.json", std::string_view("{}"));
        DKFileManager::createDirectory(folder + "/Plain", false);
        DKFileManager::writeFile(folder + "/notes.txt", std::string_view("text"));
    }
    // GoogleTest runs this even when an ASSERT has ended the test body early, so the folder does
    // not outlive a failed test.
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }

    // A document save panel shown in the folder; its answer goes to `chosen`.
    struct ShownSavePanel {
        DKSavePanel panel;
        // The outer optional is empty until the panel answers, and the inner one is empty when the
        // answer is a cancel. Testing `chosen` alone therefore asks whether there was an answer,
        // not whether a path was picked.
        std::optional<std::optional<std::string>> chosen;
    };
    // The callback keeps a raw pointer to the heap object, which stays valid when the unique_ptr
    // is moved out to the caller. The caller must hold the result for as long as the panel can
    // still answer.
    std::unique_ptr<ShownSavePanel> showSavePanel() const {
        auto shown = std::make_unique<ShownSavePanel>();
        shown->panel.setAllowedExtensions({"icon"});
        shown->panel.setDirectory(folder);
        shown->panel.begin([answer = shown.get()](const std::optional<std::string>& path) { answer->chosen = path; });
        return shown;
    }

    // An absolute path without a trailing slash: the tests append "/Name" to it and compare it as
    // text with QDir::absolutePath().
    std::string folder;
};

TEST_F(FilePanels, TheOpenPanelChoosesAPackageFolderAsADocument) {
    DKOpenPanel panel;
    panel.setAllowedExtensions({"icon"});
    panel.setTreatsPackagesAsFiles(true);
    panel.setDirectory(folder);
    EXPECT_TRUE(panel.dialog().testOption(QFileDialog::DontUseNativeDialog));
    std::optional<std::vector<std::string>> chosen;
    panel.begin([&](const std::vector<std::string>& paths) { chosen = paths; });
    panel.dialog().selectFile(QString::fromStdString(folder + "/Blue.icon"));
    accept(panel.dialog());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<std::string>{folder + "/Blue.icon"});
}

// Runs three set-up orders against three typed names, which makes nine panels. Each setter must
// keep what the other one arranged, whichever is called last.
TEST_F(FilePanels, TheOpenPanelOpensPackagesAndEntersOrdinaryFoldersWhateverItsSetUpOrder) {
    struct Case {
        const char* name;
        std::function<void(DKOpenPanel&)> setUp;
    };
    const Case cases[] = {
        {"multiple selection, then packages",
         [](DKOpenPanel& panel) {
             panel.setAllowsMultipleSelection(true);
             panel.setTreatsPackagesAsFiles(true);
         }},
        {"packages, then multiple selection",
         [](DKOpenPanel& panel) {
             panel.setTreatsPackagesAsFiles(true);
             panel.setAllowsMultipleSelection(true);
         }},
        {"packages, one at a time", [](DKOpenPanel& panel) { panel.setTreatsPackagesAsFiles(true); }},
    };
    // A package is chosen however its name is typed; an ordinary folder is
    // entered, and the panel stays.
    struct Typed {
        const char* name;
        // Empty when the typed name must not answer the panel. "Plain" has no value here and
        // expects the dialog to stand in folder/Plain, while both spellings of the package leave
        // the directory unchanged.
        std::optional<std::string> chosen;
        std::string directory;
    };
    const Typed typings[] = {
        {"Blue.icon", folder + "/Blue.icon", folder},
        {"Blue.icon/", folder + "/Blue.icon", folder},
        {"Plain", std::nullopt, folder + "/Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& typed : typings) {
            SCOPED_TRACE(typed.name);
            // A new panel for each name, because typing "Plain" moves the dialog into another
            // directory and would change how the next name is resolved.
            DKOpenPanel panel;
            panel.setAllowedExtensions({"icon"});
            c.setUp(panel);
            panel.setDirectory(folder);
            std::optional<std::vector<std::string>> chosen;
            panel.begin([&](const std::vector<std::string>& paths) { chosen = paths; });
            typeNameAndReturn(panel.dialog(), QString::fromUtf8(typed.name));
            EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), typed.directory);
            // An answered panel closes and an unanswered one stays open, so visibility is expected
            // to be the opposite of having a chosen path.
            EXPECT_EQ(panel.dialog().isVisible(), !typed.chosen);
            if (typed.chosen) {
                EXPECT_EQ(chosen, std::vector<std::string>{*typed.chosen});
            } else {
                EXPECT_FALSE(chosen);
                // Entering a folder leaves the panel open. Rejecting it here makes it give its
                // answer while `chosen`, which the callback writes by reference, is still alive.
                panel.dialog().reject();
            }
        }
    }
}

TEST_F(FilePanels, APackageIsListedAsADocumentAndDoubleClickingItOpensIt) {
    DKOpenPanel panel;
    panel.setAllowedExtensions({"icon"});
    panel.setAllowsMultipleSelection(true);
    panel.setTreatsPackagesAsFiles(true);
    panel.setDirectory(folder);
    std::optional<std::vector<std::string>> chosen;
    panel.begin([&](const std::vector<std::string>& paths) { chosen = paths; });
    // "listView" is the object name Qt gives the list inside its own file dialog. The ASSERT below
    // stops the test before a null pointer could be used.
    auto* list = panel.dialog().findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The folder is listed on another thread, whose answer may take a while on a busy
    // machine: wait for it as for any event, with a bound only against a hang.
    QModelIndex package;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Rows are counted under the root index, which is the folder on show, and not at the
            // top of the file system model.
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                if (index.data().toString() == QStringLiteral("Blue.icon")) package = index;
            }
            return package.isValid();
        },
        30000));
    // Listed as a document, while an ordinary folder stays a folder.
    QModelIndex plain;
    // Searched only after the wait has succeeded. If the row were absent, `plain` would stay
    // invalid and its text empty, so the expectation below would fail without a crash.
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        if (index.data().toString() == QStringLiteral("Plain")) plain = index;
    }
    // Column 2 of Qt's file system model holds the type, after the name and the size.
    EXPECT_EQ(package.siblingAtColumn(2).data().toString(), QStringLiteral("Document"));
    EXPECT_EQ(plain.siblingAtColumn(2).data().toString(), QStringLiteral("Folder"));

    // visualRect() answers in viewport coordinates, so the mouse events go to the viewport and not
    // to the list itself.
    const QPoint centre = list->visualRect(package).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<std::string>{folder + "/Blue.icon"});
    // The panel did not stay inside the package.
    EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), folder);
}

TEST_F(FilePanels, SavingOverAnExistingPackageAsksFirstHoweverItsNameIsTyped) {
    // All three spellings must lead to this one question: "Blue" gains the extension and
    // "Blue.icon/" loses its slash before the name is looked up and quoted.
    const std::string question = "\u201CBlue.icon\u201D already exists. Do you want to replace it?";
    for (const char* typed : {"Blue", "Blue.icon", "Blue.icon/"}) {
        SCOPED_TRACE(typed);
        auto shown = showSavePanel();
        QFileDialog& dialog = shown->panel.dialog();
        std::vector<std::string> asked;
        // The reply has to be arranged before typing, since the question comes up while
        // typeNameAndReturn() is still running.
        answerQuestions({QStringLiteral("Cancel")}, &asked);
        typeNameAndReturn(dialog, QString::fromUtf8(typed));
        EXPECT_EQ(asked, std::vector<std::string>{question});
        // Cancelled: the panel stays where it was, nothing chosen.
        EXPECT_FALSE(shown->chosen);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), folder);

        // The same panel is used again, which shows that a cancelled question leaves it able to
        // ask and answer once more.
        answerQuestions({QStringLiteral("Replace")});
        typeNameAndReturn(dialog, QString::fromUtf8(typed));
        ASSERT_TRUE(shown->chosen);
        EXPECT_EQ(*shown->chosen, folder + "/Blue.icon");
    }
    // The package itself was never touched by the panel.
    EXPECT_TRUE(DKFileManager::fileExists(folder + "/Blue.icon/icon.json"));

    // Names differing only in case are different files here: no question.
    auto shown = showSavePanel();
    // The extension is recognised in any case, so the name is kept as typed and does not become
    // "blue.ICON.icon".
    typeNameAndReturn(shown->panel.dialog(), QStringLiteral("blue.ICON"));
    EXPECT_EQ(shown->chosen, std::optional<std::string>(folder + "/blue.ICON"));
}

TEST_F(FilePanels, TheSavePanelEntersAnOrdinaryFolderNamedInIt) {
    auto shown = showSavePanel();
    QFileDialog& dialog = shown->panel.dialog();
    // An existing folder wins over a new document of that name: the panel goes into Plain and does
    // not answer with Plain.icon.
    typeNameAndReturn(dialog, QStringLiteral("Plain"));
    EXPECT_FALSE(shown->chosen);
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), folder + "/Plain");
    // The second name is resolved against the folder just entered, giving folder/Plain/Green.icon.
    typeNameAndReturn(dialog, QStringLiteral("Green"));
    EXPECT_EQ(shown->chosen, std::optional<std::string>(folder + "/Plain/Green.icon"));
}

TEST_F(FilePanels, CancellingAnyPanelAnswersNothing) {
    DKOpenPanel open;
    std::optional<std::vector<std::string>> opened;
    open.begin([&](const std::vector<std::string>& paths) { opened = paths; });
    open.dialog().reject();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());

    DKSavePanel save;
    // The cancel answer is itself an empty optional, so a separate flag is needed to show that the
    // callback ran at all.
    bool saveAnswered = false;
    save.begin([&](const std::optional<std::string>& path) {
        saveAnswered = true;
        EXPECT_EQ(path, std::nullopt);
    });
    save.dialog().reject();
    EXPECT_TRUE(saveAnswered);
}

TEST_F(FilePanels, TheSavePanelAddsTheDocumentsExtension) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    // Only an allowed extension counts as one. In "v1.2" the ending "2" is not allowed, so ".icon"
    // is added and nothing is replaced. None of the results exists in the folder, so no replace
    // question gets in the way.
    const Case cases[] = {{"Green", "Green.icon"},
                          {"Green.icon", "Green.icon"},
                          {"Green.ICON", "Green.ICON"},
                          {"v1.2", "v1.2.icon"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        DKSavePanel panel;
        panel.setAllowedExtensions({"icon"});
        panel.setDirectory(folder);
        panel.setNameFieldStringValue(c.typed);
        std::optional<std::string> chosen;
        panel.begin([&](const std::optional<std::string>& path) { chosen = path; });
        accept(panel.dialog());
        EXPECT_EQ(chosen, folder + "/" + c.saved);
    }
}

TEST_F(FilePanels, TheFolderChooserShowsItsMessageAndExportButton) {
    DKFolderPanel panel(nullptr, "Choose where to export the icon images.");
    panel.setDirectory(folder);
    EXPECT_EQ(panel.dialog().windowTitle(), QStringLiteral("Choose where to export the icon images."));
    EXPECT_EQ(panel.dialog().labelText(QFileDialog::Accept), QStringLiteral("Export"));
    EXPECT_EQ(panel.dialog().fileMode(), QFileDialog::Directory);
    std::optional<std::string> chosen;
    panel.begin([&](const std::optional<std::string>& path) { chosen = path; });
    // The folder on show is itself the choice, so the answer must be that path and not something
    // inside it.
    panel.dialog().selectFile(QString::fromStdString(folder));
    accept(panel.dialog());
    EXPECT_EQ(chosen, folder);
}

} // namespace
