/*
 * Does file work through direct Linux system calls and turns failures into DKError, mostly by way
 * of throwErrno. Reading, writing, copying, trashing and removal share a few low-level helpers,
 * some of them exported in dk::files for other code. Replacing a file follows one path: the new
 * bytes go to a temporary, are flushed, take the target's name by rename, and then the folder is
 * flushed. Removal and copying walk trees recursively and treat links as items, not as what they
 * point to. Process-wide counters let a FileWriteFailures object make writeAll fail at a chosen
 * call.
 */
#include "DKFoundation/DKFileManager.h"

#include "DKFoundation/DKError.h"
#include "DKFoundation/FileWriteFailures.h"
#include "files/FileSupport.h"
#include "files/PathString.h"
#include "files/TemporarySiblings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

using dk::files::UniqueFd;
namespace pathstring = dk::pathstring;

namespace {

// While a FileWriteFailures lives: the writes counted, the first failing one (0: none fails)
// and its error.
std::atomic<unsigned> attemptedWrites{0};
std::atomic<unsigned> firstFailingWrite{0};
std::atomic<int> failingWriteError{0};

// The error the write about to be made ends with (0: none), and whether it stores half of
// its bytes first: the first failing write does, as a disk that fills up under it.
struct InjectedFailure {
    int error = 0;
    bool partial = false;
};
// With first = 3, writes 1 and 2 pass, write 3 stores half its bytes and fails, and write 4 and
// later ones fail with nothing stored. With first = 0 it returns before counting.
InjectedFailure injectedWriteFailure() {
    const unsigned first = firstFailingWrite;
    if (first == 0) return {};
    const unsigned write = ++attemptedWrites;
    if (write < first) return {};
    return {failingWriteError, write == first};
}

// The default argument is evaluated at each call, so it takes errno as it stands then. A caller
// that makes other system calls first must save errno and pass it in.
[[noreturn]] void throwErrno(const std::string& path, bool writing, int error = errno) {
    throw DKError::fromErrno(error, path, writing);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Entry names of an open directory; takes ownership of the descriptor.
std::vector<std::string> entryNames(int fd, const std::string& path) {
    UniqueDir dir(::fdopendir(fd));
    // A failed fdopendir leaves the descriptor with us, so it is closed here; errno is saved first
    // because close may change it.
    if (!dir) {
        int error = errno;
        ::close(fd);
        throwErrno(path, false, error);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because storing the name may have set it.
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) throwErrno(path, false);
    return names;
}

// Removes the entry `name` of the directory `parentFd` without following links.
void removeEntry(int parentFd, const char* name, const std::string& path) {
    // The type comes from the entry itself, so a link to a folder counts as a non-folder and is
    // unlinked while its target stays.
    struct stat info;
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(path, true);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0) throwErrno(path, true);
        return;
    }
    // If the folder is swapped for a link after the check above, O_NOFOLLOW makes this open fail
    // instead of descending into another tree.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwErrno(path, true);
    // entryNames closes the descriptor it is given, so a duplicate keeps the folder open for
    // removing the children relative to it. The names are all collected before the first removal,
    // so deleting does not disturb the listing.
    UniqueFd dirFd(::dup(fd));
    for (const auto& child : entryNames(fd, path)) removeEntry(dirFd.get(), child.c_str(), path + "/" + child);
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) throwErrno(path, true);
}

void copyRegularFile(const std::string& source, const std::string& destination, mode_t mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throwErrno(source, false);
    // O_EXCL refuses an existing destination, a link included. The mask drops the file type bits
    // of st_mode and keeps the permissions, which the umask may still narrow.
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (!out) throwErrno(destination, true);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(source, false);
        }
        if (n == 0) break;
        dk::files::writeAll(out.get(), {reinterpret_cast<const std::uint8_t*>(buffer), size_t(n)}, destination);
    }
    // Some file systems report a failed write only at close, so its result is checked. release()
    // gives up the descriptor first, so that the destructor does not close it a second time.
    if (::close(out.release()) != 0) throwErrno(destination, true);
}

