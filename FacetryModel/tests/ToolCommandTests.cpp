#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/DKFileManager.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "../../platform/core/tests/TemporaryFolder.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

namespace fs = std::filesystem;

// Commands named as the suite's commands are, to check the command words their names give.
class ExportIntermediateRepresentation : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
    static Arguments::Grammar argumentGrammar() { return {}; }
    void run() override {}
};
class ExportImage : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
    static Arguments::Grammar argumentGrammar() { return {}; }
    void run() override {}
};
class Help : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
    bool alwaysWritesStructuredOutput() const override { return false; }
};
class ForgetsToRun : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
};
class ForgetsToProcess : public ToolCommand::IconMutatingCommand {
public:
    using IconMutatingCommand::IconMutatingCommand;
};
// Reads and writes back, as the upgrade does, and records that it ran.
class Rewrite : public ToolCommand::IconMutatingCommand {
public:
    using IconMutatingCommand::IconMutatingCommand;
    static Arguments::Grammar argumentGrammar() { return {{"output-file", Arguments::ArgumentKind::value}}; }
    void process(IconComposition& icon) override { processedGroups = icon.groups().size(); }
    std::size_t processedGroups = 0;
};

struct Nested {
    std::map<std::string, int> inner;
    void encode(dk::Encoder& encoder) const { encoder.encode(inner); }
};

ToolCommand::Arguments noArguments() { return ToolCommand::Arguments("x"); }

std::string fixturePath(const std::string& name) { return std::string(FACETRY_FIXTURES_DIR) + "/" + name; }

void writeText(const std::string& path, const std::string& text) { DKFileManager::writeFile(path, text); }

std::string readText(const std::string& path) {
    const auto bytes = DKFileManager::contentsOfFile(path);
    return std::string(bytes.begin(), bytes.end());
}

DKFileWrapperPtr textFile(const std::string& text) {
    return DKFileWrapper::regularFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

IconCompositionSnapshot packageSnapshot(const std::string& path) {
    return snapshotOf(*createFromFilePath<IconComposition>(dk::FilePath(path)));
}

} // namespace

TEST(ToolCommandTest, ConsoleOutputIsOneSortedPrettyObject) {
    ExportImage command(noArguments());
    EXPECT_EQ(command.consoleOutput(), "{}\n");

    command.output("b", std::string("first"));
    command.output("b", std::string("a/b"));
    command.output("a", 1);
    command.output("c", Nested{{{"z", 1}, {"y", 2}}});
    EXPECT_EQ(command.consoleOutput(),
              "{\n  \"a\" : 1,\n  \"b\" : \"a\\/b\",\n  \"c\" : {\n    \"y\" : 2,\n    \"z\" : 1\n  }\n}\n");
}

TEST(ToolCommandTest, ACommandWithItsOwnOutputWritesNothingUnlessItBuffered) {
    Help command(noArguments());
    EXPECT_EQ(command.consoleOutput(), "");
    command.output("bundle-version", std::string("1"));
    EXPECT_EQ(command.consoleOutput(), "{\n  \"bundle-version\" : \"1\"\n}\n");
}

TEST(ToolCommandTest, AValueJSONCannotHoldIsAnError) {
    ExportImage command(noArguments());
    command.output("width", std::nan(""));
    EXPECT_TRUE(thrownError([&] { command.consoleOutput(); }));
}

TEST(ToolCommandTest, CommandNamesComeFromClassNames) {
    EXPECT_EQ(ExportIntermediateRepresentation(noArguments()).commandName(), "export-intermediate-representation");
    EXPECT_EQ(ExportImage(noArguments()).commandName(), "export-image");
    EXPECT_EQ(Help(noArguments()).commandName(), "help");
}

TEST(ToolCommandTest, OutputGoesToTheExplicitHandleWhileOneIsSet) {
    ExportImage command(noArguments());
    EXPECT_EQ(command.effectiveOutputFileHandle(), FileHandle::standardOutput());
    auto handle = std::make_shared<FileHandle>(STDERR_FILENO, false);
    ToolCommand::setExplicitOutputFileHandle(handle);
    EXPECT_EQ(command.effectiveOutputFileHandle(), handle);
    ToolCommand::setExplicitOutputFileHandle(nullptr);
    EXPECT_EQ(command.effectiveOutputFileHandle(), FileHandle::standardOutput());
}

