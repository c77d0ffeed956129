// "--export-intermediate-representation" on real packages: golden catalogs compared file by
// file with hand-checked trees, the errors that must leave the disk as it was, replacing an
// earlier catalog, and the older "--export-build-intermediary" form.

#include "ToolProcess.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

// Runs the staged tool with the current form of the export command and returns the result
// unchecked, so that callers can use it for expected failures as well as for successes. The output
// directory is passed on as it is and has to exist already for the export to succeed.
ToolResult exportCatalog(const std::string& document, const std::string& platform, const std::string& output) {
    return runTool({.program = stagedToolPath(),
                    .arguments = {document, "--export-intermediate-representation", "--platform", platform,
                                  "--output-directory", output}});
}

// Compares in both directions: the first loop finds files that are absent or differ in their
// bytes, the second finds files that the expected tree does not have. The failures are non-fatal
// and name the path, so one run lists all the differences instead of stopping at the first.
void expectSameTree(const std::string& actual, const std::string& expected) {
    const auto actualFiles = treeContents(actual);
    const auto expectedFiles = treeContents(expected);
    for (const auto& [path, bytes] : expectedFiles) {
        auto found = actualFiles.find(path);
        // The end iterator must not be dereferenced, so an absent file is reported by its path
        // here and compared only in the other branch.
        if (found == actualFiles.end()) {
            ADD_FAILURE() << "missing " << path;
        } else {
            EXPECT_EQ(found->second, bytes) << path;
        }
    }
    for (const auto& [path, bytes] : actualFiles) {
        EXPECT_TRUE(expectedFiles.contains(path)) << "unexpected " << path;
    }
}

// Compared byte for byte with standard output, so the space before each colon, the indent and the
// final newline are part of what is checked.
const std::string noDiagnostics = "{\n  \"diagnostics\" : []\n}\n";
// The localized fixture's language variants are wider than their base, which the export reports.
const std::string localizedDiagnostics = R"({
  "diagnostics" : [
    {
      "description" : "The “German” localization of “hello.svg” and the base resource have different sizes: “140.0 × 40.0” and “120.0 × 40.0”. Localized images must have the same size as their base representation.",
      "id" : "localized-asset-size-mis-match",
      "severity" : "error",
      "title" : "Localized resource size mismatch."
    },
    {
      "description" : "The “French” localization of “hello.svg” and the base resource have different sizes: “160.0 × 40.0” and “120.0 × 40.0”. Localized images must have the same size as their base representation.",
      "id" : "localized-asset-size-mis-match",
      "severity" : "error",
      "title" : "Localized resource size mismatch."
    }
  ]
}
)";

} // namespace

// Each case needs a package and an expected tree that share a stem: catalog-pocketa.icon is
// exported and held against catalog-pocketa.expected. A new case therefore needs both fixtures as
// well as the text expected on standard output.
TEST(ToolCatalogExport, GoldenCatalogsMatchFileByFile) {
    struct Case {
        std::string fixture;
        std::string platform;
        // Refers to one of the constants above, so the long diagnostics text is not copied into
        // the table.
        const std::string& output;
    };
    const Case cases[] = {
        // Gradient background with a system dark slot, two assets sharing the stem "logo", two
        // layers named alike, a group name with "/", the opacity of a hidden dark slot.
        {"catalog-pocketa", "Pocketa", noDiagnostics},
        // Extended colour components, an automatic gradient, a system light layer fill, an
        // unnamed layer, a non-ASCII layer and asset name, fractional frames.
        {"catalog-wristal", "Wristal", noDiagnostics},
        // Language variants, a mirrorable asset and the Display P3 assumption for SVG colours.
        {"catalog-localized", "Pocketa", localizedDiagnostics},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ScratchFolder scratch("catalog-golden-" + c.fixture);
        const ToolResult result = exportCatalog(fixturePath(c.fixture + ".icon"), c.platform, scratch.path());
        // Ends the whole test and not just this case, because without a catalog the tree
        // comparison below would merely list every expected file as missing.
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        // Diagnostics do not fail the export, even those of severity "error": the localized
        // fixture exits with 0, lists its two size mismatches on standard output and leaves
        // standard error empty.
        EXPECT_EQ(result.standardOutput, c.output);
        EXPECT_EQ(result.standardError, "");
        // The extension of the document stays in the name, so catalog-wristal.icon becomes
        // catalog-wristal.icon.anvilassets.
        const std::string catalog = c.fixture + ".icon.anvilassets";
        expectSameTree(scratch.path(catalog), fixturePath(c.fixture + ".expected/" + catalog));
        // Nothing else is left in the output directory, such as a temporary sibling.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
    }
}

