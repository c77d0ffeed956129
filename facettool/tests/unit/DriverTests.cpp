/*
 * Exercises the tool's launch code: running a command while descriptor 1 is redirected, the usage
 * text, and the library path and program used for running again. The redirection tests either pass
 * in DescriptorCalls that fail on purpose, or move the process's real descriptors onto temporary
 * files and read those back. Descriptors, the C output buffer and ToolCommand's output handle
 * belong to the whole process, so the tests that change them put them back.
 */
#include "Driver.h"
#include "Reexecution.h"
#include "Usage.h"

#include <FacetryModel/ToolCommand.h>

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace facettool;
using facetry::FileHandle;
using facetry::ToolCommand;

namespace {

// Descriptor calls that duplicate for real but only pretend to point descriptor 1 elsewhere,
// failing when asked to restore it.
DescriptorCalls callsFailingToRestore(int& restoreAttempts) {
    return DescriptorCalls{[](int fd) { return ::dup(fd); },
                           [&restoreAttempts](int fd, int target) {
                               // The redirect is recognised by its source, standard error;
                               // returning the target is what a successful dup2 does. Any other
                               // source counts as a restore.
                               if (fd == STDERR_FILENO) return target;
                               ++restoreAttempts;
                               errno = EBADF;
                               return -1;
                           }};
}

// Catches only DKError, so an exception of another type still fails the calling test. The fixed
// text returned otherwise keeps a missing error from matching an expected message.
std::string driverErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const DKError& error) {
        return error.localizedDescription();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(ToolDriverTest, AFailedRestoreStillReportsTheCommandsOwnError) {
    int restoreAttempts = 0;
    const auto calls = callsFailingToRestore(restoreAttempts);
    EXPECT_EQ(driverErrorText([&] {
                  runWithStdoutRedirected([](const auto&) { throw DKError::make("Unknown command: \u201Cx\u201D"); },
                                          calls);
              }),
              "Unknown command: \u201Cx\u201D");
    // Checked before the second run, which shares the counter and would raise it to 2.
    EXPECT_EQ(restoreAttempts, 1);

    // Without an error of its own, the failed restore is what is reported.
    EXPECT_EQ(driverErrorText([&] { runWithStdoutRedirected([](const auto&) {}, calls); }),
              "Could not restore standard output: Bad file descriptor");
}

TEST(ToolDriverTest, CommandsWriteToTheRealStandardOutputOnlyDuringTheRun) {
    int restoreAttempts = 0;
    // A handle other than null, so that putting back the earlier one can be told from merely
    // clearing it.
    auto earlier = std::make_shared<FileHandle>(STDERR_FILENO, false);
    ToolCommand::setExplicitOutputFileHandle(earlier);
    std::shared_ptr<FileHandle> seen;
    driverErrorText([&] {
        runWithStdoutRedirected(
            [&](const std::shared_ptr<FileHandle>& realStandardOutput) {
                EXPECT_EQ(ToolCommand::explicitOutputFileHandle(), realStandardOutput);
                EXPECT_NE(realStandardOutput->fileDescriptor(), STDOUT_FILENO);
                // Kept to prove that the command ran; otherwise the checks inside it could be
                // skipped unnoticed.
                seen = realStandardOutput;
            },
            callsFailingToRestore(restoreAttempts));
    });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(ToolCommand::explicitOutputFileHandle(), earlier);
    ToolCommand::setExplicitOutputFileHandle(nullptr);
}

namespace {

// Points a descriptor at a new temporary file for the life of the object.
class CapturedDescriptor {
public:
    // The copy of the old descriptor is taken before the body's dup2 replaces it.
    explicit CapturedDescriptor(int fd) : fd_(fd), saved_(::dup(fd)), file_(std::tmpfile()) {
        ::dup2(::fileno(file_), fd_);
    }
    ~CapturedDescriptor() {
        ::dup2(saved_, fd_);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string text() const {
        std::string result;
        // The descriptor shares its file offset with this stream, so reading must first go back to
        // the start.
        std::rewind(file_);
        // An int keeps EOF distinct from the byte 0xFF.
        for (int c; (c = std::fgetc(file_)) != EOF;) result.push_back(char(c));
        return result;
    }

private:
    int fd_, saved_;
    std::FILE* file_;
};

} // namespace

TEST(ToolDriverTest, TextACommandLeftInTheCBufferGoesToStandardErrorNotAfterTheResult) {
    // Empties the buffer of earlier output, which would otherwise land in the captured files.
    std::fflush(stdout);
    std::string standardOutput, standardError;
    {
        // The captures end with this block, so failures reported by the checks below reach the
        // real streams.
        CapturedDescriptor out(STDOUT_FILENO), err(STDERR_FILENO);
        runWithStdoutRedirected([](const std::shared_ptr<FileHandle>& realStandardOutput) {
            std::printf("printed by the command");
            realStandardOutput->write("{}\n");
        });
        // What is still buffered now goes out when the process ends, wherever descriptor 1 leads.
        std::fflush(stdout);
        standardOutput = out.text();
        standardError = err.text();
    }
    EXPECT_EQ(standardOutput, "{}\n");
    EXPECT_EQ(standardError, "printed by the command");
}

TEST(ToolDriverTest, AFailedDuplicationIsReportedWithTheSystemsText) {
    const DescriptorCalls failing{[](int) {
                                      errno = EMFILE;
                                      return -1;
                                  },
                                  [](int, int) { return -1; }};
    bool ran = false;
    EXPECT_EQ(driverErrorText([&] { runWithStdoutRedirected([&](const auto&) { ran = true; }, failing); }),
              "Could not duplicate standard output: Too many open files");
    // With no copy to restore from, the command must not start.
    EXPECT_FALSE(ran);
}

TEST(ToolDriverTest, TheVerboseUsageAddsATitle) {
    const std::string shortText = usageText(false);
    EXPECT_TRUE(shortText.starts_with("Usage:\n\n    facettool input-document --export-image "));
    EXPECT_TRUE(shortText.ends_with("--tint-color 0.25 --tint-strength 0.75\n"));
    EXPECT_EQ(usageText(true), "facettool processes Facetry documents\n\n" + shortText);
    // Ten lines: 3 to 12 of the full text.
    EXPECT_EQ(std::count(shortText.begin(), shortText.end(), '\n'), 10);
}

TEST(ToolReexecutionTest, TheNewSearchPathKeepsAbsoluteEntriesAndEndsWithTheFrameworks) {
    struct Case {
        std::optional<std::string_view> current;
        std::string expected;
    };
    // The third case splits into "lib", "", "/opt/fw" and "": only the absolute entry stays. The
    // dynamic loader takes an empty entry as the current directory, so unset and empty values must
    // not leave a stray colon.
    const Case cases[] = {
        {std::nullopt, "/stage/lib/facetry"},
        {"", "/stage/lib/facetry"},
        {"lib::/opt/fw:", "/opt/fw:/stage/lib/facetry"},
        {"/a:/b", "/a:/b:/stage/lib/facetry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current.value_or("(unset)")));
        EXPECT_EQ(reexecutionLibraryPath(c.current, "/stage/lib/facetry"), c.expected);
    }
}

TEST(ToolReexecutionTest, ABareProgramNameRunsTheRunningExecutable) {
    // Without a slash the name says nothing about the folder, so Linux's link to the running
    // executable is used; names with a slash stay as given.
    EXPECT_EQ(reexecutionExecutablePath("facettool"), "/proc/self/exe");
    EXPECT_EQ(reexecutionExecutablePath(""), "/proc/self/exe");
    EXPECT_EQ(reexecutionExecutablePath("./facettool"), "./facettool");
    EXPECT_EQ(reexecutionExecutablePath("/usr/bin/facettool"), "/usr/bin/facettool");
}