// Copies links as links and recurses into folders. Pipes, sockets and devices are refused, since
// reading them could block or never end. On a failure the part already copied stays, and cleaning
// it up is left to the caller.
void copyTree(const std::string& source, const std::string& destination) {
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) throwErrno(source, false);
    if (S_ISLNK(info.st_mode)) {
        const auto target = dk::files::linkDestination(source);
        if (!target) throwErrno(source, false);
        if (::symlink(target->c_str(), destination.c_str()) != 0) throwErrno(destination, true);
    } else if (S_ISDIR(info.st_mode)) {
        // The owner's full access is added while the children are copied, then the source's mode
        // is put back. A folder of mode 0555 is made as 0755 at first; without the added bits an
        // ordinary user could not create anything in it.
        if (::mkdir(destination.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) throwErrno(destination, true);
        for (const auto& name : DKFileManager::contentsOfDirectory(source))
            copyTree(source + "/" + name, destination + "/" + name);
        ::chmod(destination.c_str(), info.st_mode & 07777);
    } else if (S_ISREG(info.st_mode)) {
        copyRegularFile(source, destination, info.st_mode);
    } else {
        throw DKError::fileError(DKFileReadUnknownError, source, "The item “" + source + "” cannot be copied.");
    }
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return dk::pathstring::appendingComponent(DKFileManager::currentDirectoryPath(), path);
}

// A HOME that is missing or relative is passed over for the user's entry in the password database.
// The result is empty when neither gives a folder, which trashDirectory turns into an error.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string trashDirectory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return dk::pathstring::appendingComponent(data, "Trash");
    std::string home = homeDirectory();
    if (home.empty()) throw DKError::fileError(DKFileWriteUnknownError, "~", "The trash cannot be found.");
    return dk::pathstring::appendingComponent(home, ".local/share/Trash");
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

namespace dk::files {

// Gives eight lowercase hex digits from four random bytes, the high half of each byte first: 0xa3
// becomes "a3". getrandom may deliver fewer bytes than asked or be interrupted, hence the loop.
std::string randomSuffix() {
    unsigned char bytes[4];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            DK_FATAL("No random bytes available");
        }
        got += size_t(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 15]);
    }
    return text;
}

std::optional<std::string> linkDestination(const std::string& path) {
    // Links of /proc report no size, and any link may change between looking and reading it.
    std::string destination(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), destination.data(), destination.size());
        if (length < 0) return std::nullopt;
        // readlink cuts a long target without saying so and adds no terminator. A result that
        // fills the buffer may therefore be cut: 256 bytes in a buffer of 256 leads to another try
        // with 512, while 255 is known to be whole.
        if (size_t(length) < destination.size()) {
            destination.resize(size_t(length));
            return destination;
        }
        destination.resize(destination.size() * 2);
    }
}

[[noreturn]] void throwTooLarge(const std::string& path) {
    throw DKError::fileError(DKFileReadTooLargeError, path, "The file “" + path + "” is too large to be read.");
}

// Reads until end of file, so sizeHint only saves reallocations and may be wrong. The size kept
// never exceeds maximumSize, so the subtraction in the limit check cannot wrap: with a limit of 10
// and 8 bytes held, a chunk of 2 fits and one of 3 throws.
std::vector<std::uint8_t> readAll(int fd, const std::string& path, std::size_t sizeHint, std::size_t maximumSize) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::min(sizeHint, maximumSize));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(path, false);
        }
        if (n == 0) break;
        // Checked while reading, so a file that grows meanwhile is bounded too.
        if (size_t(n) > maximumSize - bytes.size()) throwTooLarge(path);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Refuses a link as the last component of the path, as well as anything that is not a regular
