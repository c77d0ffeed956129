// The window-state store on the main run loop under a manual clock: when it
// saves, what the file holds, what a restart restores, and damaged files.

#include <gtest/gtest.h>

#include <FacetryKit/LazyKeyValueStore.h>
#include <FacetryKit/StateSaving.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/RunLoop.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace facetry {
namespace {

class WindowStateStore : public ::testing::Test {
public:
    void SetUp() override {
        loop.setClock(clock);
        char pattern[] = "/tmp/statesaving-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/com.tessaly.Facetry/" + LazyKeyValueStore::fileName;
    }
    void TearDown() override {
        if (store) store->waitForWrite();
        loop.runPending(dk::RunLoop::defaultMode);
        store.reset();
        // Nothing the store scheduled may outlive it unanswered.
        clock->advance(dk::Clock::Seconds(10));
        loop.runPending(dk::RunLoop::defaultMode);
        loop.setClock(dk::Clock::system());
        DKFileManager::removeItemIfPresent(folder);
    }

    std::shared_ptr<LazyKeyValueStore> open() {
        if (store) store->waitForWrite();
        loop.runPending(dk::RunLoop::defaultMode);
        store = LazyKeyValueStore::make(path, loop);
        return store;
    }
    void pass() { loop.runPending(dk::RunLoop::defaultMode); }
    // Lets `seconds` pass, runs what fell due and lets a write it started finish.
    void wait(double seconds) {
        clock->advance(dk::Clock::Seconds(seconds));
        pass();
        store->waitForWrite();
        pass();
    }
    bool fileExists() const { return DKFileManager::fileExists(path); }
    std::string fileText() const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) {
        DKFileManager::createDirectory(folder + "/com.tessaly.Facetry", true);
        DKFileManager::writeFile(path, text);
    }

    dk::RunLoop& loop = dk::RunLoop::main();
    std::shared_ptr<dk::ManualClock> clock = std::make_shared<dk::ManualClock>();
    std::string folder;
    std::string path;
    std::shared_ptr<LazyKeyValueStore> store;
};

TEST_F(WindowStateStore, AChangeIsSavedAfterTwoAndAHalfQuietSecondsAndNotBefore) {
    open();
    EXPECT_FALSE(store->value<double>("zoom-level", "/docs/A.icon", false));
    store->setValue(2.0, "zoom-level", "/docs/A.icon", false);
    wait(2.4);
    EXPECT_FALSE(fileExists());
    // A change during the wait starts a new wait of its own.
    store->setValue(3.0, "zoom-level", "/docs/A.icon", false);
    wait(0.2);
    EXPECT_FALSE(fileExists());
    wait(2.4);
    EXPECT_FALSE(fileExists());
    wait(2.5);
    ASSERT_TRUE(fileExists());
    EXPECT_EQ(fileText(), "{\n"
                          "  \"domains\" : {\n"
                          "    \"/docs/A.icon\" : {\n"
                          "      \"zoom-level\" : \"3\"\n"
                          "    }\n"
                          "  },\n"
                          "  \"fallbacks\" : {},\n"
                          "  \"orderedDomainIDs\" : [\n"
                          "    \"/docs/A.icon\"\n"
                          "  ]\n"
                          "}\n");
    EXPECT_FALSE(store->saveInFlight());
}

TEST_F(WindowStateStore, EqualWritesAreNoChangeAndReadsNeverSave) {
    open();
    store->setValue(std::string("dark"), "grid-style", "/docs/A.icon", false);
    wait(2.5);
    const auto generation = store->saveRequestGeneration();
    store->setValue(std::string("dark"), "grid-style", "/docs/A.icon", false);
    EXPECT_EQ(store->value<std::string>("grid-style", "/docs/A.icon", false), "dark");
    EXPECT_EQ(store->saveRequestGeneration(), generation);
    EXPECT_FALSE(store->saveInFlight());
}

