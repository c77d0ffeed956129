#include "QtTestApplication.h"

#include <DKInterface/DKFilePanels.h>

#include <DKFoundation/DKFileManager.h>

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
