#include "TemporaryFolder.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileWrapper.h>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::string> sortedEntries(const std::string& path) {
    auto names = DKFileManager::contentsOfDirectory(path);
    std::sort(names.begin(), names.end());
    return names;
}

// A package: a manifest, an assets folder with a localized subfolder, an empty folder and a link.
DKFileWrapperPtr samplePackage(std::string_view manifest) {
    DKFileWrapper::Children localized{{"a.png", DKFileWrapper::regularFile(bytes("fr-bytes"))}};
    DKFileWrapper::Children assets{
        {"a.png", DKFileWrapper::regularFile(bytes("png-bytes"))},
        {"fr.lproj", DKFileWrapper::directory(localized)},
        {"empty", DKFileWrapper::directory({})},
    };
    return DKFileWrapper::directory({
        {"icon.json", DKFileWrapper::regularFile(bytes(manifest))},
        {"Assets", DKFileWrapper::directory(assets)},
        {"link", DKFileWrapper::symbolicLink("Assets/a.png")},
    });
}

void expectSameTree(const DKFileWrapper& expected, const DKFileWrapper& actual, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(expected.kind(), actual.kind());
    EXPECT_EQ(expected.regularFileContents(), actual.regularFileContents());
    EXPECT_EQ(expected.symbolicLinkDestination(), actual.symbolicLinkDestination());
    if (!expected.isDirectory()) return;
    const auto& want = *expected.fileWrappers();
    const auto& have = *actual.fileWrappers();
    ASSERT_EQ(want.size(), have.size());
    for (const auto& [name, child] : want) {
        auto it = have.find(name);
        ASSERT_NE(it, have.end()) << name;
        EXPECT_EQ(it->second->preferredFilename(), name);
        expectSameTree(*child, *it->second, where + "/" + name);
    }
}

} // namespace

TEST(FileWrapperTree, WrittenTreeReadsBackTheSame) {
    TemporaryFolder folder;
    auto package = samplePackage("{}");
    package->write(folder / "doc.icon");
    auto read = DKFileWrapper::read(DKURL::fileURL(folder / "doc.icon"));
    EXPECT_EQ(read->preferredFilename(), "doc.icon");
    expectSameTree(*package, *read, "doc.icon");
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"doc.icon"});

    auto file = DKFileWrapper::read(folder / "doc.icon/icon.json");
    ASSERT_TRUE(file->isRegularFile());
    EXPECT_EQ(*file->regularFileContents(), bytes("{}"));
    EXPECT_FALSE(file->fileWrappers());
    EXPECT_THROW(DKFileWrapper::read(folder / "missing"), DKError);
}

TEST(FileWrapperTree, WritingReplacesWhateverWasThere) {
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "doc.icon/stale", true);
    DKFileManager::writeFile(folder / "doc.icon/old.json", std::string_view("old"));
    samplePackage("new")->write(folder / "doc.icon");
    EXPECT_EQ(sortedEntries(folder / "doc.icon"), (std::vector<std::string>{"Assets", "icon.json", "link"}));

    // A file over a folder and a folder over a file.
    DKFileWrapper::regularFile(bytes("flat"))->write(folder / "doc.icon");
    EXPECT_EQ(*DKFileWrapper::read(folder / "doc.icon")->regularFileContents(), bytes("flat"));
    samplePackage("again")->write(DKURL::fileURL(folder / "doc.icon"));
    EXPECT_TRUE(DKFileManager::directoryExists(folder / "doc.icon"));
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"doc.icon"});
}

TEST(FileWrapperTree, FailedWriteKeepsThePreviousTree) {
    TemporaryFolder folder;
    samplePackage("old")->write(folder / "doc.icon");
    // A name the file system refuses: the failure comes after part of the new tree is written.
    auto broken = DKFileWrapper::directory({
        {"icon.json", DKFileWrapper::regularFile(bytes("new"))},
        {std::string(300, 'z'), DKFileWrapper::regularFile(bytes("x"))},
    });
    EXPECT_THROW(broken->write(folder / "doc.icon"), DKError);
    expectSameTree(*samplePackage("old"), *DKFileWrapper::read(folder / "doc.icon"), "after failure");
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"doc.icon"});

    EXPECT_THROW(broken->write(folder / "fresh.icon"), DKError);
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"doc.icon"});

    try {
        samplePackage("x")->write(folder / "missing/doc.icon");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const DKError& error) {
        EXPECT_TRUE(error.isNoSuchFileError());
        EXPECT_NE(error.localizedDescription().find("missing/doc.icon”"), std::string::npos)
            << error.localizedDescription();
    }
}

TEST(FileWrapperTree, ChildNamesThatLeaveTheFolderAreRefused) {
    const std::vector<std::string> names{"", ".", "..", "a/b", "../escape", "/abs", std::string("nul\0x", 5)};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        try {
            DKFileWrapper::directory({{name, DKFileWrapper::regularFile({})}});
            ADD_FAILURE() << "accepted";
        } catch (const DKError& error) {
            EXPECT_NE(error.localizedDescription().find("cannot be used for an item in a folder"), std::string::npos);
        }
    }
    EXPECT_NO_THROW(DKFileWrapper::directory({{"..hidden.", DKFileWrapper::regularFile({})}}));
}
