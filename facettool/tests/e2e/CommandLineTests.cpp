// The staged facettool seen from a shell: messages of the command line, the usage text,
// the help and version commands, exit statuses and standard output kept for results.

#include "ToolProcess.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace facettool::testing;

namespace {

// Compared as whole text, so a change to the tool's usage has to be made here as well. This short
// form follows the message of a faulty command line on standard error.
const std::string shortUsage =
    "Usage:\n"
    "\n"
    "    facettool input-document --export-image --output-file <output-file-path> --platform <platform> "
    "--rendition <rendition> --width <width> --height <height> --scale <scale> [--light-angle <light-angle>] "
    "[--tint-color <tint-color>] [--tint-strength <tint-strength>]\n"
    "\n"
    "    facettool --version\n"
    "\n"
    "Example Invocations:\n"
    "\n"
    "    facettool input-document.icon --export-image --output-file output.png --platform Pocketa --rendition "
    "Default --width 1024 --height 1024 --scale 2\n"
    "    facettool input-document.icon --export-image --output-file output.png --platform Pocketa --rendition "
    "TintedDark --width 1024 --height 1024 --scale 2 --tint-color 0.25 --tint-strength 0.75\n";

const std::string verboseUsage = "facettool processes Facetry documents\n\n" + shortUsage;

ToolResult runStaged(std::vector<std::string> arguments) {
    return runTool({.program = stagedToolPath(), .arguments = std::move(arguments)});
}

// Built from the staged bundle's own Info.json, so a new version number needs no change here. The
// text is put together by hand because order, spacing and final newline are part of the
// comparison.
std::string expectedVersionJSON() {
    const auto info = nlohmann::json::parse(readFile(stagedFrameworksFolder() + "/FacetryModel.framework/Info.json"));
    return "{\n  \"bundle-version\" : \"" + info.at("DKBundleVersion").get<std::string>() +
           "\",\n  \"short-bundle-version\" : \"" + info.at("DKBundleShortVersionString").get<std::string>() +
           "\"\n}\n";
}

} // namespace

TEST(ToolCommandLine, FaultyCommandLinesAreReportedWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string noCommand = "First argument should be a command name starting with \u201C--\u201D";
    // Positions count from one and include the document: in the third case "doc.icon" is 1 and
    // "stray" is 5. A command name is what follows the first two dashes, so "--" gives an empty
    // name and "---" gives "-", both invalid, while "frobnicate" is well formed but unknown.
    const Case cases[] = {
        {{}, noCommand},
        {{"doc.icon"}, noCommand},
        {{"doc.icon", "--upgrade", "--output-file", "a", "stray"},
         "Expected argument name at position 5, not \u201Cstray\u201D"},
        {{"--help", "--bogus"}, "Unknown argument \u201C--bogus\u201D"},
        {{"--version", "--output-file", "x"}, "Unknown argument \u201C--output-file\u201D"},
        {{"doc.icon", "--upgrade", "--output-file"}, "Missing required value for \u201Coutput-file\u201D argument"},
        {{"--upgrade", "--output-file", "a", "--output-file", "b"},
         "Multiple values for \u201Coutput-file\u201D: \u201Ca\u201D and \u201Cb\u201D"},
        {{"--"}, "Invalid command name \u201C\u201D"},
        {{"---"}, "Invalid command name \u201C-\u201D"},
        {{"--frobnicate"}, "Unknown command: \u201Cfrobnicate\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolResult result = runStaged(c.arguments);
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardOutput, "");
        // The blank line and the usage belong to faulty command lines; a command that fails by
        // itself prints neither.
        EXPECT_EQ(result.standardError, "Error: " + c.message + "\n\n" + shortUsage);
    }
}

// A document in front of the command word is accepted and changes nothing in the output.
TEST(ToolCommandLine, HelpWritesTheVerboseUsageAlone) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"doc.icon", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ToolResult result = runStaged(arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, verboseUsage);
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(ToolCommandLine, VersionIsTheModelsVersionAsJSON) {
    const ToolResult result = runStaged({"--version"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, expectedVersionJSON());
    EXPECT_EQ(result.standardError, "");
}

// The line is well formed, so the command starts and then fails for want of a document. Its
// message therefore comes without the "Error: " in front and without the usage.
TEST(ToolCommandLine, ACommandsOwnFailureIsItsDescriptionAlone) {
    const ToolResult result = runStaged({"--upgrade"});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "Missing required input document path, it should be an unnamed first argument\n");
}

// The bare name is looked up through PATH, so the command line holds no path from which the tool
// could find its model library or the Info.json beside it.
TEST(ToolCommandLine, RunsThroughPath) {
    const ToolResult result = runTool({.program = "facettool",
                                       .arguments = {"--version"},
                                       .environment = {{"PATH", std::string(FACETRY_STAGE_DIR) + "/bin"}}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, expectedVersionJSON());
}

// Duplicating a closed descriptor fails with EBADF, whose text ends the message. Even "--version"
// stops there, and the failure is reported in the form of a faulty command line.
TEST(ToolCommandLine, AClosedStandardOutputIsReported) {
    const ToolResult result =
        runTool({.program = stagedToolPath(), .arguments = {"--version"}, .closeStandardOutput = true});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardError, "Error: Could not duplicate standard output: Bad file descriptor\n\n" + shortUsage);
}

// Runs the version command in a private install whose Info.json is swapped for each case. The
// number 7 in the second case is reported like a missing entry.
TEST(ToolCommandLine, VersionNeedsBothVersionStrings) {
    struct Case {
        const char* info;
        std::string message;
    };
    const Case cases[] = {
        {R"({"DKBundleShortVersionString" : "1.0"})", "DKBundleVersion is undefined\n"},
        {R"({"DKBundleVersion" : 7, "DKBundleShortVersionString" : "1.0"})", "DKBundleVersion is undefined\n"},
        {R"({"DKBundleVersion" : "1.0.0"})", "DKBundleShortVersionString is undefined\n"},
    };
    ToolLayout layout("version-info");
    const std::string infoPath = layout.frameworksFolder() + "/FacetryModel.framework/Info.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        // A file of its own: the layout's Info.json is a link to the staged one.
        std::filesystem::remove(infoPath);
        writeFile(infoPath, c.info);
        const ToolResult result = runTool({.program = layout.tool(), .arguments = {"--version"}});
        EXPECT_EQ(result.exitStatus, 255);
        // In the third case the bundle version has already been handed to output() when the short
        // one turns out to be missing, yet nothing is printed: a failing command leaves no partial
        // result.
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.message);
    }
}
