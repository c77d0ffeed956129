// PNG encoding: rows unpacked to straight samples and filtered (Paeth by default), then
// compressed. By default a block of rows at a time, each block coded as it is filtered
// by the coder made for rendered pictures (literals and zero runs), so that no more than
// a block of filtered rows exists at once. At a deflate level asked for, the whole
// filtered image as one zlib stream with libdeflate. 8-bit images stay 8-bit all the way.

#include <GXGraphics/GXImageCodecs.h>

#include "codecs/CodecSupport.h"
#include "codecs/ZeroRunDeflate.h"
#include "image/ImageStorage.h"

#include <DKFoundation/DKError.h>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr const char* kEncodingFailed = "Could not create PNG data.";
// IDAT data is split into chunks of this size; any size up to 2^31 - 1 is valid.
constexpr size_t kIDATChunkSize = size_t{1} << 20;
// Filtered rows coded at once by the default coder: few enough bytes for them, their
// tokens and their counts to stay in cache between filtering and coding.
constexpr size_t kZeroRunBlockBytes = size_t{256} << 10;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

Compressor makeCompressor(int level) {
    Compressor compressor(libdeflate_alloc_compressor(std::clamp(level, 0, 12)));
    if (!compressor) throw std::bad_alloc();
    return compressor;
}

// A byte buffer left uninitialised: the encoder writes every byte it reads, and clearing
// megabytes only to overwrite them costs as much as filtering them.
struct ByteBuffer {
    explicit ByteBuffer(size_t size) : bytes(new uint8_t[size]), size(size) {}
    uint8_t* data() const { return bytes.get(); }
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// The zlib stream of the data; `size` of the result says how much of it is used.
ByteBuffer zlibCompressed(libdeflate_compressor* compressor, const uint8_t* data, size_t size) {
    ByteBuffer out(libdeflate_zlib_compress_bound(compressor, size));
    out.size = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size);
    if (out.size == 0) throw DKError::make(kEncodingFailed, "The image data could not be compressed.");
    return out;
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void appendChunk(std::vector<uint8_t>& out, std::string_view type, const uint8_t* data, size_t size) {
    appendBigEndian(out, static_cast<uint32_t>(size));
    const size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    if (size > 0) out.insert(out.end(), data, data + size);
    appendBigEndian(out, libdeflate_crc32(0, out.data() + typeStart, size + 4));
}

void appendChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
    appendChunk(out, type, data.data(), data.size());
}

std::vector<uint8_t> bigEndianWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t word : words) appendBigEndian(out, word);
    return out;
}

uint8_t paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Sixteen bytes at a time for the filters that are plain byte arithmetic: the compiler does
// not vectorise these loops by itself at the optimisation level the suite builds with.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// Sixteen Paeth predictions at once, each from its left (a), upper (b) and upper-left (c)
// neighbours, in sixteen-bit lanes: of a, b and c, the one nearest a + b - c, ties going
// to a, then b.
using Shorts16 = int16_t __attribute__((vector_size(32)));

Bytes16 paethPredictions(Bytes16 left, Bytes16 up, Bytes16 upLeft) {
    const Shorts16 a = __builtin_convertvector(left, Shorts16), b = __builtin_convertvector(up, Shorts16),
                   c = __builtin_convertvector(upLeft, Shorts16);
    // The distances from a + b - c to a, to b and to c: magnitudes as (v ^ sign) - sign.
    const Shorts16 bc = b - c, ac = a - c, abc = bc + ac;
    const Shorts16 toA = (bc ^ (bc >> 15)) - (bc >> 15), toB = (ac ^ (ac >> 15)) - (ac >> 15),
                   toC = (abc ^ (abc >> 15)) - (abc >> 15);
    const Shorts16 takeA = (toA <= toB) & (toA <= toC);
    const Shorts16 takeB = ~takeA & (toB <= toC);
    return __builtin_convertvector((a & takeA) | (b & takeB) | (c & ~(takeA | takeB)), Bytes16);
}

