/*
 * Follows FilePath from construction to its effects on disk: which strings it accepts, how parts,
 * URLs and standardized forms are derived, how paths compare, and how folders, data and the trash
 * are handled. Most derivations are checked on strings alone, while links, folders and writes use
 * real items in a TemporaryFolder. Bad strings and file system failures are reported as DKError,
 * but a derived path that breaks the rules stops the process and therefore needs a death test. The
 * current directory belongs to the whole process, so tests that change it do so through
 * ScopedCurrentDirectory.
 */
#include "TemporaryFolder.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/FilePath.h>

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using dk::FilePath;

namespace {

// A file that cannot be opened gives an empty string and no error, so it shows up only as a failed
// comparison.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Changes the current directory for the life of the object.
class ScopedCurrentDirectory {
public:
    // The old directory is read in the initializer, before the body changes it; the destructor
    // depends on that order.
    explicit ScopedCurrentDirectory(const std::string& path) : old_(DKFileManager::currentDirectoryPath()) {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~ScopedCurrentDirectory() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

} // namespace

TEST(FilePathConstruction, AcceptsOnlyAbsoluteStrings) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A leading "/" or "~" makes a string acceptable, and the path keeps it as written, without
    // expanding "~".
    const Case cases[] = {
        {"/a/b", true}, {"/", true}, {"~/icons", true}, {"docs/icon", false}, {"", false}, {"./x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(FilePath(c.text).absolutePath(), c.text);
            continue;
        }
        try {
            FilePath path(c.text);
            ADD_FAILURE() << "accepted " << path.absolutePath();
        } catch (const DKError& error) {
            // The rejected string is repeated unchanged, so the empty one leaves a message that
            // ends right after the colon and space.
            EXPECT_EQ(error.localizedDescription(), std::string("Invalid path: ") + c.text);
            EXPECT_EQ(error.domain(), DKFacetryErrorDomain);
        }
    }
}

TEST(FilePathConstruction, RelativeStringsResolveAgainstTheCurrentDirectory) {
    ScopedCurrentDirectory cwd("/tmp");
    EXPECT_EQ(FilePath::absolutePathRelativeToCurrentDirectory("docs/icon"), "/tmp/docs/icon");
    EXPECT_EQ(FilePath::absolutePathRelativeToCurrentDirectory("/abs/x"), "/abs/x");
    EXPECT_EQ(FilePath::absolutePathRelativeToCurrentDirectory("~/x"), "~/x");
    EXPECT_EQ(dk::makeAbsoluteFilePath("docs/icon").absolutePath(), "/tmp/docs/icon");
    // The space comes back as a space: the path taken from a URL is not percent-encoded.
    EXPECT_EQ(dk::makeAbsoluteFilePath(DKURL::fileURL("a b/c.icon")).absolutePath(), "/tmp/a b/c.icon");
    // At the root, joining must not double the slash, as in "//x". The two objects are destroyed
    // in reverse order, so the directory goes back to "/tmp" first and then to the original one.
    ScopedCurrentDirectory root("/");
    EXPECT_EQ(FilePath::absolutePathRelativeToCurrentDirectory("x"), "/x");
}

TEST(FilePathConstruction, TemporaryPathIsInTheTemporaryDirectory) {
    // The value ends in a slash, and the joined path must still have just one before the name.
    ScopedEnvironment tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(FilePath::temporaryPath("out.icon").absolutePath(), "/var/tmp/out.icon");
}

TEST(FilePathDerivedValues, FollowPathStringRules) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* parent;
        const char* withoutExtension;
        std::vector<std::string> components;
    };
    // Doubled and trailing slashes vanish from derived values. Only the last dot of the last
    // component starts an extension: "b.tar.gz" has "gz" and leaves "b.tar". A dot in a folder's
    // name or at the start of a file's name does not count. The root is its own last component and
    // its own parent.
    const Case cases[] = {
        {"/a/b.icon", "b.icon", "icon", "/a", "/a/b", {"/", "a", "b.icon"}},
        {"/", "/", "", "/", "/", {"/"}},
        {"/a", "a", "", "/", "/a", {"/", "a"}},
        {"/a//b/", "b", "", "/a", "/a/b", {"/", "a", "b"}},
        {"/a/b.tar.gz", "b.tar.gz", "gz", "/a", "/a/b.tar", {"/", "a", "b.tar.gz"}},
        {"/a.d/b", "b", "", "/a.d", "/a.d/b", {"/", "a.d", "b"}},
        {"/a/.hidden", ".hidden", "", "/a", "/a/.hidden", {"/", "a", ".hidden"}},
        {"~/x.png", "x.png", "png", "~", "~/x", {"~", "x.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FilePath path(c.path);
        EXPECT_EQ(path.lastPathComponent(), c.last);
        EXPECT_EQ(path.pathExtension(), c.extension);
        EXPECT_EQ(path.deletingLastPathComponent().absolutePath(), c.parent);
        EXPECT_EQ(path.deletingPathExtension().absolutePath(), c.withoutExtension);
        EXPECT_EQ(path.pathComponents(), c.components);
    }
}

TEST(FilePathDerivedValues, AppendingAndReplacing) {
    FilePath icon("/a/b.icon");
    // Replacing swaps "icon" for "png", while appending below keeps the old extension and adds
    // another.
    EXPECT_EQ(icon.replacingPathExtension("png")->absolutePath(), "/a/b.png");
    EXPECT_EQ(icon.appendingPathExtension("zip").absolutePath(), "/a/b.icon.zip");
    EXPECT_EQ(FilePath("/").appendingPathComponent("x").absolutePath(), "/x");
    // A slash at the end of either part is absorbed, and an appended string may hold several
    // components. An empty one adds nothing.
    EXPECT_EQ(FilePath("/a/").appendingPathComponent("b/c/").absolutePath(), "/a/b/c");
    EXPECT_EQ(FilePath("/a").appendingPathComponent("").absolutePath(), "/a");
}

TEST(FilePathDerivedValues, UrlKeepsTheDirectoryFlagAndEncodesThePath) {
    // The trailing slash marks a folder: path() drops it, but the flag remembers it and the URL
    // string shows it again.
    DKURL folder = FilePath("/a b/").absoluteURL();
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_EQ(folder.path(), "/a b");
    EXPECT_EQ(folder.absoluteString(), "file:///a%20b/");
    // The bytes C3 A9 are "é" in UTF-8 and are encoded one by one. "#" and "%" must be encoded
    // too, or they would read as the start of a fragment or of an escape.
    DKURL file = FilePath("/x/\xC3\xA9#1%.svg").absoluteURL();
    EXPECT_FALSE(file.hasDirectoryPath());
    EXPECT_EQ(file.absoluteString(), "file:///x/%C3%A9%231%25.svg");
    EXPECT_EQ(DKURL::fromString(file.absoluteString()), file);
    EXPECT_EQ(DKURL::fromString("file://localhost/a%20b/"), folder);
    // Refused in turn: another scheme, a cut-off escape, an escape that is not hexadecimal, a host
    // other than localhost, and a query.
    for (const char* bad : {"http://x/a", "file:///a%2", "file:///a%zz", "file://host/a", "file:///a?q"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DKURL::fromString(bad));
    }
}

TEST(FilePathDerivedValues, StandardizingDropsDotStepsAndWalksUpAsTheFileSystemDoes) {
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "real/inner", true);
    ASSERT_EQ(::symlink("real/inner", (folder / "link").c_str()), 0);
    // Steps up stop at the root, and a path starting with "~" is left untouched. Since "link"
    // names "real/inner", "link/../inner/./x.icon" becomes "real/inner/x.icon"; merely striking
    // out "link/.." from the text would give "inner/x.icon", a different place.
    const std::pair<std::string, std::string> cases[] = {
        {"/docs/Sun.icon/.", "/docs/Sun.icon"},
        {"/docs/./Sun.icon/", "/docs/Sun.icon"},
        {"/docs/Moon.icon/../Sun.icon", "/docs/Sun.icon"},
        {"/docs/../..", "/"},
        {"/", "/"},
        {"~/Sun.icon/.", "~/Sun.icon/."},
        // ".." after a link leaves the folder the link names, as the file system does.
        {folder / "link/..", folder / "real"},
        {folder / "link/../inner/./x.icon", folder / "real/inner/x.icon"},
        // Other links stay as they are written.
        {folder / "link/x.icon", folder / "link/x.icon"},
    };
    for (const auto& [path, standardized] : cases) {
        EXPECT_EQ(FilePath(path).standardizingPath().absolutePath(), standardized) << path;
    }
    // Both sides are resolved because the temporary folder's own path may run through links.
    EXPECT_EQ(FilePath(folder / "link").resolvingSymbolicLinks(),
              FilePath(folder / "real/inner").resolvingSymbolicLinks());
    // When the end of the path does not exist, the whole path comes back as written, with even the
    // existing link unresolved.
    EXPECT_EQ(FilePath(folder / "link/missing").resolvingSymbolicLinks().absolutePath(), folder / "link/missing");
}

