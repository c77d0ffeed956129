#include "QtTestApplication.h"

#include <DKInterface/DKFilePanels.h>

#include <DKFoundation/DKFileManager.h>

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the panel's accepting button does (QFileDialog hides accept() itself).
void accept(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

class FilePanels : public testing::Test {
protected:
    void SetUp() override {
        DKFilePanel::setUsesNativeDialogs(false);
        folder = makeTemporaryFolder("dkinterface-panels");
        DKFileManager::createDirectory(folder + "/Blue.icon", false);
        DKFileManager::writeFile(folder + "/Blue.icon/icon.json", std::string_view("{}"));
        DKFileManager::createDirectory(folder + "/Plain", false);
        DKFileManager::writeFile(folder + "/notes.txt", std::string_view("text"));
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* typed : {"Blue.icon", "Blue.icon/"}) {
            SCOPED_TRACE(typed);
            DKOpenPanel panel;
            panel.setAllowedExtensions({"icon"});
            c.setUp(panel);
            panel.setDirectory(folder);
            std::optional<std::vector<std::string>> chosen;
            panel.begin([&](const std::vector<std::string>& paths) { chosen = paths; });
            typeNameAndReturn(panel.dialog(), QString::fromUtf8(typed));
            ASSERT_TRUE(chosen);
            EXPECT_EQ(*chosen, std::vector<std::string>{folder + "/Blue.icon"});
            EXPECT_FALSE(panel.dialog().isVisible());
        }

        // An ordinary folder is entered, and the panel stays.
        DKOpenPanel panel;
        panel.setAllowedExtensions({"icon"});
        c.setUp(panel);
        panel.setDirectory(folder);
        std::optional<std::vector<std::string>> chosen;
        panel.begin([&](const std::vector<std::string>& paths) { chosen = paths; });
        typeNameAndReturn(panel.dialog(), QStringLiteral("Plain"));
        EXPECT_FALSE(chosen);
        EXPECT_TRUE(panel.dialog().isVisible());
        EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), folder + "/Plain");
        panel.dialog().reject();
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
    auto* list = panel.dialog().findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The folder is listed in the background.
    QModelIndex package;
    ASSERT_TRUE(processEventsUntil([&] {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() == QStringLiteral("Blue.icon")) package = index;
        }
        return package.isValid();
    }));
    // Listed as a document, while an ordinary folder stays a folder.
    QModelIndex plain;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        if (index.data().toString() == QStringLiteral("Plain")) plain = index;
    }
    EXPECT_EQ(package.siblingAtColumn(2).data().toString(), QStringLiteral("Document"));
    EXPECT_EQ(plain.siblingAtColumn(2).data().toString(), QStringLiteral("Folder"));

    const QPoint centre = list->visualRect(package).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<std::string>{folder + "/Blue.icon"});
    // The panel did not stay inside the package.
    EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), folder);
}

TEST_F(FilePanels, SavingOverAnExistingPackageAsksFirstHoweverItsNameIsTyped) {
    const std::string question = "\u201CBlue.icon\u201D already exists. Do you want to replace it?";
    for (const char* typed : {"Blue", "Blue.icon", "Blue.icon/"}) {
        SCOPED_TRACE(typed);
        DKSavePanel panel;
        panel.setAllowedExtensions({"icon"});
        panel.setDirectory(folder);
        std::optional<std::optional<std::string>> chosen;
        panel.begin([&](const std::optional<std::string>& path) { chosen = path; });

        std::vector<std::string> asked;
        answerQuestions({QStringLiteral("Cancel")}, &asked);
        typeNameAndReturn(panel.dialog(), QString::fromUtf8(typed));
        EXPECT_EQ(asked, std::vector<std::string>{question});
        // Cancelled: the panel stays where it was, nothing chosen.
        EXPECT_FALSE(chosen);
        EXPECT_TRUE(panel.dialog().isVisible());
        EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), folder);

        answerQuestions({QStringLiteral("Replace")});
        typeNameAndReturn(panel.dialog(), QString::fromUtf8(typed));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, folder + "/Blue.icon");
    }
    // The package itself was never touched by the panel.
    EXPECT_TRUE(DKFileManager::fileExists(folder + "/Blue.icon/icon.json"));

    // Names differing only in case are different files here: no question.
    DKSavePanel panel;
    panel.setAllowedExtensions({"icon"});
    panel.setDirectory(folder);
    std::optional<std::optional<std::string>> chosen;
    panel.begin([&](const std::optional<std::string>& path) { chosen = path; });
    typeNameAndReturn(panel.dialog(), QStringLiteral("blue.ICON"));
    EXPECT_EQ(chosen, std::optional<std::string>(folder + "/blue.ICON"));
}

TEST_F(FilePanels, TheSavePanelEntersAnOrdinaryFolderNamedInIt) {
    DKSavePanel panel;
    panel.setAllowedExtensions({"icon"});
    panel.setDirectory(folder);
    std::optional<std::optional<std::string>> chosen;
    panel.begin([&](const std::optional<std::string>& path) { chosen = path; });
    typeNameAndReturn(panel.dialog(), QStringLiteral("Plain"));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(panel.dialog().directory().absolutePath().toStdString(), folder + "/Plain");
    typeNameAndReturn(panel.dialog(), QStringLiteral("Green"));
    EXPECT_EQ(chosen, std::optional<std::string>(folder + "/Plain/Green.icon"));
}

TEST_F(FilePanels, CancellingAnyPanelAnswersNothing) {
    DKOpenPanel open;
    std::optional<std::vector<std::string>> opened;
    open.begin([&](const std::vector<std::string>& paths) { opened = paths; });
    open.dialog().reject();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());

    DKSavePanel save;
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
    panel.dialog().selectFile(QString::fromStdString(folder));
    accept(panel.dialog());
    EXPECT_EQ(chosen, folder);
}

} // namespace