// Row `row` filtered into `out` with one filter type (1 to 4); `previous` is the row above,
// all zero for the first row; bpp is the number of bytes per complete pixel.
void filterRow(int type, const uint8_t* row, const uint8_t* previous, size_t size, size_t bpp, uint8_t* out) {
    // The first pixel has nothing to its left.
    const size_t head = std::min(bpp, size);
    size_t i = head;
    switch (type) {
    case 1:
        std::memcpy(out, row, head);
        for (; i + 16 <= size; i += 16) store16(out + i, load16(row + i) - load16(row + i - bpp));
        for (; i < size; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
        return;
    case 2:
        for (i = 0; i + 16 <= size; i += 16) store16(out + i, load16(row + i) - load16(previous + i));
        for (; i < size; ++i) out[i] = uint8_t(row[i] - previous[i]);
        return;
    case 3:
        for (size_t j = 0; j < head; ++j) out[j] = uint8_t(row[j] - (previous[j] >> 1));
        for (; i + 16 <= size; i += 16) {
            const Bytes16 left = load16(row + i - bpp), up = load16(previous + i);
            // The floor of the mean without leaving eight bits.
            store16(out + i, load16(row + i) - ((left & up) + ((left ^ up) >> 1)));
        }
        for (; i < size; ++i) out[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + previous[i]) >> 1));
        return;
    case 4:
        for (size_t j = 0; j < head; ++j) out[j] = uint8_t(row[j] - previous[j]); // Paeth of (0, up, 0) is up
        for (; i + 16 <= size; i += 16) {
            store16(out + i, load16(row + i) - paethPredictions(load16(row + i - bpp), load16(previous + i),
                                                                load16(previous + i - bpp)));
        }
        for (; i < size; ++i) out[i] = uint8_t(row[i] - paethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
        return;
    default: std::memcpy(out, row, size);
    }
}

// The SUB filter applied to a row where it lies: right to left, so every byte still
// reads the unfiltered byte to its left.
void subFilterInPlace(uint8_t* row, size_t size, size_t bpp) {
    const size_t head = std::min(bpp, size);
    size_t i = size;
    while ((i - head) % 16 != 0) {
        --i;
        row[i] = uint8_t(row[i] - row[i - bpp]);
    }
    while (i > head) {
        i -= 16;
        store16(row + i, load16(row + i) - load16(row + i - bpp));
    }
}

// The sum of the filtered bytes taken as signed magnitudes: smaller sums compress better.
size_t filteredCost(const uint8_t* data, size_t size) {
    size_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i] < 128 ? data[i] : 256 - data[i];
    return sum;
}

// Writes the filter type byte and the filtered row at `out`.
void writeFilteredRow(GXPNGFilterStrategy strategy, const uint8_t* row, const uint8_t* previous, size_t size,
                      size_t bpp, uint8_t* out, std::vector<uint8_t>& scratch) {
    if (strategy != GXPNGFilterStrategy::adaptive) {
        const int type = static_cast<int>(strategy);
        out[0] = uint8_t(type);
        filterRow(type, row, previous, size, bpp, out + 1);
        return;
    }
    int best = 0;
    size_t bestCost = filteredCost(row, size);
    std::memcpy(out + 1, row, size);
    for (int type = 1; type <= 4; ++type) {
        filterRow(type, row, previous, size, bpp, scratch.data());
        const size_t cost = filteredCost(scratch.data(), size);
        if (cost < bestCost) {
            best = type;
            bestCost = cost;
            std::memcpy(out + 1, scratch.data(), size);
        }
    }
    out[0] = uint8_t(best);
}

// Row y as PNG samples: straight colour components and (when written) alpha, big-endian at 16 bits.
class RowReader {
public:
    RowReader(const GXImage::Storage& storage, size_t colorComponents, bool alpha, size_t bitDepth)
        : storage_(storage), n_(colorComponents), alpha_(alpha), bitDepth_(bitDepth) {
        if (bitDepth_ == 8 && storage_.bitsPerComponent == 8) {
            straight8_.resize(storage_.width * (n_ + 1));
        } else {
            straight16_.resize(storage_.width * (n_ + 1));
        }
    }

    void read(size_t y, uint8_t* out) {
        const size_t channels = n_ + (alpha_ ? 1 : 0);
        const size_t width = storage_.width;
        if (!straight8_.empty()) {
            // With alpha the unpacked layout is already the PNG one.
            if (alpha_) return GXUnpackRowStraight8(storage_, y, out);
            GXUnpackRowStraight8(storage_, y, straight8_.data());
            for (size_t x = 0; x < width; ++x) std::memcpy(out + x * channels, &straight8_[x * (n_ + 1)], channels);
            return;
        }
        GXUnpackRowStraight16(storage_, y, straight16_.data());
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < channels; ++c) {
                const uint16_t value = straight16_[x * (n_ + 1) + c];
                if (bitDepth_ == 8) {
                    *out++ = static_cast<uint8_t>((value + 128) / 257);
                } else {
                    *out++ = static_cast<uint8_t>(value >> 8);
                    *out++ = static_cast<uint8_t>(value & 0xFF);
                }
            }
        }
    }

