// FacetryKit is not linked by the tool. These runs put a stand-in FacetryKit (whose
// export-image command reports where it was loaded from and what environment it saw) in
// chosen places of a private install and watch the tool load it, re-executing itself only
// when FacetryKit is not where it looks.

#include "ToolProcess.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> exportImage = {"/doc.icon", "--export-image", "--platform", "Pocketa"};

// Shows the tool's standard error if the run failed. The parser throws on anything before or after
// the one JSON value, so stray text on standard output fails the calling test too.
nlohmann::json probeReport(const ToolResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    return nlohmann::json::parse(result.standardOutput);
}

} // namespace

// The null values say that the command saw neither the re-execution marker nor a library path, so
// the first process found the library and set up nothing for a second one. The arguments arrive by
// name without their dashes, and as text.
TEST(ToolReexecution, FacetryKitBesideTheModelIsLoadedWithoutReexecution) {
    ToolLayout layout("beside");
    layout.addProbeKit(layout.frameworksFolder());
    const ToolResult result = runTool({.program = layout.tool(), .arguments = exportImage});
    const auto report = probeReport(result);
    EXPECT_EQ(report["kit-bundle"], layout.frameworksFolder() + "/FacetryKit.framework");
    EXPECT_EQ(report["did-reexec"], nullptr);
    EXPECT_EQ(report["library-path"], nullptr);
    EXPECT_EQ(report["command-name"], "export-image");
    EXPECT_EQ(report["input-document"], "/doc.icon");
    EXPECT_EQ(report["arguments"], nlohmann::json({{"platform", "Pocketa"}}));
}

TEST(ToolReexecution, AnEarlierSearchPathEntryWinsAndOnlyAbsoluteEntriesAreKept) {
    ToolLayout layout("earlier-entry");
    layout.addProbeKit(layout.frameworksFolder());
    const std::string earlier = layout.path("earlier");
    layout.addProbeKit(earlier);
    // A relative entry that would name a FacetryKit from the folder the tool runs in.
    layout.addProbeKit(layout.path("relative"));
    const ToolResult result = runTool({.program = layout.tool(),
                                       .arguments = exportImage,
                                       .environment = {{"LD_LIBRARY_PATH", "relative::" + earlier + ":"}},
                                       .workingDirectory = layout.path("")});
    const auto report = probeReport(result);
    EXPECT_EQ(report["kit-bundle"], earlier + "/FacetryKit.framework");
    // Entries are skipped in the search only; the command still sees the variable as it was given.
    EXPECT_EQ(report["library-path"], "relative::" + earlier + ":");
}

