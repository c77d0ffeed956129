/*
 * Finds, checks, reads and replaces the file that carries a driver's pipeline cache from one run
 * to the next. The name comes from the GPU's properties, and the same properties are compared with
 * the header of what is read back, so a file that was copied or renamed is still refused. An empty
 * path switches the whole thing off: reading gives nothing and writing gives false. Failures are
 * logged and turned into an empty result or false, so the caller carries on without a cache.
 */
#include "gpu/vulkan/PipelineCacheFile.h"

#include "base/Logs.h"
#include "gpu/vulkan/VulkanResults.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace QX::Vulkan {

namespace fs = std::filesystem;

std::string PipelineCacheFile::folder() {
    fs::path folder;
    // Only absolute paths count. With XDG_CACHE_HOME set to "tmp" and HOME to "/home/u" the first
    // is passed over and the folder lies under /home/u/.cache.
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

bool PipelineCacheFile::matches_device(std::span<const char> data, const VkPhysicalDeviceProperties& properties) {
    // The header's fields as the words they are stored as: its version is read as a number,
    // not as the enumeration it names, which holds only the versions known.
    constexpr size_t header_bytes = sizeof(VkPipelineCacheHeaderVersionOne);
    // The header is four 32-bit words and a 16-byte identifier, 32 bytes in all; anything shorter
    // must be refused before the copy below reads it.
    if (data.size() < header_bytes) return false;
    uint32_t words[4];
    std::memcpy(words, data.data(), sizeof words);
    const auto [header_size, version, vendor, device] = words;
    // The stated header size may be larger than the 32 bytes known here but must fit inside the
    // data.
    return header_size >= header_bytes && header_size <= data.size() &&
           version == uint32_t(VK_PIPELINE_CACHE_HEADER_VERSION_ONE) && vendor == properties.vendorID &&
           device == properties.deviceID &&
           std::memcmp(data.data() + sizeof words, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

namespace {

// Earlier writers named their temporary "<file>.tmp<process id>": one whose process is gone
// was abandoned.
void remove_abandoned_numbered_temporaries(const std::string& path) {
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".tmp";
    std::error_code error;
    for (fs::directory_iterator entry(file.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // At most nine digits are accepted, so the number, 999999999 at the largest, fits a 32-bit
        // process id without overflow.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || !name.starts_with(prefix)) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        // Signal 0 delivers nothing and only asks whether the process exists. Any error but ESRCH,
        // such as EPERM for another user's process, means it does, and its file stays. Zero is
        // caught first because kill would take it as the caller's own process group.
        if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

} // namespace

std::vector<char> PipelineCacheFile::read() {
    if (path_.empty()) return {};
    DKFileManager::removeAbandonedTemporaries(path_);
    remove_abandoned_numbered_temporaries(path_);
    std::vector<uint8_t> bytes;
    try {
        // The limit is 32 << 20, or 33554432 bytes. A missing file is the normal first start and
        // is the one failure not logged.
        bytes = DKFileManager::contentsOfOwnFile(path_, max_bytes);
    } catch (const DKError& error) {
        if (error.code() != DKFileNoSuchFileError)
            error_log().log(DKLogLevel::error, "QXDevice: starting without the pipeline cache, which cannot be read: " +
                                                   error.localizedDescription());
        return {};
    }
    std::vector<char> data(bytes.begin(), bytes.end());
    if (!data.empty() && !matches_device(data, properties_)) {
        error_log().log(DKLogLevel::error, "QXDevice: starting without the pipeline cache \u201c" + path_ +
                                               "\u201d, made for another GPU");
        return {};
    }
    return data;
}

bool PipelineCacheFile::write(std::span<const char> data) {
    if (path_.empty()) return false;
    if (data.size() > max_bytes) {
        log_write_failure("the cache has grown past " + std::to_string(max_bytes) + " bytes");
        return false;
    }
    try {
        DKFileManager::createDirectory(fs::path(path_).parent_path().string(), true);
        // An empty folder at the file's name (a rename cannot replace one) goes first; a
        // folder that holds anything is left alone, and the write fails.
        struct stat info;
        // lstat looks at the name itself, so a link to a folder is not taken for a folder. The
        // result of rmdir is ignored because the write that follows reports whatever is still in
        // the way.
        if (::lstat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ::rmdir(path_.c_str());
        DKFileManager::writeFile(path_, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                                 {.atomic = true});
    } catch (const DKError& error) {
        log_write_failure(error.localizedDescription());
        return false;
    }
    return true;
}

void PipelineCacheFile::log_write_failure(const std::string& why) {
    // The exchange returns the old flag, so the first failure logs and later ones return here.
    if (std::exchange(write_failure_logged_, true)) return;
    error_log().log(DKLogLevel::error, "QXDevice: the pipeline cache cannot be written: " + why);
}

} // namespace QX::Vulkan
