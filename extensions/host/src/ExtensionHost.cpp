#include "ExtensionHost.h"

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/FilePath.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXImageCodecs.h>

#include <csignal>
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

void Tasks::waitForAll() {
    for (;;) {
        std::vector<std::thread> started;
        {
            std::lock_guard lock(mutex_);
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

CurrentGraphicsContext::Scope::Scope(GXContext* context) : previous_(currentContext) { currentContext = context; }
CurrentGraphicsContext::Scope::~Scope() { currentContext = previous_; }

void setProgramName(std::string_view argv0) {
    const auto slash = argv0.rfind('/');
    storedProgramName() = std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

const std::string& programName() { return storedProgramName(); }

void report(std::string_view message) { dk::printToStandardError(programName() + ": " + std::string(message) + "\n"); }

void report(const std::exception& failure) {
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

std::unique_ptr<GXContext> replyContext(GXSize size) {
    auto context =
        GXContext::makeBitmap(static_cast<size_t>(size.width), static_cast<size_t>(size.height), GXColorSpace::sRGB());
    if (!context) throw DKError::make("There is not enough memory for the image.");
    return context;
}

void writePNG(const GXImage& image, const std::string& path) {
    const std::vector<uint8_t> data = GXImageEncodePNG(image);
    DKFileManager::writeFile(path, data, {.atomic = true});
}

void serveOneRequest(const std::function<void(std::function<void()> stop)>& request) {
    dk::RunLoop& main = dk::RunLoop::main();
    std::thread caller([&request, &main] { request([&main] { main.stop(); }); });
    main.run();
    caller.join();
    Tasks::shared().waitForAll();
}

void limitRunningTime(unsigned seconds, int status) {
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