// The document's name without ".icon" goes into the assets folder, the icon stack folder and the
// asset references inside the manifest. A name with letters outside ASCII shows that all three
// places keep it letter for letter; if one of them altered it, the references would no longer
// match the folder.
TEST(ToolCatalogExport, TheBaseNameIsTakenFromTheInputUnsanitised) {
    ScratchFolder scratch("catalog-base-name");
    // The escapes spell Grüße.icon. The fixture is copied because the name of the document itself
    // is under test.
    const std::string document = scratch.path("Gr\u00FC\u00DFe.icon");
    fs::copy(fixturePath("catalog-wristal.icon"), document, fs::copy_options::recursive);
    // The export does not create its output directory, so the test has to.
    fs::create_directory(scratch.path("out"));
    const ToolResult result = exportCatalog(document, "Wristal", scratch.path("out"));
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string catalog = scratch.path("out/Gr\u00FC\u00DFe.icon.anvilassets");
    EXPECT_TRUE(fs::is_directory(catalog + "/Gr\u00FC\u00DFe_Assets"));
    EXPECT_TRUE(fs::is_regular_file(catalog + "/Gr\u00FC\u00DFe.iconstack/Contents.json"));
    const std::string stack = readFile(catalog + "/Gr\u00FC\u00DFe.iconstack/Contents.json");
    // The manifest writes "/" inside a string as "\/", hence the doubled backslash in this
    // literal, while the letters outside ASCII stand unescaped.
    EXPECT_NE(stack.find("\"name\" : \"Gr\u00FC\u00DFe_Assets\\/Color-2\""), std::string::npos) << stack;
}

// Exports two different documents one after the other under the one name Sun.icon, so both runs
// write to the same catalog path. Anything of the first catalog that is still there afterwards
// would mean that the second was merged into it instead of taking its place.
TEST(ToolCatalogExport, ExportingAgainReplacesTheEarlierCatalogCompletely) {
    ScratchFolder scratch("catalog-replace");
    const std::string document = scratch.path("Sun.icon");
    fs::copy(fixturePath("catalog-pocketa.icon"), document, fs::copy_options::recursive);
    fs::create_directory(scratch.path("out"));
    ASSERT_EQ(exportCatalog(document, "Pocketa", scratch.path("out")).exitStatus, 0);
    const std::string catalog = scratch.path("out/Sun.icon.anvilassets");
    // Guards the checks further down: if the first export had not written this image set, its
    // absence after the second would prove nothing. The "2" tells apart two assets that share the
    // stem "logo".
    ASSERT_TRUE(fs::exists(catalog + "/Sun_Assets/logo 2.imageset/image.svg"));
    // A file that no export writes, so it goes away only if the old folder is removed or replaced
    // as a whole.
    writeFile(catalog + "/left-over.txt", "old");

    // The second document has other contents under the same name.
    fs::remove_all(document);
    fs::copy(fixturePath("catalog-localized.icon"), document, fs::copy_options::recursive);
    const ToolResult result = exportCatalog(document, "Pocketa", scratch.path("out"));
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(fs::exists(catalog + "/left-over.txt"));
    EXPECT_FALSE(fs::exists(catalog + "/Sun_Assets/logo 2.imageset"));
    // The underscore stands for the "/" in the group's name, which a file name cannot hold.
    EXPECT_FALSE(fs::exists(catalog + "/Sun.iconstack/Front _ Glass.iconstackgroup"));
    // Comes from the second document, so the catalog was not just emptied but written anew.
    EXPECT_TRUE(fs::exists(catalog + "/Sun_Assets/hello.imageset/image-base-fr.svg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path("out")), fs::directory_iterator()), 1);
}

// Two cases fail on what the document holds and two on the platform argument. In each of them the
// output directory already contains earlier catalogs, and its files are compared before and after
// the run, so a catalog removed, half replaced or added by a failing export shows up.
TEST(ToolCatalogExport, FailuresLeaveTheOutputDirectoryAsItWas) {
    ScratchFolder scratch("catalog-failures");
    // A package whose layer names an asset it does not hold, and one whose layer has no image
    // name in one appearance.
    const std::string missingAsset = scratch.path("missing.icon");
    // No Assets folder is made, so the image named below cannot be found.
    fs::create_directories(missingAsset);
    writeFile(missingAsset + "/icon.json",
              R"({"groups": [{"layers": [{"name": "Back", "image-name": "missing.png"}]}]})");
    const std::string missingName = scratch.path("unnamed.icon");
    fs::create_directories(missingName + "/Assets");
    // This image does exist, so the failure comes from the null name under "tinted" and not from
    // an absent file. One appearance without a name is enough to refuse the document, although the
    // other value is usable.
    fs::copy(fixturePath("catalog-pocketa.icon/Assets/logo.png"), missingName + "/Assets/logo.png");
    writeFile(missingName + "/icon.json", R"({"groups": [{"layers": [{"name": "Front", "image-name-specializations": [
        {"value": "logo.png"}, {"value": null, "appearance": "tinted"}]}]}]})");

    struct Case {
        std::vector<std::string> arguments;
        // Left empty where the wording is not pinned down; such a case only asks that standard
        // error is not empty.
        std::string error;
    };
    const std::string out = scratch.path("out");
    const Case cases[] = {
        {{missingAsset, "--export-intermediate-representation", "--platform", "Pocketa", "--output-directory", out},
         "The layer \u201CBack\u201D references an image named \u201Cmissing.png\u201D that does not exist.\n"},
        {{missingName, "--export-intermediate-representation", "--platform", "Pocketa", "--output-directory", out},
         "The layer \u201CFront\u201D does not have an image name.\n"},
        // No platform, and a platform name that names none.
        {{fixturePath("catalog-pocketa.icon"), "--export-intermediate-representation", "--output-directory", out}, ""},
        {{fixturePath("catalog-pocketa.icon"), "--export-intermediate-representation", "--platform", "Pocket",
          "--output-directory", out},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        // An earlier catalog of each name is in place and must survive untouched.
        fs::remove_all(out);
        // Built afresh for each case, so damage done by one run cannot become part of the state
        // the next one is compared with.
        fs::create_directories(out);
        // These are the stems of the documents used above, so each failing run meets a catalog
        // under the very name it would write: for missing.icon that is missing.icon.anvilassets.
        for (const std::string name : {"missing", "unnamed", "catalog-pocketa"}) {
            fs::create_directories(out + "/" + name + ".icon.anvilassets/old_Assets");
            writeFile(out + "/" + name + ".icon.anvilassets/Contents.json", "earlier");
        }
        // Taken after the earlier catalogs are in place and right before the run, so any
        // difference is the tool's doing.
        const auto before = treeContents(out);
        const ToolResult result = runTool({.program = stagedToolPath(), .arguments = c.arguments});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardOutput, "");
        if (!c.error.empty()) {
            EXPECT_EQ(result.standardError, c.error);
        }
        EXPECT_FALSE(result.standardError.empty());
        EXPECT_EQ(treeContents(out), before);
    }
}

