/*
 * Turns an image reference into decoded content, either a raster image or a nested SVG document.
 * LocateImageURL makes the reference absolute and MayLoadLocatedImage judges the result against a
 * security level; load itself does not consult that level. Under a lock, load looks the absolute
 * URL up among earlier results, and otherwise fetches the bytes, decodes them and records the
 * outcome. Failures come back as empty content.
 */
#include "reader/SVGImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <span>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

namespace scalvex {

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, long long maxBytes) {
    // Opened without blocking, so a FIFO cannot stall the reader, and judged
    // on the open descriptor, so the file checked is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // A read may return less than asked, so it repeats until the size seen by fstat is filled. A
    // file that shrank meanwhile gives a shorter result, and bytes appended later are left out.
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

bool IsDataURL(DKURLRef url) {
    // The scheme is what comes before the first colon, so the text tells it.
    return url && strncasecmp(DKStringGetCStringPtr(DKURLGetString(url)), "data:", 5) == 0;
}

DKRef<DKURLRef> LocateImageURL(DKURLRef url, DKURLRef folder) {
    if (!url || !folder) return DKRef<DKURLRef>::retain(url);
    DKRef<DKURLRef> based = DKRef<DKURLRef>::adopt(DKURLCreateWithString(DKURLGetString(url), folder));
    return DKRef<DKURLRef>::adopt(based ? DKURLCopyAbsoluteURL(based.get()) : nullptr);
}

// Level 2 admits any URL, level 1 only file URLs and those without a scheme, and other levels
// nothing. A data: URL gets false at level 1 too.
bool MayLoadLocatedImage(DKURLRef located, int securityLevel) {
    if (securityLevel == 2) return true;
    if (securityLevel != 1) return false;
    DKRef<DKStringRef> scheme = DKRef<DKStringRef>::adopt(DKURLCopyScheme(located));
    return !scheme || std::strcmp(DKStringGetCStringPtr(scheme.get()), "file") == 0;
}

namespace {

DKRef<DKDataRef> bytesOf(DKURLRef url) {
    if (DKURLIsFileURL(url)) {
        DKRef<DKStringRef> path = DKRef<DKStringRef>::adopt(DKURLCopyFileSystemPath(url));
        if (!path) return {};
        std::optional<std::vector<uint8_t>> bytes =
            ReadRegularFile(DKStringGetCStringPtr(path.get()), SVGImageLoader::kMaximumFileBytes);
        if (!bytes) return {};
        return DKRef<DKDataRef>::adopt(DKDataCreate(bytes->data(), static_cast<DKIndex>(bytes->size())));
    }
    // Any other scheme yields nothing, whatever the security level.
    if (!IsDataURL(url)) return {};
    return DKRef<DKDataRef>::adopt(DKDataCreateWithContentsOfURL(url));
}

SVGImageContent decode(DKDataRef data) {
    const std::span<const uint8_t> bytes(DKDataGetBytePtr(data), static_cast<size_t>(DKDataGetLength(data)));
    if (bytes.empty()) return {};
    // The kind is told from the bytes, not from a file extension; what is no known raster type is
    // tried as SVG.
    if (GXImageTypeOfData(bytes)) {
        try {
            return GXImageDecode(bytes);
        } catch (const DKError&) {
            return {};
        }
    }
    // A nested document is read with no options: it may load data: images only.
    SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
    if (!document->read(data, nullptr) || !document->rootNode()) return {};
    document->validateSizes();
    return document;
}

} // namespace

SVGImageContent SVGImageLoader::load(DKURLRef url) {
    if (!url) return {};
    // Without a base this is url itself, retained.
    DKRef<DKURLRef> absolute = DKRef<DKURLRef>::adopt(DKURLCopyAbsoluteURL(url));
    if (!absolute) return {};
    // Held through reading and decoding, so threads asking for the same URL decode it once.
    std::lock_guard guard(lock_);
    return loadLocked(absolute.get());
}

SVGImageContent SVGImageLoader::loadLocked(DKURLRef absolute) {
    DKStringRef text = DKURLGetString(absolute);
    if (auto found = loaded_.find(text); found != loaded_.end()) return found->second.content;
    DKRef<DKDataRef> bytes = bytesOf(absolute);
    SVGImageContent content = bytes ? decode(bytes.get()) : SVGImageContent{};
    if (auto* raster = std::get_if<GXImage>(&content)) {
        size_t pixels = raster->bytesPerRow() * raster->height();
        // Compares with the room left. With a limit of 100 and 80 used, an image of 30 exceeds 20
        // and is dropped, leaving the total at 80. Nested documents are not counted.
        if (pixels > kMaximumDecodedBytes - std::min(decodedBytes_, kMaximumDecodedBytes)) content = {};
        else decodedBytes_ += pixels;
    }
    // Empty content is recorded too, so a failed or refused URL is not tried again.
    loaded_.emplace(text, Loaded{DKRef<DKURLRef>::retain(absolute), content});
    return content;
}

} // namespace scalvex