TEST(FilePathOrdering, ComparesTheStrings) {
    std::vector<FilePath> paths{FilePath("/b"), FilePath("/a/b"), FilePath("/a")};
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<FilePath>{FilePath("/a"), FilePath("/a/b"), FilePath("/b")}));
    // Equality goes by the string, so two spellings of one folder are different paths.
    EXPECT_NE(FilePath("/a"), FilePath("/a/"));
}

TEST(FilePathDeathTest, RelativeDerivedPathsStopTheProcess) {
    // The message is empty, so the line ends right after "Assertion Failure: ".
    EXPECT_DEATH(FilePath::requireAbsolute("docs/icon"), "^DKFoundation/FilePath:[0-9]+: Assertion Failure: \n$");
    // A slash in an extension would add a path component instead of extending the name.
    EXPECT_DEATH(FilePath("/a/b").appendingPathExtension("x/y"),
                 "Assertion Failure: Unreachable code has been reached\n$");
}

TEST(FilePathFileSystem, ExistenceEntriesAndDirectories) {
    TemporaryFolder folder;
    FilePath root(folder.path());
    DKFileManager::writeFile(folder / "file.txt", std::string_view("x"));
    FilePath file = root.appendingPathComponent("file.txt");
    EXPECT_TRUE(file.existsInFileSystem());
    EXPECT_FALSE(file.directoryExistsInFileSystem());
    EXPECT_FALSE(root.appendingPathComponent("missing").existsInFileSystem());

    FilePath nested = root.appendingPathComponent("a/b/c");
    // Without the flag for intermediate folders, the missing "a" and "a/b" make this fail.
    EXPECT_THROW(nested.createDirectory(false), DKError);
    nested.createDirectory(true, DKFileAttributes{0700});
    // Repeating the call on an existing folder is no error when intermediates are allowed, and the
    // mode check below shows that it leaves the permissions alone.
    nested.createDirectory(true);
    EXPECT_TRUE(nested.directoryExistsInFileSystem());
    struct stat info;
    ASSERT_EQ(::stat(nested.absolutePath().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    try {
        nested.createDirectory(false);
        ADD_FAILURE() << "created an existing directory";
    } catch (const DKError& error) {
        EXPECT_EQ(error.code(), DKFileWriteFileExistsError);
    }
    // A regular file stands where a folder is needed, which allowing intermediates does not get
    // around.
    EXPECT_THROW(file.appendingPathComponent("sub").createDirectory(true), DKError);

    auto names = root.directoryEntryNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "file.txt"}));
    // Full paths are the folder's path joined with each entry name, in no promised order, hence
    // the sort.
    auto paths = root.directoryEntryFilePaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<FilePath>{root.appendingPathComponent("a"), file}));
    try {
        file.directoryEntryNames();
        ADD_FAILURE() << "listed a regular file";
    } catch (const DKError& error) {
        EXPECT_EQ(error.domain(), DKFileErrorDomain);
    }
}