// Pins the order of the checks. The first case has both an absent document and no arguments, and
// only the document is reported; the other two give a readable document and leave out one required
// argument each, which is then named. Moving the argument checks ahead of the reading would change
// the first message.
TEST(ToolCatalogExport, ArgumentErrorsComeAfterTheDocumentIsRead) {
    ScratchFolder scratch("catalog-argument-order");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string absent = scratch.path("absent.icon");
    const Case cases[] = {
        // An unreadable document is reported before the missing arguments.
        {{absent, "--export-intermediate-representation"}, "The file \u201C" + absent + "\u201D doesn\u2019t exist.\n"},
        {{fixturePath("minimal.icon"), "--export-intermediate-representation", "--output-directory", scratch.path()},
         "Missing required argument \u201C--platform\u201D\n"},
        {{fixturePath("minimal.icon"), "--export-intermediate-representation", "--platform", "Wristal"},
         "Missing required argument \u201C--output-directory\u201D\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ToolResult result = runTool({.program = stagedToolPath(), .arguments = c.arguments});
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.error);
    }
    // The second case names this folder as its output directory, and still nothing is written into
    // it when the platform is missing.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 0);
}

// Covers two unusable output directories, a path that does not exist and one that is a regular
// file, each with its own message. The document is one that exports without trouble in the golden
// test, so the failure comes from the directory.
TEST(ToolCatalogExport, AMissingOutputDirectoryIsNotCreated) {
    ScratchFolder scratch("catalog-no-directory");
    const ToolResult result = exportCatalog(fixturePath("catalog-localized.icon"), "Pocketa", scratch.path("absent"));
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(fs::exists(scratch.path("absent")));
    // The folder is named, with what is wrong with it.
    EXPECT_EQ(result.standardError, "The folder \u201C" + scratch.path("absent") + "\u201D doesn\u2019t exist.\n");
    writeFile(scratch.path("a-file"), "text");
    const ToolResult onAFile = exportCatalog(fixturePath("catalog-localized.icon"), "Pocketa", scratch.path("a-file"));
    EXPECT_EQ(onAFile.exitStatus, 255);
    EXPECT_EQ(onAFile.standardError, "\u201C" + scratch.path("a-file") + "\u201D is not a folder.\n");
    // The file must keep its text: it is neither emptied nor replaced by a folder.
    EXPECT_EQ(readFile(scratch.path("a-file")), "text");
}

