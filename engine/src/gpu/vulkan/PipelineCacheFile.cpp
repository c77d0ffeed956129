#include "gpu/vulkan/PipelineCacheFile.h"

#include "gpu/vulkan/VulkanResults.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace QX::Vulkan {

namespace fs = std::filesystem;

std::string PipelineCacheFile::folder() {
    fs::path folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') folder = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') folder = fs::path(home) / ".cache";
    else return {};
    return (folder / "com.tessaly.Vantrel").string();
}

std::string PipelineCacheFile::path_for(const VkPhysicalDeviceProperties& properties) {
    const std::string base = folder();
    if (base.empty()) return {};
    std::string id;
    for (uint8_t byte : properties.pipelineCacheUUID) id += hex(byte);
    return (fs::path(base) /
            ("pipelines-" + hex(properties.vendorID) + "-" + hex(properties.deviceID) + "-" + id + ".bin"))
        .string();
}

std::vector<char> PipelineCacheFile::read() const {
    std::vector<char> data;
    if (path_.empty()) return data;
    std::ifstream file(path_, std::ios::binary);
    if (file) data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return data;
}

bool PipelineCacheFile::write(std::span<const char> data) const {
    if (path_.empty()) return false;
    std::error_code error;
    fs::create_directories(fs::path(path_).parent_path(), error);
    // Written beside the final name and renamed over it, so a reader never sees half a file.
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(data.data(), std::streamsize(data.size())) || !file.flush()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path_, error);
    if (error) fs::remove(temporary, error);
    return !error;
}

} // namespace QX::Vulkan