private:
    const GXImage::Storage& storage_;
    size_t n_;
    bool alpha_;
    size_t bitDepth_;
    std::vector<uint8_t> straight8_;
    std::vector<uint16_t> straight16_;
};

// The rows read and filtered from the top down, each after its filter type byte; the row
// above is kept from one to the next.
class RowFilter {
public:
    RowFilter(RowReader& reader, GXPNGFilterStrategy strategy, size_t rowBytes, size_t bpp)
        : reader_(reader), strategy_(strategy), rowBytes_(rowBytes), bpp_(bpp) {
        // SUB needs no row but the one it filters: it is read straight into its place.
        if (strategy_ != GXPNGFilterStrategy::sub) {
            previous_.assign(rowBytes_, 0);
            current_.resize(rowBytes_);
            scratch_.resize(rowBytes_);
        }
    }

    // Writes the next row, rowBytes + 1 bytes, at `out`.
    void writeNext(uint8_t* out) {
        if (strategy_ == GXPNGFilterStrategy::sub) {
            out[0] = 1;
            reader_.read(next_++, out + 1);
            subFilterInPlace(out + 1, rowBytes_, bpp_);
            return;
        }
        reader_.read(next_++, current_.data());
        writeFilteredRow(strategy_, current_.data(), previous_.data(), rowBytes_, bpp_, out, scratch_);
        std::swap(previous_, current_);
    }

private:
    RowReader& reader_;
    GXPNGFilterStrategy strategy_;
    size_t rowBytes_, bpp_;
    size_t next_ = 0;
    std::vector<uint8_t> previous_, current_, scratch_;
};

} // namespace

namespace {

// How the image's rows are laid out as PNG samples.
struct RowLayout {
    size_t colorComponents;
    bool alpha;
    size_t bpp;      // bytes per complete pixel
    size_t rowBytes; // without the filter type byte
    size_t filteredBytes;
};

// The filtered rows compressed all at once by libdeflate at the level asked for.
ByteBuffer deflatedRows(RowReader& reader, const RowLayout& layout, GXPNGFilterStrategy strategy, size_t height,
                        libdeflate_compressor* compressor) {
    ByteBuffer filtered(layout.filteredBytes);
    RowFilter rows(reader, strategy, layout.rowBytes, layout.bpp);
    for (size_t y = 0; y < height; ++y) rows.writeNext(filtered.data() + y * (layout.rowBytes + 1));
    return zlibCompressed(compressor, filtered.data(), layout.filteredBytes);
}

// The filtered rows coded by the zero-run coder a block of rows at a time, each block as
// soon as it is filtered.
void codeRowsWithZeroRuns(RowReader& reader, const RowLayout& layout, GXPNGFilterStrategy strategy, size_t height,
                          ZeroRunZlibWriter& writer) {
    const size_t filteredRowBytes = layout.rowBytes + 1;
    const size_t rowsPerBlock =
        std::clamp<size_t>(kZeroRunBlockBytes / filteredRowBytes, 1, std::max<size_t>(height, 1));
    std::vector<uint8_t> block(rowsPerBlock * filteredRowBytes);
    RowFilter rows(reader, strategy, layout.rowBytes, layout.bpp);
    size_t y = 0;
    do {
        const size_t count = std::min(rowsPerBlock, height - y);
        for (size_t i = 0; i < count; ++i) rows.writeNext(block.data() + i * filteredRowBytes);
        y += count;
        writer.appendBlock(block.data(), count * filteredRowBytes, y == height);
    } while (y < height);
}

std::vector<uint8_t> encodePNG(GXImage source, GXPNGEncodingOptions options) {
    DK_ASSERT(options.bitDepth == 8 || options.bitDepth == 16, "PNG images are written with 8 or 16 bits");
    if (source.alphaInfo() == GXImageAlphaInfo::alphaOnly) {
        throw DKError::make(kEncodingFailed, "An alpha-only image has no colours to write.");
    }
    // PNG holds grey and RGB; other models are matched to sRGB first.
    const GXColorSpaceModel model = source.colorSpace().model();
    GXImage image =
        model == GXColorSpaceModel::monochrome || model == GXColorSpaceModel::rgb
            ? std::move(source)
            : source.convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, GXColorSpace::sRGB());
    if (image.width() > 0x7fffffff || image.height() > 0x7fffffff) {
        throw DKError::make(kEncodingFailed, "The image is too large for a PNG file.");
    }
    const GXColorSpace space = image.colorSpace();
    const size_t width = image.width(), height = image.height();
    RowLayout layout{space.numberOfComponents(), image.hasAlpha(), 0, 0, 0};
    layout.bpp = (layout.colorComponents + (layout.alpha ? 1 : 0)) * (options.bitDepth / 8);
    if (__builtin_mul_overflow(width, layout.bpp, &layout.rowBytes) ||
        __builtin_mul_overflow(layout.rowBytes + 1, height, &layout.filteredBytes)) {
        throw DKError::make(kEncodingFailed, "The image is too large for a PNG file.");
    }

