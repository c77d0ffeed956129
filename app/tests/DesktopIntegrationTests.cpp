// The staged launcher entry and document type must agree with each other and
// with the executable they name.

#include "FacetryApplication.h"

#include <DKFoundation/DKFileManager.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string staged(const std::string& path) {
    const auto bytes = DKFileManager::contentsOfFile(std::string(FACETRY_STAGE_DIR) + "/" + path);
    return std::string(bytes.begin(), bytes.end());
}

const char* const launcherEntry = "share/applications/com.tessaly.Facetry.desktop";

std::map<std::string, std::string> launcherEntryKeys() {
    std::map<std::string, std::string> entry;
    std::istringstream lines(staged(launcherEntry));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(lines, line)) {
        if (const auto equals = line.find('='); equals != std::string::npos)
            entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entry;
}

TEST(DesktopIntegration, TheLauncherEntryIsValid) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {QString::fromStdString(std::string(FACETRY_STAGE_DIR) + "/" + launcherEntry)});
    ASSERT_TRUE(validate.waitForFinished());
    // Hints count as faults too: the validator exits 0 for them.
    const QString output = QString::fromUtf8(validate.readAll());
    EXPECT_EQ(validate.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

TEST(DesktopIntegration, TheWindowsClassAndIconAreTheLaunchersOwn) {
    const QString name = QGuiApplication::applicationName(), declared = QGuiApplication::desktopFileName();
    const QIcon icon = QGuiApplication::windowIcon();
    facetry::FacetryApplication::declareIdentity();
    // The desktop matches windows to the entry by their X class, which is the application's name.
    EXPECT_EQ(launcherEntryKeys()["StartupWMClass"], QGuiApplication::applicationName().toStdString());
    EXPECT_EQ(launcherEntryKeys()["Icon"], facetry::FacetryApplication::bundleIdentifier);
    const QIcon windowIcon = QGuiApplication::windowIcon();
    ASSERT_FALSE(windowIcon.isNull());
    // The small sizes are drawn for the task bar, the large one is the whole picture.
    for (const int side : {16, 32, 48, 256}) {
        const QImage image = windowIcon.pixmap(side).toImage();
        ASSERT_EQ(image.width(), side);
        // The icon's middle is opaque, its corners are rounded away.
        EXPECT_EQ(image.pixelColor(side / 2, side / 2).alpha(), 255) << side;
        EXPECT_LT(image.pixelColor(0, 0).alpha(), 128) << side;
    }
    QGuiApplication::setWindowIcon(icon);
    QGuiApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(declared);
}

TEST(DesktopIntegration, TheLauncherOpensPackagesOfTheDocumentType) {
    auto entry = launcherEntryKeys();
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Exec"], "Facetry %F"); // several packages at once, as paths
    EXPECT_TRUE(DKFileManager::fileExists(std::string(FACETRY_STAGE_DIR) + "/bin/Facetry"));

    const std::string mime = staged("share/mime/packages/com.tessaly.Facetry.xml");
    std::smatch type;
    ASSERT_TRUE(std::regex_search(mime, type, std::regex("<mime-type type=\"([^\"]+)\">")));
    EXPECT_EQ(entry["MimeType"], type[1].str() + ";");
    EXPECT_NE(mime.find("<glob pattern=\"*.icon\"/>"), std::string::npos);
    // Packages are folders holding the manifest.
    EXPECT_NE(mime.find("<sub-class-of type=\"inode/directory\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<treematch path=\"icon.json\" type=\"file\"/>"), std::string::npos);
}

} // namespace
