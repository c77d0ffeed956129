/*
 * Translates between file extensions and MIME types by scanning one small fixed table, and sorts
 * out which folder extensions count as packages. Lookups by extension ignore case, while lookups
 * by content type compare exactly, and both give nothing when no row matches.
 */
#include "ContentTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace facetry {

namespace {

struct KnownType {
    const char* extension;
    const char* contentType;
};

// The first extension of a type is its preferred one.
constexpr std::array<KnownType, 15> knownTypes{{
    {"png", "image/png"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"svg", "image/svg+xml"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"txt", "text/plain"},
    {"json", "application/json"},
    {"pdf", "application/pdf"},
}};

std::string lowercased(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<std::string> contentTypeForExtension(const std::string& extension) {
    // The table's extensions have no dot and are lowercase, so "PNG" matches but ".png" does not.
    const std::string wanted = lowercased(extension);
    for (const auto& known : knownTypes) {
        if (wanted == known.extension) return std::string(known.contentType);
    }
    return std::nullopt;
}

std::optional<std::string> preferredExtension(const std::string& contentType) {
    // The scan stops at the first row, so "image/jpeg" gives "jpeg" and not "jpg"; reordering rows
    // changes the answer.
    for (const auto& known : knownTypes) {
        if (contentType == known.contentType) return std::string(known.extension);
    }
    return std::nullopt;
}

std::string imageTypeIdentifier(GXImageType type) {
    switch (type) {
    case GXImageType::png: return pngTypeIdentifier;
    case GXImageType::jpeg: return jpegTypeIdentifier;
    case GXImageType::heic: return heicTypeIdentifier;
    }
    return pngTypeIdentifier;
}

bool isPackageExtension(const std::string& extension) {
    const std::string wanted = lowercased(extension);
    return wanted == "icon" || wanted == "framework" || wanted == "bundle";
}

} // namespace facetry
