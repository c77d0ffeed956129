// "--upgrade" on real packages: in place, to new places, and failures that must leave the
// user's files as they were.

#include "ToolProcess.h"

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

// Loads the package with the model library inside the test process, independently of the tool, and
// turns it into a value that can be compared. The package must be loadable, since the result is
// dereferenced at once.
facetry::IconCompositionSnapshot modelSnapshot(const std::string& package) {
    return facetry::snapshotOf(*facetry::createFromFilePath<facetry::IconComposition>(dk::FilePath(package)));
}

// Covers the runs that need only arguments and a working folder. Tests that limit file sizes or
// change the user call runTool themselves.
ToolResult upgrade(std::vector<std::string> arguments, std::optional<std::string> workingDirectory = std::nullopt) {
    return runTool(
        {.program = stagedToolPath(), .arguments = std::move(arguments), .workingDirectory = workingDirectory});
}

} // namespace

TEST(ToolUpgrade, InPlaceRewritesTheDocumentAsTheModelWritesIt) {
    ScratchFolder scratch("upgrade-in-place");
    const std::string document = scratch.path("doc.icon");
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    // Taken before the run, because the upgrade overwrites the only copy in the scratch folder.
    const auto before = modelSnapshot(document);

    const ToolResult result = upgrade({document, "--upgrade"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "{}\n");
    EXPECT_EQ(result.standardError, "");
    // The meaning must survive although the bytes change, which the next check asks for.
    EXPECT_EQ(modelSnapshot(document), before);
    // The fixture is written by hand; the upgraded manifest is the model's own form.
    EXPECT_NE(readFile(document + "/icon.json"), readFile(fixturePath("all-properties.icon/icon.json")));

    // A second upgrade has nothing left to change.
    const auto upgraded = treeContents(document);
    EXPECT_EQ(upgrade({document, "--upgrade"}).exitStatus, 0);
    // Compares names and bytes, not just the model, so writing the same document twice has to give
    // identical files.
    EXPECT_EQ(treeContents(document), upgraded);
}

TEST(ToolUpgrade, ToANewPathMakesTheMissingFolders) {
    ScratchFolder scratch("upgrade-new-path");
    // The tool is pointed at the shared fixture itself here, not at a copy, so its bytes are kept
    // to show at the end that the run left them alone.
    const auto original = treeContents(fixturePath("all-properties.icon"));
    const auto expected = modelSnapshot(fixturePath("all-properties.icon"));
    struct Case {
        std::vector<std::string> arguments;
        // The full path where the package must appear, also when the argument was relative.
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
    // The cases share one scratch folder but use separate top folders (a, c and d), so none finds
    // its parent folder made by an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // Running in the scratch folder is what makes "d/relative.icon" land at the path the third
        // case expects.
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
    // A file that only the old package has. Merging the new package into the old folder would
    // leave it behind; replacing the folder does not.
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
    // The copy above is made by the test process, which has no size limit: runTool sets the limit
    // in the child alone.
    const auto before = treeContents(document);

    // Files may not grow past 64 bytes: the new manifest cannot be written.
    const ToolResult result =
        runTool({.program = stagedToolPath(), .arguments = {document, "--upgrade"}, .fileSizeLimit = 64});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    // The limit applies to files and not to pipes, so the message arrives even when it is longer
    // than 64 bytes.
    EXPECT_NE(result.standardError, "");
    // A failed write is no mistake on the command line, so the usage text must stay out of the
    // message.
    EXPECT_EQ(result.standardError.find("Usage:"), std::string::npos);
    EXPECT_EQ(treeContents(document), before);
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(ToolUpgrade, AFolderThatIsNoDocumentIsNeverReplaced) {
    ScratchFolder scratch("upgrade-foreign-folder");
    fs::create_directories(scratch.path("Documents/letters"));
    writeFile(scratch.path("Documents/letters/a.txt"), "keep me");
    // A name like a document's is no document: only a folder holding "icon.json" is one.
    fs::create_directories(scratch.path("Photos.icon"));
    writeFile(scratch.path("Photos.icon/holiday.jpg"), "photo");
    // "Documents" has neither the extension nor a manifest, while "Photos.icon" has the extension
    // alone. Both must be refused with the same message.
    for (const std::string folder : {"Documents", "Photos.icon"}) {
        SCOPED_TRACE(folder);
        const auto before = treeContents(scratch.path(folder));
        const ToolResult result =
            upgrade({fixturePath("minimal.icon"), "--upgrade", "--output-file", scratch.path(folder)});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardError, "Could not replace \u201C" + scratch.path(folder) +
                                            "\u201D: it is a folder that this command does not write.\n");
        // Refusing is not enough: the folder must keep its files and gain none.
        EXPECT_EQ(treeContents(scratch.path(folder)), before);
    }
    // An empty folder has nothing to lose.
    fs::create_directories(scratch.path("Empty.icon"));
    EXPECT_EQ(
        upgrade({fixturePath("minimal.icon"), "--upgrade", "--output-file", scratch.path("Empty.icon")}).exitStatus, 0);
    EXPECT_EQ(modelSnapshot(scratch.path("Empty.icon")), modelSnapshot(fixturePath("minimal.icon")));
}

// Each case runs the tool twice on the same spoiled document. In place, going on would lose the
// asset for good, so the tool must refuse; to another path the original survives, so it succeeds
// and names what it left out.
TEST(ToolUpgrade, AssetsItCannotReadStopAnUpgradeInPlaceAndAreNamedElsewhere) {
    struct Case {
        const char* what;
        std::function<void(const std::string& asset)> spoil;
        // The part of the message that both runs share, each with its own words around it.
        std::string reason;
    };
    // fs::permissions replaces the whole mode by default, so the first asset ends up writable but
    // unreadable even for its owner.
    const Case cases[] = {
        {"an asset the tool may not read",
         [](const std::string& asset) { fs::permissions(asset, fs::perms::owner_write); },
         "could not be read (Permission denied)"},
        {"an asset that is a link",
         [](const std::string& asset) {
             // The real file stays beside the link, and the link's relative target resolves within
             // Assets. The link therefore leads to an existing file and is reported for being a
             // link, not for being broken.
             fs::rename(asset, asset + ".moved");
             fs::create_symlink("logo.png.moved", asset);
         },
         "is a symbolic link to \u201Clogo.png.moved\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made inside the loop so that each case starts from a fresh copy; the previous folder is
        // removed before the same name is used again.
        ScratchFolder scratch("upgrade-unreadable-asset");
        const std::string document = scratch.path("doc.icon");
        fs::copy(fixturePath("catalog-pocketa.icon"), document, fs::copy_options::recursive);
        c.spoil(document + "/Assets/logo.png");
        // The superuser reads everything: the tool then runs as a user who owns the files.
        std::optional<uid_t> user;
        if (::geteuid() == 0) {
            user = unprivilegedUser;
            // Runs after the asset is spoiled so that the moved file and the link change owner
            // too; lchown acts on the link itself. The iterator does not yield the scratch folder,
            // which therefore gets its own call: the tool must be able to create entries beside
            // the document.
            for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
                ::lchown(entry.path().c_str(), *user, *user);
            ::lchown(scratch.path().c_str(), *user, *user);
        }
        // For an ordinary user the unreadable asset reads as empty text here and again after the
        // runs, so the comparisons still hold.
        const auto before = treeContents(document);

        const ToolResult inPlace =
            runTool({.program = stagedToolPath(), .arguments = {document, "--upgrade"}, .user = user});
        EXPECT_EQ(inPlace.exitStatus, 255);
        EXPECT_EQ(inPlace.standardOutput, "");
        EXPECT_EQ(inPlace.standardError, "Could not rewrite \u201C" + document +
                                             "\u201D in place: \u201CAssets/logo.png\u201D " + c.reason +
                                             "; the rewritten document would be without it.\n");
        EXPECT_EQ(treeContents(document), before);

        const std::string copy = scratch.path("copy.icon");
        const ToolResult elsewhere = runTool(
            {.program = stagedToolPath(), .arguments = {document, "--upgrade", "--output-file", copy}, .user = user});
        // Leaving an asset out counts as success; the notice on standard error is the only sign of
        // it.
        EXPECT_EQ(elsewhere.exitStatus, 0);
        EXPECT_EQ(elsewhere.standardOutput, "{}\n");
        EXPECT_EQ(elsewhere.standardError, "Left out \u201CAssets/logo.png\u201D, which " + c.reason + ".\n");
        // The neighbouring asset must come through, which shows that just the named file was
        // dropped.
        EXPECT_TRUE(fs::exists(copy + "/Assets/logo.svg"));
        EXPECT_FALSE(fs::exists(copy + "/Assets/logo.png"));
        EXPECT_EQ(treeContents(document), before);
    }
}

TEST(ToolUpgrade, ADocumentGivenThroughALinkOrAsDotIsUpgradedWhereItLives) {
    ScratchFolder scratch("upgrade-link-and-dot");
    const std::string document = scratch.path("Real.icon");
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    // The target is relative to the folder holding the link, so it means the Real.icon beside it.
    fs::create_directory_symlink("Real.icon", scratch.path("Link.icon"));
    const auto expected = modelSnapshot(document);
    struct Case {
        std::string input;
        std::string workingDirectory;
    };
    // The last case starts in Real.icon/Assets: two steps up reach the scratch folder,
    // "Real.icon/Assets" goes down again, and the final ".." ends at Real.icon. In the "." case
    // the tool's own working folder is the document being rewritten.
    const Case cases[] = {
        {"Link.icon", scratch.path()},
        {"Link.icon/", scratch.path()},
        {".", document},
        {"../../Real.icon/Assets/..", document + "/Assets"},
    };
    const auto entriesOf = [](const std::string& folder) {
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before they are compared
        // with a list.
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // The cases work on one document in turn, so from the second on the input is already upgraded
    // and must still match the first snapshot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolResult result = upgrade({c.input, "--upgrade"}, c.workingDirectory);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "{}\n");
        // Replacing the path as it was given would have put a folder where the link was.
        EXPECT_TRUE(fs::is_symlink(scratch.path("Link.icon")));
        EXPECT_EQ(modelSnapshot(document), expected);
        // A temporary folder left beside the document would show up as a third name.
        EXPECT_EQ(entriesOf(scratch.path()), (std::vector<std::string>{"Link.icon", "Real.icon"}));
        // Looks inside as well: for an input such as ".", a temporary name built from the argument
        // could end up within the document.
        EXPECT_EQ(entriesOf(document), (std::vector<std::string>{"Assets", "icon.json"}));
    }
}

TEST(ToolUpgrade, WhatAKilledUpgradeLeftIsClearedByTheNextOne) {
    ScratchFolder scratch("upgrade-abandoned");
    const std::string document = scratch.path("doc.icon");
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    // A whole copy of the package under the name a killed upgrade was writing it to.
    fs::copy(fixturePath("all-properties.icon"), scratch.path(".doc.icon.tmp-5eed1e55"), fs::copy_options::recursive);
    const ToolResult result = upgrade({document, "--upgrade"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The iterator also yields names that start with a dot, so a count of 1 means that doc.icon is
    // there and the abandoned copy is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(ToolUpgrade, AFailedWriteTakesAwayTheFoldersItMade) {
    ScratchFolder scratch("upgrade-failed-folders");
    const ToolResult result = runTool({.program = stagedToolPath(),
                                       .arguments = {fixturePath("all-properties.icon"), "--upgrade", "--output-file",
                                                     scratch.path("new/folders/doc.icon")},
                                       .fileSizeLimit = 64});
    EXPECT_EQ(result.exitStatus, 255);
    // The temporary name means nothing to the user, so the message must not show it.
    EXPECT_EQ(result.standardError.find(".tmp-"), std::string::npos) << result.standardError;
    // The count is 0 only if "new" is gone too, not just the innermost folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 0);
}

TEST(ToolUpgrade, WhatCannotBeClearedAwayIsToldByTheDocumentsName) {
    // Only the superuser can give files to one user and keep others, which this test needs.
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user in a folder of the document";
    ScratchFolder scratch("upgrade-replaced-remains");
    const std::string document = scratch.path("doc.icon");
    // The order of the steps below decides who owns what: entries copied here are handed to the
    // unprivileged user, while the Shared folder and its note are made after that and stay with
    // the superuser.
    fs::copy(fixturePath("all-properties.icon"), document, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
        ::lchown(entry.path().c_str(), unprivilegedUser, unprivilegedUser);
    ::lchown(scratch.path().c_str(), unprivilegedUser, unprivilegedUser);
    // A shared folder that only its owner may clear, holding a file anyone may write.
    fs::create_directory(document + "/Shared");
    // In a folder with the sticky bit, a file can be removed only by its owner, the folder's owner
    // or the superuser. The tool's user is none of these, so it can read and write the note but
    // not delete it.
    fs::permissions(document + "/Shared", fs::perms::all | fs::perms::sticky_bit);
    writeFile(document + "/Shared/note.txt", "theirs");
    fs::permissions(document + "/Shared/note.txt", fs::perms::all);

    const ToolResult result =
        runTool({.program = stagedToolPath(), .arguments = {document, "--upgrade"}, .user = unprivilegedUser});
    // The upgraded document is already in place by then; failing to clear the old remains does not
    // make the run a failure.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(modelSnapshot(document), modelSnapshot(fixturePath("all-properties.icon")));
    EXPECT_NE(result.standardError.find("\u201C" + document + "\u201D"), std::string::npos) << result.standardError;
    // The leftover is named by its path within the document, together with the system's reason.
    EXPECT_NE(result.standardError.find("\u201CShared/note.txt\u201D: Operation not permitted"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardError.find(".tmp-"), std::string::npos) << result.standardError;
}

TEST(ToolUpgrade, AnUnreadableDocumentIsReportedAsTheReaderReportsIt) {
    ScratchFolder scratch("upgrade-unreadable");
    struct Case {
        std::string input;
        std::string message;
    };
    fs::create_directories(scratch.path("nul.icon"));
    writeFile(scratch.path("nul.icon/icon.json"), R"({"groups": [{"layers": [{"image-name": "a\u0000b.png"}]}]})");
    // An empty message means that the wording is not checked for that case; the exit status and
    // the missing output still are.
    const Case cases[] = {
        {fixturePath("broken-manifest-name.icon"), "Missing required \u201Cicon.json\u201D file.\n"},
        {scratch.path("missing.icon"), ""},
        // A name holding a NUL is shown with the NUL escaped.
        {scratch.path("nul.icon"), "The asset name \u201Ca\\u0000b.png\u201D is not a plain file name.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolResult result = upgrade({c.input, "--upgrade", "--output-file", scratch.path("out.icon")});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardOutput, "");
        if (!c.message.empty()) {
            EXPECT_EQ(result.standardError, c.message);
        }
        // The reader's sentence must stand alone, without a prefix added by the command.
        EXPECT_FALSE(result.standardError.starts_with("Error: "));
        // The input has to fail before anything is created at the output path.
        EXPECT_FALSE(fs::exists(scratch.path("out.icon")));
    }
}