// The catalog is named by the way the document was given. For "." that is the name of the working
// directory, for a link it is the link's own name and not its target's, and a trailing slash makes
// no difference.
TEST(ToolCatalogExport, TheDocumentMayBeGivenAsDotOrThroughALink) {
    ScratchFolder scratch("catalog-dot-and-link");
    const std::string document = scratch.path("Sun.icon");
    fs::copy(fixturePath("catalog-pocketa.icon"), document, fs::copy_options::recursive);
    // The target is relative and so is resolved from the folder holding the link: Link.icon leads
    // to the Sun.icon beside it.
    fs::create_directory_symlink("Sun.icon", scratch.path("Link.icon"));
    fs::create_directory(scratch.path("out"));
    // Two cases run with the package itself as working directory; this picture is compared at the
    // end to show that nothing was written into it.
    const auto package = treeContents(document);
    struct Case {
        std::string input;
        std::string workingDirectory;
        std::string catalog; // named by the name the document was given by
    };
    const Case cases[] = {
        {".", document, "Sun.icon.anvilassets"},
        {"./", document, "Sun.icon.anvilassets"},
        {"Link.icon", scratch.path(), "Link.icon.anvilassets"},
        {"Link.icon/", scratch.path(), "Link.icon.anvilassets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Emptied for each case, since two inputs give the same catalog name and the list of
        // entries below must come from this run alone.
        fs::remove_all(scratch.path("out"));
        fs::create_directory(scratch.path("out"));
        const ToolResult result = runTool({.program = stagedToolPath(),
                                           .arguments = {c.input, "--export-intermediate-representation", "--platform",
                                                         "Pocketa", "--output-directory", scratch.path("out")},
                                           .workingDirectory = c.workingDirectory});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(scratch.path("out")))
            entries.push_back(entry.path().filename());
        // Comparing the whole list also catches a second entry beside the catalog, such as one
        // named after the link's target.
        EXPECT_EQ(entries, std::vector<std::string>{c.catalog});
        // Cuts at the first dot: "Link.icon.anvilassets" gives "Link".
        const std::string base = c.catalog.substr(0, c.catalog.find('.'));
        std::vector<std::string> inside;
        for (const auto& entry : fs::directory_iterator(scratch.path("out/" + c.catalog)))
            inside.push_back(entry.path().filename());
        // Directory iteration has no fixed order. Sorted by bytes, "." comes before "_", so
        // Sun.iconstack stands ahead of Sun_Assets in the expected list.
        std::sort(inside.begin(), inside.end());
        EXPECT_EQ(inside, (std::vector<std::string>{"Contents.json", base + ".iconstack", base + "_Assets"}));
        EXPECT_TRUE(fs::exists(scratch.path("out/" + c.catalog + "/" + base + "_Assets/logo 2.imageset/image.svg")));
    }
    EXPECT_EQ(treeContents(document), package);
}

// A file name on common Linux file systems holds at most 255 bytes. The extensions
// ".iconstackgroup" and ".iconstacklayer" take 15 each, which leaves 240 for the name in front of
// them.
TEST(ToolCatalogExport, LongGroupAndLayerNamesAreCutShortToFitTheFileSystem) {
    ScratchFolder scratch("catalog-long-names");
    const std::string document = scratch.path("Long.icon");
    fs::create_directories(document + "/Assets");
    fs::copy(fixturePath("catalog-pocketa.icon/Assets/logo.svg"), document + "/Assets/logo.svg");
    // Each name is over the limit even without an extension, and the two layers below share one
    // name, so cutting and numbering have to work together.
    const std::string group(300, 'G'), layer(300, 'L');
    writeFile(document + "/icon.json", R"({"groups": [{"name": ")" + group + R"(", "layers": [
        {"name": ")" + layer + R"(", "image-name": "logo.svg"},
        {"name": ")" + layer + R"(", "image-name": "logo.svg"}]}]})");
    const ToolResult result = exportCatalog(document, "Pocketa", scratch.path());
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string stack = scratch.path("Long.icon.anvilassets/Long.iconstack");
    // 240 letters and 15 for the extension make exactly 255.
    const std::string groupFolder = stack + "/" + std::string(240, 'G') + ".iconstackgroup";
    ASSERT_TRUE(fs::is_directory(groupFolder));
    EXPECT_TRUE(fs::is_directory(groupFolder + "/" + std::string(240, 'L') + ".iconstacklayer"));
    // The number counts towards the 240: 238 letters, " 2" and the extension again make 255.
    // Cutting to 240 first and adding the number afterwards would give 257, too long to create.
    EXPECT_TRUE(fs::is_directory(groupFolder + "/" + std::string(238, 'L') + " 2.iconstacklayer"));
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
        // size() counts bytes, not characters, which is also how the limit is measured.
        EXPECT_LE(entry.path().filename().string().size(), 255u);
    }
}