TEST(ToolCommandTest, CommandsAreMadeFromTheirGrammar) {
    auto command = ToolCommand::command<Rewrite>({"/in.icon", "--rewrite", "--output-file", "/out.icon"});
    EXPECT_EQ(command->arguments.keyedValues.at("output-file"), "/out.icon");
    auto error = thrownError([] { ToolCommand::command<Rewrite>({"--rewrite", "--platform", "x"}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Unknown argument \u201C--platform\u201D");
}

TEST(ToolCommandDeathTest, MissingOverridesStopTheProcess) {
    EXPECT_DEATH(ForgetsToRun(noArguments()).run(),
                 "FacetryModel/ToolCommand:[0-9]+: Assertion Failure: ForgetsToRun has not overridden required method");
    EXPECT_DEATH(ToolCommand::argumentGrammar(), "ToolCommand has not overridden required method");
    EXPECT_DEATH(
        {
            auto icon = makeIconCompositionFromTemplate();
            ForgetsToProcess(noArguments()).process(*icon);
        },
        "ForgetsToProcess has not overridden required method");
    EXPECT_DEATH(
        {
            nlohmann::ordered_json root;
            dk::Encoder encoder(root);
            ErasedSomeEncodable().encode(encoder);
        },
        "ErasedSomeEncodable has not overridden required method");
}

TEST(ToolCommandTest, OverwriteReplacesFilesAndFoldersOfItsKindWhole) {
    TemporaryFolder folder;
    Rewrite command(noArguments());
    const dk::FilePath package(folder / "old.icon");
    fs::create_directories(folder / "old.icon/Assets");
    writeText(folder / "old.icon/Assets/stale.png", "stale");

    command.overwrite(package, *DKFileWrapper::directory({{"icon.json", textFile("{}")}}), false);
    EXPECT_EQ(readText(folder / "old.icon/icon.json"), "{}");
    EXPECT_FALSE(fs::exists(folder / "old.icon/Assets"));

    // Missing folders are made only when asked.
    const dk::FilePath deep(folder / "a/b/out.png");
    auto error = thrownError([&] { command.overwrite(deep, *textFile("png"), false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), DKFileErrorDomain);
    command.overwrite(deep, *textFile("png"), true);
    EXPECT_EQ(readText(deep.absolutePath()), "png");
    command.overwrite(deep, *textFile("new"), true);
    EXPECT_EQ(readText(deep.absolutePath()), "new");
}

TEST(ToolCommandTest, AFolderThatIsNotTheCommandsOutputIsNeverRemoved) {
    TemporaryFolder folder;
    fs::create_directories(folder / "Documents");
    writeText(folder / "Documents/letter.txt", "keep me");
    const dk::FilePath documents(folder / "Documents");
    const std::string refusal = "Could not replace \u201C" + documents.absolutePath() +
                                "\u201D: it is a folder that this command does not write.";

    Rewrite rewrite(noArguments());
    ExportImage exportImage(noArguments());
    const std::vector<std::function<void()>> attempts = {
        [&] {
            rewrite.overwrite(documents, *DKFileWrapper::directory({{"icon.json", textFile("{}")}}), true);
        },
        [&] { exportImage.overwrite(documents, *textFile("png"), true); },
        [&] { rewrite.prepareToOverwrite(documents); },
    };
    for (const auto& attempt : attempts) {
        auto error = thrownError(attempt);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), refusal);
        EXPECT_EQ(readText(folder / "Documents/letter.txt"), "keep me");
    }

    // A package, by its extension or its manifest, is the rewriting command's own kind.
    EXPECT_TRUE(rewrite.canReplaceExistingDirectory(dk::FilePath(folder / "any.icon")));
    writeText(folder / "Documents/icon.json", "{}");
    EXPECT_TRUE(rewrite.canReplaceExistingDirectory(documents));
    EXPECT_FALSE(exportImage.canReplaceExistingDirectory(documents));
}

TEST(ToolCommandTest, PrepareToOverwriteMakesTheFolderAndClearsThePath) {
    TemporaryFolder folder;
    Rewrite command(noArguments());
    const dk::FilePath file(folder / "x/y/out.png");
    command.prepareToOverwrite(file);
    EXPECT_TRUE(fs::is_directory(folder / "x/y"));
    writeText(file.absolutePath(), "old");
    command.prepareToOverwrite(file);
    EXPECT_FALSE(fs::exists(file.absolutePath()));
}

TEST(ToolCommandTest, IconMutatingCommandsRewriteInPlaceOrToTheOutputFile) {
    TemporaryFolder folder;
    const std::string original = folder / "doc.icon";
    fs::copy(fixturePath("all-properties.icon"), original, fs::copy_options::recursive);
    const IconCompositionSnapshot before = packageSnapshot(original);

    Rewrite inPlace(ToolCommand::Arguments("rewrite", dk::FilePath(original)));
    inPlace.run();
    EXPECT_EQ(inPlace.processedGroups, before.groups.size());
    EXPECT_EQ(packageSnapshot(original), before);

    const std::string copy = folder / "new/folders/copy.icon";
    Rewrite toCopy(ToolCommand::Arguments("rewrite", dk::FilePath(original), {{"output-file", copy}}));
    toCopy.run();
    EXPECT_EQ(packageSnapshot(copy), before);
    EXPECT_EQ(readText(copy + "/icon.json"), readText(original + "/icon.json"));

    auto error = thrownError([] { Rewrite(noArguments()).run(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(),
              "Missing required input document path, it should be an unnamed first argument");
    // A document that cannot be read is reported as the package reader reports it.
    auto unreadable = thrownError(
        [] { Rewrite(ToolCommand::Arguments("x", dk::FilePath(fixturePath("broken-not-json.icon")))).run(); });
    EXPECT_TRUE(unreadable);
}