TEST_F(WindowStateStore, AChangeDuringAWriteIsWrittenAgainAfterIt) {
    open();
    store->setValue(1.0, "zoom-level", "/docs/A.icon", false);
    clock->advance(dk::Clock::Seconds(2.5));
    pass(); // the write is now under way on its thread
    store->setValue(2.0, "zoom-level", "/docs/A.icon", false);
    store->waitForWrite();
    pass(); // the completion sees the newer change and waits again
    EXPECT_TRUE(store->saveInFlight());
    EXPECT_NE(fileText().find("\"1\""), std::string::npos);
    wait(2.5);
    EXPECT_NE(fileText().find("\"2\""), std::string::npos);
    EXPECT_FALSE(store->saveInFlight());
}

TEST_F(WindowStateStore, TheFileKeepsTheTwoMostRecentDocumentsAndARestartRestoresThem) {
    open();
    store->setValue(1.0, "zoom-level", "/docs/A.icon", false);
    store->setValue(2.0, "zoom-level", "/docs/B.icon", false);
    store->setValue(3.0, "zoom-level", "/docs/C.icon", false);
    // Passthrough keys go to the fallbacks too; values with slashes escape them inside.
    store->setValue(std::string("user/Sky.png"), "background.bitmap", "/docs/C.icon", true);
    // The later changes came during the first wait: the file follows one wait after them.
    wait(2.5);
    EXPECT_FALSE(fileExists());
    wait(2.5);
    // All three stay readable in this run.
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/A.icon", false), 1.0);

    const auto saved = nlohmann::json::parse(fileText());
    EXPECT_EQ(saved["orderedDomainIDs"], nlohmann::json({"/docs/C.icon", "/docs/B.icon"}));
    EXPECT_FALSE(saved["domains"].contains("/docs/A.icon"));
    EXPECT_EQ(saved["fallbacks"]["background.bitmap"], "\"user\\/Sky.png\"");
    EXPECT_NE(fileText().find("\"/docs/C.icon\""), std::string::npos);

    open();
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/C.icon", false), 3.0);
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/B.icon", false), 2.0);
    EXPECT_FALSE(store->value<double>("zoom-level", "/docs/A.icon", false));
    // An untitled window reads only passthrough keys, from the fallbacks.
    EXPECT_EQ(store->value<std::string>("background.bitmap", std::nullopt, true), "user/Sky.png");
    EXPECT_FALSE(store->value<std::string>("background.bitmap", std::nullopt, false));
    // Text that does not decode as the type asked for gives nothing and stays as it was.
    EXPECT_FALSE(store->value<bool>("zoom-level", "/docs/B.icon", false));
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/B.icon", false), 2.0);
}

TEST_F(WindowStateStore, ARestartStampsTheListedDomainsInOrder) {
    writeFile(R"({"domains": {"/a": {"k": "1"}, "/b": {"k": "2"}}, "fallbacks": {},
                 "orderedDomainIDs": ["/a", "/b", "/missing"]})");
    open();
    const auto& domains = store->storage().domains;
    EXPECT_EQ(domains.at("/a").accessGeneration, 1);
    EXPECT_EQ(domains.at("/b").accessGeneration, 0);
    EXPECT_EQ(store->storage().latestDomainAccess, 0);
    // The first domain used after the restart takes stamp 1 again.
    EXPECT_EQ(store->value<int>("k", "/b", false), 2);
    EXPECT_EQ(domains.at("/b").accessGeneration, 1);
}

