#pragma once

// What an image element refers to, loaded while the document is read: a
// raster image through the platform's codecs, or an SVG document of its own.
// Only data: URLs and, when the security level allows, local regular files of
// bounded size are read; nothing is ever fetched from the network. What is
// loaded belongs to the image nodes, so it goes with its document; nothing is
// kept across documents. Embedded data is loaded when an image node is first
// asked for it, possibly on several threads at once, so the loader lives as
// long as those nodes and loads one image at a time.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXImage.h>

#include "document/SVGDocument.h"

namespace scalvex {

using SVGImageContent = std::variant<std::monostate, GXImage, SVGRef<SVGDocument>>;

class SVGImageLoader {
public:
    // Files larger than this are not read as images.
    static constexpr long long kMaximumFileBytes = 64LL << 20;
    // Decoded pixels one document may hold; images beyond it stay empty.
    static constexpr size_t kMaximumDecodedBytes = size_t(512) << 20;

    // The content behind url, or nothing when it cannot be read. One loader
    // serves one read: an image referred to twice is decoded once.
    SVGImageContent load(DKURLRef url);
    // Whether url holds raster data in the document (a data: URL), whose
    // decoding may wait until the image is first asked for: its bytes are
    // kept for load(). Anything else is loaded now, so a nested document is
    // read, and reports what it reports, while its outer document is.
    bool decodesLater(DKURLRef url);

private:
    SVGImageContent loadLocked(DKURLRef absolute, const std::string& key);

    std::mutex lock_;
    std::map<std::string, SVGImageContent> loaded_;
    // Raster data to decode, by the same key as loaded_: its bytes when they
    // were decoded from the URL already, else none (decoded from the URL).
    std::map<std::string, std::optional<std::vector<uint8_t>>> waiting_;
    size_t decodedBytes_ = 0;
};

// The bytes of a local file when it is a regular file of at most maxBytes
// (devices, pipes and directories are refused before anything is read).
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, long long maxBytes);

} // namespace scalvex
