/*
 * Turns shader source into SPIR-V words, either inside this process or in a separate one held to
 * bounds. compile and validate call a shared library that load opens and binds on first use.
 * compile_bounded does not load that library: it uses the path to find a program in the same
 * directory, sends it the source over a socket pair, ends the sending side, and reads back a
 * tagged answer before one deadline covering the whole exchange. Each way reports failure through
 * the message argument.
 */
#include "gpu/vulkan/ShaderCompiler.h"

#include <DKFoundation/LoadedLibrary.h>
#include <VantrelShaderCompiler/QXShaderCompiler.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace QX::Vulkan {

// The library's entry points, typed from its own header. load hands the table to functions_ only
// once every pointer is bound and a compiler is made, so a set functions_ means compiler_ can be
// used too.
struct ShaderCompiler::Functions {
    decltype(&QXShaderCompilerCreate) create = nullptr;
    decltype(&QXShaderCompilerDestroy) destroy = nullptr;
    decltype(&QXShaderCompilerCompile) compile = nullptr;
    decltype(&QXShaderCompilerValidate) validate = nullptr;
    decltype(&QXShaderCompilerFree) free = nullptr;
};

namespace {

std::optional<std::string> library_beside_engine() {
    // The engine's library, or a program that links the engine's objects.
    const std::optional<std::string> engine = dk::loadedFilePath(reinterpret_cast<const void*>(&library_beside_engine));
    if (!engine) return std::nullopt;
    return (std::filesystem::path(*engine).parent_path() / VANTREL_SHADER_COMPILER_LIBRARY).string();
}

// The text the library handed out, which is then freed.
std::string taken_message(decltype(&QXShaderCompilerFree) free, char* message, const char* otherwise) {
    // Copied before the free, since the text belongs to the library and is gone afterwards.
    std::string text = message ? message : otherwise;
    free(message);
    return text;
}

} // namespace

ShaderCompiler::ShaderCompiler() = default;

ShaderCompiler::ShaderCompiler(std::string library) : library_(std::move(library)) {}

ShaderCompiler::~ShaderCompiler() {
    // The library stays loaded: the compiler's front end keeps tables for the process.
    if (compiler_) functions_->destroy(compiler_);
}

std::optional<std::string> ShaderCompiler::library_path() const {
    return library_ ? library_ : library_beside_engine();
}