TEST_F(WindowStateStore, ADamagedFileStartsEmptyWithOneLineAndAChangeReplacesItOrMovesItAside) {
    struct Case {
        const char* name;
        std::function<void(WindowStateStore&)> make;
        // A file read as JSON loses only what is damaged; one that cannot be read is kept aside.
        bool parses = false;
    };
    const Case cases[] = {
        {"not JSON", [](WindowStateStore& t) { t.writeFile("{\"domains\": {"); }},
        {"truncated",
         [](WindowStateStore& t) {
             t.writeFile(R"({"domains": {"/a": {"k": "1"}}, "fallbacks": {}, "orderedDomainIDs": ["/a")");
         }},
        {"empty", [](WindowStateStore& t) { t.writeFile(""); }},
        {"a member missing", [](WindowStateStore& t) { t.writeFile(R"({"domains": {}, "orderedDomainIDs": []})"); },
         true},
        {"a wrong type",
         [](WindowStateStore& t) { t.writeFile(R"({"domains": [], "fallbacks": {}, "orderedDomainIDs": []})"); }, true},
        {"not UTF-8",
         [](WindowStateStore& t) {
             t.writeFile("{\"domains\": {\"\xff\xfe\": {}}, \"fallbacks\": {}, \"orderedDomainIDs\": []}");
         }},
        {"huge",
         [](WindowStateStore& t) {
             t.writeFile(R"({"domains": {}, "fallbacks": {"k": ")" +
                         std::string(LazyKeyValueStore::maximumFileSize, 'x') + R"("}, "orderedDomainIDs": []})");
         }},
        {"nested 100,000 deep",
         [](WindowStateStore& t) {
             t.writeFile(R"({"domains": {}, "fallbacks": {}, "orderedDomainIDs": )" + std::string(100000, '[') +
                         std::string(100000, ']') + "}");
         }},
        {"a link to a good file",
         [](WindowStateStore& t) {
             DKFileManager::createDirectory(t.folder + "/com.tessaly.Facetry", true);
             DKFileManager::writeFile(t.folder + "/elsewhere.json",
                                      std::string(R"({"domains": {}, "fallbacks": {}, "orderedDomainIDs": []})"));
             ASSERT_EQ(::symlink((t.folder + "/elsewhere.json").c_str(), t.path.c_str()), 0);
         }},
        {"a folder", [](WindowStateStore& t) { DKFileManager::createDirectory(t.path, true); }},
        // Opening a pipe to read waits for a writer that never comes; the start may not.
        {"a pipe",
         [](WindowStateStore& t) {
             DKFileManager::createDirectory(t.folder + "/com.tessaly.Facetry", true);
             ASSERT_EQ(::mkfifo(t.path.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DKFileManager::removeItemIfPresent(folder + "/com.tessaly.Facetry");
        c.make(*this);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        const bool isFolder = S_ISDIR(info.st_mode);
        const bool isFile = S_ISREG(info.st_mode);
        const std::string before = isFile ? fileText() : "";

        ::testing::internal::CaptureStderr();
        open();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_NE(logged.find("Ignoring the saved window state"), std::string::npos) << logged;

        // Reading and waiting never touch the file.
        EXPECT_FALSE(store->value<double>("zoom-level", "/docs/A.icon", false));
        wait(10);
        if (isFile) {
            EXPECT_EQ(fileText(), before);
        }

        // A change writes the file; one that could not be read is first moved aside as it was.
        ::testing::internal::CaptureStderr();
        store->setValue(2.0, "zoom-level", "/docs/A.icon", false);
        wait(2.5);
        const std::string writeLog = ::testing::internal::GetCapturedStderr();
        const std::string aside = path + LazyKeyValueStore::unreadableSuffix;
        if (c.parses) {
            EXPECT_EQ(writeLog, "");
            EXPECT_FALSE(DKFileManager::fileExists(aside));
        } else {
            EXPECT_EQ(std::count(writeLog.begin(), writeLog.end(), '\n'), 1) << writeLog;
            struct stat moved {};
            ASSERT_EQ(::lstat(aside.c_str(), &moved), 0);
            EXPECT_EQ(moved.st_mode & S_IFMT, info.st_mode & S_IFMT);
            if (isFile) {
                std::ifstream in(aside);
                std::stringstream text;
                text << in.rdbuf();
                EXPECT_EQ(text.str(), before);
            }
        }
        ASSERT_FALSE(isFolder && DKFileManager::directoryExists(path));
        EXPECT_EQ(nlohmann::json::parse(fileText())["domains"]["/docs/A.icon"]["zoom-level"], "2");

        // Later writes replace the new file and leave what was moved aside alone.
        store->setValue(3.0, "zoom-level", "/docs/A.icon", false);
        wait(2.5);
        EXPECT_EQ(nlohmann::json::parse(fileText())["domains"]["/docs/A.icon"]["zoom-level"], "3");
        EXPECT_FALSE(DKFileManager::fileExists(aside + "-2"));
    }
}

TEST_F(WindowStateStore, AnUnreadableFileIsMovedAsideUnderAFreeName) {
    writeFile("{\"domains\": {");
    DKFileManager::writeFile(path + LazyKeyValueStore::unreadableSuffix, std::string("earlier"));
    open();
    store->setValue(2.0, "zoom-level", "/docs/A.icon", false);
    wait(2.5);
    std::ifstream in(path + LazyKeyValueStore::unreadableSuffix + "-2");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "{\"domains\": {");
    EXPECT_EQ(nlohmann::json::parse(fileText())["domains"]["/docs/A.icon"]["zoom-level"], "2");
}

// Written by hand, compact: any rewrite by the store shows in the bytes.
const std::string savedByHand =
    R"({"domains":{"/docs/A.icon":{"zoom-level":"2","grid-style":7,"show-grid":"true"},"/docs/B.icon":{"zoom-level":"3"},)"
    R"("/docs/C.icon":[1]},"fallbacks":{"background.color":"\"blue\"","background.bitmap":null},)"
    R"("orderedDomainIDs":["/docs/A.icon",5,"/docs/B.icon"]})";