// The raw string leaves the escapes to the JSON parser, which turns them into a NUL and an escape
// character inside the layer's name. Printed as they are, the first could cut the message short
// and the second could start a terminal control sequence.
TEST(ToolCatalogExport, NamesHoldingControlCharactersAreShownEscaped) {
    ScratchFolder scratch("catalog-control-characters");
    const std::string document = scratch.path("Odd.icon");
    fs::create_directories(document);
    writeFile(document + "/icon.json", R"({"groups": [{"layers": [{"name": "A\u0000B\u001b[2J",
        "image-name-specializations": [{"value": null, "appearance": "dark"}]}]}]})");
    const ToolResult result = exportCatalog(document, "Pocketa", scratch.path());
    EXPECT_EQ(result.exitStatus, 255);
    // Control characters come back as a backslash, "u" and four hexadecimal digits in upper case,
    // so the "001b" of the input reads "001B" here. The "[2J" after it is ordinary text and stays.
    EXPECT_EQ(result.standardError, "The layer \u201CA\\u0000B\\u001B[2J\u201D does not have an image name.\n");
}

// In this form the platform and the output directory are given by position, after the word
// "fully-specialize-for". The result is held against the same golden tree and diagnostics as the
// current form, so the two cannot drift apart unnoticed.
TEST(ToolCatalogExport, TheOlderBuildIntermediaryFormWritesTheSameCatalog) {
    ScratchFolder scratch("catalog-legacy");
    const ToolResult result =
        runTool({.program = stagedToolPath(),
                 .arguments = {fixturePath("catalog-localized.icon"), "--export-build-intermediary",
                               "fully-specialize-for", "Pocketa", scratch.path()}});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, localizedDiagnostics);
    expectSameTree(scratch.path("catalog-localized.icon.anvilassets"),
                   fixturePath("catalog-localized.expected/catalog-localized.icon.anvilassets"));
}

// Makes the export fail while it writes, after the document has been read without trouble. The
// first run would add a catalog beside the existing one, the second would replace the existing
// one, and neither may change anything on disk.
TEST(ToolCatalogExport, AFailedWriteKeepsTheEarlierCatalogAndLeavesNothingBesideIt) {
    ScratchFolder scratch("catalog-failed-write");
    const std::string document = fixturePath("catalog-pocketa.icon");
    ASSERT_EQ(exportCatalog(document, "Pocketa", scratch.path()).exitStatus, 0);
    // Covers the whole scratch folder and not just the catalog, so a partly written sibling would
    // show as well.
    const auto before = treeContents(scratch.path());

    // Files may not grow past 64 bytes: the manifests of the new catalog cannot be written.
    const ToolResult result =
        runTool({.program = stagedToolPath(),
                 .arguments = {fixturePath("catalog-localized.icon"), "--export-intermediate-representation",
                               "--platform", "Pocketa", "--output-directory", scratch.path()},
                 .fileSizeLimit = 64});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    // The wording is left open here; what counts is that the failure is reported.
    EXPECT_NE(result.standardError, "");
    EXPECT_EQ(treeContents(scratch.path()), before);

    // The same with the catalog of the very document in place.
    const ToolResult again = runTool({.program = stagedToolPath(),
                                      .arguments = {document, "--export-intermediate-representation", "--platform",
                                                    "Wristal", "--output-directory", scratch.path()},
                                      .fileSizeLimit = 64});
    EXPECT_EQ(again.exitStatus, 255);
    // This run aims at the catalog already in place, so the old one must not be given up before
    // the new one has been written completely.
    EXPECT_EQ(treeContents(scratch.path()), before);
}
