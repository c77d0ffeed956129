// `cmake --install` into a fresh prefix gives a suite that runs from there: the
// tool, the thumbnailer and the application start from the prefix's own
// libraries, and the desktop files pass the desktop's own checks.

#include "ToolProcess.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace facettool::testing;
namespace fs = std::filesystem;

namespace {

bool onPath(const std::string& program) {
    return runTool({.program = "/bin/sh", .arguments = {"-c", "command -v " + program}}).exitStatus == 0;
}

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder("install");
        installed_ = runTool({.program = CMAKE_COMMAND,
                              .arguments = {"--install", FACETRY_BINARY_DIR, "--prefix", scratch_->path("prefix")}});
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_.exitStatus, 0) << installed_.standardError; }

    static std::string prefix(const std::string& child) { return scratch_->path("prefix/" + child); }

    static inline ScratchFolder* scratch_ = nullptr;
    static inline ToolResult installed_;
};

TEST_F(Install, LaysOutExecutablesLibrariesAndDesktopFiles) {
    for (const char* program : {"facettool", "Facetry", "facetry-preview", "facetry-thumbnailer"}) {
        EXPECT_EQ(::access(prefix(std::string("bin/") + program).c_str(), X_OK), 0) << program;
    }
    for (const char* framework : {"DKFoundation", "GXGraphics", "DKInterface", "Scalvex", "FacetryModel", "Lumaform",
                                  "Vantrel", "FacetryKit", "FacetryKitViews"}) {
        const std::string folder = prefix("lib/facetry/" + std::string(framework) + ".framework/");
        EXPECT_TRUE(fs::is_regular_file(folder + "lib" + framework + ".so")) << framework;
        EXPECT_TRUE(fs::is_regular_file(folder + "Info.json")) << framework;
        // The one folder every run path names, with a link to each library.
        const std::string link = prefix("lib/facetry/Libraries/lib" + std::string(framework) + ".so");
        EXPECT_TRUE(fs::is_symlink(link)) << framework;
        EXPECT_TRUE(fs::equivalent(link, folder + "lib" + framework + ".so")) << framework;
    }
    // The shader compiler the engine loads with its first shader, beside the engine's library.
    EXPECT_TRUE(fs::is_regular_file(prefix("lib/facetry/Vantrel.framework/libVantrelShaderCompiler.so")));
    for (const char* file :
         {"share/applications/com.tessaly.Facetry.desktop", "share/mime/packages/com.tessaly.Facetry.xml",
          "share/thumbnailers/facetry.thumbnailer", "share/icons/hicolor/scalable/apps/com.tessaly.Facetry.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix(file))) << file;
    }
}

TEST_F(Install, TheToolAndTheThumbnailerRunFromThePrefix) {
    // Nothing of the build tree may be reached: no search path, no display.
    const std::map<std::string, std::string> environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const ToolResult version =
        runTool({.program = prefix("bin/facettool"), .arguments = {"--version"}, .environment = environment});
    EXPECT_EQ(version.exitStatus, 0) << version.standardError;
    EXPECT_NE(version.standardOutput.find("\"bundle-version\" : "), std::string::npos) << version.standardOutput;

    const std::string thumbnail = scratch_->path("thumbnail.png");
    const ToolResult thumbnailer =
        runTool({.program = prefix("bin/facetry-thumbnailer"),
                 .arguments = {"-s", "128", std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon", thumbnail},
                 .environment = environment});
    EXPECT_EQ(thumbnailer.exitStatus, 0) << thumbnailer.standardError;
    EXPECT_TRUE(fs::is_regular_file(thumbnail));

    // The tool's image export loads FacetryKit from the prefix too.
    const std::string image = scratch_->path("image.png");
    const ToolResult exported =
        runTool({.program = prefix("bin/facettool"),
                 .arguments = {std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon", "--export-image", "--platform",
                               "Pocketa", "--rendition", "Default", "--width", "32", "--height", "32", "--scale", "1",
                               "--output-file", image},
                 .environment = environment});
    EXPECT_EQ(exported.exitStatus, 0) << exported.standardError;
    EXPECT_TRUE(fs::is_regular_file(image));
}

// The libraries a running process has mapped, from /proc.
std::string mappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

TEST_F(Install, TheApplicationStartsFromThePrefix) {
    const std::string program = prefix("bin/Facetry");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("LD_LIBRARY_PATH");
        ::setenv("XDG_CONFIG_HOME", scratch_->path("config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", scratch_->path("state").c_str(), 1);
        // Its own output would only interleave with the test's.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up and running once Qt has loaded its display plug-in, which happens when
    // the application object is made, after every library has been found.
    const std::string kit = prefix("lib/facetry/FacetryKit.framework/libFacetryKit.so");
    const std::string desktop = prefix("lib/facetry/DKInterface.framework/libDKInterface.so");
    bool running = false;
    int status = 0;
    for (int attempt = 0; attempt < 1200 && !running; ++attempt) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        const std::string maps = mappedFiles(child);
        running = maps.find(kit) != std::string::npos && maps.find(desktop) != std::string::npos &&
                  maps.find("libqoffscreen.so") != std::string::npos;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (running) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    } else if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(running) << "status " << status;
}

TEST_F(Install, TheDesktopFilesPassTheDesktopsChecks) {
    ASSERT_TRUE(onPath("desktop-file-validate")) << "scripts/setup installs desktop-file-utils";
    const ToolResult entry = runTool(
        {.program = "desktop-file-validate", .arguments = {prefix("share/applications/com.tessaly.Facetry.desktop")}});
    EXPECT_EQ(entry.exitStatus, 0) << entry.standardOutput << entry.standardError;
    EXPECT_EQ(entry.standardOutput, "");

    const std::string mime = prefix("share/mime/packages/com.tessaly.Facetry.xml");
    ASSERT_TRUE(onPath("xmllint")) << "scripts/setup installs libxml2-utils";
    const ToolResult wellFormed = runTool({.program = "xmllint", .arguments = {"--noout", mime}});
    EXPECT_EQ(wellFormed.exitStatus, 0) << wellFormed.standardError;
    for (const char* schema :
         {"/usr/share/xml/shared-mime-info/shared-mime-info.xsd", "/usr/share/mime/shared-mime-info.xsd"}) {
        if (!fs::exists(schema)) continue;
        const ToolResult valid = runTool({.program = "xmllint", .arguments = {"--noout", "--schema", schema, mime}});
        EXPECT_EQ(valid.exitStatus, 0) << valid.standardError;
    }
    // The database builder is the type's real reader: it refuses what it cannot use.
    ASSERT_TRUE(onPath("update-mime-database")) << "scripts/setup installs shared-mime-info";
    // With the prefix among the data folders, as a user who installs there sets it.
    const ToolResult database = runTool({.program = "update-mime-database",
                                         .arguments = {prefix("share/mime")},
                                         .environment = {{"XDG_DATA_DIRS", prefix("share")}}});
    EXPECT_EQ(database.exitStatus, 0) << database.standardError;
    EXPECT_EQ(database.standardError, "");
    EXPECT_TRUE(fs::is_regular_file(prefix("share/mime/application/x-facetry-icon.xml")));
}

} // namespace