TEST_F(WindowStateStore, DamageCostsOnlyTheDamagedEntries) {
    writeFile(savedByHand);
    ::testing::internal::CaptureStderr();
    open();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    // A value that is no text, a domain that is no object, a fallback that is no text, an ID that is no text.
    EXPECT_NE(logged.find("Ignoring the saved window state: 4 entries of"), std::string::npos) << logged;

    EXPECT_EQ(store->value<double>("zoom-level", "/docs/A.icon", false), 2.0);
    EXPECT_EQ(store->value<bool>("show-grid", "/docs/A.icon", false), true);
    EXPECT_FALSE(store->value<std::string>("grid-style", "/docs/A.icon", false));
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/B.icon", false), 3.0);
    EXPECT_EQ(store->value<std::string>("background.color", "/docs/C.icon", true), "blue");
    // The listed domains keep their order; the ID that is no text is passed over.
    EXPECT_EQ(store->storage().domains.at("/docs/A.icon").accessGeneration, 2);
    EXPECT_EQ(store->storage().domains.at("/docs/B.icon").accessGeneration, 3);
    EXPECT_FALSE(store->storage().domains.contains("/docs/C.icon"));
}

TEST_F(WindowStateStore, TheFileIsRewrittenOnlyWhenAStateDiffersFromWhatItHeld) {
    writeFile(savedByHand);
    ::testing::internal::CaptureStderr();
    open();
    ::testing::internal::GetCapturedStderr();

    // Opening a document: values read, the same values written back in another form,
    // the fallbacks kept in a new document's own domain. No state differs: no write.
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/B.icon", false), 3.0);
    store->setValue(3.0, "zoom-level", "/docs/B.icon", false);
    store->setValue(2, "zoom-level", "/docs/A.icon", false);
    store->setValue(std::string("blue"), "background.color", "/docs/New.icon", true);
    // The later writes came during the first wait: the check comes one wait after them.
    wait(2.5);
    wait(2.5);
    EXPECT_FALSE(store->saveInFlight());
    EXPECT_EQ(fileText(), savedByHand);

    // A change is written, keeping what could be read.
    store->setValue(4.0, "zoom-level", "/docs/B.icon", false);
    wait(2.5);
    auto saved = nlohmann::json::parse(fileText());
    EXPECT_EQ(saved["domains"]["/docs/B.icon"]["zoom-level"], "4");
    EXPECT_EQ(saved["fallbacks"]["background.color"], "\"blue\"");
    EXPECT_EQ(saved["orderedDomainIDs"].size(), 2u);

    // Changing it back is a change from what the file now holds.
    store->setValue(3.0, "zoom-level", "/docs/B.icon", false);
    wait(2.5);
    saved = nlohmann::json::parse(fileText());
    EXPECT_EQ(saved["domains"]["/docs/B.icon"]["zoom-level"], "3");
}