std::string ShaderCompiler::identity() const {
    const std::optional<std::string> path = library_path();
    struct stat info;
    if (!path || ::stat(path->c_str(), &info) != 0) return {};
    // Size and modification time change the string when the file is replaced at the same path. The
    // nanoseconds are not padded: 1024 bytes changed at 1700 s and 5 ns end in ":1024:1700.5".
    return *path + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

bool ShaderCompiler::load() {
    // One attempt for the object's life: callers on other threads wait for it to end, and an early
    // return counts as done, so a failure stays and later calls report the same failure_.
    std::call_once(loaded_, [this] {
        if (!library_) library_ = library_beside_engine();
        if (!library_) {
            failure_ = "the engine's own file cannot be found, so neither can the shader compiler beside it";
            return;
        }
        const std::string named = "the shader compiler \u201c" + *library_ + "\u201d";
        void* library = dk::loadLibrary(library_->c_str());
        if (!library) {
            const char* reason = ::dlerror();
            failure_ = named + " cannot be loaded: " + (reason ? reason : "no reason given");
            return;
        }
        auto functions = std::make_unique<Functions>();
        const std::pair<const char*, bool> bound[] = {
            {"QXShaderCompilerCreate", dk::bindFunction(library, "QXShaderCompilerCreate", functions->create)},
            {"QXShaderCompilerDestroy", dk::bindFunction(library, "QXShaderCompilerDestroy", functions->destroy)},
            {"QXShaderCompilerCompile", dk::bindFunction(library, "QXShaderCompilerCompile", functions->compile)},
            {"QXShaderCompilerValidate", dk::bindFunction(library, "QXShaderCompilerValidate", functions->validate)},
            {"QXShaderCompilerFree", dk::bindFunction(library, "QXShaderCompilerFree", functions->free)},
        };
        for (const auto& [name, found] : bound) {
            if (found) continue;
            failure_ = named + " has no function \u201c" + name + "\u201d";
            return;
        }
        compiler_ = functions->create();
        if (!compiler_) {
            failure_ = named + " cannot make a compiler";
            return;
        }
        // Last, because load's result is judged by functions_ alone: every return above leaves it
        // null with failure_ filled in.
        functions_ = std::move(functions);
    });
    return functions_ != nullptr;
}

std::optional<std::vector<uint32_t>> ShaderCompiler::compile(std::string_view source, ShaderStage stage,
                                                             const std::string& name, std::string& message) {
    if (!load()) {
        message = failure_;
        return std::nullopt;
    }
    QXShaderCompilerOutput output{};
    const QXShaderCompilerStage kind = stage == ShaderStage::vertex ? QXShaderCompilerStageVertex
                                                                    : QXShaderCompilerStageFragment;
    if (!functions_->compile(compiler_, source.data(), source.size(), kind, name.c_str(), &output)) {
        message = taken_message(functions_->free, output.message, "the compiler gave no reason");
        return std::nullopt;
    }
    // The words are copied out before the library's buffer is given back; wordCount counts 32-bit
    // words, not bytes.
    std::vector<uint32_t> words(output.words, output.words + output.wordCount);
    functions_->free(output.words);
    return words;
}

bool ShaderCompiler::validate(std::span<const uint32_t> words, std::string& message) {
    if (!load()) {
        message = failure_;
        return false;
    }
    char* refusal = nullptr;
    if (functions_->validate(words.data(), words.size(), &refusal)) return true;
    message = taken_message(functions_->free, refusal, "the validator refused it");
    return false;
}

namespace {

// The most a compile process may answer: far beyond the SPIR-V of any shader.
constexpr size_t max_answer_bytes = size_t(64) << 20;

// Owns one file descriptor and closes it once. Copying is barred because two owners would close
// the same number, which by then may name another file. After an early reset the destructor finds
// -1 and does nothing.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The compile process, ended and waited for when it goes.
class CompileProcess {
public:
    ~CompileProcess() {
        // Not only a shortcut: kill would take 0 as this process's whole group and -1 as every
        // process it may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Reaps the killed process so that no zombie stays behind; a wait cut short by a signal is
        // taken up again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    bool start(const std::string& program, ShaderStage stage, const std::string& name, const CompileBounds& bounds,
               int socket, std::string& message) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // One socket serves as both input and output of the process. The duplicates do not carry
        // the close-on-exec flag, so they outlive the exec while the original socket closes.
        posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, socket, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string memory = std::to_string(bounds.memory_bytes), cpu = std::to_string(bounds.cpu_seconds);
        const char* arguments[] = {program.c_str(), stage == ShaderStage::vertex ? "vertex" : "fragment",
                                   memory.c_str(),  cpu.c_str(),
                                   name.c_str(),    nullptr};
        // The process gets none of this one's environment variables.
        char* empty_environment[] = {nullptr};
        const int error =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(arguments), empty_environment);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            // After a failed spawn the pid is unspecified, and the destructor must not signal
            // whatever it holds.
            pid_ = 0;
            message = "the compile program \u201c" + program + "\u201d cannot be started: " + std::strerror(error);
            return false;
        }
        return true;
    }
    // How the process ended, once its answer is read; -1 when it did not end normally.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The process is reaped and its number may be reused, so the destructor must leave it
        // alone.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, 0 once it passed.
int left_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, which poll would take as waiting forever. The cast drops fractions, so 0.4
    // ms left counts as 0, and the cap keeps the value within an int.
    return left > 0 ? int(std::min<int64_t>(left, 1000000)) : 0;
}

// Sends the text and ends the sending side; false when the deadline passed first or the
// process went.
bool send_text(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        // The wait is worked out anew from the same deadline on each round, so partial sends and
        // interruptions do not stretch the total time.
        const int waited = ::poll(&ready, 1, left_ms(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited <= 0) return false;
        // Never a signal for a process that went: the error says so.
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        text.remove_prefix(size_t(sent));
    }
    // Tells the process that the source is complete, while the other direction stays open for its
    // answer.
    return ::shutdown(fd, SHUT_WR) == 0;
}

