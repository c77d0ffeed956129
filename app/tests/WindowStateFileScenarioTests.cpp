// The application itself, in a process of its own, opening a document over a
// window-state file cut short (a crash while it was written, a full disk): the
// window's state is saved a few seconds after the window opens, and the file
// that could not be read is kept aside as it was, never written over.

#include "QtTestApplication.h"

#include <DKFoundation/DKFileManager.h>
#include <FacetryKit/LazyKeyValueStore.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace facetry {
namespace {

TEST(WindowStateFileScenario, AStateFileCutShortIsMovedAsideWhenTheOpenedWindowSavesItsState) {
    const std::string folder = makeTemporaryFolder("facetry-state-file");
    const std::string stateFolder = folder + "/state/com.tessaly.Facetry";
    const std::string stateFile = stateFolder + "/" + LazyKeyValueStore::fileName;
    const std::string cutShort =
        R"({"domains": {"/elsewhere/Other.icon": {"zoom-level": "3"}}, "fallbacks": {}, "orderedDomainIDs": ["/else)";
    DKFileManager::createDirectory(stateFolder, true);
    DKFileManager::writeFile(stateFile, cutShort);
    const std::string document = folder + "/Sample.icon";
    DKFileManager::copyItem(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon", document);

    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string place = folder + "/" + (std::string(name) == "XDG_STATE_HOME" ? "state" : name);
        environment.insert(QString::fromUtf8(name), QString::fromStdString(place));
    }
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::MergedChannels);
    application.start(QString::fromStdString(std::string(FACETRY_STAGE_DIR) + "/bin/Facetry"),
                      {QString::fromStdString(document)});
    ASSERT_TRUE(application.waitForStarted(10000));

    // The window's state rests 2.5 s before it is written; the file appears once it is.
    const std::string aside = stateFile + LazyKeyValueStore::unreadableSuffix;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool written = false;
    while (!written && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Moved aside first, then written in one rename.
        if (!DKFileManager::fileExists(aside) || !DKFileManager::fileExists(stateFile)) continue;
        const auto bytes = DKFileManager::contentsOfFile(stateFile);
        written = nlohmann::json::accept(std::string(bytes.begin(), bytes.end()));
    }
    application.kill();
    application.waitForFinished(10000);
    const QByteArray output = application.readAll();

    ASSERT_TRUE(written) << output.toStdString();
    const auto kept = DKFileManager::contentsOfFile(aside);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), cutShort);
    const auto bytes = DKFileManager::contentsOfFile(stateFile);
    const auto saved = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    bool documentsState = false;
    for (const auto& [domain, values] : saved["domains"].items())
        documentsState = documentsState || domain.ends_with("/Sample.icon");
    EXPECT_TRUE(documentsState) << saved.dump();
    // One line says where the old file went.
    EXPECT_NE(output.indexOf("moved aside"), -1) << output.toStdString();
    DKFileManager::removeItemIfPresent(folder);
}

} // namespace
} // namespace facetry
