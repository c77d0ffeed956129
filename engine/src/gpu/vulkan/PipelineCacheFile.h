#pragma once

// The file the device's pipeline cache is kept in between runs: one per GPU and driver in
// the user's cache folder, read when the device opens and written whole when new pipelines
// went into the cache. Anyone may have put something else at its name, so it is read as an
// untrusted file: only a regular file reached through no link, opened without waiting on a
// pipe, of bounded size, whose header names this GPU; anything else is logged once and the
// device starts cold. It is written beside its name and renamed over it, and temporaries a
// killed writer left behind are removed when the next device opens it.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace QX::Vulkan {

class PipelineCacheFile {
public:
    // The largest file read or written: far beyond what the device's pipelines need, and
    // small enough to read at every start.
    static constexpr size_t max_bytes = size_t(32) << 20;

    // "$XDG_CACHE_HOME/com.tessaly.Vantrel" (~/.cache when unset), or empty when no folder
    // can be named.
    static std::string folder();
    // The file of the GPU in the folder: another GPU's or driver's cache would only be
    // refused.
    static std::string path_for(const VkPhysicalDeviceProperties& properties);
    // Whether the bytes begin with a pipeline cache header (version one) of the GPU: its
    // vendor, device and cache identifier.
    static bool matches_device(std::span<const char> data, const VkPhysicalDeviceProperties& properties);

    PipelineCacheFile() = default;
    PipelineCacheFile(std::string path, const VkPhysicalDeviceProperties& properties)
        : path_(std::move(path)), properties_(properties) {}
    const std::string& path() const { return path_; }

    // Removes the temporaries abandoned by earlier writers, then returns the cache data the
    // file holds: empty when there is none to use (no file, something other than a regular
    // file, too large, unreadable, or of another GPU), which all but a missing file log.
    std::vector<char> read();
    // Writes the data in place of the file; false, logged once per file, when it cannot.
    bool write(std::span<const char> data);

private:
    std::string path_;
    VkPhysicalDeviceProperties properties_{};
    bool write_failure_logged_ = false;
    void log_write_failure(const std::string& why);
};

} // namespace QX::Vulkan
