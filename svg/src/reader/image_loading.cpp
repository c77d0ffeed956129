#include "reader/SVGImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>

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

namespace {

std::optional<std::vector<uint8_t>> bytesOf(DKURLRef url) {
    if (DKURLIsFileURL(url)) {
        DKRef<DKStringRef> path = DKRef<DKStringRef>::adopt(DKURLCopyFileSystemPath(url));
        if (!path) return std::nullopt;
        return ReadRegularFile(DKStringGetCStringPtr(path.get()), SVGImageLoader::kMaximumFileBytes);
    }
    DKRef<DKStringRef> scheme = DKRef<DKStringRef>::adopt(DKURLCopyScheme(url));
    const char* schemeText = scheme ? DKStringGetCStringPtr(scheme.get()) : nullptr;
    if (!schemeText || strcasecmp(schemeText, "data") != 0) return std::nullopt;
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreateWithContentsOfURL(url));
    if (!data) return std::nullopt;
    const uint8_t* start = DKDataGetBytePtr(data.get());
    return std::vector<uint8_t>(start, start + DKDataGetLength(data.get()));
}

SVGImageContent decode(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {};
    std::span<const uint8_t> span(bytes.data(), bytes.size());
    if (GXImageTypeOfData(span)) {
        try {
            return GXImageDecode(span);
        } catch (const DKError&) {
            return {};
        }
    }
    // A nested document is read with no options: it may load data: images only.
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes.data(), static_cast<DKIndex>(bytes.size())));
    SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
    if (!document->read(data.get(), nullptr) || !document->rootNode()) return {};
    document->validateSizes();
    return document;
}

} // namespace

SVGImageContent SVGImageLoader::load(DKURLRef url) {
    if (!url) return {};
    DKRef<DKURLRef> absolute = DKRef<DKURLRef>::adopt(DKURLCopyAbsoluteURL(url));
    if (!absolute) return {};
    std::string key = DKStringGetCStringPtr(DKURLGetString(absolute.get()));
    auto found = loaded_.find(key);
    if (found != loaded_.end()) return found->second;
    std::optional<std::vector<uint8_t>> bytes = bytesOf(absolute.get());
    SVGImageContent content = bytes ? decode(*bytes) : SVGImageContent{};
    if (auto* raster = std::get_if<GXImage>(&content)) {
        size_t pixels = raster->bytesPerRow() * raster->height();
        if (pixels > kMaximumDecodedBytes - std::min(decodedBytes_, kMaximumDecodedBytes)) content = {};
        else decodedBytes_ += pixels;
    }
    loaded_.emplace(key, content);
    return content;
}

} // namespace scalvex
