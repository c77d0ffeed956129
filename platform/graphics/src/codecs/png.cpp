// PNG decoding and encoding over libpng.
//
// libpng reports errors by longjmp. Every call that can jump runs inside a small
// function that holds setjmp and only trivially destructible locals; C++ objects
// (buffers, the png_struct owner) live in the callers, whose frames a jump never skips.

#include <GXGraphics/GXImageCodecs.h>
#include <GXGraphicsInternal/SRGBTransfer.h>

#include "codecs/CodecSupport.h"
#include "codecs/RowBuffer.h"
#include "color/ColorSpaceDescription.h"
#include "image/ImageStorage.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kFormat = "PNG";

struct PNGMessage {
    char text[256] = {};
};

struct PNGReadSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
    PNGMessage message;
};

void onError(png_structp png, png_const_charp text) {
    auto* message = static_cast<PNGMessage*>(png_get_error_ptr(png));
    std::snprintf(message->text, sizeof message->text, "%s", text ? text : "Unknown error.");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PNGReadSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "The file ends before the image data does.");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

class PNGReader {
public:
    PNGReader(PNGMessage* message) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PNGReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PNGReader(const PNGReader&) = delete;
    PNGReader& operator=(const PNGReader&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct PNGHeader {
    png_uint_32 width;
    png_uint_32 height;
    int sourceColorType;
    int sourceBitsPerPixel;
    bool interlaced;
    int bitDepth; // after the expanding transforms: 8 or 16
    int channels;
    size_t rowBytes;
    png_bytep icc;
    png_uint_32 iccLength;
    bool hasSRGB;
    bool hasGamma;
    double gamma;
    bool hasChromaticities;
    double white[2], red[2], green[2], blue[2];
};

bool readHeader(png_structp png, png_infop info, PNGHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &h->width, &h->height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    h->sourceColorType = colorType;
    h->sourceBitsPerPixel = bitDepth * png_get_channels(png, info);
    h->interlaced = interlace != PNG_INTERLACE_NONE;
    return true;
}

uint32_t bigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

struct PNGChunk {
    const uint8_t* type;
    uint32_t length;  // as the chunk's header declares it
    size_t available; // the bytes the file holds after the header
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    bool overruns() const { return size_t(length) + 4 > available; } // data and checksum past the end
};

// Calls visit with each chunk after the signature, in order, until visit returns
// false or the file has no room for another chunk header.
template <typename Visit>
void forEachChunk(std::span<const uint8_t> data, Visit visit) {
    size_t offset = 8;
    while (data.size() - offset >= 8) {
        const PNGChunk chunk{data.data() + offset + 4, bigEndian32(data.data() + offset), data.size() - offset - 8};
        if (!visit(chunk) || chunk.overruns()) return;
        offset += 12 + size_t(chunk.length);
    }
}

// The bytes of image data the file holds: the IDAT chunks' lengths, each cut to
// what the file really contains.
unsigned long long compressedImageBytes(std::span<const uint8_t> data) {
    unsigned long long total = 0;
    forEachChunk(data, [&](const PNGChunk& chunk) {
        if (chunk.is("IDAT")) total += std::min<size_t>(chunk.length, chunk.available);
        return !chunk.is("IEND");
    });
    return total;
}

// libpng buffers each chunk ahead of the image data whole, allocating and clearing
// the length its header declares before reading a byte of it; a header claiming
// more than the file holds must be refused first, or a few bytes cost gigabytes.
void requireChunksWithinData(std::span<const uint8_t> data) {
    forEachChunk(data, [](const PNGChunk& chunk) {
        if (chunk.is("IDAT")) return false; // image data is streamed, never buffered whole
        if (chunk.overruns()) throw GXImageDecodeError(kFormat, "A chunk claims more bytes than the file holds.");
        return true;
    });
}

// Deflate cannot expand one byte into more than 1032, so image data shorter than
// the pixels need at that ratio cannot be complete: refuse it before allocating
// for rows the file can never fill.
void requireEnoughImageData(std::span<const uint8_t> data, const PNGHeader& h) {
    constexpr unsigned long long maximumDeflateRatio = 1032;
    constexpr unsigned long long streamOverhead = 1024;
    const unsigned long long pixelBytes =
        (static_cast<unsigned long long>(h.width) * h.height * static_cast<unsigned long long>(h.sourceBitsPerPixel)) /
        8;
    if (pixelBytes > compressedImageBytes(data) * maximumDeflateRatio + streamOverhead) {
        throw GXImageDecodeError(kFormat, "The file ends before the image data does.");
    }
}

bool prepareTransforms(png_structp png, png_infop info, PNGHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int colorType = h->sourceColorType;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (png_get_bit_depth(png, info) == 16) {
        const uint16_t probe = 1;
        uint8_t first = 0;
        std::memcpy(&first, &probe, 1);
        if (first == 1) png_set_swap(png); // PNG stores big-endian; we keep host order
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->bitDepth = png_get_bit_depth(png, info);
    h->channels = png_get_channels(png, info);
    h->rowBytes = png_get_rowbytes(png, info);

    png_charp name = nullptr;
    int compression = 0;
    h->icc = nullptr;
    h->iccLength = 0;
    if (png_get_valid(png, info, PNG_INFO_iCCP)) png_get_iCCP(png, info, &name, &compression, &h->icc, &h->iccLength);
    int intent = 0;
    h->hasSRGB = png_get_valid(png, info, PNG_INFO_sRGB) && png_get_sRGB(png, info, &intent);
    h->hasGamma = png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA(png, info, &h->gamma);
    h->hasChromaticities = png_get_valid(png, info, PNG_INFO_cHRM) &&
                           png_get_cHRM(png, info, &h->white[0], &h->white[1], &h->red[0], &h->red[1], &h->green[0],
                                        &h->green[1], &h->blue[0], &h->blue[1]);
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// Rows of a non-interlaced image, each stored only once libpng has produced it.
bool readRowsAsTheyArrive(png_structp png, GXRowBuffer* buffer, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, buffer->appendRow(), nullptr);
    return true;
}

// The colour space a PNG describes: its embedded profile, else sRGB, else one
// built from gAMA (and cHRM), else the untagged default.
GXColorSpace colorSpaceOf(const PNGHeader& h, bool gray) {
    const GXColorSpaceModel model = gray ? GXColorSpaceModel::monochrome : GXColorSpaceModel::rgb;
    if (h.icc && h.iccLength > 0) {
        auto space = GXColorSpace::withICCData({h.icc, h.iccLength});
        if (space && space->model() == model) return *space;
    }
    if (h.hasSRGB) {
        if (!gray) return GXColorSpace::sRGB();
    }
    const bool usableGamma = h.hasGamma && h.gamma > 0.01 && h.gamma < 10;
    if (h.hasSRGB || usableGamma) {
        // Grey with the sRGB curve, or any space with a plain power curve.
        if (gray && !h.hasSRGB && std::fabs(h.gamma - 1 / 2.2) < 0.0005) return GXColorSpace::genericGrayGamma2_2();
        GXLcmsToneCurve curve;
        if (h.hasSRGB) {
            curve.reset(cmsBuildParametricToneCurve(nullptr, 4, gxcolor::sRGBParametricCurve));
        } else {
            curve.reset(cmsBuildGamma(nullptr, 1 / h.gamma));
        }
        cmsCIExyY white = {0.3127, 0.3290, 1};
        cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        if (h.hasChromaticities && !h.hasSRGB && h.white[1] > 0 && h.red[1] > 0 && h.green[1] > 0 && h.blue[1] > 0) {
            white = {h.white[0], h.white[1], 1};
            primaries = {{h.red[0], h.red[1], 1}, {h.green[0], h.green[1], 1}, {h.blue[0], h.blue[1], 1}};
        }
        if (curve) {
            GXLcmsProfile profile = GXMakeMatrixShaperProfile(gray, white, primaries, curve.get(), "PNG colour space");
            if (profile) {
                const auto bytes = GXProfileBytes(profile.get());
                if (auto space = GXColorSpace::withICCData(bytes)) return *space;
            }
        }
    }
    return gray ? GXColorSpace::genericGrayGamma2_2() : GXColorSpace::sRGB();
}

} // namespace

GXImage GXImageDecodePNG(std::span<const uint8_t> data) {
    PNGReadSource source{data.data(), data.size(), 0, {}};
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        throw GXImageDecodeError(kFormat, "The data does not start with the PNG signature.");
    }
    requireChunksWithinData(data);
    PNGReader reader(&source.message);
    if (!reader.png() || !reader.info()) throw std::bad_alloc();
    png_set_read_fn(reader.png(), &source, readBytes);
    // Our own limit is checked below with a clear message; libpng's must not pre-empt it.
    png_set_user_limits(reader.png(), 0x7fffffff, 0x7fffffff);

    PNGHeader header{};
    if (!readHeader(reader.png(), reader.info(), &header)) throw GXImageDecodeError(kFormat, source.message.text);
    GXCheckImageDimensions(kFormat, header.width, header.height);
    if (!prepareTransforms(reader.png(), reader.info(), &header))
        throw GXImageDecodeError(kFormat, source.message.text);
    GXCheckImageByteCount(kFormat, header.rowBytes, header.height);
    requireEnoughImageData(data, header);

    const bool gray = header.channels <= 2;
    const bool alpha = header.channels == 2 || header.channels == 4;
    const GXColorSpace space = colorSpaceOf(header, gray);

    GXRowBuffer buffer(header.rowBytes, header.height);
    if (header.interlaced) {
        // Every pass of an interlaced image writes into rows all over the image,
        // so they must all exist first; the image data was shown long enough above.
        for (size_t y = 0; y < header.height; ++y) buffer.appendRow();
        std::vector<png_bytep> rows(header.height);
        for (size_t y = 0; y < header.height; ++y) rows[y] = buffer.data() + y * header.rowBytes;
        if (!readRows(reader.png(), rows.data())) throw GXImageDecodeError(kFormat, source.message.text);
    } else if (!readRowsAsTheyArrive(reader.png(), &buffer, header.height)) {
        throw GXImageDecodeError(kFormat, source.message.text);
    }

    return GXImage::makeWithBitmap(header.width, header.height, size_t(header.bitDepth), header.rowBytes, space,
                                   {alpha ? GXImageAlphaInfo::last : GXImageAlphaInfo::none,
                                    GXImageByteOrder::defaultOrder},
                                   std::move(buffer).take());
}
