#pragma once

// The small host the preview and thumbnail helpers run in, in place of a
// desktop's extension host: file requests and replies, access to the requested
// file, the main thread's run loop for the work that must run there, tasks that
// run beside it, and the current graphics context a reply draws into. Nothing
// here needs a display.

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKURL.h>
#include <DKFoundation/RunLoop.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace facetry::host {

// Access to a requested file. A desktop sandbox grants it per request; here the
// file is reachable when this process may read it (and, for a folder, list it).
class SecurityScopedAccess {
public:
    explicit SecurityScopedAccess(const DKURL& url);
    ~SecurityScopedAccess() { stop(); }
    SecurityScopedAccess(const SecurityScopedAccess&) = delete;
    SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;

    bool granted() const { return granted_; }
    // Ends the access; later calls do nothing.
    void stop() { granted_ = false; }

private:
    bool granted_ = false;
};

// Runs `work` on the main thread and hands back its result (or rethrows what it
// threw). Called on the main thread it runs at once; elsewhere it waits while
// the main run loop runs it.
template <typename Work>
auto onMainThread(Work work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    dk::RunLoop& main = dk::RunLoop::main();
    if (main.isCurrent()) return work();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto result = task->get_future();
    main.perform(0, {dk::RunLoop::commonModes}, [task] { (*task)(); });
    return result.get();
}

// Tasks started by a request that the host waits for before it ends.
class Tasks {
public:
    static Tasks& shared();
    // Starts `work` on a thread of its own, without waiting for it.
    void start(std::function<void()> work);
    // Waits until every task started so far has ended.
    void waitForAll();

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// The graphics context that drawing blocks draw into, per thread: set by the
// host around each call of a reply's drawing block.
class CurrentGraphicsContext {
public:
    static GXContext* get();

    class Scope {
    public:
        explicit Scope(GXContext* context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GXContext* previous_;
    };
};

// What a helper says about a request that failed, on standard error, headed by
// the program's name.
void report(std::string_view message);
void report(const std::exception& failure);

// The program's name for its messages (argv[0]'s last component).
void setProgramName(std::string_view argv0);
const std::string& programName();

// Reads a request's input as given on the command line: a path, relative to the
// current folder, or a "file://" URL. None for any other URL.
std::optional<DKURL> inputURL(std::string_view argument);
// The same, reporting an input that is neither.
std::optional<DKURL> reportedInputURL(std::string_view argument);

// The item a request names: a link to it is followed, as the command-line tool and
// the application follow it, with or without a trailing slash. Links inside a
// package are left to the package reader.
DKURL requestedItemURL(const DKURL& url);

// Files of a package's assets larger than this are declined before anything is
// read: the SVG reader takes tens of bytes of memory for each byte of text, and
// this keeps the largest asset within the memory ceiling below.
inline constexpr std::uint64_t maximumAssetFileBytes = std::uint64_t(16) << 20;
// Throws, naming the file, when the package's "Assets" folder holds a file larger
// than `maximumAssetFileBytes`. Links are not followed.
void declineLargeAssets(const DKURL& package);

// An icon with more layers than this is declined rather than drawn: each layer is
// drawn on its own, and ten thousand of them would keep a file manager waiting
// for a minute. Icons are drawn with a handful.
inline constexpr std::size_t maximumLayerCount = 1000;
// Throws when the count passes `maximumLayerCount`.
void declineManyLayers(std::size_t count);

// The memory a helper may take: a request that needs more fails, as soon as an
// allocation passes the ceiling, instead of growing until the time limit ends it
// (a file manager runs several helpers at once). The thumbnailer adds room for
// the images of the side it is asked for, so the largest side still fits.
inline constexpr std::uint64_t memoryCeilingBytes = std::uint64_t(1) << 30;
// Holds the process's address space to `bytes` more than it has mapped now.
void limitMemory(std::uint64_t bytes);

// A transparent sRGB bitmap for a reply to draw into; throws when there is no
// memory for it.
std::unique_ptr<GXContext> replyContext(GXSize size);

// Writes an image as PNG to `path` through a temporary file beside it, so the
// path holds a whole image or nothing. Throws the encoding or writing error.
void writePNG(const GXImage& image, const std::string& path);

// Runs the main run loop until `stop` is called from any thread, while
// `request` runs on a thread of its own (where a desktop's host would call an
// extension); then waits for the tasks the request started.
void serveOneRequest(const std::function<void(std::function<void()> stop)>& request);

// A file request that takes too long ends the process: an hour-long render of a
// hostile package is no use to a file manager, which gives up far sooner. Ends
// with `status`, writing nothing, once `seconds` have passed; 0 seconds takes
// the limit away.
void limitRunningTime(unsigned seconds, int status);

} // namespace facetry::host
