/*
 * Runs DKFileManager against real files: removing, copying, moving and replacing items, reading
 * files, making folders, and telling which paths name the process's own descriptors. Each test
 * builds what it needs in its own TemporaryFolder, makes the calls, and then looks at what is left
 * on disk, mostly through text and sortedEntries. Expected failures arrive as DKError, and where
 * the kind of failure matters its domain or code is checked too.
 */
#include "TemporaryFolder.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// A file that cannot be read throws here, so it is never mistaken for an empty one.
std::string text(const std::string& path) {
    auto bytes = DKFileManager::contentsOfFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file system lists entries in no fixed order; sorting lets a test compare the whole list and
// so notice leftovers too.
std::vector<std::string> sortedEntries(const std::string& path) {
    auto names = DKFileManager::contentsOfDirectory(path);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RemoveItemIfPresent, AbsentItemsAreNoError) {
    TemporaryFolder folder;
    DKFileManager::writeFile(folder / "file", std::string_view("x"));
    // Three ways of being absent: no such name, no such parent, and a parent that is a regular
    // file. The system reports the last as ENOTDIR, not ENOENT, yet it must count as absent as
    // well.
    for (const std::string& path : {folder / "missing", folder / "missing/deeper", folder / "file/child"}) {
        SCOPED_TRACE(path);
        EXPECT_NO_THROW(DKFileManager::removeItemIfPresent(path));
        EXPECT_NO_THROW(DKFileManager::removeItemIfPresent(DKURL::fileURL(path)));
    }
}

TEST(RemoveItemIfPresent, OtherFailuresReachTheCaller) {
    TemporaryFolder folder;
    // Failures that hold even for a privileged user: a looping link in the path, and a name
    // longer than the file system allows.
    ASSERT_EQ(::symlink("loop", (folder / "loop").c_str()), 0);
    // Neither failure proves that the item is absent, so neither may be swallowed as the missing
    // items above are.
    for (const std::string& path : {folder / "loop/x", folder / std::string(300, 'n')}) {
        SCOPED_TRACE(path);
        try {
            DKFileManager::removeItemIfPresent(path);
            ADD_FAILURE() << "no error";
        } catch (const DKError& error) {
            EXPECT_EQ(error.domain(), DKFileErrorDomain);
            EXPECT_FALSE(error.isNoSuchFileError());
        }
    }
}

TEST(RemoveItem, RemovesTreesButNeverFollowsLinks) {
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "keep/inner", true);
    DKFileManager::writeFile(folder / "keep/inner/data", std::string_view("kept"));
    DKFileManager::createDirectory(folder / "tree/a/b", true);
    DKFileManager::writeFile(folder / "tree/a/b/file", std::string_view("x"));
    // This link leads out of the tree being removed; following it would destroy the contents of
    // "keep".
    ASSERT_EQ(::symlink((folder / "keep").c_str(), (folder / "tree/a/link").c_str()), 0);

    ASSERT_EQ(::symlink((folder / "keep").c_str(), (folder / "alias").c_str()), 0);

    DKFileManager::removeItem(folder / "tree");
    // With a trailing slash the system would resolve the link to the folder behind it. The link
    // itself has to go, and "keep" has to stay.
    DKFileManager::removeItem(folder / "alias/");
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"keep"});
    EXPECT_EQ(text(folder / "keep/inner/data"), "kept");
    // Unlike removeItemIfPresent, removeItem treats a missing item as an error.
    EXPECT_THROW(DKFileManager::removeItem(folder / "tree"), DKError);
}

