#include "Driver.h"

#include "Reexecution.h"
#include "Usage.h"

#include <FacetryModel/ToolCommand.h>
#include <FacetryModel/ToolCommandRegistry.h>

#include <DKFoundation/DKError.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace facettool {

using facetry::FileHandle;
using facetry::ToolCommand;

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DKError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// Reports go out even when the stream cannot take them; there is nothing left to tell.
void writeIgnoringFailure(const FileHandle& handle, const std::string& text) {
    try {
        handle.write(text);
    } catch (...) {
    }
}

} // namespace

DescriptorCalls DescriptorCalls::system() {
    return DescriptorCalls{[](int fd) { return ::dup(fd); }, [](int fd, int target) { return ::dup2(fd, target); }};
}

void runWithStdoutRedirected(const std::function<void(const std::shared_ptr<FileHandle>&)>& body,
                             const DescriptorCalls& calls) {
    // What the process wrote through C stdio before the command goes where it was meant to.
    std::fflush(stdout);
    const int saved = calls.duplicate(STDOUT_FILENO);
    if (saved < 0) throw facetry::systemError(errno, "Could not duplicate standard output");
    auto realStandardOutput = std::make_shared<FileHandle>(saved, true);
    if (calls.duplicateOnto(STDERR_FILENO, STDOUT_FILENO) < 0)
        throw facetry::systemError(errno, "Could not point standard output at standard error");

    auto previousHandle = ToolCommand::explicitOutputFileHandle();
    ToolCommand::setExplicitOutputFileHandle(realStandardOutput);
    std::exception_ptr held;
    try {
        body(realStandardOutput);
    } catch (...) {
        held = std::current_exception();
    }
    ToolCommand::setExplicitOutputFileHandle(previousHandle);

    // Text the command printed through C stdio may still wait in its buffer; it belongs to
    // standard error, where descriptor 1 leads until it is handed back, never after the JSON.
    std::fflush(stdout);
    if (calls.duplicateOnto(realStandardOutput->fileDescriptor(), STDOUT_FILENO) < 0) {
        const int restoreErrno = errno;
        if (held) std::rethrow_exception(held);
        throw facetry::systemError(restoreErrno, "Could not restore standard output");
    }
    if (held) std::rethrow_exception(held);
}

void runCommand(const std::shared_ptr<FileHandle>& realStandardOutput, const std::vector<std::string>& commandLine) {
    std::unique_ptr<ToolCommand> command = facetry::ToolCommandRegistry::shared().command(commandLine);
    try {
        command->run();
        const std::string output = command->consoleOutput();
        if (!output.empty()) realStandardOutput->write(output);
    } catch (...) {
        // Standard output reaches standard error during the run.
        writeIgnoringFailure(*FileHandle::standardOutput(), describe(std::current_exception()) + "\n");
        throw CommandFailureReported{};
    }
}

void runToolOrExit(const std::vector<std::string>& commandLine, char* const* argv) {
    try {
        reexecWithFrameworkPathIfNeeded(commandLine, argv);
        runWithStdoutRedirected([&](const std::shared_ptr<FileHandle>& realStandardOutput) {
            runCommand(realStandardOutput, commandLine);
        });
    } catch (const CommandFailureReported&) {
        std::exit(failureExitStatus);
    } catch (...) {
        const auto& standardError = *FileHandle::standardError();
        writeIgnoringFailure(standardError, "Error: " + describe(std::current_exception()) + "\n\n");
        writeIgnoringFailure(standardError, usageText(false));
        std::exit(failureExitStatus);
    }
}

} // namespace facettool
