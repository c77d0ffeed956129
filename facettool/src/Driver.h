#pragma once

// The tool's run of one command line: re-execution when the command lives in FacetryKit,
// standard output kept for the command's JSON result, and the reporting of failures.

#include <FacetryModel/FileHandle.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace facettool {

// The exit status of every reported failure (255 as a shell sees it).
inline constexpr int failureExitStatus = -1;

// Runs the command line (program path removed). Returns only when the command ran and its
// output was written; on failure reports it on standard error and exits with -1. `argv` is
// the process's own argument list, which a re-execution passes on unchanged.
void runToolOrExit(const std::vector<std::string>& commandLine, char* const* argv);

// The descriptor calls behind the redirection, replaceable so that their failures can be
// exercised.
struct DescriptorCalls {
    std::function<int(int)> duplicate;
    std::function<int(int, int)> duplicateOnto;
    static DescriptorCalls system();
};

// Points descriptor 1 at standard error around `body`, which receives the real standard
// output, and makes it available as the explicit output handle of commands meanwhile. An
// error of `body` is rethrown after standard output is restored; when restoring fails too,
// the error of `body` is still the one thrown, as it tells what went wrong first.
void runWithStdoutRedirected(const std::function<void(const std::shared_ptr<facetry::FileHandle>&)>& body,
                             const DescriptorCalls& calls = DescriptorCalls::system());

// Thrown once a command's own failure has been reported, so that it ends the tool without
// the usage text.
struct CommandFailureReported {};

// Makes, runs and outputs the command. The registry's errors are thrown; a failure of the
// command's run or output is reported by its description alone on what standard output
// reaches at that time, then CommandFailureReported is thrown.
void runCommand(const std::shared_ptr<facetry::FileHandle>& realStandardOutput,
                const std::vector<std::string>& commandLine);

} // namespace facettool
