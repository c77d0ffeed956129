// Compiled programs kept beside the pipeline cache for the next process: read back only when
// they are whole and made from the same text, stage and compiler, in a folder of bounded size.

#include "VulkanTestSupport.h"
#include "gpu/vulkan/SpirvStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using QX::Vulkan::ShaderStage;
using QX::Vulkan::SpirvStore;

namespace {

namespace fs = std::filesystem;

// The process id and the clock's ticks go into the name, so test processes running side by side do
// not share a folder. The caller removes it when done.
fs::path fresh_folder(const std::string& what) {
    const fs::path folder =
        fs::temp_directory_path() / ("vantrel-" + what + "-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    return folder;
}

} // namespace

TEST(SpirvStore, ProgramsAreKeptAndReadBackOnlyWhole) {
    const fs::path folder = fresh_folder("programs");
    const SpirvStore store(folder.string(), "compiler 1");
    // Five header words as SPIR-V has them, then three more that stand in for a body; the store is
    // not asked to check that they form a valid program.
    const std::vector<uint32_t> words = {qxtest::spirv_magic, 0x10000, 0, 20, 0, 7, 8, 9};
    EXPECT_FALSE(store.find("text", ShaderStage::fragment));
    ASSERT_TRUE(store.keep("text", ShaderStage::fragment, words));
    EXPECT_EQ(store.find("text", ShaderStage::fragment), words);
    // Another stage, text or compiler finds nothing.
    EXPECT_FALSE(store.find("text", ShaderStage::vertex));
    // One trailing space makes it another text: the match is on the exact characters.
    EXPECT_FALSE(store.find("text ", ShaderStage::fragment));
    EXPECT_FALSE(SpirvStore(folder.string(), "compiler 2").find("text", ShaderStage::fragment));

    const std::vector<char> kept = store.encode("text", ShaderStage::fragment, words);
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> spoil;
    };
    // Each case spoils a fresh copy of a good encoding. The offsets 24, 44 and 48 are tied to the
    // layout encode writes, where the words follow their count, so a change of layout has to move
    // them too. The extra word adds four bytes, so the length stays a multiple of four and that
    // alone cannot give it away.
    const Case cases[] = {
        {"empty", [](std::vector<char>& b) { b.clear(); }},
        {"cut short", [](std::vector<char>& b) { b.pop_back(); }},
        {"one more word", [](std::vector<char>& b) { b.insert(b.end(), 4, 0); }},
        {"another magic", [](std::vector<char>& b) { b[0] = 'x'; }},
        {"a word changed", [](std::vector<char>& b) { b[b.size() - 1] ^= 1; }},
        {"not SPIR-V", [](std::vector<char>& b) { b[48] ^= 1; }},
        {"the text's length", [](std::vector<char>& b) { b[24] ^= 1; }},
        {"a word count past the data", [](std::vector<char>& b) { b[44] = char(0xff); }},
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = kept;
        c.spoil(bytes);
        EXPECT_FALSE(store.decode(bytes, "text", ShaderStage::fragment)) << c.what;
    }
    // A spoilt file is not used, and a folder at a file's name is no program.
    {
        std::vector<char> bytes = kept;
        bytes.back() ^= 1;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before find opens the file. It replaces the good file that keep wrote.
        std::ofstream(folder / store.file_name("text", ShaderStage::fragment), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_FALSE(store.find("text", ShaderStage::fragment));
    fs::create_directories(folder / store.file_name("folder", ShaderStage::fragment));
    EXPECT_FALSE(store.find("folder", ShaderStage::fragment));
    std::error_code error;
    // The overload with an error code does not throw, so trouble in cleaning up does not fail the
    // test.
    fs::remove_all(folder, error);
}

TEST(SpirvStore, TheFolderKeepsABoundedNumberOfPrograms) {
    const fs::path folder = fresh_folder("programs-bound");
    const SpirvStore store(folder.string(), "compiler");
    const std::vector<uint32_t> words = {qxtest::spirv_magic, 0x10000, 0, 20, 0};
    // The <= keeps one program more than max_files, so the last keep is the one that must make
    // room.
    for (size_t i = 0; i <= SpirvStore::max_files; ++i)
        ASSERT_TRUE(store.keep("text " + std::to_string(i), ShaderStage::vertex, words));
    size_t files = 0;
    // Counts whatever lies in the folder, so a leftover from writing would count against the bound
    // as well.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_LE(files, SpirvStore::max_files);
    // The newest stays.
    EXPECT_TRUE(store.find("text " + std::to_string(SpirvStore::max_files), ShaderStage::vertex));
    std::error_code error;
    fs::remove_all(folder, error);
}

// A second device over the same cache folder finds the programs the first one compiled.
TEST(SpirvStore, ADeviceKeepsWhatItCompiledForTheNext) {
    REQUIRE_DEVICE(first);
    // The reference belongs to the first device, which therefore has to stay alive to the end of
    // the test.
    const QX::Vulkan::SpirvStore& programs = first->pipelines().programs();
    if (programs.folder().empty()) GTEST_SKIP() << "the device keeps no programs (no cache folder)";
    // The cache folder can outlive the process, so the process id makes the text new and keeps an
    // earlier run's file from answering for this one. As it sits in a comment, the program itself
    // is unchanged.
    const std::string text = qxtest::good_fragment + "// kept for the next device " + std::to_string(::getpid()) + "\n";
    const auto words = first->compile(text, ShaderStage::fragment, "kept.frag");
    // Asserted before the comparison at the end, which could otherwise hold between two empty
    // results.
    ASSERT_TRUE(words);
    EXPECT_TRUE(fs::is_regular_file(fs::path(programs.folder()) / programs.file_name(text, ShaderStage::fragment)));
    // Made only after the compile, so its store has to find the program through the shared folder,
    // and only if both devices name the same compiler.
    const std::unique_ptr<QX::Vulkan::Device> second = QX::Vulkan::Device::make(reason);
    ASSERT_NE(second, nullptr) << reason;
    EXPECT_EQ(second->pipelines().programs().find(text, ShaderStage::fragment), words);
}
