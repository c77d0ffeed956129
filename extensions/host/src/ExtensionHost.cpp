/*
 * Carries one file request of a command-line helper from its argument to its PNG, within bounds on
 * time, memory and asset size. serveOneRequest keeps the main thread in its run loop while the
 * request runs on a second thread, so work sent back to the main thread can proceed, and then
 * joins what was handed to Tasks. The program name, the time limit's exit status and the task list
 * are shared by the whole process, while the current graphics context is per thread.
 * setProgramName must run before limitRunningTime, whose signal handler reads the name.
 */
#include "ExtensionHost.h"

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/FilePath.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXImageCodecs.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace facetry::host {

SecurityScopedAccess::SecurityScopedAccess(const DKURL& url) {
    // A folder is read by listing it, so it needs search permission as well.
    const int mode = DKFileManager::directoryExists(url.path()) ? (R_OK | X_OK) : R_OK;
    granted_ = ::access(url.path().c_str(), mode) == 0;
}

Tasks& Tasks::shared() {
    static Tasks tasks;
    return tasks;
}

void Tasks::start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
}

// A task may itself start another, so one pass is not enough: the loop takes the list again until
// it comes back empty. A task must not call this itself, since it would end up joining its own
// thread.
void Tasks::waitForAll() {
    for (;;) {
        std::vector<std::thread> started;
        {
            std::lock_guard lock(mutex_);
            // The threads are moved out under the lock and joined after it is released. Joining
            // with the lock held would deadlock as soon as a running task called start().
            started.swap(threads_);
        }
        if (started.empty()) return;
        for (std::thread& thread : started) thread.join();
    }
}

namespace {
thread_local GXContext* currentContext = nullptr;

std::string& storedProgramName() {
    static std::string name = "facetry-extension";
    return name;
}

int timeLimitStatus = 1;

extern "C" void endOnTimeLimit(int) {
    static const char message[] = ": the request took too long and was abandoned\n";
    const std::string& name = storedProgramName();
    // Only async-signal-safe calls here; the name was fixed before the timer started.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, name.data(), name.size());
    written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(timeLimitStatus);
}
} // namespace

GXContext* CurrentGraphicsContext::get() { return currentContext; }

// Remembering the previous context lets scopes nest, and the destructor puts it back even when a
// drawing block throws.
CurrentGraphicsContext::Scope::Scope(GXContext* context) : previous_(currentContext) { currentContext = context; }
CurrentGraphicsContext::Scope::~Scope() { currentContext = previous_; }

void setProgramName(std::string_view argv0) {
    // "/usr/bin/tool" has its last slash at 8, so the name is what starts at 9, "tool". Without a
    // slash the whole text is kept.
    const auto slash = argv0.rfind('/');
    storedProgramName() = std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

const std::string& programName() { return storedProgramName(); }

void report(std::string_view message) { dk::printToStandardError(programName() + ": " + std::string(message) + "\n"); }

void report(const std::exception& failure) {
    // A DKError carries a description and perhaps a reason, which are joined with a space; other
    // exceptions give only what().
    if (const auto* error = dynamic_cast<const DKError*>(&failure)) {
        std::string message = error->localizedDescription();
        if (const auto reason = error->localizedFailureReason()) message += " " + *reason;
        return report(message);
    }
    report(failure.what());
}

std::optional<DKURL> inputURL(std::string_view argument) {
    if (argument.find("://") != std::string_view::npos) return DKURL::fromString(argument);
    return DKURL::fileURL(dk::FilePath::absolutePathRelativeToCurrentDirectory(argument));
}

std::optional<DKURL> reportedInputURL(std::string_view argument) {
    auto url = inputURL(argument);
    if (!url) report("the input must be a path or a file URL, not \u201C" + std::string(argument) + "\u201D");
    return url;
}

DKURL requestedItemURL(const DKURL& url) {
    if (!url.isFileURL()) return url;
    return DKURL::fileURL(dk::FilePath(url.path()).resolvingSymbolicLinks().absolutePath());
}

void declineLargeAssets(const DKURL& package) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path assets = fs::path(package.path()) / "Assets";
    // symlink_status looks at the entry itself, so an "Assets" that is a link is not walked. A
    // package without the folder passes.
    if (!fs::is_directory(fs::symlink_status(assets, error))) return;
    // Listing errors are left to the package reader, which reports them as it reads.
    for (fs::recursive_directory_iterator entry(assets, error), end; !error && entry != end; entry.increment(error)) {
        const auto status = entry->symlink_status(error);
        // An entry whose status cannot be read is skipped, not fatal: the increment that follows
        // resets the error, and the walk ends early only if that step fails.
        if (error || !fs::is_regular_file(status)) continue;
        const auto size = entry->file_size(error);
        // A file of exactly 16777216 bytes passes; one byte more is declined, and the shift by 20
        // turns the limit into the 16 of the message.
        if (!error && size > maximumAssetFileBytes) {
            const std::string name = fs::relative(entry->path(), package.path(), error).string();
            throw DKError::make("The package could not be read.", "The asset “" + name + "” is larger than " +
                                                                      std::to_string(maximumAssetFileBytes >> 20) +
                                                                      " MB.");
        }
    }
}

void declineManyLayers(std::size_t count) {
    if (count <= maximumLayerCount) return;
    throw DKError::make("The package could not be read.", "The icon has " + std::to_string(count) +
                                                              " layers, more than the " +
                                                              std::to_string(maximumLayerCount) + " drawn here.");
}

void limitMemory(std::uint64_t bytes) {
    // What the process has mapped before it reads anything (its libraries, its first
    // threads' stacks) does not count against the ceiling.
    std::uint64_t mapped = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The field is in kB after some padding, which stoull skips, stopping at the unit: 200000
        // kB becomes 204800000 bytes. If the file cannot be read, the sum stays 0 and the ceiling
        // is `bytes` alone.
        if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
    const rlim_t wanted = rlim_t(mapped + bytes);
    // A ceiling set from outside that is lower already is kept.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return;
    // Only the soft limit is lowered; the hard limit goes back as it was read.
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_AS, &limit);
}

std::unique_ptr<GXContext> replyContext(GXSize size) {
    auto context =
        GXContext::makeBitmap(static_cast<size_t>(size.width), static_cast<size_t>(size.height), GXColorSpace::sRGB());
    if (!context) throw DKError::make("There is not enough memory for the image.");
    return context;
}

void writePNG(const GXImage& image, const std::string& path) {
    // Encoding comes first, so a failure there leaves the path untouched.
    const std::vector<uint8_t> data = GXImageEncodePNG(image);
    DKFileManager::writeFile(path, data, {.atomic = true});
}

void serveOneRequest(const std::function<void(std::function<void()> stop)>& request) {
    dk::RunLoop& main = dk::RunLoop::main();
    std::thread caller([&request, &main] { request([&main] { main.stop(); }); });
    main.run();
    // The request's own thread is joined before the tasks, so that every task it started is
    // already in the list when waitForAll looks. After both, nothing started here still uses the
    // caller's local variables.
    caller.join();
    Tasks::shared().waitForAll();
}

void limitRunningTime(unsigned seconds, int status) {
    // The status is stored and the handler installed before the alarm is set; an alarm arriving
    // without the handler would kill the process by signal instead of ending it with this status.
    timeLimitStatus = status;
    if (seconds == 0) {
        ::alarm(0);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = endOnTimeLimit;
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

} // namespace facetry::host
