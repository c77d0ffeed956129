// The shader compiler is a library of its own that a device loads with its first shader: a
// device that compiles nothing leaves it unloaded, and a library that cannot be loaded or
// bound fails compiles and checks with the reason instead of bringing anything down.

#include "gpu/vulkan/ShaderCompiler.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using QX::Vulkan::ShaderCompiler;
using QX::Vulkan::ShaderStage;

bool compiler_library_loaded() {
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with(std::string("/") + VANTREL_SHADER_COMPILER_LIBRARY)) *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

// 0 when a device made here had no compiler loaded with it, and text handed to it compiled
// in a process of its own, still without loading the compiler here; otherwise 1, with the
// reason on the error output.
int loading_of_a_new_device() {
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    };
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) return fail("no Vulkan device: " + reason);
    if (compiler_library_loaded()) return fail("the compiler was loaded with the device");
    if (!device->compile("#version 450\nvoid main() { gl_Position = vec4(0.0); }\n", ShaderStage::vertex, "first.vert"))
        return fail("the first shader did not compile");
    if (compiler_library_loaded()) return fail("the compiler was loaded here for text compiled in its own process");
    return 0;
}

} // namespace

TEST(ShaderCompilerLoadingDeathTest, ADeviceLoadsNoCompilerForTextCompiledInItsOwnProcess) {
    {
        std::string reason;
        if (!QX::Vulkan::Device::make(reason)) GTEST_SKIP() << "no Vulkan device: " << reason;
    }
    // A process of its own, as every other test here may have compiled shaders already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The device goes before the exit, which runs the cleanup of the test program's cache folder.
    EXPECT_EXIT(std::exit(loading_of_a_new_device()), testing::ExitedWithCode(0), "");
}

TEST(ShaderCompilerLoading, ALibraryThatCannotBeUsedFailsEveryCompileWithTheReason) {
    const std::string missing = "/nonexistent/" VANTREL_SHADER_COMPILER_LIBRARY;
    // A library of the suite's that is not the compiler.
    const std::string other = FACETRY_STAGE_DIR "/lib/facetry/Libraries/libDKFoundation.so";
    struct Case {
        std::string library;
        std::string reason;
    };
    const Case cases[] = {
        {missing, "the shader compiler \u201c" + missing + "\u201d cannot be loaded: "},
        {other, "the shader compiler \u201c" + other + "\u201d has no function \u201cQXShaderCompilerCreate\u201d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        ShaderCompiler compiler(c.library);
        // Asked twice: the failure is kept, not retried into something else.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string message;
            EXPECT_FALSE(
                compiler.compile("#version 450\nvoid main() {}\n", ShaderStage::fragment, "any.frag", message));
            EXPECT_TRUE(message.starts_with(c.reason)) << message;
            const uint32_t module[5] = {0x07230203, 0x00010000, 0, 1, 0};
            std::string refusal;
            EXPECT_FALSE(compiler.validate(module, refusal));
            EXPECT_EQ(refusal, message);
        }
    }
}

TEST(ShaderCompilerLoading, TheCompilerBesideTheEngineCompilesAndChecksWithoutAGPU) {
    ShaderCompiler compiler;
    std::string message;
    const auto words = compiler.compile("#version 450\nvoid main() { gl_Position = vec4(1.0); }\n", ShaderStage::vertex,
                                        "quad.vert", message);
    ASSERT_TRUE(words) << message;
    ASSERT_GT(words->size(), 5u);
    EXPECT_EQ(words->front(), 0x07230203u);
    EXPECT_TRUE(compiler.validate(*words, message)) << message;
    const std::vector<uint32_t> cut(words->begin(), words->begin() + words->size() / 2);
    std::string refusal;
    EXPECT_FALSE(compiler.validate(cut, refusal));
    EXPECT_FALSE(refusal.empty());
    EXPECT_FALSE(compiler.compile("#version 450\nvoid main() { undeclared = 1; }\n", ShaderStage::fragment,
                                  "broken.frag", message));
    EXPECT_NE(message.find("undeclared"), std::string::npos) << message;
}
