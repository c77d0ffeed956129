// The staged facetry-thumbnailer and facetry-preview run as a file manager runs
// them: no display, a package in, a PNG out, or a message, a failing status and
// no file at all.

#include "ExtensionTestSupport.h"

#include <ExtensionHost.h>

#include <GXGraphics/GXImageCodecs.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace facetry {
namespace {

using namespace facetry::testing;
using facettool::testing::readFile;
using facettool::testing::runTool;
using facettool::testing::ToolResult;
namespace fs = std::filesystem;

// The path comes from the stage folder fixed when this test is compiled, so what runs is whatever
// was last staged there, not provider code linked into the test binary.
const std::string thumbnailer = std::string(FACETRY_STAGE_DIR) + "/bin/facetry-thumbnailer";
const std::string previewer = std::string(FACETRY_STAGE_DIR) + "/bin/facetry-preview";

ToolResult run(const std::string& program, std::vector<std::string> arguments) {
    // Nothing the helpers do may need a display.
    return runTool({.program = program, .arguments = std::move(arguments), .environment = {{"DISPLAY", ""}}});
}

// The file is read as chars and viewed as bytes without copying, so the string has to stay alive
// until the decoder has returned.
GXImage decodedFile(const std::string& path) {
    const std::string bytes = readFile(path);
    return GXImageDecodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Gives each test a scratch folder named after it and one output path inside that folder. Members
// are initialised in declaration order, so scratch has to stay above output, which is built from
// it.
class HelperRun : public ::testing::Test {
protected:
    ScratchFolder scratch{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string output = scratch.path("out.png");
};

TEST_F(HelperRun, ThumbnailsOfEachSizeKeepTheInsetClear) {
    for (const int side : {128, 256, 1024}) {
        SCOPED_TRACE(side);
        const ToolResult result = run(thumbnailer, {"-s", std::to_string(side), samplePackage, output});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        const GXImage image = decodedFile(output);
        EXPECT_EQ(image.size(), GXSize(side, side));
        // The same rounding as in ThumbnailProvider::drawingRect: 128 gives 9.6, so 10; 256 gives
        // 19.2, so 20; 1024 gives 76.8, so 77. The column and row numbered inset are therefore the
        // first ones the icon may touch.
        const size_t inset = static_cast<size_t>(std::ceil(side * 0.075));
        EXPECT_TRUE(clearOutsideInset(image, inset));
        // The icon reaches the inset rectangle: its sides are drawn up to it.
        EXPECT_EQ(alphaAt(image, inset, side / 2), 255);
        EXPECT_EQ(alphaAt(image, side / 2, inset), 255);
        // Without this, a later size whose run wrote nothing would be checked against the picture
        // of the size before it.
        fs::remove(output);
    }
}

TEST_F(HelperRun, TheSmallestThumbnailsShowTheIcon) {
    // A rounded-up margin is 1 pixel for both sides, which would leave -1 pixels of a side of 1
    // and 0 of a side of 2. Both are below one pixel, so drawingRect drops the margin. The pixel
    // looked at is (0, 0) for side 1 and (1, 1) for side 2.
    for (const int side : {1, 2}) {
        SCOPED_TRACE(side);
        const ToolResult result = run(thumbnailer, {"-s", std::to_string(side), samplePackage, output});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        const GXImage image = decodedFile(output);
        EXPECT_EQ(image.size(), GXSize(side, side));
        // The sample's plate covers the middle of the square.
        EXPECT_GT(alphaAt(image, size_t(side) / 2, size_t(side) / 2), 0);
        fs::remove(output);
    }
}

TEST_F(HelperRun, APackageReachedThroughALinkIsReadAsTheToolReadsIt) {
    const std::string link = scratch.path("Linked.icon");
    fs::create_symlink(samplePackage, link);
    // Without the slash the path names the link itself; with it, path lookup goes on to the folder
    // the link points to. Both spellings have to give a picture.
    for (const std::string& input : {link, link + "/"}) {
        SCOPED_TRACE(input);
        const ToolResult thumbnail = run(thumbnailer, {"-s", "64", input, output});
        EXPECT_EQ(thumbnail.exitStatus, 0) << thumbnail.standardError;
        EXPECT_TRUE(fs::exists(output));
        // Cleared between the two helpers, so that the file found after the preview can only be
        // the previewer's own.
        fs::remove(output);
        const ToolResult preview = run(previewer, {input, output});
        EXPECT_EQ(preview.exitStatus, 0) << preview.standardError;
        EXPECT_TRUE(fs::exists(output));
        fs::remove(output);
    }
}

TEST_F(HelperRun, TheThumbnailerTakesAFileURL) {
    // Putting the scheme in front makes a proper file URL only while samplePackage is an absolute
    // path: without its leading slash, the first folder would be taken for the host.
    const ToolResult result = run(thumbnailer, {"-s", "64", "file://" + samplePackage, output});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(HelperRun, APreviewIs512PointsAtScale2) {
    const ToolResult result = run(previewer, {samplePackage, output});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const GXImage image = decodedFile(output);
    // 512 points at scale 2 make 1024 pixels a side, so pixel (512, 512) below is the middle of
    // the preview.
    EXPECT_EQ(image.size(), GXSize(1024, 1024));
    EXPECT_EQ(alphaAt(image, 512, 512), 255);
    EXPECT_EQ(alphaAt(image, 512, 2), 255); // the plate fills the preview, edge to edge
}

// Runs the thumbnailer (at 256 pixels), then the previewer, on the package, each
// followed by the check of what it did.
void runBoth(const std::string& package, const std::string& output,
             const std::function<void(const std::string& program, const ToolResult& result)>& check) {
    // Nothing is removed between the two runs, so a check that expects a file must also delete it;
    // otherwise the previewer's check would find the thumbnailer's picture.
    check(thumbnailer, run(thumbnailer, {"-s", "256", package, output}));
    check(previewer, run(previewer, {package, output}));
}

// One refused command line and what it must lead to. In the tables below, status 2 goes with
// arguments that are refused as such, and status 1 with a document that cannot be turned into a
// picture.
struct FailureCase {
    std::string name;
    std::vector<std::string> arguments; // OUTPUT is added last
    int status;
    // Searched for anywhere in standard error, so a part of the full message is enough.
    std::string message;
};

TEST_F(HelperRun, EveryFailureHasItsMessageAndStatusAndWritesNoFile) {
    // Both platform lists are empty, so the package reads well and fails only when a platform has
    // to be chosen for it.
    const std::string noPlatforms = sampleTargeting(scratch, "None.icon", R"({"squares": [], "circles": []})");
    const std::string images = std::string(FACETRY_FIXTURES_DIR) + "/images";
    const std::string notJSON = std::string(FACETRY_FIXTURES_DIR) + "/broken-not-json.icon";
    // The sizes 0 and 10241 lie just outside the accepted range, and 12px shows that text after
    // the digits is not ignored. The row without a size still passes three arguments once the
    // output is added, but no -s among them.
    const FailureCase thumbnailCases[] = {
        {"size zero", {"-s", "0", samplePackage}, 2, "the size must be a whole number of pixels from 1 to 10240"},
        {"size too large", {"-s", "10241", samplePackage}, 2, "from 1 to 10240, not \u201C10241\u201D"},
        {"size not a number", {"-s", "12px", samplePackage}, 2, "from 1 to 10240, not \u201C12px\u201D"},
        {"size negative", {"-s", "-64", samplePackage}, 2, "from 1 to 10240"},
        {"no size", {samplePackage, "x"}, 2, "usage: facetry-thumbnailer -s SIZE INPUT OUTPUT"},
        {"another kind of URL", {"-s", "64", "https://example.invalid/A.icon"}, 2, "must be a path or a file URL"},
        {"nothing there", {"-s", "64", scratch.path("Missing.icon")}, 1, "Missing.icon\u201D cannot be read."},
        {"no platform", {"-s", "64", noPlatforms}, 1, "No valid platforms"},
        {"no icon.json", {"-s", "64", images}, 1, "Missing required \u201Cicon.json\u201D file."},
        {"a manifest that is no JSON", {"-s", "64", notJSON}, 1, "no thumbnail for " + notJSON},
    };
    for (const FailureCase& c : thumbnailCases) {
        SCOPED_TRACE(c.name);
        auto arguments = c.arguments;
        arguments.push_back(output);
        const ToolResult result = run(thumbnailer, arguments);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        EXPECT_TRUE(result.standardError.starts_with("facetry-thumbnailer: ")) << result.standardError;
        // Also guards the next row: the output path is shared, and no row here expects a file to
        // be written.
        EXPECT_FALSE(fs::exists(output));
    }

    const FailureCase previewCases[] = {
        {"no output", {samplePackage, output, "extra"}, 2, "usage: facetry-preview INPUT OUTPUT"},
        {"nothing there", {scratch.path("Missing.icon")}, 1, "Missing.icon"},
        {"no platform", {noPlatforms}, 1, "facetry-preview: No valid platforms\n"},
        {"no icon.json", {images}, 1, "facetry-preview: Missing required \u201Cicon.json\u201D file."},
        {"a manifest that is no JSON", {notJSON}, 1, "facetry-preview: "},
    };
    for (const FailureCase& c : previewCases) {
        SCOPED_TRACE(c.name);
        auto arguments = c.arguments;
        // Only rows with a single argument get the output path added. The first row already holds
        // three arguments and is passed as it stands, to be refused for their number.
        if (arguments.size() == 1) arguments.push_back(output);
        const ToolResult result = run(previewer, arguments);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(HelperRun, AnUnwritableOutputFailsWithoutLeavingAFile) {
    // The folder this path goes through does not exist. The sample itself renders, so the failure
    // comes from writing the result, and the helpers must not make the folder to get round it.
    const std::string blocked = scratch.path("missing-folder/out.png");
    const ToolResult thumbnail = run(thumbnailer, {"-s", "64", samplePackage, blocked});
    EXPECT_EQ(thumbnail.exitStatus, 1);
    EXPECT_FALSE(thumbnail.standardError.empty());
    const ToolResult preview = run(previewer, {samplePackage, blocked});
    EXPECT_EQ(preview.exitStatus, 1);
    EXPECT_FALSE(fs::exists(scratch.path("missing-folder")));
}

// Packages made to hurt a reader: each is refused, quickly, with the process
// ending by itself and leaving no file.
TEST_F(HelperRun, HostilePackagesAreRefusedWithinTheirBounds) {
    // Pairs of a name for the failure trace and a package path. All packages are written first,
    // then each goes through both helpers.
    std::vector<std::pair<std::string, std::string>> packages;
    {
        // A manifest larger than the reader takes (a sparse file: no disk spent).
        const std::string package = writePackage(scratch, "Huge.icon", "{}");
        // Extends the two-byte manifest with zero bytes to 64 MiB, which is 67,108,864 bytes.
        fs::resize_file(package + "/icon.json", 64ull << 20);
        packages.emplace_back("huge manifest", package);
    }
    {
        // A manifest that never ends.
        const std::string package = scratch.path("Endless.icon");
        fs::create_directories(package);
        // The device delivers zero bytes without ever reaching an end, and its reported file size
        // is 0. A size check made before reading would therefore not stop the read; the reader has
        // to count what it takes.
        fs::create_symlink("/dev/zero", package + "/icon.json");
        packages.emplace_back("endless manifest", package);
    }
    // The brackets balance, so the text is well-formed JSON and only its depth of 200,000 arrays
    // is unusual. A parser that recurses once per level could run out of stack, which would show
    // below as a terminating signal.
    packages.emplace_back("deep nesting",
                          writePackage(scratch, "Deep.icon",
                                       "{\"groups\": " + std::string(200000, '[') + std::string(200000, ']') + "}"));
    {
        // A PNG that claims to be 100000 pixels square.
        const std::string package =
            writePackage(scratch, "Giant.icon",
                         R"({"groups": [{"layers": [{"name": "g", "image-name": "giant.png"}]}]})");
        // The length has to be given because the bytes contain zeros: without it the string would
        // end after the 8-byte signature. The rest is one header chunk of 4 + 4 + 13 + 4 = 25
        // bytes, 33 in all, with 0x000186a0, or 100000, as both width and height.
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0\0\0\0\0", 33);
        writeFileMakingFolders(package + "/Assets/giant.png", png);
        packages.emplace_back("giant image", package);
    }
    {
        // An asset name that climbs out of the package.
        const std::string package =
            writePackage(scratch, "Escape.icon",
                         R"({"groups": [{"layers": [{"name": "e", "image-name": "../../../../../../etc/passwd"}]}]})");
        packages.emplace_back("escaping asset name", package);
    }
    for (const auto& [name, package] : packages) {
        SCOPED_TRACE(name);
        runBoth(package, output, [&](const std::string&, const ToolResult& result) {
            EXPECT_EQ(result.terminatingSignal, 0);
            // Inside a lambda a failed ASSERT leaves only the lambda. That keeps the dereference
            // below from being reached without a status, while the other helper and the remaining
            // packages still run.
            ASSERT_TRUE(result.exitStatus);
            // A package the reader takes whole but whose art is refused draws what is left.
            if (*result.exitStatus == 0) {
                EXPECT_TRUE(fs::exists(output));
                // The next run shares this path and may have to show that it wrote nothing.
                fs::remove(output);
            } else {
                EXPECT_EQ(result.exitStatus, 1) << result.standardError;
                EXPECT_FALSE(fs::exists(output));
            }
        });
    }
}

// Packages that would take more time or memory than a helper may give: each fails
// on its own, well before the time limit, writes nothing and stays under the ceiling.
TEST_F(HelperRun, PackagesPastTheMemoryCeilingFailWithoutAFile) {
    const std::string square =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8"/></svg>)";
    std::vector<std::pair<std::string, std::string>> packages;
    {
        std::string layers;
        for (int i = 0; i < 10000; ++i) {
            // Every layer names the same small SVG, so the package stays small on disk while the
            // number of layers grows. The comma goes before each entry but the first, which keeps
            // the list valid JSON.
            layers += (i ? "," : "") + std::string(R"({"name": "l)") + std::to_string(i) +
                      R"(", "image-name": "square.svg"})";
        }
        const std::string package =
            writePackage(scratch, "Layers.icon", R"({"groups": [{"layers": [)" + layers + "]}]}");
        writeFileMakingFolders(package + "/Assets/square.svg", square);
        packages.emplace_back("ten thousand layers", package);
    }
    {
        // Larger than an asset may be; the file is sparse, so no disk is spent on it.
        const std::string package =
            writePackage(scratch, "Large.icon",
                         R"({"groups": [{"layers": [{"name": "l", "image-name": "large.svg"}]}]})");
        writeFileMakingFolders(package + "/Assets/large.svg", square);
        // Has to follow the write, which puts the real SVG at the start of the file. The file then
        // continues in zero bytes up to 209,715,200 bytes.
        fs::resize_file(package + "/Assets/large.svg", std::uintmax_t(200) << 20);
        packages.emplace_back("a 200 MB asset", package);
    }
    for (const auto& [named, package] : packages) {
        SCOPED_TRACE(named);
        // An ordinary reference for the lambda to capture; before C++20 a lambda could not capture
        // a structured binding.
        const std::string& name = named;
        runBoth(package, output, [&](const std::string& program, const ToolResult& result) {
            EXPECT_EQ(result.terminatingSignal, 0);
            EXPECT_EQ(result.exitStatus, 1) << result.standardError;
            EXPECT_FALSE(result.standardError.empty());
            EXPECT_FALSE(fs::exists(output));
            // Does nothing when the file is absent, as expected. If a run did leave one, removing
            // it keeps that single failure from being counted against the runs that follow.
            fs::remove(output);
            std::cout << "  " << name << ", " << program.substr(program.rfind('/') + 1) << ": "
                      << result.peakResidentBytes / 1048576 << " MB at most\n";
            // Peak resident memory may exceed the helpers' own ceiling by less than 256 MiB, that
            // is 268,435,456 bytes.
            EXPECT_LT(result.peakResidentBytes, host::memoryCeilingBytes + (std::uint64_t(256) << 20));
        });
    }
}

// Runs no helper: it reads two staged text files and checks that they agree with each other and
// with the thumbnailer's command line.
TEST(ThumbnailerEntry, RunsTheStagedThumbnailerForThePackageType) {
    const std::string entry = readFile(std::string(FACETRY_STAGE_DIR) + "/share/thumbnailers/facetry.thumbnailer");
    EXPECT_TRUE(entry.starts_with("[Thumbnailer Entry]\n"));
    // The order of the placeholders has to match the usage text, -s SIZE INPUT OUTPUT. The line
    // breaks on both sides make this a match of the whole line, so extra arguments would fail it.
    EXPECT_NE(entry.find("\nExec=facetry-thumbnailer -s %s %i %o\n"), std::string::npos);
    const std::string mime = readFile(std::string(FACETRY_STAGE_DIR) + "/share/mime/packages/com.tessaly.Facetry.xml");
    // The entry asks for the type that the MIME package defines. Renaming it in one file alone
    // would leave the thumbnailer registered for a type no document is given.
    EXPECT_NE(entry.find("\nMimeType=application/x-facetry-icon;\n"), std::string::npos);
    EXPECT_NE(mime.find("<mime-type type=\"application/x-facetry-icon\">"), std::string::npos);
}

} // namespace
} // namespace facetry
