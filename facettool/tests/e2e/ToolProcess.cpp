/*
 * Starts a program as a child process, gathers what it writes and how it ends, and prepares
 * folders on disk for such runs. runTool builds the argument and environment arrays before it
 * forks; the parent then drains both pipes together and reaps the child only afterwards.
 * ToolLayout builds its tree inside a ScratchFolder it owns, so that install disappears with the
 * object. The file helpers work on raw bytes, which lets whole folders be compared before and
 * after a run.
 */
#include "ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace facettool::testing {

namespace fs = std::filesystem;

namespace {

// The two erased variables go before the invocation's own are applied, so a test can still set
// LD_LIBRARY_PATH on purpose.
std::vector<std::string> environmentFor(const ToolInvocation& invocation) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        // Splits at the first '=' so that a value may hold more of them: "A=b=c" becomes the name
        // "A" with the value "b=c".
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables.erase("FACETTOOL_DID_REEXEC");
    variables.erase("LD_LIBRARY_PATH");
    for (const auto& [name, value] : invocation.environment) variables[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the given strings, which must outlive the result and stay unmodified. The
// closing null is how exec finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Folders are made anew while files share their data with the source, so writing into a linked
// file would change the staged one too.
void linkTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            std::error_code error;
            fs::create_hard_link(entry.path(), target, error);
            // A hard link cannot cross file systems, for example; a copy then does. If the copy
            // fails as well, it throws.
            if (error) fs::copy_file(entry.path(), target);
        }
    }
}

} // namespace

ToolResult runTool(const ToolInvocation& invocation) {
    std::vector<std::string> argv{invocation.argv0.value_or(invocation.program)};
    argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<std::string> envp = environmentFor(invocation);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);

    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // The duplicates are enough. A write end left open here would keep the parent from seeing
        // the end of the output, also when standard output is meant to be closed.
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (invocation.closeStandardOutput) ::close(STDOUT_FILENO);
        // Exit statuses 120, 121 and 122 tell a failed folder change, exec and user change apart.
        // _exit keeps the child from running the test process's exit handlers.
        if (invocation.workingDirectory && ::chdir(invocation.workingDirectory->c_str()) != 0) ::_exit(120);
        if (invocation.fileSizeLimit) {
            // Writes beyond the limit then fail with an error instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*invocation.fileSizeLimit, *invocation.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (invocation.user) {
            // The order matters: once setuid has given up the superuser's rights, the groups can
            // no longer be changed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(*invocation.user) != 0 || ::setuid(*invocation.user) != 0)
                ::_exit(122);
        }
        // execvp searches the PATH of the calling process: give it the tool's environment.
        environ = envpPointers.data();
        ::execvp(invocation.program.c_str(), argvPointers.data());
        ::_exit(121);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ToolResult result;
    // Both pipes are watched at once. Reading one to its end first could hang, with the tool
    // blocked on the other, full one.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    while (open > 0) {
        // A tool that hangs fails the test instead of the whole run.
        if (::poll(fds, 2, 60'000) <= 0) {
            ::kill(child, SIGKILL);
            // The 60 seconds restart with each wait, so they limit silence and not the whole run.
            // A child still running here ends with terminatingSignal 9 and no exitStatus.
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can come without readable data; the read then returns 0, which is what
            // closes the slot.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the slot can stay and the indexes of fds and
                // sinks keep matching.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would mix in earlier runs.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
    // Linux gives ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
    result.peakResidentBytes = std::uint64_t(usage.ru_maxrss) * 1024;
    return result;
}

std::string stagedToolPath() { return std::string(FACETRY_STAGE_DIR) + "/bin/facettool"; }
std::string stagedFrameworksFolder() { return std::string(FACETRY_STAGE_DIR) + "/lib/facetry"; }
std::string fixturePath(const std::string& name) { return std::string(FACETRY_FIXTURES_DIR) + "/" + name; }

// The process id keeps test processes running side by side apart. Within one process, names must
// differ while their folders are alive, because the constructor empties the path first.
ScratchFolder::ScratchFolder(const std::string& name)
    : path_(std::string(FACETTOOL_SCRATCH_DIR) + "/" + std::to_string(::getpid()) + "-" + name) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ToolLayout::ToolLayout(const std::string& name) : scratch_("layout-" + name) {
    fs::create_directories(binFolder());
    // The bin folder has to exist by now. There is no copy to fall back on, so the scratch folder
    // must be on the stage's file system.
    fs::create_hard_link(stagedToolPath(), tool());
    for (const auto& entry : fs::directory_iterator(stagedFrameworksFolder())) {
        const std::string folder = entry.path().filename().string();
        if (!folder.ends_with(".framework") || folder == "FacetryKit.framework") continue;
        linkTree(entry.path(), fs::path(frameworksFolder()) / folder);
    }
    // The folder the run paths name: its links are relative, so copied they point into this install.
    const fs::path links = fs::path(frameworksFolder()) / "Libraries";
    fs::create_directories(links);
    for (const auto& entry : fs::directory_iterator(fs::path(stagedFrameworksFolder()) / "Libraries")) {
        if (entry.path().filename() == "libFacetryKit.so") continue;
        fs::copy_symlink(entry.path(), links / entry.path().filename());
    }
}

// Takes a full path, which need not lie inside this layout; missing folders are made.
void ToolLayout::addProbeKit(const std::string& folder) const {
    linkTree(FACETTOOL_PROBE_KIT_DIR, fs::path(folder) / "FacetryKit.framework");
}

// A file that cannot be opened reads as empty text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::map<std::string, std::string> treeContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        // Folders get an entry of their own, so an empty one that appears or vanishes shows up in
        // a comparison.
        contents[relative] = entry.is_directory() ? std::string("(folder)") : readFile(entry.path().string());
    }
    return contents;
}

} // namespace facettool::testing