// Everything the process answers until it ends its side; none when the deadline passed
// first or the answer grew past its bound.
std::optional<std::string> receive_answer(int fd, Clock::time_point deadline) {
    std::string answer;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int waited = ::poll(&ready, 1, left_ms(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited <= 0) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return answer; // a process that ended abruptly resets its side
        if (got == 0) return answer;
        answer.append(buffer, size_t(got));
        // Checked after the append, so the text can pass the bound by at most one buffer before it
        // is refused.
        if (answer.size() > max_answer_bytes) return std::nullopt;
    }
}

std::string seconds_text(double seconds) {
    char text[32];
    // Drops trailing zeros: 10 gives "10" and 2.5 gives "2.5", where std::to_string would write
    // six decimals.
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

std::optional<std::vector<uint32_t>> ShaderCompiler::compile_bounded(std::string_view source, ShaderStage stage,
                                                                     const std::string& name,
                                                                     const CompileBounds& bounds,
                                                                     std::string& message) {
    const std::optional<std::string> library = library_path();
    if (!library) {
        message = "the engine's own file cannot be found, so neither can the compile program beside it";
        return std::nullopt;
    }
    const std::string program =
        (std::filesystem::path(*library).parent_path() / VANTREL_SHADER_COMPILE_PROGRAM).string();
    int sockets[2];
    // Close-on-exec keeps both ends out of other programs this process starts meanwhile; a stray
    // copy of the far end would hold back the end of the answer.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        message = std::string("no channel to the compile program: ") + std::strerror(errno);
        return std::nullopt;
    }
    Descriptor ours(sockets[0]), theirs(sockets[1]);
    // Taken before the start, so the time to spawn the process counts too.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounds.wall_seconds));
    // Declared after the descriptors and so destroyed before them: every early return below kills
    // and reaps the process first.
    CompileProcess process;
    if (!process.start(program, stage, name, bounds, theirs.get(), message)) return std::nullopt;
    // While this process held the far end as well, receive_answer would never see the stream end.
    theirs.reset();
    // The shift turns bytes into MiB: 268435456 gives 256. The same text answers every failure
    // below except an error the compile program itself reports.
    const std::string out_of_bounds = "the compile passed its bounds (" + std::to_string(bounds.memory_bytes >> 20) +
                                      " MiB, " + std::to_string(bounds.cpu_seconds) + " s of processor time, " +
                                      seconds_text(bounds.wall_seconds) + " s)";
    if (bounds.wall_seconds <= 0 || !send_text(ours.get(), source, deadline)) {
        message = out_of_bounds;
        return std::nullopt;
    }
    const std::optional<std::string> answer = receive_answer(ours.get(), deadline);
    if (!answer) {
        message = out_of_bounds;
        return std::nullopt;
    }
    const int status = process.wait();
    // An 'E' counts as the compiler's own message only with text after it and a normal exit with
    // 0; a bare 'E' falls through to the bounds message.
    if (answer->size() > 1 && (*answer)[0] == 'E' && status == 0) {
        message = answer->substr(1);
        return std::nullopt;
    }
    uint32_t count = 0;
    if (status != 0 || answer->size() < 1 + sizeof count || (*answer)[0] != 'W') {
        message = out_of_bounds;
        return std::nullopt;
    }
    std::memcpy(&count, answer->data() + 1, sizeof count);
    // An answer is 'W', a four-byte count in the machine's byte order, then the words, so 3 words
    // make exactly 1 + 4 + 12 = 17 bytes. A cut or overlong answer is refused here, before the
    // count sizes the vector.
    if (answer->size() != 1 + sizeof count + size_t(count) * sizeof(uint32_t)) {
        message = out_of_bounds;
        return std::nullopt;
    }
    std::vector<uint32_t> words(count);
    // memcpy because the words start at byte 5, which is not aligned for uint32_t.
    std::memcpy(words.data(), answer->data() + 1 + sizeof count, size_t(count) * sizeof(uint32_t));
    return words;
}

} // namespace QX::Vulkan
