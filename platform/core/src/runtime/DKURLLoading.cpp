/*
 * Reads the bytes a URL refers to into a data object. File URLs are turned into a path and read
 * through a descriptor; other URLs are made absolute and decoded from their own text if they start
 * with "data:". Other schemes give null, as do failures to open, read or decode.
 */
#include "DKFoundation/Base64.h"
#include "DKFoundation/DKURL.h"
#include "runtime/RuntimeInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace dk::runtime;

namespace {

std::string textOf(DKStringRef string) {
    return std::string(DKStringGetCStringPtr(string), size_t(DKStringGetByteLength(string)));
}

// "data:[<media type>][;base64],<payload>"
DKDataRef dataURLPayload(std::string_view text) {
    text.remove_prefix(5);
    if (size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return nullptr;
    std::string_view header = text.substr(0, comma);
    // Percent escapes are undone before Base64, so "%2B" reaches the decoder as "+".
    std::optional<std::string> payload = dk::percentDecoded(text.substr(comma + 1));
    if (!payload) return nullptr;
    // Only the header's end is tested, in any case: "data:text/plain;base64,SGk=" yields the bytes
    // of "Hi".
    bool isBase64 = header.size() >= 7 && strncasecmp(header.data() + header.size() - 7, ";base64", 7) == 0;
    if (isBase64) {
        auto bytes = dk::base64Decode(*payload, dk::Base64Padding::optional);
        if (!bytes) return nullptr;
        payload = std::string(bytes->begin(), bytes->end());
    }
    return DKDataCreate(reinterpret_cast<const uint8_t*>(payload->data()), DKIndex(payload->size()));
}

DKDataRef fileContents(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Opening a directory for reading can succeed, so it is refused here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    DKMutableDataRef data = DKDataCreateMutable();
    std::vector<uint8_t> buffer(size_t(1) << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes read so far are dropped, so an error does not pass for a shorter file.
            DKRelease(data);
            data = nullptr;
            break;
        }
        if (n == 0) break;
        DKDataAppendBytes(data, buffer.data(), DKIndex(n));
    }
    ::close(fd);
    return data;
}

} // namespace

extern "C" DKDataRef DKDataCreateWithContentsOfURL(DKURLRef url) {
    if (!url) return nullptr;
    requireType(url, kURLTypeID, __func__);
    if (DKURLIsFileURL(url)) {
        DKStringRef path = DKURLCopyFileSystemPath(url);
        if (!path) return nullptr;
        DKDataRef data = fileContents(textOf(path));
        DKRelease(path);
        return data;
    }
    DKURLRef absolute = DKURLCopyAbsoluteURL(url);
    // The text is copied because the string belongs to the URL released next.
    std::string text = textOf(DKURLGetString(absolute));
    DKRelease(absolute);
    if (text.size() >= 5 && strncasecmp(text.c_str(), "data:", 5) == 0) return dataURLPayload(text);
    return nullptr;
}