// file. The checks use the open descriptor, so what is checked is also what is read, even if the
// path is changed meanwhile.
std::vector<std::uint8_t> contentsOfRegularFile(const std::string& path, std::size_t maximumSize) {
    // Opening without blocking keeps a FIFO from stalling us before fstat can tell what it is.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throwErrno(path, false);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) throwErrno(path, false);
    if (!S_ISREG(info.st_mode)) {
        throw DKError::fileError(DKFileReadUnknownError, path, "The file “" + path + "” is not a regular file.");
    }
    // An early refusal, before any byte is read or memory reserved; readAll applies the limit
    // again to what it really receives.
    if (std::uintmax_t(info.st_size) > maximumSize) throwTooLarge(path);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return readAll(fd.get(), path, size_t(info.st_size), maximumSize);
}

namespace {

// write may take only part of the bytes, so the span is moved past what was stored until nothing
// is left. An empty span makes no system call.
void writeEvery(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(path, true);
        }
        bytes = bytes.subspan(size_t(n));
    }
}

} // namespace

// One call counts as one write for FileWriteFailures, however many system calls it takes. Copying
// a file calls this once per chunk read, so a large file counts several times. In the half-stored
// case 5 bytes leave 2 in the file.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
    if (const auto injected = injectedWriteFailure(); injected.error) {
        if (injected.partial) writeEvery(fd, bytes.first(bytes.size() / 2), path);
        throwErrno(path, true, injected.error);
    }
    writeEvery(fd, bytes, path);
}

// Flushing the folder is what makes a rename in it last through a power failure. This is a best
// effort: the new item is already in place by then, so errors are not reported.
void syncDirectory(const std::string& path) {
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Flushes the entire file system that holds fd, not just that file, so one call covers a whole
// tree.
void syncFileSystem(int fd, const std::string& path) {
    if (::syncfs(fd) != 0) throwErrno(path, true);
}

// Puts replacement at the name original. True means that the old item now lies at the path
// replacement, for the caller to remove; false means that nothing is left there.
bool exchangeIntoPlace(const std::string& original, const std::string& replacement) {
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, original.c_str(), RENAME_EXCHANGE) == 0) return true;
    int error = errno;
    // ENOENT does not tell which of the two is missing, so the replacement is looked up: without
    // it there is nothing to put in place, and the error names it.
    if (error == ENOENT) {
        struct stat info;
        if (::lstat(replacement.c_str(), &info) != 0) throwErrno(replacement, true);
        // No original: a plain rename that refuses to overwrite something that appeared meanwhile.
        if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE) == 0) return false;
        error = errno;
        // EINVAL comes from file systems that do not know the flag and ENOSYS from kernels without
        // the call. Only these two lead on to plain renames; any other error is a real failure.
        if (error != EINVAL && error != ENOSYS) throwErrno(original, true, error);
        if (::rename(replacement.c_str(), original.c_str()) != 0) throwErrno(original, true);
        return false;
    }
    if (error != EINVAL && error != ENOSYS) throwErrno(original, true, error);
    // The file system cannot exchange: move the original aside, put the replacement in, and
    // put the original back when that fails. The name aside is not one of an abandoned
    // temporary: a process killed here leaves the original there for the user to find.
    std::string aside = pathstring::appendingComponent(pathstring::deletingLastComponent(original),
                                                       "." + pathstring::lastComponent(original).substr(0, 100) +
                                                           ".old-" + randomSuffix());
    // The name is cut to 100 bytes so that the one aside has at most 1 + 100 + 5 + 8 = 114, well
    // under the usual limit of 255.
    if (::rename(original.c_str(), aside.c_str()) != 0) throwErrno(original, true);
    if (::rename(replacement.c_str(), original.c_str()) != 0) {
        // Saved because the rename that puts the original back may overwrite errno.
        int renameError = errno;
        ::rename(aside.c_str(), original.c_str());
        throwErrno(original, true, renameError);
    }
    // The new item is in place by now. If the old one cannot take the replacement's name, it is
    // removed from its name aside, and false tells the caller that nothing is left to clear.
    if (::rename(aside.c_str(), replacement.c_str()) != 0) {
        DKFileManager::removeItemIfPresent(aside);
        return false;
    }
    return true;
}

} // namespace dk::files

