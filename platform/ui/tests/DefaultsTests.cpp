/*
 * Checks that user defaults and window states survive being written to disk and read by a fresh
 * instance. Each test writes through one object and reads through another under the same
 * identifier, in folders taken from the XDG environment variables. Others cover which identifier
 * the standard defaults use and how window names become file names.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKApplication.h>
#include <DKInterface/DKUserDefaults.h>
#include <DKInterface/DKWindowStateStore.h>

#include <DKFoundation/DKFileManager.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Both variables must be set before these run: getenv returns null for an unset one, and a
// std::string cannot be built from null.
std::string configHome() { return std::getenv("XDG_CONFIG_HOME"); }
std::string stateHome() { return std::getenv("XDG_STATE_HOME"); }

TEST(UserDefaults, ValuesPersistInTheXDGConfigFolderAndComeBackByType) {
    const std::string identifier = "com.tessaly.DefaultsTest";
    {
        DKUserDefaults defaults(identifier);
        EXPECT_EQ(defaults.filePath(), configHome() + "/facetry/com.tessaly.DefaultsTest.json");
        defaults.set("name", "Blue \u201Cicon\u201D");
        defaults.set("showsGrid", true);
        defaults.set("zoom", 1.5);
        // The comma and space inside a path show that the list is not split at commas.
        defaults.set("recents", std::vector<std::string>{"/a/One.icon", "/b/Two, Three.icon"});
        // A list of one must come back as a list, not as a plain string.
        defaults.set("single", std::vector<std::string>{"/only.icon"});
        defaults.set("gone", "soon");
        defaults.remove("gone");
    }
    // A fresh instance reads the file.
    DKUserDefaults reread(identifier);
    EXPECT_EQ(reread.string("name"), "Blue \u201Cicon\u201D");
    EXPECT_EQ(reread.boolean("showsGrid"), true);
    EXPECT_EQ(reread.number("zoom"), 1.5);
    EXPECT_EQ(reread.stringArray("recents"), (std::vector<std::string>{"/a/One.icon", "/b/Two, Three.icon"}));
    EXPECT_EQ(reread.stringArray("single"), (std::vector<std::string>{"/only.icon"}));
    EXPECT_EQ(reread.string("gone"), std::nullopt);
    // One element of another type makes the whole list none, rather than a shorter list.
    dk::UserDefaults::setValue("mixed", nlohmann::json::array({"a", 1}), identifier);
    EXPECT_EQ(reread.stringArray("mixed"), std::nullopt);
    // A value of another type is none, not a guess.
    EXPECT_EQ(reread.number("name"), std::nullopt);
    EXPECT_EQ(reread.boolean("zoom"), std::nullopt);
    EXPECT_EQ(reread.string("missing"), std::nullopt);
}

TEST(UserDefaults, TheStandardDefaultsFollowTheIdentifierTheApplicationDeclares) {
    // The desktop file name belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString declared = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName(QString());
    // Nothing declared: the executable's name.
    EXPECT_EQ(DKUserDefaults::standard().domain(), "DKInterfaceTests");
    DKUserDefaults& early = DKUserDefaults::standard();

    QGuiApplication::setDesktopFileName(QStringLiteral("com.tessaly.IdentityTest"));
    EXPECT_EQ(DKApplication::bundleIdentifier(), "com.tessaly.IdentityTest");
    DKUserDefaults& declaredDefaults = DKUserDefaults::standard();
    EXPECT_EQ(declaredDefaults.domain(), "com.tessaly.IdentityTest");
    declaredDefaults.set("zoom", 2.0);
    EXPECT_EQ(DKUserDefaults("com.tessaly.IdentityTest").number("zoom"), 2.0);
    // What was handed out before stays what it was.
    EXPECT_EQ(early.domain(), "DKInterfaceTests");
    QGuiApplication::setDesktopFileName(declared);
}

TEST(WindowStateStore, StatesAreWrittenInTheBackgroundAndReadBack) {
    const std::string folder = stateHome() + "/com.tessaly.StateTest/WindowState";
    {
        // The block's end destroys the store. No flush is called, so the destructor must see the
        // pending states written before the next store reads them.
        DKWindowStateStore store("com.tessaly.StateTest");
        EXPECT_EQ(store.folderPath(), folder);
        store.setState("Document", {{"frame", {10, 20, 800, 600}}});
        store.setState("Document", {{"frame", {11, 21, 801, 601}}}); // the newer state wins
        store.setState("Inspector", {{"pane", "layer"}});
        // Read before the writer is done: the pending state answers.
        EXPECT_EQ(store.state("Inspector"), nlohmann::json({{"pane", "layer"}}));
    }
    DKWindowStateStore reread("com.tessaly.StateTest");
    EXPECT_EQ(reread.state("Document"), nlohmann::json({{"frame", {11, 21, 801, 601}}}));
    EXPECT_EQ(reread.state("Never saved"), std::nullopt);
    // A file that does not parse reads like one that was never saved.
    DKFileManager::writeFile(reread.filePath("Broken"), std::string_view("{not json"));
    EXPECT_EQ(reread.state("Broken"), std::nullopt);
}

TEST(WindowStateStore, AnyWindowNameStaysInsideTheFolder) {
    DKWindowStateStore store("com.tessaly.StateTest");
    struct Case {
        const char* name;
        const char* file;
    };
    // A leading dot and the slashes are escaped while later dots stay, so ".." becomes "%2E."
    // before its extension.
    const Case cases[] = {
        {"Document", "Document.json"},
        {"../../escape", "%2E.%2F..%2Fescape.json"},
        {"..", "%2E..json"},
        {"/home/me/Blue.icon", "%2Fhome%2Fme%2FBlue.icon.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.filePath(c.name), store.folderPath() + "/" + c.file);
        store.setState(c.name, {{"ok", true}});
    }
    // States are written in the background, so the files can be looked for only after this.
    store.flush();
    EXPECT_TRUE(DKFileManager::fileExists(store.folderPath() + "/%2E.%2F..%2Fescape.json"));
    // Unescaped, the two steps up from WindowState would end in the state folder itself, which is
    // where this file would be.
    EXPECT_FALSE(DKFileManager::fileExists(stateHome() + "/escape.json"));
}

} // namespace
