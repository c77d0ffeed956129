#pragma once

// What an image element refers to: a raster image through the platform's
// codecs, or an SVG document of its own. Only data: URLs and, when the
// security level allows, local regular files of bounded size are read;
// nothing is ever fetched from the network. What is loaded belongs to the
// image nodes, so it goes with its document; nothing is kept across
// documents. Data in the document is loaded when an image node is first
// asked for it, possibly on several threads at once, so the loader lives as
// long as those nodes and loads one image at a time.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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
    // serves one read: an image referred to twice is loaded once.
    SVGImageContent load(DKURLRef url);

private:
    struct Loaded {
        DKRef<DKURLRef> url; // holds the text the entry is known by
        SVGImageContent content;
    };
    // A URL's text is known by the hash its string was made with, so a data
    // URL's kilobytes are not hashed again; equal hashes compare the text.
    struct TextHash {
        size_t operator()(DKStringRef text) const { return DKHash(text); }
    };
    struct TextEqual {
        bool operator()(DKStringRef a, DKStringRef b) const { return DKEqual(a, b); }
    };

    SVGImageContent loadLocked(DKURLRef absolute);

    std::mutex lock_;
    // By the absolute URL's text, borrowed from the entry's own URL.
    std::unordered_map<DKStringRef, Loaded, TextHash, TextEqual> loaded_;
    size_t decodedBytes_ = 0;
};

// Whether url is a data: URL: content that lies in the document.
bool IsDataURL(DKURLRef url);
// What a reference that is not data names, absolute: resolved against the
// document's folder when it has one.
DKRef<DKURLRef> LocateImageURL(DKURLRef url, DKURLRef folder);
// Whether a document read at the security level may load what located names:
// nothing at 0, local files at 1 (a reference with no scheme is one), anything
// at 2.
bool MayLoadLocatedImage(DKURLRef located, int securityLevel);

// The bytes of a local file when it is a regular file of at most maxBytes
// (devices, pipes and directories are refused before anything is read).
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, long long maxBytes);

} // namespace scalvex
