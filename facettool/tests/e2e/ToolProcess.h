#pragma once

// Running the staged facettool as a user would: a separate process with its own arguments,
// environment and working folder, whose standard output, standard error and exit are kept.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace facettool::testing {

struct ToolInvocation {
    // A path, or a bare name looked up in the PATH of `environment`.
    std::string program = {};
    std::vector<std::string> arguments = {};
    // argv[0]; the program when not given.
    std::optional<std::string> argv0 = std::nullopt;
    // Set on top of the test's own environment, from which FACETTOOL_DID_REEXEC and
    // LD_LIBRARY_PATH are removed first so that every run starts alike.
    std::map<std::string, std::string> environment = {};
    std::optional<std::string> workingDirectory = std::nullopt;
    bool closeStandardOutput = false;
    // The largest file the process may write, to make writes fail.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
    // Runs the tool as this user (and the group of the same number), so that a test run by
    // the superuser can meet files the tool may not read.
    std::optional<uid_t> user = std::nullopt;
};

struct ToolResult {
    std::string standardOutput;
    std::string standardError;
    // The exit status, or none when a signal ended the process.
    std::optional<int> exitStatus;
    int terminatingSignal = 0;
    // The most memory the process held at once.
    std::uint64_t peakResidentBytes = 0;
};

ToolResult runTool(const ToolInvocation& invocation);

// Paths of the build.
std::string stagedToolPath();
std::string stagedFrameworksFolder();
std::string fixturePath(const std::string& name);

// The user a superuser's test runs the tool as when files must be out of its reach.
inline constexpr uid_t unprivilegedUser = 65534;

// A folder of its own for one test, on the build tree's file system, removed afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string path(const std::string& child) const { return path_ + "/" + child; }

private:
    std::string path_;
};

// A private install of the tool made of hard links to the staged files: bin/facettool and
// every staged framework except FacetryKit, so that a test decides where FacetryKit is.
class ToolLayout {
public:
    explicit ToolLayout(const std::string& name);
    std::string tool() const { return scratch_.path("bin/facettool"); }
    std::string binFolder() const { return scratch_.path("bin"); }
    std::string frameworksFolder() const { return scratch_.path("lib/facetry"); }
    std::string path(const std::string& child) const { return scratch_.path(child); }
    // Puts the stand-in FacetryKit.framework into the folder.
    void addProbeKit(const std::string& folder) const;

private:
    ScratchFolder scratch_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// Every file under the folder with its bytes, by path relative to the folder.
std::map<std::string, std::string> treeContents(const std::string& folder);

} // namespace facettool::testing
