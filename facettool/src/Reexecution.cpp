/*
 * Replaces the running process with a fresh run of the same program when the command needs
 * FacetryKit and its bundle is not found. Three early returns keep the present process; past them
 * the environment is changed first, because execv hands it on to the new run. That run comes
 * through the same function and stops at the marker variable.
 */
#include "Reexecution.h"

#include "Driver.h"

#include <FacetryModel/LenientReadings.h>
#include <FacetryModel/ToolCommandRegistry.h>

#include <DKFoundation/DKError.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace facettool {

namespace {
constexpr const char* didReexecVariable = "FACETTOOL_DID_REEXEC";
constexpr const char* librarySearchPathVariable = "LD_LIBRARY_PATH";
} // namespace

std::string reexecutionLibraryPath(std::optional<std::string_view> currentSearchPath,
                                   const std::string& frameworksFolder) {
    std::string path;
    // Each kept folder brings its own colon and the frameworks folder ends the text, so no empty
    // entry arises, which the loader would read as the current directory: "/a:lib:/b" with "/k"
    // gives "/a:/b:/k".
    for (const auto& folder : facetry::absoluteSearchFolders(currentSearchPath.value_or(""))) {
        path += folder;
        path += ':';
    }
    return path + frameworksFolder;
}

std::string reexecutionExecutablePath(std::string_view argv0) {
    if (argv0.find('/') != std::string_view::npos) return std::string(argv0);
    return "/proc/self/exe";
}

void reexecWithFrameworkPathIfNeeded(const std::vector<std::string>& commandLine, char* const* argv) {
    if (const char* didReexec = std::getenv(didReexecVariable); didReexec && facetry::lenientBoolean(didReexec)) return;
    if (!facetry::ToolCommandRegistry::shared().commandObjectRequiresKitAPIs(commandLine)) return;
    // FacetryKit's bundle found where the registry looks (the search path, then beside the
    // model) loads by its path in this process, its frameworks through their own run paths:
    // a second process would only pay the start-up again.
    if (facetry::ToolCommandRegistry::kitBundle()) return;

    const char* current = std::getenv(librarySearchPathVariable);
    const std::string searchPath =
        reexecutionLibraryPath(current ? std::optional<std::string_view>(current) : std::nullopt,
                               facetry::facetryModelFrameworksFolder());
    ::setenv(didReexecVariable, "YES", 1);
    ::setenv(librarySearchPathVariable, searchPath.c_str(), 1);

    // argv[0] is null when the argument list is empty; the empty text has no slash and so selects
    // /proc/self/exe.
    const std::string executable = reexecutionExecutablePath(argv[0] ? argv[0] : "");
    ::execv(executable.c_str(), argv);
    // execv returns only on failure, and errno is copied at once because building the message may
    // change it.
    const int error = errno;
    DK_REPORT("execv failed with error " + std::to_string(error) + ": " + std::strerror(error));
    std::exit(failureExitStatus);
}

} // namespace facettool
