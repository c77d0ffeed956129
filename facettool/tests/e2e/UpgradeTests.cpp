// "--upgrade" on real packages: in place, to new places, and failures that must leave the
// user's files as they were.

#include "ToolProcess.h"

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <filesystem>
#include <gtest/gtest.h>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

facetry::IconCompositionSnapshot modelSnapshot(const std::string& package) {
    return facetry::snapshotOf(*facetry::createFromFilePath<facetry::IconComposition>(dk::FilePath(package)));
}

ToolResult upgrade(std::vector<std::string> arguments, std::optional<std::string> workingDirectory = std::nullopt) {
    return runTool(
        {.program = stagedToolPath(), .arguments = std::move(arguments), .workingDirectory = workingDirectory});
}

} // namespace

TEST(ToolUpgrade, InPlaceRewritesTheDocumentAsTheModelWritesIt) {
    ScratchFolder scratch("upgrade-in-place");
    const std::string document = scratch.path("doc.icon");
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    const auto before = modelSnapshot(document);

    const ToolResult result = upgrade({document, "--upgrade"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "{}\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(modelSnapshot(document), before);
    // The fixture is written by hand; the upgraded manifest is the model's own form.
    EXPECT_NE(readFile(document + "/icon.json"), readFile(fixturePath("all-properties.icon/icon.json")));

    // A second upgrade has nothing left to change.
    const auto upgraded = treeContents(document);
    EXPECT_EQ(upgrade({document, "--upgrade"}).exitStatus, 0);
    EXPECT_EQ(treeContents(document), upgraded);
}

TEST(ToolUpgrade, ToANewPathMakesTheMissingFolders) {
    ScratchFolder scratch("upgrade-new-path");
    const auto original = treeContents(fixturePath("all-properties.icon"));
    const auto expected = modelSnapshot(fixturePath("all-properties.icon"));
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const std::string input = fixturePath("all-properties.icon");
    const Case cases[] = {
        {{input, "--upgrade", "--output-file", scratch.path("a/b/named.icon")}, scratch.path("a/b/named.icon")},
        // The older form with a bare output path.
        {{input, "--upgrade", scratch.path("c/legacy.icon")}, scratch.path("c/legacy.icon")},
        // Relative to the folder the tool runs in.
        {{input, "--upgrade", "--output-file", "d/relative.icon"}, scratch.path("d/relative.icon")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ToolResult result = upgrade(c.arguments, scratch.path());
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "{}\n");
        EXPECT_EQ(modelSnapshot(c.output), expected);
    }
    EXPECT_EQ(treeContents(fixturePath("all-properties.icon")), original);
}

TEST(ToolUpgrade, AnExistingPackageAtTheTargetIsReplacedWhole) {
    ScratchFolder scratch("upgrade-replace");
    const std::string target = scratch.path("target.icon");
    fs::copy(fixturePath("all-properties.icon"), target, fs::copy_options::recursive);
    writeFile(target + "/Assets/left-over.png", "old");

    const ToolResult result = upgrade({fixturePath("minimal.icon"), "--upgrade", "--output-file", target});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(fs::exists(target + "/Assets/left-over.png"));
    EXPECT_EQ(modelSnapshot(target), modelSnapshot(fixturePath("minimal.icon")));
}

TEST(ToolUpgrade, AFailedWriteLeavesTheOriginalByteIdentical) {
    ScratchFolder scratch("upgrade-failed-write");
    const std::string document = scratch.path("doc.icon");
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    const auto before = treeContents(document);

    // Files may not grow past 64 bytes: the new manifest cannot be written.
    const ToolResult result =
        runTool({.program = stagedToolPath(), .arguments = {document, "--upgrade"}, .fileSizeLimit = 64});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError, "");
    EXPECT_EQ(result.standardError.find("Usage:"), std::string::npos);
    EXPECT_EQ(treeContents(document), before);
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(ToolUpgrade, AFolderThatIsNoDocumentIsNeverReplaced) {
    ScratchFolder scratch("upgrade-foreign-folder");
    fs::create_directories(scratch.path("Documents/letters"));
    writeFile(scratch.path("Documents/letters/a.txt"), "keep me");
    const auto before = treeContents(scratch.path("Documents"));

    const ToolResult result =
        upgrade({fixturePath("minimal.icon"), "--upgrade", "--output-file", scratch.path("Documents")});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardError, "Could not replace \u201C" + scratch.path("Documents") +
                                        "\u201D: it is a folder that this command does not write.\n");
    EXPECT_EQ(treeContents(scratch.path("Documents")), before);
}

TEST(ToolUpgrade, AnUnreadableDocumentIsReportedAsTheReaderReportsIt) {
    ScratchFolder scratch("upgrade-unreadable");
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {fixturePath("broken-manifest-name.icon"), "Missing required \u201Cicon.json\u201D file.\n"},
        {scratch.path("missing.icon"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolResult result = upgrade({c.input, "--upgrade", "--output-file", scratch.path("out.icon")});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardOutput, "");
        if (!c.message.empty()) {
            EXPECT_EQ(result.standardError, c.message);
        }
        EXPECT_FALSE(result.standardError.starts_with("Error: "));
        EXPECT_FALSE(fs::exists(scratch.path("out.icon")));
    }
}
