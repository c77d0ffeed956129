#pragma once

// What a GXImage handle shares, and the row unpacking that conversions and
// the PNG encoder build on.

#include <GXGraphics/GXImage.h>

#include <memory>
#include <mutex>

// Made only through std::make_shared, so that a codec can tell how many handles share it.
struct GXImage::Storage : std::enable_shared_from_this<GXImage::Storage> {
    size_t width = 0;
    size_t height = 0;
    size_t bitsPerComponent = 8;
    size_t bytesPerRow = 0;
    size_t channels = 0; // per pixel, alpha and padding included
    GXColorSpace colorSpace;
    GXBitmapInfo bitmapInfo;
    // The pixels: bytes the image was made with, either a vector or memory handed
    // over with its own release.
    std::vector<uint8_t> ownedBytes;
    std::shared_ptr<const uint8_t> handedBytes;
    size_t handedSize = 0;
    std::span<const uint8_t> bytes() const {
        if (handedBytes) return {handedBytes.get(), handedSize};
        return ownedBytes;
    }

    // The last 8-bit RGB conversion, kept because contexts draw the same image
    // into the same kind of surface again and again.
    mutable std::mutex conversionMutex;
    mutable std::optional<GXBitmapInfo> convertedInfo;
    mutable std::optional<GXColorSpace> convertedSpace;
    mutable std::shared_ptr<const Storage> converted;

    Storage(GXColorSpace space) : colorSpace(std::move(space)) {}
};

// The number of colour components an image's pixels carry (0 for alpha-only images).
size_t GXImageColorComponents(const GXImage::Storage& storage);

// Row y as straight 16-bit samples: the colour components followed by alpha
// (65535 for images without alpha). out holds width × (colour components + 1) values.
void GXUnpackRowStraight16(const GXImage::Storage& storage, size_t y, uint16_t* out);
// The same for an 8-bit image as straight 8-bit samples (255 for images without alpha),
// equal to the 16-bit samples rounded to 8 bits.
void GXUnpackRowStraight8(const GXImage::Storage& storage, size_t y, uint8_t* out);
