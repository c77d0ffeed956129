// The pipeline-cache file as the device reads and writes it: whatever sits at its name (a
// folder, a pipe, a link to an endless device, another GPU's cache, a huge file) the device
// opens at once and cold, and its next write puts a good file in its place; temporaries a
// killed writer left behind are cleared when the next device opens the file.

#include "VulkanTestSupport.h"
#include "gpu/vulkan/PipelineCacheFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using QX::Vulkan::PipelineCacheFile;

namespace {

namespace fs = std::filesystem;

// A cache folder of the test's own for as long as it lives; the earlier one comes back after.
class ScopedCacheHome {
public:
    ScopedCacheHome()
        : folder_(fs::temp_directory_path() /
                  ("vantrel-pipeline-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        if (const char* earlier = std::getenv("XDG_CACHE_HOME")) earlier_ = earlier;
        fs::create_directories(folder_);
        ::setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
    }
    ~ScopedCacheHome() {
        if (earlier_) ::setenv("XDG_CACHE_HOME", earlier_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    const fs::path& folder() const { return folder_; }

private:
    static inline int counter_ = 0;
    fs::path folder_;
    std::optional<std::string> earlier_;
};

VkPhysicalDeviceProperties some_gpu() {
    VkPhysicalDeviceProperties properties{};
    properties.vendorID = 0x10de;
    properties.deviceID = 0x2204;
    for (uint8_t i = 0; i < VK_UUID_SIZE; ++i) properties.pipelineCacheUUID[i] = uint8_t(i * 7 + 1);
    return properties;
}

std::vector<char> header_of(const VkPhysicalDeviceProperties& properties, size_t extra = 16) {
    VkPipelineCacheHeaderVersionOne header{};
    header.headerSize = sizeof header;
    header.headerVersion = VK_PIPELINE_CACHE_HEADER_VERSION_ONE;
    header.vendorID = properties.vendorID;
    header.deviceID = properties.deviceID;
    std::memcpy(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE);
    std::vector<char> data(sizeof header + extra, 'x');
    std::memcpy(data.data(), &header, sizeof header);
    return data;
}

void write_bytes(const fs::path& path, const std::vector<char>& data) {
    std::ofstream file(path, std::ios::binary);
    file.write(data.data(), std::streamsize(data.size()));
}

bool is_regular_file_of(const std::string& path, const VkPhysicalDeviceProperties& properties) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return PipelineCacheFile::matches_device(data, properties);
}

} // namespace

TEST(PipelineCacheFile, HeaderMustNameTheGpu) {
    const VkPhysicalDeviceProperties gpu = some_gpu();
    EXPECT_TRUE(PipelineCacheFile::matches_device(header_of(gpu), gpu));
    EXPECT_TRUE(PipelineCacheFile::matches_device(header_of(gpu, 0), gpu));
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> spoil;
    };
    const Case cases[] = {
        {"empty", [](std::vector<char>& d) { d.clear(); }},
        {"shorter than a header", [](std::vector<char>& d) { d.resize(31); }},
        {"another vendor", [](std::vector<char>& d) { d[8] ^= 1; }},
        {"another device", [](std::vector<char>& d) { d[12] ^= 1; }},
        {"another cache identifier", [](std::vector<char>& d) { d[31] ^= 1; }},
        {"another header version", [](std::vector<char>& d) { d[4] = 2; }},
        // Far past the versions the header's enumeration names.
        {"a header version of no known kind", [](std::vector<char>& d) { d[5] = char(0x9e), d[7] = char(0xfc); }},
        {"a header size past the data", [](std::vector<char>& d) { d[0] = char(200); }},
        {"a header size below the header", [](std::vector<char>& d) { d[0] = 16; }},
    };
    for (const Case& c : cases) {
        std::vector<char> data = header_of(gpu);
        c.spoil(data);
        EXPECT_FALSE(PipelineCacheFile::matches_device(data, gpu)) << c.what;
    }
}

// Whatever is at the file's name, reading gives nothing at once and the next write replaces
// it with a good file.
TEST(PipelineCacheFile, AnythingButTheGpusRegularFileIsReadAsNoCache) {
    const VkPhysicalDeviceProperties gpu = some_gpu();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> place;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to a good cache",
         [&gpu](const fs::path& p) {
             write_bytes(p.string() + ".target", header_of(gpu));
             fs::create_symlink(p.string() + ".target", p);
         }},
        {"another GPU's cache",
         [](const fs::path& p) {
             VkPhysicalDeviceProperties other = some_gpu();
             other.vendorID = 0x1002;
             write_bytes(p, header_of(other));
         }},
        {"a file larger than a cache may be",
         [](const fs::path& p) {
             std::ofstream(p).close();
             fs::resize_file(p, PipelineCacheFile::max_bytes + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCacheHome home;
        const std::string path = PipelineCacheFile::path_for(gpu);
        ASSERT_EQ(path.rfind(home.folder().string(), 0), 0u);
        fs::create_directories(fs::path(path).parent_path());
        c.place(path);
        PipelineCacheFile file(path, gpu);
        EXPECT_TRUE(file.read().empty());
        EXPECT_TRUE(file.write(header_of(gpu)));
        EXPECT_TRUE(is_regular_file_of(path, gpu));
    }
}

TEST(PipelineCacheFile, AFolderThatHoldsSomethingIsLeftAlone) {
    const VkPhysicalDeviceProperties gpu = some_gpu();
    ScopedCacheHome home;
    const std::string path = PipelineCacheFile::path_for(gpu);
    fs::create_directories(path);
    write_bytes(fs::path(path) / "keep", {'k'});
    PipelineCacheFile file(path, gpu);
    EXPECT_TRUE(file.read().empty());
    EXPECT_FALSE(file.write(header_of(gpu)));
    EXPECT_TRUE(fs::exists(fs::path(path) / "keep"));
}

TEST(PipelineCacheFile, AGoodFileReadsBackWhole) {
    const VkPhysicalDeviceProperties gpu = some_gpu();
    ScopedCacheHome home;
    PipelineCacheFile file(PipelineCacheFile::path_for(gpu), gpu);
    EXPECT_TRUE(file.read().empty());
    const std::vector<char> data = header_of(gpu, 1000);
    ASSERT_TRUE(file.write(data));
    EXPECT_EQ(file.read(), data);
}

// Temporaries of this file that no live writer holds go when the file is next read; the ones
// in use, of a live process, and of other files stay.
TEST(PipelineCacheFile, AbandonedTemporariesAreRemovedWhenTheFileIsRead) {
    const VkPhysicalDeviceProperties gpu = some_gpu();
    ScopedCacheHome home;
    const fs::path path = PipelineCacheFile::path_for(gpu);
    fs::create_directories(path.parent_path());
    const std::string name = path.filename().string();
    const fs::path folder = path.parent_path();
    const fs::path abandoned = folder / ("." + name + ".tmp-0123abcd");
    const fs::path in_use = folder / ("." + name + ".tmp-89abcdef");
    // Process 2^22 + 1 is past the kernel's largest process number, so it is gone.
    const fs::path of_a_gone_process = folder / (name + ".tmp4194305");
    const fs::path of_this_process = folder / (name + ".tmp" + std::to_string(::getpid()));
    const fs::path of_another_file = folder / ".notes.bin.tmp-0123abcd";
    const fs::path unlike_a_temporary = folder / ("." + name + ".tmp-xyz");
    for (const fs::path& p :
         {abandoned, in_use, of_a_gone_process, of_this_process, of_another_file, unlike_a_temporary})
        write_bytes(p, {'t'});
    const int held = ::open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    PipelineCacheFile file(path.string(), gpu);
    EXPECT_TRUE(file.read().empty());
    ::close(held);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(of_a_gone_process));
    EXPECT_TRUE(fs::exists(in_use));
    EXPECT_TRUE(fs::exists(of_this_process));
    EXPECT_TRUE(fs::exists(of_another_file));
    EXPECT_TRUE(fs::exists(unlike_a_temporary));
}

// A device opens at once over a folder, a pipe or a link to an endless device at its cache
// file's name, draws, and leaves a good cache file there when it goes.
TEST(PipelineCacheFile, ADeviceOpensOverWhateverIsAtTheName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> place;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCacheHome home;
        std::string path;
        VkPhysicalDeviceProperties properties{};
        {
            REQUIRE_DEVICE(probe);
            path = probe->pipeline_cache_path();
            properties = probe->capabilities().properties();
        }
        std::error_code error;
        fs::remove(path, error);
        c.place(path);
        {
            REQUIRE_DEVICE(device);
            EXPECT_EQ(device->pipeline_cache_path(), path);
        }
        EXPECT_TRUE(is_regular_file_of(path, properties));
    }
}
