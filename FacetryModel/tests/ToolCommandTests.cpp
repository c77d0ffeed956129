/*
 * Checks what commands share once their arguments are known: buffered JSON output, the choice of
 * output handle, and the writing of results over existing files and folders. Small command classes
 * stand in for real ones, and Rewrite follows the whole path of reading a document, passing it to
 * process and writing it back. The file tests work in a temporary folder and look as much at what
 * must survive a refusal or failure as at what is written. The explicit output handle is static,
 * so a test that sets it must clear it again.
 */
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
// Has no grammar or run of its own, as the tests ask it just for its name and its output.
class Help : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
    // With false, an empty buffer prints nothing; ExportImage keeps the default and prints an
    // empty object.
    bool alwaysWritesStructuredOutput() const override { return false; }
};
// Leaves run to the base class, whose version stops the process. It compiles because the base
// method is not pure virtual, so the omission shows at run time.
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
    // Changes nothing in the icon, so any difference between the document before and after comes
    // from reading and writing it.
    void process(IconComposition& icon) override { processedGroups = icon.groups().size(); }
    std::size_t processedGroups = 0;
};

// Encodes itself as its map alone, so "inner" does not appear as a key in the output.
struct Nested {
    std::map<std::string, int> inner;
    void encode(dk::Encoder& encoder) const { encoder.encode(inner); }
};

ToolCommand::Arguments noArguments() { return ToolCommand::Arguments("x"); }

using facetry::testing::fixturePath;

void writeText(const std::string& path, const std::string& text) { DKFileManager::writeFile(path, text); }

std::string readText(const std::string& path) {
    const auto bytes = DKFileManager::contentsOfFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The wrapper exists in memory; nothing reaches the disk until a command writes it.
DKFileWrapperPtr textFile(const std::string& text) {
    return DKFileWrapper::regularFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Reads the package afresh from disk, so that comparing two snapshots compares what was really
// stored.
IconCompositionSnapshot packageSnapshot(const std::string& path) {
    return snapshotOf(*createFromFilePath<IconComposition>(dk::FilePath(path)));
}

} // namespace

// Values are buffered by key and printed together when consoleOutput is called.
TEST(ToolCommandTest, ConsoleOutputIsOneSortedPrettyObject) {
    ExportImage command(noArguments());
    EXPECT_EQ(command.consoleOutput(), "{}\n");

    command.output("b", std::string("first"));
    // The same key again replaces the first value. The slash also shows up escaped in the printed
    // text.
    command.output("b", std::string("a/b"));
    command.output("a", 1);
    command.output("c", Nested{{{"z", 1}, {"y", 2}}});
    // Keys are sorted at each level whatever the order of the calls: b, b, a, c prints as a, b, c,
    // and z before y prints as y, z.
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
    // JSON has no form for NaN. The value is accepted here, and the error comes when the text is
    // made.
    command.output("width", std::nan(""));
    EXPECT_TRUE(thrownError([&] { command.consoleOutput(); }));
}

// The reverse of the registry's naming: a dash goes before each inner capital and the letters are
// lowered, so ExportImage gives "export-image".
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
    // Clearing the static handle brings back standard output and keeps later tests from writing to
    // standard error.
    ToolCommand::setExplicitOutputFileHandle(nullptr);
    EXPECT_EQ(command.effectiveOutputFileHandle(), FileHandle::standardOutput());
}

