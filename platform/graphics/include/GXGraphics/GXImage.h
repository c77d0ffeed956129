#pragma once

// Raster images: shared, immutable pixel buffers with their layout and colour space.
//
// A GXImage is a cheap handle; copies share the pixels. Layouts:
// - 8 bits per component: 1, 2, 3 or 4 bytes per pixel.
// - 16 bits per component: samples are host-endian uint16 values.
// Components are the colour space's components plus an alpha or padding
// channel as GXImageAlphaInfo says. With GXImageByteOrder::little32 (8-bit,
// 4 components only) each pixel is one host 32-bit word read little-endian,
// so premultipliedFirst + little32 is B, G, R, A in memory on this platform:
// exactly the layout of a Cairo ARGB32 image surface.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXGeometry.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

enum class GXImageAlphaInfo {
    none,               // colour components only
    premultipliedLast,  // colour then alpha, colour multiplied by alpha
    premultipliedFirst, // alpha then colour, colour multiplied by alpha
    last,               // colour then straight alpha
    first,              // straight alpha then colour
    noneSkipLast,       // colour then an unused channel
    noneSkipFirst,      // an unused channel then colour
    alphaOnly,          // a single alpha channel (masks); the colour space is not consulted
};

enum class GXImageByteOrder {
    defaultOrder, // bytes or host uint16 samples in the channel order the alpha info names
    little32,     // 8-bit, four channels: each pixel a 32-bit word stored little-endian
};

// The bitmap layout of the suite's drawing contexts: premultiplied alpha first,
// 32-bit little-endian words.
struct GX_GRAPHICS_EXPORT GXBitmapInfo {
    GXImageAlphaInfo alphaInfo = GXImageAlphaInfo::premultipliedFirst;
    GXImageByteOrder byteOrder = GXImageByteOrder::little32;
    bool operator==(const GXBitmapInfo&) const = default;
};

class GX_GRAPHICS_EXPORT GXImage {
public:
    // An image over the given bytes. The layout must be consistent (bits per
    // component 8 or 16; bytesPerRow at least width × bytes per pixel; data at
    // least bytesPerRow × height bytes; little32 only with 8-bit four-channel
    // pixels); an inconsistent layout is a programming error. Width and height
    // are at least 1.
    static GXImage makeWithBitmap(size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                  GXColorSpace colorSpace, GXBitmapInfo bitmapInfo, std::vector<uint8_t> data);
    // The same over `size` bytes the image takes over as they are, released with the
    // pointer's deleter when the last handle goes: pixels drawn into memory that was
    // never cleared or copied (a vector clears every byte it is made with).
    static GXImage makeWithBitmap(size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                  GXColorSpace colorSpace, GXBitmapInfo bitmapInfo, std::shared_ptr<const uint8_t> data,
                                  size_t size);

    size_t width() const;
    size_t height() const;
    GXSize size() const { return GXSize(static_cast<double>(width()), static_cast<double>(height())); }
    size_t bitsPerComponent() const;
    size_t bitsPerPixel() const;
    size_t bytesPerRow() const;
    // Channels per pixel, alpha and padding included.
    size_t channelsPerPixel() const;
    const GXColorSpace& colorSpace() const;
    GXImageAlphaInfo alphaInfo() const;
    GXImageByteOrder byteOrder() const;
    GXBitmapInfo bitmapInfo() const { return {alphaInfo(), byteOrder()}; }
    bool hasAlpha() const;
    std::span<const uint8_t> data() const;

    // The image as 8-bit, four-channel pixels in the given layout (alphaInfo
    // one of premultipliedLast/First, last, first, noneSkipLast/First), with
    // tightly packed rows (bytesPerRow = width × 4). When a colour space is
    // given the pixels are matched into it (it must be an RGB space);
    // otherwise RGB pixels keep their space, and grey or CMYK pixels are
    // matched to sRGB (extended sRGB from an extended grey, device RGB from
    // device grey). Images without alpha come out opaque; alpha-only images
    // come out black with their alpha. The last conversion is remembered, so
    // asking again for the same layout and space costs nothing.
    GXImage convertedTo8BitRGB(GXBitmapInfo bitmapInfo,
                               const std::optional<GXColorSpace>& colorSpace = std::nullopt) const;
    // The same conversion, made from an earlier one: where this image's pixels equal
    // `earlier`'s, what they became in `earlierConverted` (earlier's conversion into
    // this layout and space) is copied, and only the rest is converted. A picture
    // redrawn after a small change costs little this way. Converted whole when the
    // earlier image is not of this one's size, depth, layout and space.
    GXImage convertedTo8BitRGB(GXBitmapInfo bitmapInfo, const std::optional<GXColorSpace>& colorSpace,
                               const GXImage& earlier, const GXImage& earlierConverted) const;

    // Straight (unpremultiplied) R, G, B, A bytes, tightly packed.
    std::vector<uint8_t> straightRGBA8() const;
    // Premultiplied R, G, B, A bytes, tightly packed.
    std::vector<uint8_t> premultipliedRGBA8() const;

    // The part of the image inside rect (pixel coordinates, first row at the
    // top), the rectangle first made integral and intersected with the image's
    // bounds; none when nothing remains.
    std::optional<GXImage> cropped(const GXRect& rect) const;

    // Same pixels, same layout (the buffers may differ).
    friend bool operator==(const GXImage& a, const GXImage& b);

    struct Storage;
    // The shared pixel storage, for the library's own conversions and codecs.
    friend const Storage& GXImageStorageOf(const GXImage& image);

private:
    explicit GXImage(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_;
};
