#include "TemporaryFolder.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/FileWriteFailures.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::string> sortedNames(const std::string& path) {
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
    EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});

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
    EXPECT_EQ(sortedNames(folder / "doc.icon"), (std::vector<std::string>{"Assets", "icon.json", "link"}));

    // A file over a folder and a folder over a file.
    DKFileWrapper::regularFile(bytes("flat"))->write(folder / "doc.icon");
    EXPECT_EQ(*DKFileWrapper::read(folder / "doc.icon")->regularFileContents(), bytes("flat"));
    samplePackage("again")->write(DKURL::fileURL(folder / "doc.icon"));
    EXPECT_TRUE(DKFileManager::directoryExists(folder / "doc.icon"));
    EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});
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
    EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});

    EXPECT_THROW(broken->write(folder / "fresh.icon"), DKError);
    EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});

    // A folder that is not there, or is no folder, is named as what is wrong.
    DKFileManager::writeFile(folder / "file", std::string_view("a file"));
    const struct {
        std::string target;
        std::string message;
    } missingFolders[] = {
        {folder / "missing/doc.icon", "The folder “" + folder / "missing" + "” doesn’t exist."},
        {folder / "missing/deeper/doc.icon", "The folder “" + folder / "missing/deeper" + "” doesn’t exist."},
        {folder / "file/doc.icon", "“" + folder / "file" + "” is not a folder."},
        {folder / "file/deeper/doc.icon", "“" + folder / "file" + "” is not a folder."},
    };
    for (const auto& c : missingFolders) {
        SCOPED_TRACE(c.target);
        try {
            samplePackage("x")->write(c.target);
            ADD_FAILURE() << "wrote into a missing folder";
        } catch (const DKError& error) {
            EXPECT_TRUE(error.isNoSuchFileError());
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
    EXPECT_EQ(sortedNames(folder.path()), (std::vector<std::string>{"doc.icon", "file"}));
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

namespace {

// Opens and closes a socket bound at the path, leaving the socket file behind.
void makeSocketFile(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST(FileWrapperTree, ReadingTakesOnlyWhatIsAskedFor) {
    TemporaryFolder folder;
    samplePackage("{}")->write(folder / "doc.icon");
    // A 3 GB file that takes no disk space: reading it would cost 3 GB of memory.
    const std::string huge = folder / "doc.icon/huge.bin";
    DKFileManager::writeFile(huge, std::string_view(""));
    ASSERT_EQ(::truncate(huge.c_str(), off_t(std::uint64_t(3) << 30)), 0);
    ASSERT_EQ(::mkfifo((folder / "doc.icon/pipe").c_str(), 0600), 0);
    makeSocketFile(folder / "doc.icon/socket");
    DKFileManager::createDirectory(folder / "doc.icon/Assets/nested/deeper", true);
    ASSERT_EQ(::mkfifo((folder / "doc.icon/Assets/nested/deeper/pipe").c_str(), 0600), 0);

    const auto package = DKFileWrapper::read(folder / "doc.icon");
    const auto& children = *package->fileWrappers();
    std::vector<std::string> names;
    for (const auto& [name, child] : children) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Assets", "huge.bin", "icon.json", "link", "pipe", "socket"}));
    EXPECT_EQ(children.at("huge.bin")->regularFileSize(), std::uint64_t(3) << 30);
    EXPECT_EQ(*children.at("icon.json")->regularFileContents(), bytes("{}"));
    EXPECT_EQ(children.at("icon.json")->regularFileSize(), 2u);
    // FIFOs and sockets are told apart and never opened, so nothing waits on them.
    for (const char* name : {"pipe", "socket"}) {
        EXPECT_EQ(children.at(name)->kind(), DKFileWrapper::Kind::special) << name;
        EXPECT_FALSE(children.at(name)->regularFileContents()) << name;
    }
    EXPECT_EQ(DKFileWrapper::read(folder / "doc.icon/pipe")->kind(), DKFileWrapper::Kind::special);
    EXPECT_THROW(DKFileWrapper::read(folder / "doc.icon/pipe")->write(folder / "pipe-copy"), DKError);

    // A file listed but not obtainable any more has no contents; asking is not an error.
    const auto& assets = *children.at("Assets")->fileWrappers();
    DKFileManager::removeItem(folder / "doc.icon/Assets/a.png");
    ASSERT_TRUE(assets.contains("a.png"));
    EXPECT_FALSE(assets.at("a.png")->regularFileContents());
    EXPECT_TRUE(assets.at("a.png")->isRegularFile());
    // A tree that can no longer be read whole cannot be written, and says why.
    EXPECT_THROW(children.at("Assets")->write(folder / "copy"), DKError);
    EXPECT_FALSE(DKFileManager::fileExists(folder / "copy"));
}

TEST(FileWrapperTree, LockedItemsAreNotReplacedAndFailuresNameTheTarget) {
    struct Case {
        const char* what;
        const char* item; // inside the package; "" for the package folder itself
        mode_t mode;
    };
    const Case cases[] = {
        {"read-only manifest", "icon.json", 0444},
        {"read-only asset", "Assets/a.png", 0444},
        {"read-only package folder", "", 0555},
        {"read-only assets folder", "Assets", 0555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string package = folder / "doc.icon";
        samplePackage("old")->write(package);
        const std::string locked = *c.item ? package + "/" + c.item : package;
        ASSERT_EQ(::chmod(locked.c_str(), c.mode), 0);
        try {
            samplePackage("new")->write(package);
            ADD_FAILURE() << "saved over a locked item";
        } catch (const DKError& error) {
            EXPECT_EQ(error.code(), DKFileWriteNoPermissionError);
            EXPECT_NE(error.localizedDescription().find("doc.icon”"), std::string::npos)
                << error.localizedDescription();
        }
        ::chmod(locked.c_str(), c.mode | 0700);
        expectSameTree(*samplePackage("old"), *DKFileWrapper::read(package), "after the refusal");
        // No hidden copy of either tree is left beside the package.
        EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});
    }

    // A failure deep inside the new tree is reported against the package, never the
    // hidden name it was being written under.
    TemporaryFolder folder;
    auto broken = DKFileWrapper::directory({
        {"Assets", DKFileWrapper::directory({{std::string(300, 'z'), DKFileWrapper::regularFile(bytes("x"))}})},
    });
    try {
        broken->write(folder / "doc.icon");
        ADD_FAILURE() << "wrote a name the file system refuses";
    } catch (const DKError& error) {
        EXPECT_NE(error.localizedDescription().find("doc.icon”"), std::string::npos) << error.localizedDescription();
        EXPECT_EQ(error.localizedDescription().find(".tmp-"), std::string::npos) << error.localizedDescription();
    }
}

namespace {

bool isLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string thrownDescription(const std::function<void()>& write) {
    try {
        write();
    } catch (const DKError& error) {
        return error.localizedDescription();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(FileWrapperDestinations, ALinkIsFollowedAndStays) {
    TemporaryFolder folder;
    DKFileWrapper::regularFile(bytes("old"))->write(folder / "real.txt");
    samplePackage("old")->write(folder / "real.icon");
    ASSERT_EQ(::symlink("real.txt", (folder / "file-link").c_str()), 0);
    ASSERT_EQ(::symlink("real.icon", (folder / "package-link").c_str()), 0);
    ASSERT_EQ(::symlink("package-link", (folder / "link-to-link").c_str()), 0);

    DKFileWrapper::regularFile(bytes("new"))->write(folder / "file-link");
    EXPECT_EQ(*DKFileWrapper::read(folder / "real.txt")->regularFileContents(), bytes("new"));
    for (const char* path : {"package-link", "package-link/", "link-to-link"}) {
        SCOPED_TRACE(path);
        samplePackage(path)->write(folder / path);
        expectSameTree(*samplePackage(path), *DKFileWrapper::read(folder / "real.icon"), "the linked package");
    }
    for (const char* link : {"file-link", "package-link", "link-to-link"}) EXPECT_TRUE(isLink(folder / link)) << link;

    // A link that leads nowhere is no place to write: it is named, with where it points.
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);
    EXPECT_EQ(thrownDescription([&] { samplePackage("x")->write(folder / "dangling"); }),
              "“" + folder / "dangling" + "” is a link to “nowhere”, which doesn’t exist.");
    EXPECT_TRUE(isLink(folder / "dangling"));
    EXPECT_EQ(sortedNames(folder.path()), (std::vector<std::string>{"dangling", "file-link", "link-to-link",
                                                                    "package-link", "real.icon", "real.txt"}));
}

TEST(FileWrapperDestinations, PipesAndDevicesAreWrittenThroughAndNeverReplaced) {
    TemporaryFolder folder;
    // The reading end is open before the write, so the writer never waits for a reader.
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    DKFileWrapper::regularFile(bytes("through the pipe"))->write(pipe);
    char received[64];
    const ssize_t length = ::read(reader, received, sizeof received);
    ::close(reader);
    EXPECT_EQ(std::string(received, size_t(std::max<ssize_t>(length, 0))), "through the pipe");

    // Devices reached through links of our own, as /dev/stdout is one.
    ASSERT_EQ(::symlink("/dev/null", (folder / "null").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/full", (folder / "full").c_str()), 0);
    EXPECT_NO_THROW(DKFileWrapper::regularFile(bytes("gone"))->write(folder / "null"));
    try {
        DKFileWrapper::regularFile(bytes("no room"))->write(folder / "full");
        ADD_FAILURE() << "a full device took the bytes";
    } catch (const DKError& error) {
        EXPECT_EQ(error.code(), DKFileWriteOutOfSpaceError) << error.localizedDescription();
    }
    // Only a file's bytes can go into a device or a pipe.
    EXPECT_EQ(thrownDescription([&] { samplePackage("x")->write(folder / "null"); }),
              "“" + folder / "null" + "” is a device or a pipe: only a file can be written to it.");
    struct stat info;
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(isLink(folder / "null"));
    EXPECT_TRUE(isLink(folder / "full"));
    EXPECT_EQ(sortedNames(folder.path()), (std::vector<std::string>{"full", "null", "pipe"}));
}

TEST(FileWrapperTemporaries, AWriteClearsWhatKilledWritesOfItsTargetLeftAndNothingElse) {
    TemporaryFolder folder;
    const std::string target = folder / "doc.icon";
    samplePackage("old")->write(target);
    // Whole copies that writes killed half-way left under the target's temporary names.
    DKFileManager::createDirectory(folder / ".doc.icon.tmp-0123abcd/Assets", true);
    DKFileManager::writeFile(folder / ".doc.icon.tmp-0123abcd/Assets/a.png", std::string_view("abandoned"));
    DKFileManager::writeFile(folder / ".doc.icon.tmp-89abcdef", std::string_view("abandoned"));
    // One that a writer still works on, holding its lock.
    DKFileManager::createDirectory(folder / ".doc.icon.tmp-fedcba98", false);
    const int live = ::open((folder / ".doc.icon.tmp-fedcba98").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    // Names that only look alike.
    const std::vector<std::string> unrelated = {".doc.icon.tmp-0123abc", ".doc.icon.tmp-0123ABCD",
                                                ".other.icon.tmp-0123abcd", "doc.icon.tmp-0123abcd"};
    for (const auto& name : unrelated) DKFileManager::writeFile(folder / name, std::string_view("keep"));

    samplePackage("new")->write(target);
    ::close(live);
    expectSameTree(*samplePackage("new"), *DKFileWrapper::read(target), "the new package");
    std::vector<std::string> expected = unrelated;
    expected.insert(expected.end(), {".doc.icon.tmp-fedcba98", "doc.icon"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedNames(folder.path()), expected);

    // Files written atomically clear theirs the same way.
    DKFileManager::writeFile(folder / ".notes.txt.tmp-00000000", std::string_view("abandoned"));
    DKFileManager::writeFile(folder / "notes.txt", std::string_view("notes"), {.atomic = true});
    EXPECT_FALSE(DKFileManager::fileExists(folder / ".notes.txt.tmp-00000000"));
    EXPECT_EQ(DKFileManager::contentsOfFile(folder / "notes.txt"), bytes("notes"));
}

namespace {

// A package of a manifest and three 48 KB assets: more than the full file systems below have room for.
DKFileWrapperPtr largePackage() {
    DKFileWrapper::Children assets;
    for (const char* name : {"a.png", "b.png", "c.png"})
        assets.emplace(name, DKFileWrapper::regularFile(std::vector<std::uint8_t>(48 * 1024, 'x')));
    return DKFileWrapper::directory(
        {{"icon.json", DKFileWrapper::regularFile(bytes("large"))}, {"Assets", DKFileWrapper::directory(assets)}});
}

// What is wrong with a failed save of the package at the target for want of room: the error
// must say so and name the target, and the folder must hold the previous package, intact, and
// nothing else of the save. Empty when all is well.
std::string faultsOfFailedSave(const std::optional<DKError>& error, const std::string& target,
                               const std::vector<std::string>& expectedEntries) {
    std::string faults;
    if (!error) return "the save did not fail";
    if (error->code() != DKFileWriteOutOfSpaceError) faults += "error code " + std::to_string(error->code()) + "; ";
    const std::string named = "The file “" + target + "” could not be written: ";
    if (!error->localizedDescription().starts_with(named)) faults += "told “" + error->localizedDescription() + "”; ";
    const std::string folder = target.substr(0, target.rfind('/'));
    if (sortedNames(folder) != expectedEntries) faults += "the folder holds other items; ";
    try {
        if (DKFileManager::contentsOfFile(target + "/icon.json") != bytes("old") ||
            DKFileManager::contentsOfFile(target + "/Assets/fr.lproj/a.png") != bytes("fr-bytes"))
            faults += "the previous package changed; ";
    } catch (const DKError& failure) {
        faults += "the previous package cannot be read: " + failure.localizedDescription();
    }
    return faults;
}

std::optional<DKError> errorOfWriting(const DKFileWrapper& package, const std::string& path) {
    try {
        package.write(path);
    } catch (const DKError& error) {
        return error;
    }
    return std::nullopt;
}

// Mounts a tmpfs of the size over the folder, seen by this process alone; why not, when the
// system gives no mount namespace or no mount.
std::string mountSmallFileSystem(const std::string& folder, std::size_t size) {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount, a user namespace of its own may give it.
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        DKFileManager::writeFile("/proc/self/setgroups", std::string_view("deny"));
        DKFileManager::writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        DKFileManager::writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Nothing mounted from here on reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(size);
    if (::mount("facetry-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("no tmpfs can be mounted: ") + std::strerror(errno);
    return {};
}

// Fills the file system of the folder but for `room` bytes, with one file.
std::string fillAllBut(const std::string& folder, std::size_t room) {
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::string("no filler: ") + std::strerror(errno);
    const std::vector<char> block(64 * 1024, 'f');
    off_t written = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) written += n;
    const bool freed = written > off_t(room) && ::ftruncate(fd, written - off_t(room)) == 0;
    ::close(fd);
    return freed ? std::string() : "the filler could not make room";
}

// Runs the check in a child process over a small tmpfs of its own at the folder. Returns what
// the check found wrong (empty: nothing); none, with why in `skipped`, where no file system can
// be mounted.
std::optional<std::string> onSmallFileSystem(const std::string& folder, std::size_t size,
                                             const std::function<std::string()>& check, std::string& skipped) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::string("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string why = mountSmallFileSystem(folder, size);
        const bool mounted = why.empty();
        if (mounted) {
            try {
                why = check();
            } catch (const DKError& error) {
                why = "thrown: " + error.localizedDescription();
            }
        }
        (void)!::write(channel[1], why.data(), why.size());
        ::_exit(mounted ? 0 : 77);
    }
    ::close(channel[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the check did not finish";
    if (WEXITSTATUS(status) == 77) {
        skipped = told;
        return std::nullopt;
    }
    return told;
}

} // namespace

TEST(FileWrapperFullDisk, ASaveThatRunsOutOfRoomAtAnyWriteKeepsThePackageAndLeavesNothingElse) {
    TemporaryFolder folder;
    const std::string target = folder / "doc.icon";
    samplePackage("old")->write(target);
    // The disk fills up at each write of the save in turn, until one needs no more writes.
    unsigned failing = 1;
    for (;; ++failing) {
        ASSERT_LT(failing, 20u);
        SCOPED_TRACE("failing write " + std::to_string(failing));
        dk::FileWriteFailures full(failing);
        const auto error = errorOfWriting(*largePackage(), target);
        if (full.writesAttempted() < failing) {
            EXPECT_FALSE(error) << error->localizedDescription();
            break;
        }
        EXPECT_EQ(faultsOfFailedSave(error, target, {"doc.icon"}), "");
        // Saved under a new name, nothing of it is left either.
        EXPECT_TRUE(errorOfWriting(*largePackage(), folder / "copy.icon"));
        EXPECT_EQ(sortedNames(folder.path()), std::vector<std::string>{"doc.icon"});
    }
    // A manifest and three assets: four writes.
    EXPECT_EQ(failing, 5u);
    expectSameTree(*largePackage(), *DKFileWrapper::read(target), "the saved package");
}

TEST(FileWrapperFullDisk, ASaveOntoAFileSystemThatFillsUpKeepsThePackageAndLeavesNothingElse) {
    TemporaryFolder folder;
    std::string skipped;
    const auto faults = onSmallFileSystem(
        folder.path(), 512 * 1024,
        [&]() -> std::string {
            const std::string target = folder / "doc.icon";
            samplePackage("old")->write(target);
            // Room for the manifest and one asset: the second asset finds the disk full.
            if (auto why = fillAllBut(folder.path(), 64 * 1024); !why.empty()) return why;
            std::string found =
                faultsOfFailedSave(errorOfWriting(*largePackage(), target), target, {"doc.icon", "filler"});
            if (!errorOfWriting(*largePackage(), folder / "copy.icon"))
                found += "a save under a new name went through; ";
            for (const auto& name : sortedNames(folder.path())) {
                if (name != "doc.icon" && name != "filler") found += "a save under a new name left " + name + "; ";
            }
            // With room again, the same save goes through.
            DKFileManager::removeItem(folder / "filler");
            if (const auto error = errorOfWriting(*largePackage(), target))
                found += "with room, the save failed: " + error->localizedDescription();
            return found;
        },
        skipped);
    if (!faults) GTEST_SKIP() << skipped;
    EXPECT_EQ(*faults, "");
}
