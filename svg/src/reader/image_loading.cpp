#include "reader/SVGImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <string_view>

#include <DKFoundation/Base64.h>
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

namespace {

// The absolute form of url and the text it is known by.
bool keyOf(DKURLRef url, DKRef<DKURLRef>* absolute, std::string* key) {
    if (!url) return false;
    *absolute = DKRef<DKURLRef>::adopt(DKURLCopyAbsoluteURL(url));
    if (!*absolute) return false;
    *key = DKStringGetCStringPtr(DKURLGetString(absolute->get()));
    return true;
}

bool isEmbedded(DKURLRef url) {
    DKRef<DKStringRef> scheme = DKRef<DKStringRef>::adopt(DKURLCopyScheme(url));
    const char* schemeText = scheme ? DKStringGetCStringPtr(scheme.get()) : nullptr;
    return schemeText && strcasecmp(schemeText, "data") == 0;
}

enum class EmbeddedKind { raster, other, unknown };

// What a data URL holds, told from the first bytes of its payload alone:
// every raster format is known by a signature within them, and decoding a
// large image's whole payload only to read its signature costs as much as
// the rest of its document's reading. The first bytes decoded from a prefix
// of the payload are the whole payload's first bytes, so a signature found
// there is the payload's. Unknown when the prefix cannot tell (an escape in
// it, text that is not Base64, a signature longer than it), so that the
// caller decodes the whole payload as before.
EmbeddedKind sniffEmbedded(std::string_view url) {
    // Characters of Base64 taken: 48 bytes, which hold every signature but a
    // long list of brands.
    constexpr size_t kPrefix = 64;
    if (url.size() < 5 || strncasecmp(url.data(), "data:", 5) != 0) return EmbeddedKind::unknown;
    url.remove_prefix(5);
    if (const size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos) return EmbeddedKind::unknown;
    const std::string_view header = url.substr(0, comma);
    const std::string_view payload = url.substr(comma + 1);
    const bool base64 = header.size() >= 7 && strncasecmp(header.data() + header.size() - 7, ";base64", 7) == 0;
    const bool whole = payload.size() <= kPrefix;
    const std::string_view prefix = payload.substr(0, kPrefix);
    if (prefix.find('%') != std::string_view::npos) return EmbeddedKind::unknown;
    std::vector<uint8_t> bytes;
    if (base64) {
        // A prefix of whole groups has no padding: padding inside it means
        // the payload ends there, which only the whole payload can say.
        if (!whole && prefix.find('=') != std::string_view::npos) return EmbeddedKind::unknown;
        std::optional<std::vector<uint8_t>> decoded = dk::base64Decode(prefix, dk::Base64Padding::optional);
        if (!decoded) return EmbeddedKind::unknown;
        bytes = std::move(*decoded);
    } else {
        bytes.assign(prefix.begin(), prefix.end());
    }
    if (GXImageTypeOfData(std::span<const uint8_t>(bytes.data(), bytes.size()))) return EmbeddedKind::raster;
    return whole ? EmbeddedKind::other : EmbeddedKind::unknown;
}

} // namespace

SVGImageContent SVGImageLoader::load(DKURLRef url) {
    DKRef<DKURLRef> absolute;
    std::string key;
    if (!keyOf(url, &absolute, &key)) return {};
    std::lock_guard guard(lock_);
    return loadLocked(absolute.get(), key);
}

bool SVGImageLoader::decodesLater(DKURLRef url) {
    DKRef<DKURLRef> absolute;
    std::string key;
    if (!keyOf(url, &absolute, &key) || !isEmbedded(absolute.get())) return false;
    std::lock_guard guard(lock_);
    if (loaded_.count(key)) return false;
    if (waiting_.count(key)) return true;
    const EmbeddedKind kind = sniffEmbedded(key);
    if (kind == EmbeddedKind::raster) {
        // Decoded from the URL when first asked for.
        waiting_.emplace(key, std::nullopt);
        return true;
    }
    std::optional<std::vector<uint8_t>> bytes;
    if (kind == EmbeddedKind::unknown) {
        bytes = bytesOf(absolute.get());
        if (bytes && !bytes->empty() && GXImageTypeOfData(std::span<const uint8_t>(bytes->data(), bytes->size()))) {
            waiting_.emplace(key, std::move(bytes));
            return true;
        }
    }
    // Read now, from the bytes in hand.
    if (bytes) waiting_.emplace(key, std::move(bytes));
    loadLocked(absolute.get(), key);
    return false;
}

SVGImageContent SVGImageLoader::loadLocked(DKURLRef absolute, const std::string& key) {
    auto found = loaded_.find(key);
    if (found != loaded_.end()) return found->second;
    std::optional<std::vector<uint8_t>> bytes;
    if (auto kept = waiting_.find(key); kept != waiting_.end()) {
        bytes = std::move(kept->second);
        waiting_.erase(kept);
    }
    if (!bytes) bytes = bytesOf(absolute);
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
