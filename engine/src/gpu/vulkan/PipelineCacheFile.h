#pragma once

// The file the device's pipeline cache is kept in between runs: one per GPU and driver in
// the user's cache folder, read when the device opens and written whole when new pipelines
// went into the cache.

#include <vulkan/vulkan.h>

#include <span>
#include <string>
#include <vector>

namespace QX::Vulkan {

class PipelineCacheFile {
public:
    // "$XDG_CACHE_HOME/com.tessaly.Vantrel" (~/.cache when unset), or empty when no folder
    // can be named.
    static std::string folder();
    // The file of the GPU in the folder: another GPU's or driver's cache would only be
    // refused.
    static std::string path_for(const VkPhysicalDeviceProperties& properties);

    PipelineCacheFile() = default;
    PipelineCacheFile(std::string path, const VkPhysicalDeviceProperties& properties)
        : path_(std::move(path)), properties_(properties) {}
    const std::string& path() const { return path_; }

    // The cache data the file holds, empty when there is none to use.
    std::vector<char> read() const;
    // Writes the data in place of the file; false when it cannot.
    bool write(std::span<const char> data) const;

private:
    std::string path_;
    VkPhysicalDeviceProperties properties_{};
};

} // namespace QX::Vulkan