TEST(FileManagerItems, CopyMoveAndReplace) {
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "src/sub", true);
    DKFileManager::writeFile(folder / "src/sub/file", std::string_view("payload"));
    // The target is relative, so a link copied as it stands resolves inside its new folder:
    // "copy/link" reaches "copy/sub/file".
    ASSERT_EQ(::symlink("sub/file", (folder / "src/link").c_str()), 0);

    DKFileManager::copyItem(folder / "src", folder / "copy");
    EXPECT_EQ(text(folder / "copy/sub/file"), "payload");
    EXPECT_EQ(text(folder / "copy/link"), "payload");
    EXPECT_THROW(DKFileManager::copyItem(folder / "src", folder / "copy"), DKError);

    // A move neither merges with nor replaces an existing folder. The refused move must also leave
    // "src" in place, since the next one needs it.
    try {
        DKFileManager::moveItem(folder / "src", folder / "copy");
        ADD_FAILURE() << "moved over an existing item";
    } catch (const DKError& error) {
        EXPECT_EQ(error.code(), DKFileWriteFileExistsError);
    }
    DKFileManager::moveItem(folder / "src", folder / "moved");
    EXPECT_EQ(sortedEntries(folder.path()), (std::vector<std::string>{"copy", "moved"}));

    // Until now both trees hold "payload"; the change makes it visible which of them survives the
    // replacement.
    DKFileManager::writeFile(folder / "copy/sub/file", std::string_view("new"));
    // The second item takes the place of the first and is used up, so afterwards only "moved"
    // exists, with the contents of "copy".
    DKFileManager::replaceItem(folder / "moved", folder / "copy");
    EXPECT_EQ(text(folder / "moved/sub/file"), "new");
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"moved"});
}

TEST(FileManagerFiles, ReadingFailuresAreFileErrors) {
    TemporaryFolder folder;
    struct Case {
        std::string path;
        long code;
    };
    // A folder exists but cannot be read as a file, so its code must differ from that of a missing
    // path.
    const Case cases[] = {
        {folder / "missing", DKFileNoSuchFileError},
        {folder.path(), DKFileReadUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            DKFileManager::contentsOfFile(c.path);
            ADD_FAILURE() << "read";
        } catch (const DKError& error) {
            EXPECT_EQ(error.domain(), DKFileErrorDomain);
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

TEST(FileManagerFolders, CreatingTellsWhatItMadeAndAFailureLeavesNoneOfIt) {
    TemporaryFolder folder;
    // The result lists only the folders this call made, outermost first: two here, then just
    // "a/b/c", then none.
    EXPECT_EQ(DKFileManager::createDirectory(folder / "a/b", true),
              (std::vector<std::string>{folder / "a", folder / "a/b"}));
    EXPECT_EQ(DKFileManager::createDirectory(folder / "a/b/c", true), std::vector<std::string>{folder / "a/b/c"});
    EXPECT_EQ(DKFileManager::createDirectory(folder / "a/b", true), std::vector<std::string>{});

    // The last name is too long for the file system, after "n" and "n/m" were made.
    EXPECT_THROW(DKFileManager::createDirectory(folder / ("n/m/" + std::string(300, 'x')), true), DKError);
    // The failed call took back "n" and "n/m", but not "a", which was there before.
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{"a"});

    // Taking made folders away again keeps any that something has filled meanwhile.
    DKFileManager::writeFile(folder / "a/b/kept.txt", std::string_view("kept"));
    // The list is outermost first, as createDirectory returns it, so removal has to work from its
    // end. Here "a/b/c" goes, while "a/b" stays because of the file, and "a" because of "a/b";
    // neither is an error.
    DKFileManager::removeFoldersIfEmpty({folder / "a", folder / "a/b", folder / "a/b/c"});
    EXPECT_EQ(sortedEntries(folder / "a/b"), std::vector<std::string>{"kept.txt"});
    DKFileManager::removeItem(folder / "a/b/kept.txt");
    // From the front, "a" would still hold "a/b" when tried and would be left behind.
    DKFileManager::removeFoldersIfEmpty({folder / "a", folder / "a/b"});
    EXPECT_EQ(sortedEntries(folder.path()), std::vector<std::string>{});
}

TEST(FileManagerFiles, PathsLeadingToTheProcessesOwnDescriptors) {
    TemporaryFolder folder;
    // One link leads to a descriptor's name, the other to the folder of descriptors, so a link is
    // followed both at the end of a path and in its middle.
    ASSERT_EQ(::symlink("/dev/stdout", (folder / "out").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/fd", (folder / "fds").c_str()), 0);
    // The cases without a descriptor include a device that is none, and a descriptor that belongs
    // to process 1 instead of this one.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/proc/self/fd/0", 0},
        {folder / "out", 1},
        {folder / "fds/2", 2},
        {"/dev/null", std::nullopt},
        {folder.path(), std::nullopt},
        {folder / "missing", std::nullopt},
        {"/proc/1/fd/1", std::nullopt},
    };
    for (const auto& [path, descriptor] : cases)
        EXPECT_EQ(DKFileManager::fileDescriptorNamedBy(path), descriptor) << path;
}