TEST_F(WindowStateStore, TheFolderUnderTheIdentifierIsMadeWhenMissing) {
    open();
    EXPECT_FALSE(DKFileManager::directoryExists(folder + "/com.tessaly.Facetry"));
    store->setValue(true, "show-grid", "/docs/A.icon", false);
    wait(2.5);
    EXPECT_TRUE(fileExists());
}

TEST(WindowStateLocation, TheFileLiesUnderTheStateFolderInAFolderNamedByTheIdentifier) {
    const char* previous = std::getenv("XDG_STATE_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(LazyKeyValueStore::defaultFileLocation("com.tessaly.Facetry"),
              "/state/com.tessaly.Facetry/StateSaving.json");
    EXPECT_FALSE(LazyKeyValueStore::defaultFileLocation("../escape"));
    EXPECT_FALSE(LazyKeyValueStore::defaultFileLocation(".."));
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(LazyKeyValueStore::defaultFileLocation("id"), "/home/someone/.local/state/id/StateSaving.json");
    if (previous) {
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
}

TEST_F(WindowStateStore, AViewRestoresOnAppearAndSavesChangesUnderItsDomain) {
    open();
    store->setValue(std::string("blue"), "background.color", std::nullopt, true);

    struct Window {
        double zoom = 1;
        std::string background = "white";
    };
    const auto zoomOf = [](Window& w) {
        return dk::Binding<double>([&w] { return w.zoom; }, [&w](double v) { w.zoom = v; });
    };
    const auto backgroundOf = [](Window& w) {
        return dk::Binding<std::string>([&w] { return w.background; }, [&w](std::string v) { w.background = v; });
    };

    // Untitled: the plain key neither reads nor writes; the passthrough key restores the fallback.
    Window untitled;
    StateSavingView<double> untitledZoom(*store, zoomOf(untitled), "zoom-level", false);
    StateSavingView<std::string> untitledBackground(*store, backgroundOf(untitled), "background.color", true);
    EXPECT_FALSE(untitledZoom.appear(std::nullopt));
    EXPECT_TRUE(untitledBackground.appear(std::nullopt));
    EXPECT_EQ(untitled.background, "blue");
    untitled.zoom = 4;
    untitledZoom.valueChanged();
    EXPECT_FALSE(store->value<double>("zoom-level", std::nullopt, true));

    // Saving the document gives it a domain: its state is written there at once.
    untitledZoom.documentURLChanged("/docs/./New.icon");
    EXPECT_EQ(untitledZoom.domainID(), "/docs/New.icon");
    EXPECT_EQ(store->value<double>("zoom-level", "/docs/New.icon", false), 4.0);

    // A titled window whose domain lacks the passthrough key restores the fallback and keeps it itself.
    Window titled;
    StateSavingView<std::string> titledBackground(*store, backgroundOf(titled), "background.color", true);
    EXPECT_TRUE(titledBackground.appear("/docs/Old.icon"));
    EXPECT_EQ(titled.background, "blue");
    EXPECT_EQ(store->value<std::string>("background.color", "/docs/Old.icon", false), "blue");

    // A validator that refuses the restored value leaves the window as it was and writes nothing.
    store->setValue(-3.0, "zoom-level", "/docs/Bad.icon", false);
    Window guarded;
    const auto generation = store->saveRequestGeneration();
    StateSavingView<double> guardedZoom(*store, zoomOf(guarded), "zoom-level", false, [](const double& zoom) {
        if (zoom <= 0) throw std::invalid_argument("zoom");
        return zoom;
    });
    EXPECT_FALSE(guardedZoom.appear("/docs/Bad.icon"));
    EXPECT_EQ(guarded.zoom, 1);
    EXPECT_EQ(store->saveRequestGeneration(), generation);
}

TEST(StateSavingDomain, ThePathIsStandardised) {
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},    {"", std::nullopt},        {"/a//b/./c.icon", "/a/b/c.icon"},
        {"/a/b/../c.icon", "/a/c.icon"}, {"/../x.icon", "/x.icon"}, {"/docs/A.icon/", "/docs/A.icon"},
    };
    for (const auto& c : cases) EXPECT_EQ(stateSavingDomainID(c.path), c.id) << c.path.value_or("none");
}

} // namespace
} // namespace facetry