TEST(FilePathFileSystem, WritingDataAtomicallyAndWithoutOverwriting) {
    TemporaryFolder folder;
    FilePath target(folder / "data.bin");
    // The first write creates the file and the second replaces it, since overwriting is allowed
    // unless an option forbids it.
    dk::writeData(std::string_view("first"), target, {.atomic = true});
    dk::writeData(std::string_view("second"), target, {.atomic = true});
    EXPECT_EQ(readText(target.absolutePath()), "second");
    try {
        // Atomic writing must not slip past the ban on overwriting; the plain write below is
        // refused just the same.
        dk::writeData(std::string_view("third"), target, {.atomic = true, .withoutOverwriting = true});
        ADD_FAILURE() << "overwrote";
    } catch (const DKError& error) {
        EXPECT_EQ(error.code(), DKFileWriteFileExistsError);
    }
    EXPECT_THROW(dk::writeData(std::string_view("x"), target, {.withoutOverwriting = true}), DKError);
    EXPECT_EQ(readText(target.absolutePath()), "second");
    // Neither the finished writes nor the refused ones may leave a temporary file beside the
    // target.
    EXPECT_EQ(FilePath(folder.path()).directoryEntryNames(), std::vector<std::string>{"data.bin"});
    try {
        // A missing parent folder is reported, not created.
        dk::writeData(std::string_view("x"), FilePath(folder / "missing/data.bin"), {.atomic = true});
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const DKError& error) {
        EXPECT_TRUE(error.isNoSuchFileError());
    }
}