TEST(ToolCommandTest, CommandsAreMadeFromTheirGrammar) {
    auto command = ToolCommand::command<Rewrite>({"/in.icon", "--rewrite", "--output-file", "/out.icon"});
    EXPECT_EQ(command->arguments.keyedValues.at("output-file"), "/out.icon");
    // "--platform" is known to other commands but not to Rewrite's grammar, so the parse fails
    // before a command is made.
    auto error = thrownError([] { ToolCommand::command<Rewrite>({"--rewrite", "--platform", "x"}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Unknown argument \u201C--platform\u201D");
}

// These are mistakes in a command class, not in user input, so they end the process and cannot be
// caught as a DKError. Each statement runs in a child process whose standard error is matched with
// the pattern.
TEST(ToolCommandDeathTest, MissingOverridesStopTheProcess) {
    // The message names the derived class, not ToolCommand, so it points to the class that lacks
    // the method.
    EXPECT_DEATH(ForgetsToRun(noArguments()).run(),
                 "FacetryModel/ToolCommand:[0-9]+: Assertion Failure: ForgetsToRun has not overridden required method");
    // argumentGrammar is static and has no object to take a class name from, so calling it on the
    // base reports ToolCommand itself.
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
    writeText(folder / "old.icon/icon.json", "{\"groups\": []}");
    writeText(folder / "old.icon/Assets/stale.png", "stale");

    // The new package has no Assets folder. Replacing is not merging: stale.png must go along with
    // the old manifest.
    command.overwrite(package, *DKFileWrapper::directory({{"icon.json", textFile("{}")}}), false);
    EXPECT_EQ(readText(folder / "old.icon/icon.json"), "{}");
    EXPECT_FALSE(fs::exists(folder / "old.icon/Assets"));

    // Missing folders are made only when asked.
    const dk::FilePath deep(folder / "a/b/out.png");
    // The last argument allows missing parent folders to be made. With false, the absent "a/b" is
    // a file error.
    auto error = thrownError([&] { command.overwrite(deep, *textFile("png"), false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), DKFileErrorDomain);
    command.overwrite(deep, *textFile("png"), true);
    EXPECT_EQ(readText(deep.absolutePath()), "png");
    command.overwrite(deep, *textFile("new"), true);
    EXPECT_EQ(readText(deep.absolutePath()), "new");
}

// Three ways to the same refusal: a package over the folder, a single file over it, and clearing
// the path beforehand. Allowing folders to be made does not allow one to be removed.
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
        // Looked at after each attempt, since a removal followed by an error would still have lost
        // the letter.
        EXPECT_EQ(readText(folder / "Documents/letter.txt"), "keep me");
    }

    // A package, by its extension or its manifest, is the rewriting command's own kind.
    EXPECT_TRUE(rewrite.canReplaceExistingDirectory(dk::FilePath(folder / "any.icon")));
    // The same folder that was refused above becomes replaceable once it holds an icon.json, but
    // for the rewriting command alone: ExportImage writes no packages and still refuses it.
    writeText(folder / "Documents/icon.json", "{}");
    EXPECT_TRUE(rewrite.canReplaceExistingDirectory(documents));
    EXPECT_FALSE(exportImage.canReplaceExistingDirectory(documents));
}

TEST(ToolCommandTest, PrepareToOverwriteMakesTheFolderAndClearsThePath) {
    TemporaryFolder folder;
    Rewrite command(noArguments());
    const dk::FilePath file(folder / "x/y/out.png");
    // Nothing is at the path yet, which is not an error; the call still makes the folders "x/y"
    // above it.
    command.prepareToOverwrite(file);
    EXPECT_TRUE(fs::is_directory(folder / "x/y"));
    writeText(file.absolutePath(), "old");
    // The second call removes the old file and leaves its place empty for whoever writes next.
    command.prepareToOverwrite(file);
    EXPECT_FALSE(fs::exists(file.absolutePath()));
}

TEST(ToolCommandTest, IconMutatingCommandsRewriteInPlaceOrToTheOutputFile) {
    TemporaryFolder folder;
    const std::string original = folder / "doc.icon";
    // Works on a copy, because rewriting in place would change the fixture that other tests share.
    fs::copy(fixturePath("all-properties.icon"), original, fs::copy_options::recursive);
    // Taken before the first run, since that run overwrites the document it describes.
    const IconCompositionSnapshot before = packageSnapshot(original);

    Rewrite inPlace(ToolCommand::Arguments("rewrite", dk::FilePath(original)));
    inPlace.run();
    // Shows that process was called with the document that was read, not an empty one.
    EXPECT_EQ(inPlace.processedGroups, before.groups.size());
    EXPECT_EQ(packageSnapshot(original), before);

    // Neither "new" nor "folders" exists, so a run with an output file has to make them itself.
    const std::string copy = folder / "new/folders/copy.icon";
    Rewrite toCopy(ToolCommand::Arguments("rewrite", dk::FilePath(original), {{"output-file", copy}}));
    toCopy.run();
    EXPECT_EQ(packageSnapshot(copy), before);
    // Both manifests were written by Rewrite, one from the other, so writing again must not change
    // a single byte.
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

// Neither name nor manifest name is enough to let a folder be removed: what it holds decides.
TEST(ToolCommandTest, OnlyAPackageOrAnEmptyFolderMakesRoomForARewrittenDocument) {
    TemporaryFolder folder;
    Rewrite rewrite(noArguments());
    fs::create_directories(folder / "Photos.icon");
    writeText(folder / "Photos.icon/holiday.jpg", "photo");
    fs::create_directories(folder / "Empty.icon");
    // Makes "icon.json" itself a folder, so a check that the name exists would pass where a check
    // for a file does not.
    fs::create_directories(folder / "package/icon.json/inside");
    const std::pair<std::string, bool> cases[] = {
        {"Photos.icon", false},   // named like a package, holding a photo
        {"Empty.icon", true},     // nothing to lose
        {"package", false},       // its "icon.json" is a folder
        {"not-there.icon", true}, // nothing there at all
    };
    for (const auto& [name, replaceable] : cases) {
        EXPECT_EQ(rewrite.canReplaceExistingDirectory(dk::FilePath(folder / name)), replaceable) << name;
    }
    auto error = thrownError([&] {
        rewrite.overwrite(dk::FilePath(folder / "Photos.icon"),
                          *DKFileWrapper::directory({{"icon.json", textFile("{}")}}), true);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Could not replace \u201C" + folder / "Photos.icon" +
                                                 "\u201D: it is a folder that this command does not write.");
    // The refusal must come before anything is removed.
    EXPECT_EQ(readText(folder / "Photos.icon/holiday.jpg"), "photo");
}

TEST(ToolCommandTest, AFailedWriteTakesAwayTheFoldersItMade) {
    TemporaryFolder folder;
    ExportImage command(noArguments());
    // A child name the file system refuses makes the write fail after the folders are made.
    const auto broken = DKFileWrapper::directory({{std::string(300, 'x'), textFile("x")}});
    // The child name has 300 characters, more than the 255 bytes that common Linux file systems
    // allow. By then "a" and "a/b" have been made, and both must be gone afterwards.
    EXPECT_TRUE(thrownError([&] { command.overwrite(dk::FilePath(folder / "a/b/out"), *broken, true); }));
    EXPECT_FALSE(fs::exists(folder / "a"));
    // Folders that were there before stay.
    fs::create_directories(folder / "kept");
    // Here "kept" was there before and "new" was not, so cleaning up stops between the two.
    EXPECT_TRUE(thrownError([&] { command.overwrite(dk::FilePath(folder / "kept/new/out"), *broken, true); }));
    EXPECT_TRUE(fs::is_directory(folder / "kept"));
    EXPECT_FALSE(fs::exists(folder / "kept/new"));
}

TEST(ToolCommandTest, APathToStandardOutputReachesTheRealStandardOutputDuringARun) {
    TemporaryFolder folder;
    // During a run descriptor 1 leads to standard error; the real standard output is a pipe here.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Takes the place of the handle a run would set to remember the real standard output.
    ToolCommand::setExplicitOutputFileHandle(std::make_shared<FileHandle>(pipeEnds[1], true));
    // A link such as /dev/stdout is on Linux: it leads to whatever descriptor 1 is at the moment,
    // so simply opening it during a run would reach standard error.
    ASSERT_EQ(::symlink("/proc/self/fd/1", (folder / "stdout").c_str()), 0);
    ExportImage command(noArguments());
    command.overwrite(dk::FilePath(folder / "stdout"), *textFile("PNG bytes"), true);
    ToolCommand::setExplicitOutputFileHandle(nullptr);
    char buffer[64];
    // The few bytes fit in the pipe's buffer, so the earlier write could finish with nobody
    // reading yet.
    const ssize_t length = ::read(pipeEnds[0], buffer, sizeof buffer);
    ::close(pipeEnds[0]);
    // read returns -1 on failure, which as a size_t would be a huge length; max turns it into an
    // empty string.
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(length, 0))), "PNG bytes");
    // The bytes went to the handle, and the link itself was not replaced by a file.
    EXPECT_TRUE(fs::is_symlink(folder / "stdout"));
}

// A package is replaced whole, so an entry the reader had to skip would vanish in a rewrite in
// place. The command must notice this and stop before it writes.
TEST(ToolCommandTest, ARewriteInPlaceStopsRatherThanLoseWhatItCouldNotRead) {
    TemporaryFolder folder;
    const std::string original = folder / "doc.icon";
    fs::copy(fixturePath("languages.icon"), original, fs::copy_options::recursive);
    // The asset the document names is a link, its German variant a FIFO.
    fs::rename(original + "/Assets/hello.svg", folder / "hello.svg");
    // The target is relative to the link's own folder: up from Assets, then up from doc.icon, to
    // the file moved just above.
    fs::create_symlink("../../hello.svg", original + "/Assets/hello.svg");
    fs::remove(original + "/Assets/de.lproj/hello.svg");
    // A FIFO is neither a file nor a folder, and opening one to read can wait forever for a
    // writer.
    ASSERT_EQ(::mkfifo((original + "/Assets/de.lproj/hello.svg").c_str(), 0600), 0);
    // Simply removed, for contrast: a variant that is not there is no loss and appears in no
    // message.
    fs::remove(original + "/Assets/fr.lproj/hello.svg");

    const std::string message =
        "Could not rewrite \u201C" + original +
        "\u201D in place: \u201CAssets/de.lproj/hello.svg\u201D is neither a file nor a folder and "
        "\u201CAssets/hello.svg\u201D is a symbolic link to \u201C../../hello.svg\u201D; the rewritten document "
        "would be without them.";
    // Three ways to name the same document: no output file, its own path, and that path with "/."
    // added. The last shows that comparing the texts of the paths would not be enough.
    for (const std::map<std::string, std::string>& values :
         {std::map<std::string, std::string>{}, {{"output-file", original}}, {{"output-file", original + "/."}}}) {
        Rewrite inPlace(ToolCommand::Arguments("rewrite", dk::FilePath(original), values));
        auto error = thrownError([&] { inPlace.run(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), message);
        // Both odd entries are still what they were, so the run stopped before touching the
        // package.
        EXPECT_TRUE(fs::is_symlink(original + "/Assets/hello.svg"));
        EXPECT_TRUE(fs::is_fifo(original + "/Assets/de.lproj/hello.svg"));
    }

    // Written elsewhere, the original stays as it is and the copy goes without them.
    const std::string copy = folder / "copy.icon";
    Rewrite elsewhere(ToolCommand::Arguments("rewrite", dk::FilePath(original), {{"output-file", copy}}));
    ::testing::internal::CaptureStderr();
    elsewhere.run();
    // Leaving something out is reported on standard error and does not fail the run. The entries
    // come in the same order as in the error above, the German variant first.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Left out \u201CAssets/de.lproj/hello.svg\u201D, which is neither a file nor a folder.\n"
              "Left out \u201CAssets/hello.svg\u201D, which is a symbolic link to \u201C../../hello.svg\u201D.\n");
    EXPECT_TRUE(fs::exists(copy + "/icon.json"));
    // The link is not followed either: the copy lacks the asset although the file it leads to
    // could be read.
    EXPECT_FALSE(fs::exists(copy + "/Assets/hello.svg"));
}
