// A program built outside the project against the engine's public headers, linking only the
// libraries `cmake --install` put in a fresh prefix, reaches every part of the device
// object's interface, whichever device the process draws on.

#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <string>

using namespace facettool::testing;

namespace {

// Installs the built tree into a scratch prefix, then configures and builds a small separate
// program against that prefix and the source tree's public headers. This happens once for the
// suite, and the results stay in static members. SetUp turns a failed stage into a test failure,
// and the test then runs the program once per device and searches its output.
class InstalledDeviceInterface : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder("installed-device-interface");
        const std::string prefix = scratch_->path("prefix");
        installed_ =
            runTool({.program = CMAKE_COMMAND, .arguments = {"--install", FACETRY_BINARY_DIR, "--prefix", prefix}});
        if (installed_.exitStatus != 0) return;
        const std::string source = std::string(FACETRY_SOURCE_DIR);
        // Semicolons make this a CMake list, so the three include folders travel in a single -D
        // argument.
        const std::string headers = source + "/engine/api/include;" + source + "/platform/core/include;" + source +
                                    "/platform/graphics/include";
        built_ = runTool(
            {.program = CMAKE_COMMAND,
             .arguments = {"-S", source + "/tests/fixtures/installed-device-program", "-B", scratch_->path("build"),
                           "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER=" FACETRY_CXX_COMPILER,
                           "-DVANTREL_PREFIX=" + prefix, "-DVANTREL_HEADERS=" + headers}});
        // Returning here keeps the configure output in built_ for SetUp to print; otherwise the
        // build result replaces it.
        if (built_.exitStatus != 0) return;
        built_ = runTool({.program = CMAKE_COMMAND, .arguments = {"--build", scratch_->path("build")}});
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        // Install is checked first because built_ is never assigned when it fails. A fatal failure
        // here makes GoogleTest skip the test body.
        ASSERT_EQ(installed_.exitStatus, 0) << installed_.standardError;
        ASSERT_EQ(built_.exitStatus, 0) << built_.standardOutput << built_.standardError;
    }

    static inline ScratchFolder* scratch_ = nullptr;
    static inline ToolResult installed_, built_;
};

TEST_F(InstalledDeviceInterface, EveryPartAnswersOnEitherDevice) {
    for (const char* device : {"cpu", "vulkan"}) {
        const ToolResult run =
            runTool({.program = scratch_->path("build/device-interface"),
                     .environment = {{"QX_DEVICE", device}, {"XDG_CACHE_HOME", scratch_->path("cache")}}});
        // EXPECT lets the loop go on, so a failure on cpu still leaves vulkan tested.
        EXPECT_EQ(run.exitStatus, 0) << device << "\n" << run.standardOutput << run.standardError;
        // The engine the program runs is the prefix's.
        EXPECT_NE(run.standardOutput.find("library: " + scratch_->path("prefix/lib/facetry/")), std::string::npos)
            << run.standardOutput;
        // Parts may appear in any order. The colon keeps them distinct: "render-null: 4x4
        // 255,0,0,255" does not satisfy "render: 4x4 255,0,0,255".
        for (const char* part : {"default:", "low-power:", "family:", "current: swapped",
                                 "collect:", "preload:", "pixel-format:", "pipelines: 1", "render: 4x4 255,0,0,255",
                                 "render-null: 4x4 255,0,0,255", "render-async: 4x4 255,0,0,255", "compile: compiled",
                                 "compile-async: compiled"})
            EXPECT_NE(run.standardOutput.find(part), std::string::npos) << device << ": " << part << "\n"
                                                                        << run.standardOutput;
    }
}

} // namespace