TEST(FilePathFileSystem, MoveToTrashFollowsTheTrashLayout) {
    TemporaryFolder folder;
    // The trash lies under XDG_DATA_HOME, so this keeps the test out of the user's real trash.
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder / "data");
    FilePath::requireAbsolute(folder / "docs").createDirectory(false);
    std::vector<FilePath> trashed;
    for (int i = 0; i < 2; ++i) {
        // The same name is trashed twice, so the second item meets the first in the trash. The
        // number goes before the extension, "my icon 2.icon", and the first item stays as it was.
        FilePath item(folder / "docs/my icon.icon");
        item.createDirectory(false);
        dk::writeData(std::string_view("{}"), item.appendingPathComponent("icon.json"));
        auto location = item.moveToTrash();
        ASSERT_TRUE(location);
        EXPECT_FALSE(item.existsInFileSystem());
        EXPECT_EQ(readText(location->appendingPathComponent("icon.json").absolutePath()), "{}");
        trashed.push_back(*location);
    }
    EXPECT_EQ(trashed[0].absolutePath(), folder / "data/Trash/files/my icon.icon");
    EXPECT_EQ(trashed[1].absolutePath(), folder / "data/Trash/files/my icon 2.icon");
    std::string record = readText(folder / "data/Trash/info/my icon 2.icon.trashinfo");
    // The record gives the original location, percent-encoded, and not the numbered name the item
    // has in the trash.
    std::string expectedStart =
        "[Trash Info]\nPath=" + dk::percentEncodedPath(folder / "docs/my icon.icon") + "\nDeletionDate=";
    EXPECT_EQ(record.substr(0, expectedStart.size()), expectedStart);
    // The date changes with each run, so only its length is checked: 19 characters and the line
    // break make 20.
    EXPECT_EQ(record.size(), expectedStart.size() + 20); // "YYYY-MM-DDThh:mm:ss\n"
    EXPECT_THROW(FilePath(folder / "docs/missing").moveToTrash(), DKError);
}