// stat follows links, so a link whose target is gone counts as missing, as does an item that
// cannot be reached.
bool DKFileManager::fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool DKFileManager::directoryExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> DKFileManager::contentsOfDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno(path, false);
    return entryNames(fd, path);
}

// Returns the folders it really made, outermost first, so that a caller can undo them with
// removeFoldersIfEmpty. Without intermediates an existing folder is an error; with them it is
// accepted and left out of the result.
std::vector<std::string> DKFileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                                        const std::optional<DKFileAttributes>& attributes) {
    auto make = [&](const std::string& directory) {
        if (::mkdir(directory.c_str(), 0777) != 0) return false;
        // The umask narrows the mode given to mkdir, so exact permissions need a chmod. Folders
        // that existed before never get here and keep theirs.
        if (attributes && attributes->posixPermissions &&
            ::chmod(directory.c_str(), mode_t(*attributes->posixPermissions & 07777)) != 0)
            throwErrno(directory, true);
        return true;
    };
    if (!withIntermediateDirectories) {
        if (!make(path)) throwErrno(path, true);
        return {path};
    }
    std::vector<std::string> created;
    try {
        std::string prefix;
        for (const auto& component : pathstring::components(path)) {
            prefix = prefix.empty() ? component : pathstring::appendingComponent(prefix, component);
            if (make(prefix)) {
                created.push_back(prefix);
                continue;
            }
            // Saved before directoryExists, whose stat may change errno. A link to a folder passes
            // this check too, but a file in the way is an error.
            int error = errno;
            if (error == EEXIST && directoryExists(prefix)) continue;
            throwErrno(prefix, true, error);
        }
    } catch (...) {
        // A path that could not be made whole leaves nothing of it behind.
        removeFoldersIfEmpty(created);
        throw;
    }
    return created;
}

void DKFileManager::removeFoldersIfEmpty(const std::vector<std::string>& folders) {
    // Goes backwards so that inner folders go before the ones holding them. rmdir refuses a folder
    // with anything in it, so items put there meanwhile survive.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) ::rmdir(folder->c_str());
}

void DKFileManager::removeItem(const std::string& path) {
    if (path.empty()) throwErrno(path, true, ENOENT);
    // Without the trailing slash, a link to a folder is removed as a link, never through it.
    std::string item = pathstring::standardized(path);
    removeEntry(AT_FDCWD, item.c_str(), path);
}

void DKFileManager::removeItemIfPresent(const std::string& path) {
    try {
        removeItem(path);
    } catch (const DKError& error) {
        if (!error.isNoSuchFileError()) throw;
    }
}

void DKFileManager::removeItemIfPresent(const DKURL& url) { removeItemIfPresent(url.path()); }

// Tries a rename that cannot overwrite, then a looked-up plain rename where that flag is not
// supported, and copies only when the two paths lie on different file systems (EXDEV).
void DKFileManager::moveItem(const std::string& source, const std::string& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        struct stat info;
        if (::lstat(destination.c_str(), &info) == 0) throwErrno(destination, true, EEXIST);
        if (::rename(source.c_str(), destination.c_str()) == 0) return;
        error = errno;
    }
    if (error != EXDEV) {
        struct stat info;
        // rename does not say which path it failed on, so the error names the source if that is
        // missing and the destination otherwise.
        throwErrno(::lstat(source.c_str(), &info) != 0 ? source : destination, true, error);
    }
    struct stat existing;
    // Must come before the try block: its cleanup removes the destination, which would delete an
    // item that was there before the move.
    if (::lstat(destination.c_str(), &existing) == 0) throwErrno(destination, true, EEXIST);
    try {
        copyTree(source, destination);
    } catch (...) {
        // Leave no partial copy behind; the source is still complete.
        removeItemIfPresent(destination);
        throw;
    }
    // The source goes only once the copy is complete, so a failure while copying loses nothing.
    removeItem(source);
}

