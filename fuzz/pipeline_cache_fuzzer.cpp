// The pipeline-cache file as the device reads it: any bytes at the file's name are read as
// the device reads them (a regular file, bounded, checked against the GPU's header), and
// what is taken goes to the driver as the initial data of a pipeline cache, as it does when
// a device opens. The first byte's low bit puts a header of this GPU in front of the rest, so
// that the driver's own reading of the data is reached too. The same bytes are read as a
// compiled-program file kept beside the cache.

#include "gpu/vulkan/PipelineCacheFile.h"
#include "gpu/vulkan/SpirvStore.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QX::Vulkan::PipelineCacheFile;

struct Setup {
    std::string folder;
    std::unique_ptr<QX::Vulkan::Device> device;
    VkPhysicalDeviceProperties properties{};
    std::string path;
};

Setup& setup() {
    static Setup s = [] {
        Setup made;
        made.folder =
            (std::filesystem::temp_directory_path() / ("vantrel-pipeline-cache-fuzz-" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(made.folder);
        ::setenv("XDG_CACHE_HOME", made.folder.c_str(), 1);
        // Without a Vulkan device the file is still read and checked against a made-up GPU.
        std::string reason;
        made.device = QX::Vulkan::Device::make(reason);
        if (made.device) made.properties = made.device->capabilities().properties();
        else made.properties.vendorID = 0x10005;
        made.path = (std::filesystem::path(made.folder) / "pipelines.bin").string();
        return made;
    }();
    return s;
}

std::vector<char> with_header(const uint8_t* data, size_t size, const VkPhysicalDeviceProperties& properties) {
    VkPipelineCacheHeaderVersionOne header{};
    header.headerSize = sizeof header;
    header.headerVersion = VK_PIPELINE_CACHE_HEADER_VERSION_ONE;
    header.vendorID = properties.vendorID;
    header.deviceID = properties.deviceID;
    std::memcpy(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE);
    std::vector<char> bytes(sizeof header + size);
    std::memcpy(bytes.data(), &header, sizeof header);
    if (size) std::memcpy(bytes.data() + sizeof header, data, size);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = setup();
    const std::vector<char> bytes = size > 0 && (data[0] & 1) ? with_header(data + 1, size - 1, s.properties)
                                                              : std::vector<char>(data, data + size);
    {
        std::ofstream file(s.path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
    }
    PipelineCacheFile file(s.path, s.properties);
    const std::vector<char> read = file.read();
    // What is read is the file whole, and only when its header names this GPU.
    if (!read.empty() && (read != bytes || !PipelineCacheFile::matches_device(read, s.properties))) std::abort();
    if (s.device && !read.empty()) {
        auto info = QX::Vulkan::vk_info<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
        info.initialDataSize = read.size();
        info.pInitialData = read.data();
        VkPipelineCache cache = VK_NULL_HANDLE;
        if (vkCreatePipelineCache(s.device->handle(), &info, nullptr, &cache) == VK_SUCCESS)
            vkDestroyPipelineCache(s.device->handle(), cache, nullptr);
    }
    const QX::Vulkan::SpirvStore programs(s.folder, "fuzz");
    if (const auto words = programs.decode(bytes, "void main() {}", QX::Vulkan::ShaderStage::fragment))
        if (words->size() < 5 || (*words)[0] != 0x07230203) std::abort();
    return 0;
}
