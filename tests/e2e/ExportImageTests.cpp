// "--export-image" run by the staged tool as a user runs it: the tool re-executes itself,
// loads the real FacetryKit by path and writes a PNG, with no display to talk to.

#include "ToolProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

const std::string sample = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";

class ExportImageRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The export is headless: nothing it does may need a display.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    ToolResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), sample);
        return runTool({.program = stagedToolPath(), .arguments = std::move(arguments)});
    }

    // The arguments of a good export; `changes` replace or add named values.
    std::vector<std::string> exportLine(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> values = {{"platform", "Deskara"}, {"rendition", "Default"},
                                                     {"width", "64"},         {"height", "32"},
                                                     {"scale", "2"},          {"output-file", output}};
        for (const auto& [name, value] : changes) {
            if (value.empty()) values.erase(name);
            else values[name] = value;
        }
        std::vector<std::string> line = {"--export-image"};
        for (const auto& [name, value] : values) line.insert(line.end(), {"--" + name, value});
        return line;
    }

    ScratchFolder scratch{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string output = scratch.path("out/icon.png");
};

// Width and height from a PNG's header chunk; none when the bytes are no PNG.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::string& bytes) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    const auto word = [&](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return std::pair{word(16), word(20)};
}

void expectFailure(const ToolResult& result, const std::string& message) {
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find(message), std::string::npos) << result.standardError;
}

} // namespace

TEST_F(ExportImageRun, WritesAPNGOfTheScaledSize) {
    struct Case {
        std::map<std::string, std::string> changes;
        uint32_t width, height;
    };
    const Case cases[] = {
        {{}, 128, 64},
        {{{"platform", "Wristal"}, {"rendition", "TintedDark"}, {"width", "20.5"}, {"height", "20.5"}}, 41, 41},
        {{{"rendition", "Mono"}, {"scale", "3"}, {"tint-color", "0"}, {"tint-strength", "1"}, {"light-angle", "90"}},
         192,
         96},
        {{{"platform", "Pocketa"}, {"rendition", "ClearDark"}, {"mitigated", "false"}, {"scale", "1"}}, 64, 32},
    };
    for (const auto& c : cases) {
        const ToolResult result = run(exportLine(c.changes));
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "{}\n");
        EXPECT_EQ(pngSize(readFile(output)), std::pair(c.width, c.height));
    }
}

TEST_F(ExportImageRun, ReportsTheFirstFailingCheckInOrder) {
    struct Case {
        std::map<std::string, std::string> changes;
        const char* message;
    };
    const Case cases[] = {
        {{{"platform", "Desk"}, {"rendition", ""}}, "Unknown platform name: "},
        {{{"rendition", "Sepia"}, {"width", ""}}, "Unknown rendition name: "},
        {{{"scale", "0"}, {"width", "0"}}, "Scale should be a positive integer"},
        {{{"width", "0"}, {"height", "0"}}, "Width should be a positive number"},
        {{{"height", "-1"}, {"tint-color", "-1"}}, "Height should be a positive number"},
        {{{"tint-color", "-0.5"}, {"tint-strength", "-1"}}, "Tint position should be a positive number"},
        {{{"tint-color", "1.5"}, {"tint-strength", "-1"}}, "Tint strength should be a positive number"},
        {{{"tint-color", "1.5"}, {"tint-strength", "2"}}, "Tint position should be less than or equal to 1"},
        {{{"tint-strength", "1.01"}}, "Tint strength should be less than or equal to 1"},
        {{{"width", "5121"}, {"output-file", ""}},
         "Width and height multiplied by the scale should be at most 10240 pixels"},
        // The output file is asked for only after every value passed.
        {{{"output-file", ""}}, "output-file"},
        // A picture too small to have a single pixel: the renderer gives none.
        {{{"width", "0.1"}, {"height", "0.1"}, {"scale", "1"}}, "Could not render icon."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectFailure(run(exportLine(c.changes)), c.message);
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(ExportImageRun, AFailedExportLeavesAnEarlierFileAsItWas) {
    fs::create_directories(fs::path(output).parent_path());
    writeFile(output, "earlier");
    expectFailure(run(exportLine({{"width", "0.1"}, {"height", "0.1"}, {"scale", "1"}})), "Could not render icon.");
    EXPECT_EQ(readFile(output), "earlier");
    // A good export replaces it.
    EXPECT_EQ(run(exportLine()).exitStatus, 0);
    EXPECT_EQ(pngSize(readFile(output)), std::pair(128u, 64u));
}

TEST_F(ExportImageRun, TheLegacyPreviewFormExportsTheSameImage) {
    const ToolResult current = run(exportLine(
        {{"rendition", "TintedLight"}, {"light-angle", "45"}, {"tint-color", "0.2"}, {"tint-strength", "0.9"}}));
    ASSERT_EQ(current.exitStatus, 0) << current.standardError;
    const std::string expected = readFile(output);
    fs::remove(output);

    const ToolResult legacy =
        run({"--export-preview", "Deskara", "TintedLight", "64", "32", "2", "45", "0.2", "0.9", output});
    ASSERT_EQ(legacy.exitStatus, 0) << legacy.standardError;
    EXPECT_EQ(legacy.standardOutput, "{}\n");
    EXPECT_EQ(readFile(output), expected);
}

TEST_F(ExportImageRun, TheImageGoesThroughLinksIntoPipesAndDevices) {
    // Links of the test's own stand for /dev/stdout and the devices, so that a tool that
    // replaced what it is given could only ever replace these.
    fs::create_directories(scratch.path("out"));
    const auto link = [&](const std::string& name, const std::string& destination) {
        fs::create_symlink(destination, scratch.path(name));
        return scratch.path(name);
    };
    const std::string standardOutput = link("stdout", "/proc/self/fd/1");
    const std::string null = link("null", "/dev/null");
    const std::string full = link("full", "/dev/full");

    // Piped: the PNG on standard output, before the command's JSON result.
    const ToolResult piped = run(exportLine({{"output-file", standardOutput}}));
    ASSERT_EQ(piped.exitStatus, 0) << piped.standardError;
    ASSERT_TRUE(piped.standardOutput.ends_with("{}\n"));
    EXPECT_EQ(pngSize(piped.standardOutput.substr(0, piped.standardOutput.size() - 3)), std::pair(128u, 64u));

    EXPECT_EQ(run(exportLine({{"output-file", null}})).exitStatus, 0);
    expectFailure(run(exportLine({{"output-file", full}})), "No space left on device");

    // A named pipe takes the bytes as a reader reads them. The reading end is open before the
    // export, and a picture this small fits the pipe's buffer, so the tool never waits on it.
    const std::string pipe = scratch.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const ToolResult intoPipe = run(exportLine({{"output-file", pipe}}));
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_EQ(intoPipe.exitStatus, 0) << intoPipe.standardError;
    EXPECT_EQ(pngSize(received), std::pair(128u, 64u));

    for (const auto& path : {standardOutput, null, full}) EXPECT_TRUE(fs::is_symlink(path)) << path;
    EXPECT_TRUE(fs::is_fifo(pipe));
}