void DKFileManager::replaceItem(const std::string& original, const std::string& replacement) {
    if (dk::files::exchangeIntoPlace(original, replacement)) removeItem(replacement);
    dk::files::syncDirectory(pathstring::deletingLastComponent(absolute(original)));
}

void DKFileManager::copyItem(const std::string& source, const std::string& destination) {
    struct stat info;
    if (::lstat(destination.c_str(), &info) == 0) throwErrno(destination, true, EEXIST);
    copyTree(source, destination);
}

// Tells which of this process's descriptors a path stands for, if any. Links are followed one at a
// time, because resolving the last one would lead past the descriptor's entry to the open file.
// For process 1234, /dev/stdin leads to /proc/self/fd/0, whose folder resolves to /proc/1234/fd,
// and the answer is 0.
std::optional<int> DKFileManager::fileDescriptorNamedBy(const std::string& path) {
    const std::string ownDescriptors = "/proc/" + std::to_string(::getpid()) + "/fd";
    std::string current = absolute(path);
    // As many links as the kernel follows before it gives up on a loop.
    for (int hop = 0; hop < 40; ++hop) {
        char* folderPath = ::realpath(pathstring::deletingLastComponent(current).c_str(), nullptr);
        if (!folderPath) return std::nullopt;
        const std::string folder(folderPath);
        std::free(folderPath);
        const std::string name = pathstring::lastComponent(current);
        if (folder == ownDescriptors) {
            // Nine digits at most keep stoi within the range of int, so it cannot throw.
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            return std::stoi(name);
        }
        const auto destination = dk::files::linkDestination(pathstring::appendingComponent(folder, name));
        if (!destination) return std::nullopt;
        // A relative link counts from the folder that holds it, not from the current directory.
        current = destination->starts_with('/') ? *destination : pathstring::appendingComponent(folder, *destination);
    }
    return std::nullopt;
}

std::string DKFileManager::temporaryDirectory() {
    if (const char* dir = std::getenv("TMPDIR"); dir && dir[0] == '/') return pathstring::standardized(dir);
    return "/tmp";
}

std::string DKFileManager::currentDirectoryPath() {
    std::string buffer(4096, '\0');
    for (;;) {
        // Returning c_str() cuts the string at the terminator, dropping the unused rest of the
        // buffer. ERANGE alone means that the buffer was too small.
        if (::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Moves the item to the trash's files folder under a free name, with a record of the same name in
// its info folder, and returns the new path. A link is trashed itself, since lstat does not look
// behind it.
std::optional<std::string> DKFileManager::trashItem(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) throwErrno(path, true);
    std::string original = absolute(path);
    std::string trash = trashDirectory();
    std::string filesFolder = pathstring::appendingComponent(trash, "files");
    std::string infoFolder = pathstring::appendingComponent(trash, "info");
    createDirectory(filesFolder, true, DKFileAttributes{0700});
    createDirectory(infoFolder, true, DKFileAttributes{0700});

    std::string base = pathstring::lastComponent(original);
    std::string stem = pathstring::deletingExtension(base);
    std::string ext = pathstring::extension(base);
    std::string record =
        "[Trash Info]\nPath=" + dk::percentEncodedPath(original) + "\nDeletionDate=" + deletionDate() + "\n";
    // For "a.txt" the names tried are "a.txt", "a 2.txt", "a 3.txt" and so on, until both the
    // record and the item's name are free.
    for (unsigned attempt = 1;; ++attempt) {
        // Claiming the info record with O_EXCL reserves the name against other trashers.
        std::string name = attempt == 1 ? base : stem + " " + std::to_string(attempt) + (ext.empty() ? "" : "." + ext);
        std::string infoPath = pathstring::appendingComponent(infoFolder, name + ".trashinfo");
        std::string destination = pathstring::appendingComponent(filesFolder, name);
        UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            throwErrno(infoPath, true);
        }
        struct stat existing;
        if (::lstat(destination.c_str(), &existing) == 0) {
            // An item without a record: leave it alone and pick another name.
            fd.reset();
            ::unlink(infoPath.c_str());
            continue;
        }
        try {
            dk::files::writeAll(fd.get(), {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()},
                                infoPath);
            // The record is flushed before the item moves, so the note of where it came from is
            // stored first. If the write or the move fails, the record is unlinked again so that
            // it does not stand for an item that never arrived.
            if (::fsync(fd.get()) != 0) throwErrno(infoPath, true);
            fd.reset();
            moveItem(original, destination);
        } catch (...) {
            ::unlink(infoPath.c_str());
            throw;
        }
        return destination;
    }
}

std::vector<std::uint8_t> DKFileManager::contentsOfOwnFile(const std::string& path, std::size_t maximumSize) {
    return dk::files::contentsOfRegularFile(path, maximumSize);
}

// Unlike contentsOfOwnFile, this follows links and accepts pipes and devices. A folder can be
// opened for reading too, so it is refused by name here.
std::vector<std::uint8_t> DKFileManager::contentsOfFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwErrno(path, false);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) throwErrno(path, false);
    if (S_ISDIR(info.st_mode)) throwErrno(path, false, EISDIR);
    return dk::files::readAll(fd.get(), path, size_t(info.st_size));
}