    RowReader reader(GXImageStorageOf(image), layout.colorComponents, layout.alpha, options.bitDepth);
    Compressor compressor;
    std::optional<ByteBuffer> deflated;
    std::optional<ZeroRunZlibWriter> zeroRunWriter;
    std::span<const uint8_t> compressed;
    if (options.compressionLevel) {
        compressor = makeCompressor(*options.compressionLevel);
        deflated.emplace(deflatedRows(reader, layout, options.filter, height, compressor.get()));
        compressed = {deflated->data(), deflated->size};
    } else {
        zeroRunWriter.emplace();
        codeRowsWithZeroRuns(reader, layout, options.filter, height, *zeroRunWriter);
        compressed = zeroRunWriter->finish();
    }
    // The pixels go before the file is put together, when this was their last handle.
    { const GXImage spent = std::move(image); }
    // A profile that goes with the pixels is compressed as well, the same way, then the
    // compressor's tables go before the file is put together, so its bytes can take their
    // place. (Most of a profile's bytes are zeros too; making a deflate compressor for
    // its few hundred bytes would cost a small export more than coding all its pixels.)
    const bool untagged = space == GXColorSpace::deviceRGB() || space == GXColorSpace::deviceGray();
    const auto icc = space == GXColorSpace::sRGB() || untagged ? std::nullopt : space.iccData();
    std::vector<uint8_t> profile;
    if (icc && compressor) {
        const ByteBuffer deflatedProfile = zlibCompressed(compressor.get(), icc->data(), icc->size());
        profile.assign(deflatedProfile.data(), deflatedProfile.data() + deflatedProfile.size);
    } else if (icc) {
        ZeroRunZlibWriter profileWriter;
        profileWriter.appendBlock(icc->data(), icc->size(), /*last=*/true);
        const std::span<const uint8_t> coded = profileWriter.finish();
        profile.assign(coded.begin(), coded.end());
    }
    compressor.reset();

    std::vector<uint8_t> bytes;
    bytes.reserve(compressed.size() + 256);
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bytes.insert(bytes.end(), signature, signature + 8);

    std::vector<uint8_t> header = bigEndianWords({uint32_t(width), uint32_t(height)});
    const size_t n = layout.colorComponents;
    const uint8_t colorType = n == 1 ? (layout.alpha ? 4 : 0) : (layout.alpha ? 6 : 2);
    // Bit depth, colour type, compression, filter method, no interlacing.
    header.insert(header.end(), {uint8_t(options.bitDepth), colorType, 0, 0, 0});
    appendChunk(bytes, "IHDR", header);

    if (space == GXColorSpace::sRGB()) {
        // sRGB with perceptual intent, and the gamma and chromaticities that stand for it in
        // readers that do not know the sRGB chunk.
        appendChunk(bytes, "gAMA", bigEndianWords({45455}));
        appendChunk(bytes, "cHRM", bigEndianWords({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
        const uint8_t perceptual = 0;
        appendChunk(bytes, "sRGB", &perceptual, 1);
    } else if (icc) {
        static constexpr std::string_view name = "ICC Profile";
        std::vector<uint8_t> chunk(name.begin(), name.end());
        chunk.insert(chunk.end(), {0, 0}); // the name's terminator, then zlib compression
        chunk.insert(chunk.end(), profile.begin(), profile.end());
        appendChunk(bytes, "iCCP", chunk);
    }

    for (size_t offset = 0; offset < compressed.size(); offset += kIDATChunkSize) {
        appendChunk(bytes, "IDAT", compressed.data() + offset, std::min(kIDATChunkSize, compressed.size() - offset));
    }
    appendChunk(bytes, "IEND", nullptr, 0);
    return bytes;
}

} // namespace

std::vector<uint8_t> GXImageEncodePNG(const GXImage& image, GXPNGEncodingOptions options) {
    return encodePNG(image, options);
}

std::vector<uint8_t> GXImageEncodePNG(GXImage&& image, GXPNGEncodingOptions options) {
    return encodePNG(std::move(image), options);
}
