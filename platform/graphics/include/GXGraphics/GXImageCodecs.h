#pragma once

// Decoding PNG, JPEG and HEIC files into GXImage values, and encoding PNG.
//
// Every decoder throws a DKError for bytes it cannot read (corrupt, truncated,
// unsupported) and for images larger than the limits below, which are checked
// from the header before any pixel memory is allocated. Pixel memory then grows
// with the rows the data actually yields, so a short file that claims a huge
// image fails before it costs more than its own rows. Decoders and the
// encoder are safe to call from several threads at once on different data.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXImage.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// No side may exceed this many pixels...
inline constexpr size_t GXImageMaximumSide = 16384;
// ...and no image may hold more pixels than this (16384 × 16384)...
inline constexpr size_t GXImageMaximumPixelCount = size_t(1) << 28;
// ...nor take more bytes once decoded (16384 × 16384 at four 8-bit samples).
inline constexpr size_t GXImageMaximumByteCount = size_t(1) << 30;

enum class GXImageType {
    png,
    jpeg,
    heic,
};

// The type of an image file judged from its first bytes (signature, or the
// brand of an ISO media file); none when it is none of the three.
GX_GRAPHICS_EXPORT std::optional<GXImageType> GXImageTypeOfData(std::span<const uint8_t> data);

// Decodes by sniffing the type. Throws a DKError when the type is unknown or decoding fails.
GX_GRAPHICS_EXPORT GXImage GXImageDecode(std::span<const uint8_t> data);

// PNG of any colour type and bit depth. Output: 8-bit data for depths up to 8,
// 16-bit for 16; palettes expand to RGB(A); tRNS becomes an alpha channel
// (straight alpha, GXImageAlphaInfo::last). The colour space is the embedded
// iCCP profile, else sRGB for an sRGB chunk, else a space built from gAMA and
// cHRM when present, else sRGB for colour images and generic grey gamma 2.2
// for grey ones.
GX_GRAPHICS_EXPORT GXImage GXImageDecodePNG(std::span<const uint8_t> data);

// Baseline and progressive (Huffman-coded) JPEG; arithmetic-coded files are refused.
// A file that ends, or reaches a marker, inside its entropy-coded image data, or
// that is too short for the blocks its header claims, is refused as truncated
// rather than padded.
// Grey or RGB 8-bit output, no alpha. An ICC
// profile split over APP2 markers becomes the colour space (else sRGB, or
// generic grey gamma 2.2 for single-channel files). CMYK and YCCK files
// are converted to RGB when they carry a profile and refused otherwise.
GX_GRAPHICS_EXPORT GXImage GXImageDecodeJPEG(std::span<const uint8_t> data);

// HEIC/HEIF primary image through libheif: RGB or RGBA, 8-bit, or 16-bit for
// content of more than 8 bits; its ICC profile (or an nclx description naming
// Display P3 primaries) gives the colour space, sRGB otherwise.
GX_GRAPHICS_EXPORT GXImage GXImageDecodeHEIC(std::span<const uint8_t> data);

// How each row is predicted from the pixels before it before compression. `adaptive`
// picks, per row, the filter whose output has the smallest sum of magnitudes.
enum class GXPNGFilterStrategy { none, sub, up, average, paeth, adaptive };

struct GX_GRAPHICS_EXPORT GXPNGEncodingOptions {
    // 8 or 16.
    size_t bitDepth = 8;
    // Unset, the rows are coded by a coder made for rendered pictures: every non-zero
    // filtered byte a literal, every run of zeros a repeat, Huffman codes made per block of
    // rows, no search for other matches, and only a block of filtered rows at a time. Set,
    // they are compressed by general deflate at this level: 0 stores them, 1 is the fastest
    // and 12 the smallest.
    // The defaults are the export's: after Paeth, nine bytes in ten of a rendered icon lie
    // in zero runs, and coding them as runs takes half the time of deflate's fast levels for
    // files of about their size (a sixth larger for the Clear renditions, whose glass
    // repeats bytes that only a search for matches finds).
    std::optional<int> compressionLevel = std::nullopt;
    GXPNGFilterStrategy filter = GXPNGFilterStrategy::paeth;
};

// PNG bytes of the image. Grey and RGB images keep their model and space
// (CMYK images are matched to sRGB first); an alpha channel is written straight
// when the image has one. The colour space is tagged: sRGB with the sRGB chunk
// (plus its gAMA and cHRM equivalents), the device spaces not at all, every
// other space with an iCCP profile. Throws a DKError when the image has no
// colours to write (an alpha-only image) or is too large for a PNG file.
GX_GRAPHICS_EXPORT std::vector<uint8_t> GXImageEncodePNG(const GXImage& image, GXPNGEncodingOptions options = {});
// The same for an image that is no longer needed, with the same bytes: the handle is
// spent, and pixels it was the last handle on are let go as soon as they are coded,
// before the file is put together.
GX_GRAPHICS_EXPORT std::vector<uint8_t> GXImageEncodePNG(GXImage&& image, GXPNGEncodingOptions options = {});