TEST(ToolReexecution, WithoutFacetryKitTheToolReexecutesUnlessTheMarkerReadsTrue) {
    // argv[0] names nothing that could be executed, so a re-execution shows as its failure;
    // without one, the missing FacetryKit stops the tool with the fatal line.
    ToolLayout layout("marker");
    struct Case {
        const char* marker;
        bool reexecutes;
    };
    // Being set is not enough for the marker: "NO", "0" and the empty text count as not yet
    // re-executed.
    const Case cases[] = {{"NO", true}, {"0", true}, {"", true}, {"yes", false}, {"1", false}, {"true", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        const ToolResult result = runTool({.program = layout.tool(),
                                           .arguments = exportImage,
                                           .argv0 = layout.path("missing/facettool"),
                                           .environment = {{"FACETTOOL_DID_REEXEC", c.marker}}});
        // Both checks compare two truth values, so they fail when an expected re-execution is
        // missing as well as when an unexpected one happens.
        EXPECT_EQ(result.standardError.find("execv failed") != std::string::npos, c.reexecutes) << result.standardError;
        EXPECT_EQ(result.terminatingSignal == SIGABRT, !c.reexecutes) << result.standardError;
    }
}

// execv does not search PATH, so passing it the bare name from this working directory would fail.
// The fatal line shows that the second process did start.
TEST(ToolReexecution, WorksWhenCalledThroughPath) {
    // Re-executed through the running executable, the new process finds no FacetryKit
    // either and stops with the fatal line, not with a failed execution.
    ToolLayout layout("path");
    const ToolResult result = runTool({.program = "facettool",
                                       .arguments = exportImage,
                                       .environment = {{"PATH", layout.binFolder()}},
                                       .workingDirectory = layout.path("")});
    EXPECT_EQ(result.terminatingSignal, SIGABRT);
    EXPECT_EQ(result.standardError.find("execv failed"), std::string::npos) << result.standardError;
    EXPECT_NE(result.standardError.find("FacetryKit.framework should be adjacent"), std::string::npos)
        << result.standardError;
}

// The older form gives its values by position: 16 is the width, 32 the height, 2 the scale and 45
// the light angle. They have to reach the command under the names of the current form.
TEST(ToolReexecution, ALegacyLineIsTranslated) {
    ToolLayout layout("legacy");
    layout.addProbeKit(layout.frameworksFolder());
    const ToolResult result =
        runTool({.program = layout.tool(),
                 .arguments = {"doc.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "2", "45", "out.png"},
                 .workingDirectory = layout.path("")});
    const auto report = probeReport(result);
    // The document's path is made absolute from the working directory, while the output file stays
    // "out.png" as it was written.
    EXPECT_EQ(report["input-document"], layout.path("doc.icon"));
    EXPECT_EQ(report["arguments"], nlohmann::json({{"platform", "Pocketa"},
                                                   {"rendition", "Dark"},
                                                   {"width", "16"},
                                                   {"height", "32"},
                                                   {"scale", "2"},
                                                   {"light-angle", "45"},
                                                   {"output-file", "out.png"}}));
}

TEST(ToolReexecution, WhatACommandPrintsNeverMixesWithItsResult) {
    ToolLayout layout("printing");
    layout.addProbeKit(layout.frameworksFolder());
    const ToolResult result = runTool({.program = layout.tool(), .arguments = exportImage});
    // The whole of standard output is the one JSON object, with "/" escaped.
    const auto report = probeReport(result);
    EXPECT_NE(result.standardOutput.find("\"kit-bundle\" : \"\\/"), std::string::npos);
    EXPECT_EQ(result.standardOutput.find("printed by the command"), std::string::npos);
    EXPECT_EQ(result.standardError,
              "printed by the command through stdio\nprinted by the command through descriptor 1\n");

    // A command that fails: its description alone, and nothing it buffered.
    std::vector<std::string> failing = exportImage;
    failing.insert(failing.end(), {"--probe-failure", "The probe failed."});
    const ToolResult failed = runTool({.program = layout.tool(), .arguments = failing});
    EXPECT_EQ(failed.exitStatus, 255);
    EXPECT_EQ(failed.standardOutput, "");
    // What the command printed before it failed is kept and comes first; the description follows
    // without "Error: " or the usage.
    EXPECT_EQ(failed.standardError,
              "printed by the command through stdio\nprinted by the command through descriptor 1\n"
              "The probe failed.\n");
}

// Whether an argument is a flag or takes a value is known only from the command's grammar, which
// comes with the library. A flag given twice is a fault of the command line and so brings the
// usage with it.
TEST(ToolReexecution, FlagsOfAKitCommandAreParsedOnceLoaded) {
    ToolLayout layout("flags");
    layout.addProbeKit(layout.frameworksFolder());
    std::vector<std::string> once = exportImage;
    once.push_back("--probe-flag");
    EXPECT_EQ(probeReport(runTool({.program = layout.tool(), .arguments = once}))["flags"],
              nlohmann::json::array({"probe-flag"}));

    std::vector<std::string> twice = once;
    twice.push_back("--probe-flag");
    const ToolResult result = runTool({.program = layout.tool(), .arguments = twice});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_TRUE(result.standardError.starts_with(
        "Error: The flag \u201Cprobe-flag\u201D should be passed at most once.\n\nUsage:\n"));
}

// Unlike the marker test, this one lets the tool execute itself, and there is still no library to
// be found. The process ends by SIGABRT and so has no exit status, and the message names the
// folder beside the model.
TEST(ToolReexecution, WithoutFacetryKitExportImageStopsWithTheFatalLine) {
    ToolLayout layout("no-kit");
    const ToolResult result = runTool({.program = layout.tool(), .arguments = exportImage});
    EXPECT_EQ(result.exitStatus, std::nullopt);
    EXPECT_EQ(result.terminatingSignal, SIGABRT);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find(
                  "Assertion Failure: FacetryKit.framework should be adjacent to FacetryModel.framework. "
                  "Could not find it in: \u201C" +
                  layout.frameworksFolder() + "/FacetryKit.framework\u201D\n"),
              std::string::npos)
        << result.standardError;
}

// The layout without the library must not end in the abort that export-image meets there: a name
// that is no command gets the ordinary message in both layouts.
TEST(ToolReexecution, AnUnknownCommandIsReportedWithOrWithoutFacetryKit) {
    ToolLayout withoutKit("unknown-without-kit");
    ToolLayout withKit("unknown-with-kit");
    withKit.addProbeKit(withKit.frameworksFolder());
    // Pointers, because a braced list of the layouts themselves would copy them.
    for (const ToolLayout* layout : {&withoutKit, &withKit}) {
        const ToolResult result = runTool({.program = layout->tool(), .arguments = {"--frobnicate"}});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_TRUE(result.standardError.starts_with("Error: Unknown command: \u201Cfrobnicate\u201D\n\nUsage:\n"))
            << result.standardError;
    }
}

TEST(ToolReexecution, CommandsOfTheToolNeverReexecute) {
    // argv[0] names nothing that could be executed: a re-execution would fail visibly.
    ToolLayout layout("own-commands");
    const std::vector<std::vector<std::string>> lines = {{"--version"},
                                                         {"--help"},
                                                         {"doc.icon", "--upgrade", "--output-file", "out.icon"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        const ToolResult result =
            runTool({.program = layout.tool(), .arguments = line, .argv0 = layout.path("missing/facettool")});
        EXPECT_EQ(result.standardError.find("execv failed"), std::string::npos) << result.standardError;
        // Asks only that the process ended by exiting and not by a signal; the status is left
        // open, as the upgrade is given a document this test does not create.
        EXPECT_TRUE(result.exitStatus.has_value());
    }
}

// Differs from the call through PATH in that argv[0] contains a path, which is used even though
// the running executable could be found.
TEST(ToolReexecution, AFailedExecutionIsReported) {
    // A program path in argv[0] is executed as given; here it names nothing.
    ToolLayout layout("exec-failure");
    const ToolResult result =
        runTool({.program = layout.tool(), .arguments = exportImage, .argv0 = layout.path("missing/facettool")});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_TRUE(result.standardError.starts_with("facettool/Reexecution:")) << result.standardError;
    // Error 2 is ENOENT. Only the start and the end of the line are compared, which leaves open
    // what stands between them.
    EXPECT_TRUE(result.standardError.ends_with(": execv failed with error 2: No such file or directory\n"))
        << result.standardError;
}