void DKFileManager::removeAbandonedTemporaries(const std::string& target) {
    dk::files::removeAbandonedTemporarySiblings(target);
}

// Without atomic the target is emptied and written in place, so a failure can leave it cut short.
// With atomic the old contents stay until the rename, and a failure before it leaves them as they
// were.
void DKFileManager::writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                              DKDataWritingOptions options) {
    if (!options.atomic) {
        int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.withoutOverwriting ? O_EXCL : 0);
        UniqueFd fd(::open(path.c_str(), flags, 0666));
        if (!fd) throwErrno(path, true);
        dk::files::writeAll(fd.get(), bytes, path);
        if (::close(fd.release()) != 0) throwErrno(path, true);
        return;
    }
    dk::files::removeAbandonedTemporarySiblings(path);
    auto temporary = dk::files::TemporarySibling::create(path, dk::files::TemporarySibling::Kind::regularFile);
    try {
        dk::files::writeAll(temporary.descriptor(), bytes, path);
        // Without this flush before the rename, a power failure could leave the target's name on a
        // file whose data never reached the disk.
        if (::fsync(temporary.descriptor()) != 0) throwErrno(path, true);
        if (options.withoutOverwriting) {
            // A plain rename would replace an existing file; moveItem fails with EEXIST instead.
            moveItem(temporary.path(), path);
        } else if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
            throwErrno(path, true);
        }
    } catch (...) {
        ::unlink(temporary.path().c_str());
        throw;
    }
    temporary.release();
    dk::files::syncDirectory(pathstring::deletingLastComponent(absolute(path)));
}

void DKFileManager::writeFile(const std::string& path, std::string_view bytes, DKDataWritingOptions options) {
    writeFile(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              options);
}

// The first failing write is set last because a non-zero value switches the injection on; the
// count and the error must be ready by then. The state is shared by the whole process, so only one
// such object should live at a time.
dk::FileWriteFailures::FileWriteFailures(unsigned failingWrite, int error) {
    attemptedWrites = 0;
    failingWriteError = error;
    firstFailingWrite = failingWrite;
}

// Zero switches the injection off and stops the counting; the other two values stay until the next
// object sets them.
dk::FileWriteFailures::~FileWriteFailures() { firstFailingWrite = 0; }

unsigned dk::FileWriteFailures::writesAttempted() const { return attemptedWrites; }
