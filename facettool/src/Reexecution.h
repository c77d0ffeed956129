#pragma once

// The tool does not link FacetryKit. When a command's class is not in the loaded code and
// FacetryKit's bundle is not where the registry looks for it, the tool runs itself anew
// with FacetryModel's frameworks folder (FacetryKit is installed beside it) on the loader's
// search path; otherwise the registry loads FacetryKit by path in this process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facettool {

// Returns when no re-execution is needed; otherwise replaces the process, or reports a
// failed execution and exits with -1. The registry's errors about the command word are thrown.
void reexecWithFrameworkPathIfNeeded(const std::vector<std::string>& commandLine, char* const* argv);

// The search path of the new process: the absolute entries of the current one, then the
// folder that holds FacetryModel's bundle.
std::string reexecutionLibraryPath(std::optional<std::string_view> currentSearchPath,
                                   const std::string& frameworksFolder);

// The program to execute: argv[0] when it names a path; a bare name was found through PATH,
// and the running executable stands for it.
std::string reexecutionExecutablePath(std::string_view argv0);

} // namespace facettool
