// Image type sniffing and the shared decoder limits.

#include "codecs/CodecSupport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// Recognises PNG, JPEG and HEIC data from its leading bytes and hands it to the matching decoder.
// GXImageDecode relies on GXImageTypeOfData, which tries two fixed signatures with this
// length-checked prefix test and then parses the HEIF file type box. The remaining functions serve
// decoders: they throw on empty or oversized images, word the errors and load a decoder library.
// The dimension check has to run before the byte count check, whose product relies on bounded
// sides.
bool hasPrefix(std::span<const uint8_t> data, std::initializer_list<uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// HEIF still images of the HEVC family, and the generic still-image brand.
constexpr std::array<std::string_view, 7> kHEICBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1"};

// Reads four bytes whatever the span's length, so a caller must pass at least four.
bool isHEICBrand(std::span<const uint8_t> brand) {
    const std::string_view text(reinterpret_cast<const char*>(brand.data()), 4);
    return std::find(kHEICBrands.begin(), kHEICBrands.end(), text) != kHEICBrands.end();
}

bool isHEIC(std::span<const uint8_t> data) {
    // Sixteen bytes cover the box size, the type, the major brand and the minor version, so the
    // fixed reads below stay in bounds.
    if (data.size() < 16 || std::memcmp(data.data() + 4, "ftyp", 4) != 0) return false;
    const size_t boxSize = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    // Bounding the box by the data keeps the brand loop inside the span. A box of 24 bytes has two
    // compatible brands, read at offsets 16 and 20; a box of 16 has none.
    if (boxSize < 16 || boxSize > data.size()) return false;
    if (isHEICBrand(data.subspan(8, 4))) return true;
    // Compatible brands follow the major brand and its minor version.
    for (size_t offset = 16; offset + 4 <= boxSize; offset += 4) {
        if (isHEICBrand(data.subspan(offset, 4))) return true;
    }
    return false;
}

} // namespace

std::optional<GXImageType> GXImageTypeOfData(std::span<const uint8_t> data) {
    if (hasPrefix(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return GXImageType::png;
    if (hasPrefix(data, {0xFF, 0xD8, 0xFF})) return GXImageType::jpeg;
    if (isHEIC(data)) return GXImageType::heic;
    return std::nullopt;
}

GXImage GXImageDecode(std::span<const uint8_t> data) {
    const auto type = GXImageTypeOfData(data);
    if (!type) throw DKError::make("The data is not a PNG, JPEG or HEIC image.");
    switch (*type) {
    case GXImageType::png: return GXImageDecodePNG(data);
    case GXImageType::jpeg: return GXImageDecodeJPEG(data);
    case GXImageType::heic: return GXImageDecodeHEIC(data);
    }
    DK_UNREACHABLE();
}

void GXCheckImageDimensions(const char* format, unsigned long long width, unsigned long long height) {
    if (width == 0 || height == 0) throw GXImageDecodeError(format, "The image has no pixels.");
    // The sides are tested first, so the product is formed only from two values within the side
    // limit.
    if (width > GXImageMaximumSide || height > GXImageMaximumSide || width * height > GXImageMaximumPixelCount) {
        throw DKError::make("The " + std::string(format) + " image is too large (" + std::to_string(width) + " × " +
                                std::to_string(height) + " pixels).",
                            "Images may be at most " + std::to_string(GXImageMaximumSide) + " pixels wide and high.");
    }
}

void GXCheckImageByteCount(const char* format, unsigned long long rowBytes, unsigned long long height) {
    // Both factors are below 2^32 here (sides are checked first), so the product cannot wrap.
    if (rowBytes * height > GXImageMaximumByteCount) {
        throw DKError::make("The " + std::string(format) + " image is too large (" +
                                std::to_string(rowBytes * height / (1024 * 1024)) + " MB of pixels).",
                            "Decoded images may take at most " +
                                std::to_string(GXImageMaximumByteCount / (1024 * 1024)) + " MB.");
    }
}

DKError GXImageDecodeError(const char* format, const std::string& reason) {
    return DKError::make("The " + std::string(format) + " image could not be read.", reason);
}

void* GXLoadDecoderLibrary(const char* format, const char* fileName) {
    void* library = dk::loadLibrary(fileName);
    if (!library) {
        // dlerror clears its message when read, so it is called once and kept; if it returns null,
        // the file name stands in for the reason.
        const char* reason = ::dlerror();
        throw GXImageDecodeError(format, std::string("The ") + format +
                                             " decoder could not be loaded: " + (reason ? reason : fileName));
    }
    return library;
}
