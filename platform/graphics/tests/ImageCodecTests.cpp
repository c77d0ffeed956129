/*
 * Checks the PNG, JPEG and HEIC codecs and the pixel conversions of GXImage against bytes built
 * here. The helpers make inputs in three ways: synthetic images put through the encoder under
 * test, files written directly with libpng, libjpeg and libheif, and hand-made or patched headers
 * whose checksums are still right. Most tests then decode such bytes and compare samples, colour
 * space or the DKError thrown. A replaced global operator new records the largest request in a
 * shared counter; the test on oversized headers resets it before each decode and reads it
 * afterwards. That counter is the state the tests share, so a test that relies on it must reset it
 * first.
 */
#include <GXGraphics/GXImageCodecs.h>

#include <DKFoundation/DKError.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <new>
#include <string>
#include <vector>

// The largest single request made through operator new, so tests can show that a
// decoder never sizes a buffer from a header its data does not back up.
namespace {
// Atomic because operator new runs on whichever thread allocates, including the parallel encodes
// further down. It holds a running maximum, not a sum, and stays at its highest value until a test
// stores zero. Memory that a C library takes straight from malloc does not pass through here.
std::atomic<size_t> largestAllocation{0};
}

// Replaces the global operator for the whole test program, so requests made inside the code under
// test are recorded too. The size is noted before malloc is tried, so even a request that fails
// counts.
void* operator new(size_t size) {
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    // When another thread changes the maximum first, or the weak exchange fails spuriously, seen
    // is reloaded with the current value and the loop tests again. It ends once this size is
    // stored or a value at least as large is there. Relaxed order is enough, since no other data
    // is published through the counter.
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // A request for zero bytes must still give a non-null pointer, which malloc(0) does not
    // promise, so one byte is asked for instead.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// GCC takes the free() below for a mismatch with the new above, which it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Both forms of delete have to be replaced along with new: the memory comes from malloc and must
// go back through free. The compiler may call the sized form below when it knows the object's
// size.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace {

using Bytes = std::vector<uint8_t>;

// A small image whose every sample differs: value = f(x, y, channel).
GXImage makeImage(size_t width, size_t height, size_t bits, GXColorSpace space, GXImageAlphaInfo alpha) {
    // Any alpha setting other than none adds one channel after the colour components. Rows are
    // packed without padding: 7 pixels of 16-bit RGBA take 7 * 4 * 16 / 8 = 56 bytes.
    const size_t channels = space.numberOfComponents() + (alpha == GXImageAlphaInfo::none ? 0 : 1);
    const size_t rowBytes = width * channels * bits / 8;
    Bytes data(rowBytes * height);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < channels; ++c) {
                const size_t i = (y * width + x) * channels + c;
                if (bits == 8) {
                    // The values run 11, 48, 85 and so on, modulo 256. Since 37 is odd, a value
                    // comes back only after 256 samples, so swapped channels, shifted pixels or
                    // mixed-up rows show in a comparison of small images.
                    data[y * rowBytes + (x * channels + c)] = static_cast<uint8_t>(i * 37 + 11);
                } else {
                    const uint16_t value = static_cast<uint16_t>(i * 4099 + 313);
                    // Copied with memcpy because the byte buffer holds 16-bit samples in the
                    // machine's own order, and writing through a cast pointer would break the
                    // aliasing rules.
                    std::memcpy(&data[y * rowBytes + (x * channels + c) * 2], &value, 2);
                }
            }
        }
    }
    return GXImage::makeWithBitmap(width, height, bits, rowBytes, std::move(space),
                                   {alpha, GXImageByteOrder::defaultOrder}, std::move(data));
}

bool containsChunk(const Bytes& png, const char* type) {
    // Looks for the four letters anywhere in the bytes rather than walking from chunk to chunk, so
    // type must point to at least four characters.
    return std::search(png.begin(), png.end(), type, type + 4) != png.end();
}

uint32_t crc32(const uint8_t* data, size_t size) {
    // The register starts as all ones and is inverted at the end, as the PNG checksum requires.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Handles one bit a turn, lowest first. The term 0 - (crc & 1) is all ones when the low
        // bit is set and zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

void putBE32(uint8_t* out, uint32_t value) {
    // PNG stores its integers with the high byte first, whatever the machine's order: 100000 is
    // 0x000186A0 and becomes 0, 1, 134, 160.
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// A PNG signature and an IHDR with a valid checksum claiming the given size.
Bytes pngHeaderClaiming(uint32_t width, uint32_t height, uint8_t bitDepth = 8, uint8_t colorType = 6,
                        uint8_t interlace = 0) {
    // Eight bytes of signature, then the body length 13 and the chunk type. The body built below
    // starts at offset 16; its bytes 10 and 11, the compression and filter methods, stay zero, the
    // one value PNG defines for each.
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    uint8_t body[13] = {};
    putBE32(body, width);
    putBE32(body + 4, height);
    body[8] = bitDepth;
    body[9] = colorType;
    body[12] = interlace;
    bytes.insert(bytes.end(), body, body + 13);
    uint8_t crc[4];
    // A chunk's checksum covers its type and body but not its length: 4 + 13 = 17 bytes, starting
    // at offset 12, after the signature and the length field.
    putBE32(crc, crc32(bytes.data() + 12, 17));
    bytes.insert(bytes.end(), crc, crc + 4);
    // An image-data chunk follows, so only the size can be the reason to refuse it.
    const size_t idat = bytes.size();
    // The chunk declares 16 bytes and really holds 16, all zero, so its framing is consistent. Its
    // checksum again skips the length field and covers 4 + 16 = 20 bytes.
    const uint8_t idatHeader[8] = {0, 0, 0, 16, 'I', 'D', 'A', 'T'};
    bytes.insert(bytes.end(), idatHeader, idatHeader + 8);
    bytes.resize(bytes.size() + 16, 0);
    putBE32(crc, crc32(bytes.data() + idat + 4, 20));
    bytes.insert(bytes.end(), crc, crc + 4);
    return bytes;
}

// Writes PNG forms our encoder never produces (palettes, tRNS, low bit depths, gAMA).
struct RawPNG {
    // The pointers are borrowed, so the arrays behind them must live until encodeRaw returns. A
    // null palette, paletteAlpha or transparentColor leaves out the matching data; rowBytes is the
    // distance from one row of pixels to the next.
    png_uint_32 width, height;
    int bitDepth, colorType;
    const png_color* palette;
    int paletteSize;
    const png_byte* paletteAlpha;
    int paletteAlphaSize;
    const png_color_16* transparentColor;
    double gamma; // 0: none
    const uint8_t* pixels;
    size_t rowBytes;
    int interlace;
};

// The write callback for libpng. The pointer it fetches is the one given to png_set_write_fn, so
// that must be a Bytes; libpng calls this repeatedly and the pieces are joined in order.
void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Takes plain pointers and keeps no object with a destructor in its own frame, because libpng
// reports errors with longjmp, and jumping over such objects is undefined in C++. Code added here
// should keep to that. Its wrapper encodeRaw owns the vector and turns a false result into a test
// failure.
bool writeRaw(const RawPNG* raw, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The first call returns zero and goes on. An error in one of the libpng calls below comes
    // back here with a non-zero value; the structures are then freed, and out may hold part of a
    // file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, nullptr);
    png_set_IHDR(png, info, raw->width, raw->height, raw->bitDepth, raw->colorType, raw->interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (raw->palette) png_set_PLTE(png, info, raw->palette, raw->paletteSize);
    if (raw->paletteAlpha || raw->transparentColor) {
        png_set_tRNS(png, info, raw->paletteAlpha, raw->paletteAlphaSize, raw->transparentColor);
    }
    // The gAMA chunk holds the encoding exponent, not the display gamma: samples encoded for gamma
    // 2.2 are described by 1 / 2.2, and linear samples by 1.0.
    if (raw->gamma > 0) png_set_gAMA(png, info, raw->gamma);
    png_write_info(png, info);
    // This gives 7 passes for Adam7 and 1 without interlacing. In each pass libpng is handed every
    // full row and picks out the pixels belonging to that pass, so the inner loop is the same for
    // both.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < raw->height; ++y) png_write_row(png, raw->pixels + y * raw->rowBytes);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes encodeRaw(const RawPNG& raw) {
    Bytes out;
    EXPECT_TRUE(writeRaw(&raw, &out));
    return out;
}

// Expects packed rows of 8-bit samples, width * components bytes each, with one, three or four
// components. An empty icc writes no profile; the last two flags choose the kind of frame, which
// the tests with patched sizes depend on.
Bytes encodeJPEG(const uint8_t* pixels, int width, int height, int components, const Bytes& icc = {},
                 bool progressive = false, bool arithmetic = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler exits the process on a fatal error, so callers must pass
    // arguments that libjpeg accepts.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    // Must be set before jpeg_set_defaults, which chooses the file's own colour space and sampling
    // from it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Progression and arithmetic coding are chosen after jpeg_set_defaults, because that call
    // resets both.
    if (progressive) jpeg_simple_progression(&info);
    info.arith_code = arithmetic;
    jpeg_start_compress(&info, TRUE);
    // The profile goes into marker segments, which libjpeg accepts only between the start of
    // compression and the first scanline.
    if (!icc.empty()) jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned>(icc.size()));
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows although it only reads them here. The offset comes from
        // next_scanline, which jpeg_write_scanlines advances, so the loop needs no counter of its
        // own.
        JSAMPROW row = const_cast<uint8_t*>(pixels) + info.next_scanline * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates the buffer with malloc, and its final address and size are known
    // only after jpeg_finish_compress. The bytes are copied out first, then the buffer is freed by
    // hand, since destroying the compressor does not release it.
    Bytes result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

} // namespace

TEST(ImageCodecs, PNGRoundTripsEveryLayout) {
    struct Case {
        const char* what;
        GXColorSpace space;
        GXImageAlphaInfo alpha;
        size_t bits;
    };
    const Case cases[] = {
        {"grey 8", GXColorSpace::genericGrayGamma2_2(), GXImageAlphaInfo::none, 8},
        {"grey 16", GXColorSpace::genericGrayGamma2_2(), GXImageAlphaInfo::none, 16},
        {"grey+alpha 8", GXColorSpace::genericGrayGamma2_2(), GXImageAlphaInfo::last, 8},
        {"grey+alpha 16", GXColorSpace::linearGray(), GXImageAlphaInfo::last, 16},
        {"RGB 8", GXColorSpace::sRGB(), GXImageAlphaInfo::none, 8},
        {"RGB 16", GXColorSpace::sRGB(), GXImageAlphaInfo::none, 16},
        {"RGBA 8", GXColorSpace::sRGB(), GXImageAlphaInfo::last, 8},
        {"RGBA 16", GXColorSpace::displayP3(), GXImageAlphaInfo::last, 16},
    };
    // Each image is encoded at its own depth, so nothing is rounded and the decoded image must be
    // equal, not merely close. The colour space is compared first so that a lost tag is reported
    // by itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GXImage image = makeImage(7, 3, c.bits, c.space, c.alpha);
        const Bytes png = GXImageEncodePNG(image, {c.bits});
        EXPECT_EQ(GXImageTypeOfData(png), GXImageType::png);
        const GXImage decoded = GXImageDecodePNG(png);
        EXPECT_EQ(decoded.colorSpace(), c.space);
        EXPECT_TRUE(decoded == image);
    }
}

// Three ways of tagging are expected: sRGB by its own small chunk, Display P3 by an embedded
// profile, and a device space by neither. Decoding the P3 file must also recognise the profile as
// the named space again.
TEST(ImageCodecs, PNGTagsItsColorSpace) {
    const Bytes srgb = GXImageEncodePNG(makeImage(2, 2, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::none));
    EXPECT_TRUE(containsChunk(srgb, "sRGB"));
    EXPECT_FALSE(containsChunk(srgb, "iCCP"));

    const Bytes p3 = GXImageEncodePNG(makeImage(2, 2, 8, GXColorSpace::displayP3(), GXImageAlphaInfo::last));
    EXPECT_TRUE(containsChunk(p3, "iCCP"));
    EXPECT_FALSE(containsChunk(p3, "sRGB"));
    const GXImage decoded = GXImageDecodePNG(p3);
    EXPECT_EQ(decoded.colorSpace(), GXColorSpace::displayP3());
    EXPECT_TRUE(decoded.colorSpace().isWideGamut());

    const Bytes device = GXImageEncodePNG(makeImage(2, 2, 8, GXColorSpace::deviceRGB(), GXImageAlphaInfo::none));
    EXPECT_FALSE(containsChunk(device, "iCCP") || containsChunk(device, "sRGB"));
}

TEST(ImageCodecs, PNGChangesBitDepthAndUnpremultiplies) {
    // 8-bit samples widen exactly to 16 bits (v × 257).
    const GXImage image = makeImage(3, 2, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::none);
    // The first sample of makeImage is 11, so the widened one must be 11 * 257 = 2827. By the same
    // factor 255 becomes 65535, so full scale stays full scale.
    const GXImage wide = GXImageDecodePNG(GXImageEncodePNG(image, {16}));
    ASSERT_EQ(wide.bitsPerComponent(), 16u);
    uint16_t first = 0;
    std::memcpy(&first, wide.data().data(), 2);
    EXPECT_EQ(first, image.data()[0] * 257);

    // Premultiplied, alpha-first, little-endian words (a context's layout) are
    // written as straight RGBA: B, G, R, A = 0, 0, 64, 128 is red 128 at half alpha.
    const GXImage context =
        GXImage::makeWithBitmap(1, 1, 8, 4, GXColorSpace::sRGB(), GXBitmapInfo{}, Bytes{0, 0, 64, 128});
    // Undoing the premultiplication gives 64 * 255 / 128 = 127.5, which rounds to 128.
    const GXImage straight = GXImageDecodePNG(GXImageEncodePNG(context));
    EXPECT_EQ(Bytes(straight.data().begin(), straight.data().end()), (Bytes{128, 0, 0, 128}));
}

TEST(ImageCodecs, PNGDecodesPalettesTransparencyAndLowDepths) {
    const png_color palette[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Two alphas for three palette entries: PNG takes entries beyond the end of tRNS as opaque, so
    // the blue pixel must come out with alpha 255.
    const png_byte paletteAlpha[2] = {0, 128};
    const uint8_t indices[3] = {0, 1, 2};
    const uint8_t bits1[1] = {0b10100000}; // 1-bit grey: 1, 0, 1
    const uint8_t grey8[3] = {10, 20, 30};
    const uint8_t rgbRow[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    png_color_16 transparentGrey{};
    // Names the one grey level that becomes fully transparent. Of the samples 10, 20 and 30 the
    // middle one must get alpha 0 while keeping its colour value.
    transparentGrey.gray = 20;
    struct Case {
        const char* what;
        RawPNG raw;
        Bytes expectedRGBA;
    };
    const Case cases[] = {
        {"palette",
         {3, 1, 8, PNG_COLOR_TYPE_PALETTE, palette, 3, nullptr, 0, nullptr, 0, indices, 3, PNG_INTERLACE_NONE},
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
        {"palette with tRNS",
         {3, 1, 8, PNG_COLOR_TYPE_PALETTE, palette, 3, paletteAlpha, 2, nullptr, 0, indices, 3, PNG_INTERLACE_NONE},
         {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}},
        {"1-bit grey",
         {3, 1, 1, PNG_COLOR_TYPE_GRAY, nullptr, 0, nullptr, 0, nullptr, 0, bits1, 1, PNG_INTERLACE_NONE},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"interlaced RGB",
         {3, 1, 8, PNG_COLOR_TYPE_RGB, nullptr, 0, nullptr, 0, nullptr, 0, rgbRow, 9, PNG_INTERLACE_ADAM7},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
        {"grey with tRNS",
         {3, 1, 8, PNG_COLOR_TYPE_GRAY, nullptr, 0, nullptr, 0, &transparentGrey, 0, grey8, 3, PNG_INTERLACE_NONE},
         {10, 10, 10, 255, 20, 20, 20, 0, 30, 30, 30, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GXImage image = GXImageDecodePNG(encodeRaw(c.raw));
        // Compare the stored samples: grey stays grey, palettes become RGB.
        const size_t n = image.colorSpace().numberOfComponents();
        const size_t channels = image.channelsPerPixel();
        // Stops the test on a wrong width, because the loop below reads three pixels by pointer.
        ASSERT_EQ(image.width(), 3u);
        for (size_t x = 0; x < 3; ++x) {
            const uint8_t* pixel = image.data().data() + x * channels;
            // With one colour component (n is 1) the single grey sample is compared with all three
            // expected colours. Alpha, when present, follows the colour samples at index n; an
            // image without alpha counts as 255.
            for (size_t k = 0; k < 3; ++k) EXPECT_EQ(pixel[n == 1 ? 0 : k], c.expectedRGBA[x * 4 + k]) << x;
            EXPECT_EQ(image.hasAlpha() ? pixel[n] : 255, c.expectedRGBA[x * 4 + 3]) << x;
        }
    }
}

TEST(ImageCodecs, PNGGammaChunksDescribeTheSpace) {
    const uint8_t grey[1] = {128};
    // The grey file carries nothing but a gamma of 1 / 2.2, and the decoder must map that to the
    // named grey space instead of building a new one.
    const GXImage gamma22 = GXImageDecodePNG(encodeRaw(
        {1, 1, 8, PNG_COLOR_TYPE_GRAY, nullptr, 0, nullptr, 0, nullptr, 1 / 2.2, grey, 1, PNG_INTERLACE_NONE}));
    EXPECT_EQ(gamma22.colorSpace(), GXColorSpace::genericGrayGamma2_2());

    // Linear RGB data: mid-grey is 0.5 of the light, which sRGB encodes as 0.735.
    const uint8_t rgb[3] = {128, 128, 128};
    const GXImage linear = GXImageDecodePNG(
        encodeRaw({1, 1, 8, PNG_COLOR_TYPE_RGB, nullptr, 0, nullptr, 0, nullptr, 1.0, rgb, 3, PNG_INTERLACE_NONE}));
    // No named space is expected for linear RGB given by a gamma chunk. The conversion below then
    // shows that the curve is really applied: 128 / 255 is about 0.502 of the light, near 188 once
    // encoded as sRGB.
    EXPECT_FALSE(linear.colorSpace().isNamed());
    const GXImage inSRGB =
        linear.convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, GXColorSpace::sRGB());
    EXPECT_NEAR(inSRGB.data()[0], 188, 1);
}

TEST(ImageCodecs, ReadsEveryPixelLayout) {
    // One pixel of red 200, green 100, blue 50 at alpha 128 (or opaque), stored
    // in each layout; straight RGBA must come back the same.
    const uint16_t r16 = 200 * 257, g16 = 100 * 257, b16 = 50 * 257, a16 = 128 * 257;
    auto bytes16 = [](std::initializer_list<uint16_t> samples) {
        Bytes out(samples.size() * 2);
        std::memcpy(out.data(), std::data(samples), out.size());
        return out;
    };
    struct Case {
        const char* what;
        size_t bits;
        GXColorSpace space;
        GXBitmapInfo info;
        Bytes data;
        // The premultiplied cases expect red 199, not 200: at alpha 128 red 200 is stored as 100,
        // and 100 * 255 / 128 = 199.2. Padding bytes hold 7 to show they are ignored and read as
        // opaque, and an alpha-only pixel reads as black with that alpha.
        Bytes expected;
    };
    const GXImageByteOrder byDefault = GXImageByteOrder::defaultOrder;
    const Case cases[] = {
        {"premultiplied first, little-endian",
         8,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::premultipliedFirst, GXImageByteOrder::little32},
         {25, 50, 100, 128},
         {199, 100, 50, 128}},
        {"premultiplied last",
         8,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::premultipliedLast, byDefault},
         {100, 50, 25, 128},
         {199, 100, 50, 128}},
        {"straight first",
         8,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::first, byDefault},
         {128, 200, 100, 50},
         {200, 100, 50, 128}},
        {"padding first, little-endian",
         8,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::noneSkipFirst, GXImageByteOrder::little32},
         {50, 100, 200, 7},
         {200, 100, 50, 255}},
        {"padding last",
         8,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::noneSkipLast, byDefault},
         {200, 100, 50, 7},
         {200, 100, 50, 255}},
        {"RGB", 8, GXColorSpace::sRGB(), {GXImageAlphaInfo::none, byDefault}, {200, 100, 50}, {200, 100, 50, 255}},
        {"device grey and alpha",
         8,
         GXColorSpace::deviceGray(),
         {GXImageAlphaInfo::last, byDefault},
         {100, 128},
         {100, 100, 100, 128}},
        {"alpha only", 8, GXColorSpace::deviceGray(), {GXImageAlphaInfo::alphaOnly, byDefault}, {128}, {0, 0, 0, 128}},
        {"16-bit straight last",
         16,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::last, byDefault},
         bytes16({r16, g16, b16, a16}),
         {200, 100, 50, 128}},
        {"16-bit premultiplied first",
         16,
         GXColorSpace::sRGB(),
         {GXImageAlphaInfo::premultipliedFirst, byDefault},
         bytes16({a16, uint16_t(r16 / 2), uint16_t(g16 / 2), uint16_t(b16 / 2)}),
         {199, 100, 50, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is a single pixel, so the length of its data is also its row length.
        const GXImage image = GXImage::makeWithBitmap(1, 1, c.bits, c.data.size(), c.space, c.info, c.data);
        const Bytes rgba = image.straightRGBA8();
        ASSERT_EQ(rgba.size(), 4u);
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(rgba[k], c.expected[k], 1) << k;
    }
}

// Straight R, G, B, A bytes into a context's words take loops of their own: they must
// give what the general loops give for the same pixels laid out otherwise, matched into
// Display P3 or not.
TEST(ImageCodecs, StraightRGBAConvertsToContextWordsAsOtherLayoutsDo) {
    // 37 is no multiple of 2, 4 or 8, so a loop that takes pixels in groups of such a size has
    // some left over at the end.
    const size_t width = 37;
    Bytes rgba(width * 4), argb(width * 4);
    uint32_t state = 99;
    for (size_t x = 0; x < width; ++x) {
        for (size_t c = 0; c < 4; ++c) {
            state = state * 1664525u + 1013904223u;
            // Every fifth pixel gets an extreme alpha: 0 at x = 0, 10, 20, 30 and 255 at x = 5,
            // 15, 25, 35. These are the ends of the range where premultiplying clears or keeps a
            // colour; other bytes take the generator's top eight bits, which vary better than its
            // low ones.
            rgba[x * 4 + c] = uint8_t(x % 5 == 0 && c == 3 ? (x % 10 ? 255 : 0) : state >> 24);
        }
        // The same pixels with alpha moved to the front, so that both images describe equal
        // colours in different layouts.
        argb[x * 4] = rgba[x * 4 + 3];
        for (size_t c = 0; c < 3; ++c) argb[x * 4 + 1 + c] = rgba[x * 4 + c];
    }
    const GXImageByteOrder byDefault = GXImageByteOrder::defaultOrder;
    const GXImage last = GXImage::makeWithBitmap(width, 1, 8, width * 4, GXColorSpace::sRGB(),
                                                 {GXImageAlphaInfo::last, byDefault}, rgba);
    const GXImage first = GXImage::makeWithBitmap(width, 1, 8, width * 4, GXColorSpace::sRGB(),
                                                  {GXImageAlphaInfo::first, byDefault}, argb);
    for (const GXColorSpace& space : {GXColorSpace::sRGB(), GXColorSpace::displayP3()}) {
        SCOPED_TRACE(space == GXColorSpace::sRGB() ? "sRGB" : "Display P3");
        const GXImage context = last.convertedTo8BitRGB(GXBitmapInfo{}, space);
        const GXImage contextFromFirst = first.convertedTo8BitRGB(GXBitmapInfo{}, space);
        const GXImage straightOrder = last.convertedTo8BitRGB({GXImageAlphaInfo::premultipliedLast, byDefault}, space);
        const auto words = context.data(), fromFirst = contextFromFirst.data();
        const auto premultipliedLast = straightOrder.data();
        ASSERT_EQ(words.size(), width * 4);
        // Exact equality, with no tolerance: both layouts must round alike. The loop below then
        // compares the same words with a premultiplied image in R, G, B, A order.
        EXPECT_TRUE(std::equal(words.begin(), words.end(), fromFirst.begin(), fromFirst.end()));
        for (size_t x = 0; x < width; ++x) {
            // B, G, R, A against R, G, B, A.
            EXPECT_EQ(words[x * 4], premultipliedLast[x * 4 + 2]) << x;
            EXPECT_EQ(words[x * 4 + 1], premultipliedLast[x * 4 + 1]) << x;
            EXPECT_EQ(words[x * 4 + 2], premultipliedLast[x * 4]) << x;
            EXPECT_EQ(words[x * 4 + 3], premultipliedLast[x * 4 + 3]) << x;
        }
    }
}

TEST(ImageCodecs, ConvertsToContextLayouts) {
    const GXImage red = GXImage::makeWithBitmap(1, 1, 8, 4, GXColorSpace::sRGB(),
                                                {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                Bytes{255, 0, 0, 128});
    const GXImage context = red.convertedTo8BitRGB(GXBitmapInfo{});
    // Premultiplying gives 255 * 128 / 255 = 128 for red, which lands in the third byte because
    // the context layout is B, G, R, A.
    EXPECT_EQ(Bytes(context.data().begin(), context.data().end()), (Bytes{0, 0, 128, 128}));
    EXPECT_EQ(red.premultipliedRGBA8(), (Bytes{128, 0, 0, 128}));

    // sRGB red matched into Display P3 is (0.9175, 0.2003, 0.1386).
    const GXImage p3 =
        red.convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, GXColorSpace::displayP3());
    EXPECT_EQ(p3.colorSpace(), GXColorSpace::displayP3());
    // The fractions times 255 give 233.96, 51.1 and 35.3. The output is straight, so the colours
    // are not scaled by alpha, and alpha itself must pass through matching unchanged.
    EXPECT_NEAR(p3.data()[0], 234, 1);
    EXPECT_NEAR(p3.data()[1], 51, 1);
    EXPECT_NEAR(p3.data()[2], 35, 1);
    EXPECT_EQ(p3.data()[3], 128);

    // Grey expands to RGB; 16-bit samples round to 8 bits.
    const GXImage grey = makeImage(2, 1, 16, GXColorSpace::deviceGray(), GXImageAlphaInfo::none);
    const auto rgba = grey.straightRGBA8();
    uint16_t sample = 0;
    std::memcpy(&sample, grey.data().data(), 2);
    // Rounds to the nearest by adding about half of 257 before dividing. The first sample is 313,
    // so (313 + 128) / 257 gives 1.
    EXPECT_EQ(rgba[0], (sample + 128) / 257);
    EXPECT_EQ(rgba[1], rgba[0]);
    EXPECT_EQ(rgba[3], 255);
}

TEST(ImageCodecs, MatchesBetweenNamedSpacesAsColourManagementDoes) {
    // sRGB and Display P3 share one curve, and 8-bit images are matched between
    // them by our own decode, matrix and encode: it must agree with lcms2 on the
    // spaces' own profiles, the colours out of the other's gamut included. Each
    // colour comes in a run of one to three pixels, as artwork repeats its colours.
    Bytes grid;
    // Counts the colours and also sets the run lengths: colour number n is put in n % 3 + 1 times.
    // With 52 levels a channel this makes 140608 colours in 281215 pixels, laid out as one row.
    size_t colors = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5, ++colors)
                for (size_t k = 0; k <= colors % 3; ++k)
                    grid.insert(grid.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
    const size_t count = grid.size() / 4;
    for (const bool fromSRGB : {true, false}) {
        SCOPED_TRACE(fromSRGB ? "sRGB into Display P3" : "Display P3 into sRGB");
        const GXColorSpace from = fromSRGB ? GXColorSpace::sRGB() : GXColorSpace::displayP3();
        const GXColorSpace to = fromSRGB ? GXColorSpace::displayP3() : GXColorSpace::sRGB();
        const GXImage image = GXImage::makeWithBitmap(count, 1, 8, count * 4, from,
                                                      {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, grid);
        const GXImage matched = image.convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, to);

        // The reference transform is built from the profiles that the two spaces export
        // themselves, so both sides of the comparison start from the same definitions.
        const std::vector<uint8_t> fromICC = *from.iccData(), toICC = *to.iccData();
        cmsHPROFILE input = cmsOpenProfileFromMem(fromICC.data(), cmsUInt32Number(fromICC.size()));
        cmsHPROFILE output = cmsOpenProfileFromMem(toICC.data(), cmsUInt32Number(toICC.size()));
        cmsHTRANSFORM transform =
            cmsCreateTransform(input, TYPE_RGBA_8, output, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        Bytes expected(grid.size());
        cmsDoTransform(transform, grid.data(), expected.data(), cmsUInt32Number(count));
        cmsDeleteTransform(transform);
        cmsCloseProfile(input);
        cmsCloseProfile(output);

        int worst = 0;
        // Only the three colour channels are compared. lcms2 does not copy the extra channel
        // unless asked to, so the fourth byte of expected says nothing about alpha.
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(matched.data()[i * 4 + c]) - int(expected[i * 4 + c])));
        EXPECT_LE(worst, 1);
    }
}

TEST(ImageCodecs, EncodesFromSeveralThreadsAtOnce) {
    // Exports encode their renditions in parallel, each thread its own image.
    std::vector<GXImage> images;
    // Widths of 32 to 35 and alternating spaces make the four images differ, so a result mixed up
    // between threads cannot equal the expected one.
    for (size_t i = 0; i < 4; ++i) {
        images.push_back(makeImage(32 + i, 16, 8, i % 2 ? GXColorSpace::displayP3() : GXColorSpace::sRGB(),
                                   GXImageAlphaInfo::premultipliedLast));
    }
    std::vector<std::future<Bytes>> results;
    for (const auto& image : images) {
        // The async policy forces a thread for each task instead of running it lazily inside
        // get(). The image is captured by value, so the task holds no reference to the loop
        // variable.
        results.push_back(std::async(std::launch::async, [image] {
            const GXImage converted = image.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::extendedSRGB());
            return GXImageEncodePNG(converted);
        }));
    }
    for (size_t i = 0; i < images.size(); ++i) {
        // Encoded again on the main thread, possibly while tasks still run, and compared byte for
        // byte: the encoder's output must not depend on what other threads do.
        const Bytes expected =
            GXImageEncodePNG(images[i].convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::extendedSRGB()));
        EXPECT_EQ(results[i].get(), expected) << i;
    }
}

TEST(ImageCodecs, CroppingClipsToTheImage) {
    const GXImage image = makeImage(4, 3, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last);
    // The left edge 2.5 lies inside column 2, and that column is kept whole. Cut to the 4 x 3
    // image this leaves columns 2 and 3 and rows 1 and 2, so the first byte comes from row 1,
    // column 2. A rectangle wholly outside gives no image instead of an empty one.
    const auto part = image.cropped(GXRect(2.5, 1, 10, 10));
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->width(), 2u);
    EXPECT_EQ(part->height(), 2u);
    EXPECT_EQ(part->data()[0], image.data()[image.bytesPerRow() + 2 * 4]);
    EXPECT_FALSE(image.cropped(GXRect(5, 0, 2, 2)).has_value());
}

TEST(ImageCodecs, BadDataIsRefusedWithAnError) {
    const Bytes good = GXImageEncodePNG(makeImage(16, 16, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last));
    std::vector<uint8_t> jpegPixels(16 * 16 * 3, 200);
    const Bytes jpeg = encodeJPEG(jpegPixels.data(), 16, 16, 3);
    // A start marker and a well-formed JFIF segment, then a frame header of declared length 3. Two
    // of those bytes are the length itself, which leaves one byte where the precision and size
    // should be.
    Bytes brokenJPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0,    1,    1,    0,   0,
                        1,    0,    1,    0,    0,    0xFF, 0xC0, 0x00, 0x03, 0x42, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> cmykPixels(8 * 8 * 4, 60);
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"CMYK JPEG without a profile", encodeJPEG(cmykPixels.data(), 8, 8, 4)},
        {"not an image", Bytes(100, 0x42)},
        {"truncated PNG", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"PNG of 100000 x 100000 pixels", pngHeaderClaiming(100000, 100000)},
        {"PNG wider than the limit", pngHeaderClaiming(GXImageMaximumSide + 1, 1)},
        {"JPEG with a broken header", brokenJPEG},
        {"truncated JPEG", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
        {"HEIC brand without boxes", Bytes{0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every kind of bad input has to surface as a DKError, including empty data and data of no
        // known type; another exception type fails the test as well.
        EXPECT_THROW(GXImageDecode(c.data), DKError);
    }
    try {
        GXImageDecodePNG(pngHeaderClaiming(100000, 100000));
        FAIL() << "an oversized PNG was accepted";
    } catch (const DKError& error) {
        EXPECT_NE(error.localizedDescription().find("too large"), std::string::npos);
    }
}

namespace {

Bytes fixture(const std::string& name) {
    // A file that cannot be opened gives empty bytes and no error here, so a wrong name shows up
    // later as an unexpected failure message.
    std::ifstream in(std::string(FACETRY_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the frame size of a JPEG's start-of-frame segment.
Bytes withFrameSize(Bytes jpeg, uint16_t width, uint16_t height) {
    // Starts after the two-byte start marker and takes the first baseline (C0), progressive (C2)
    // or arithmetic (C9) frame marker. The bound i + 9 keeps the writes up to i + 8 inside the
    // data.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2 || jpeg[i + 1] == 0xC9)) {
            // After the marker come two bytes of segment length and one of precision, so the
            // height is at offset 5 and the width at 7, both high byte first. The scan data is
            // left as it was.
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

} // namespace

TEST(ImageCodecs, HeadersClaimingMoreThanTheDataHoldsAreRefusedBeforeAllocating) {
    std::vector<uint8_t> jpegPixels(16 * 16 * 3, 120);
    const Bytes jpeg = encodeJPEG(jpegPixels.data(), 16, 16, 3);
    std::vector<uint8_t> greyPixels(16 * 16, 90);
    const Bytes greyJPEG = encodeJPEG(greyPixels.data(), 16, 16, 1);
    const Bytes progressiveJPEG = encodeJPEG(jpegPixels.data(), 16, 16, 3, {}, true);
    constexpr uint32_t side = GXImageMaximumSide;
    struct Case {
        const char* what;
        Bytes data;
        const char* message; // a part of the failure reason or description
    };
    const Case cases[] = {
        // 16384 x 16384 RGBA at 16 bits: 2 GB, inside the pixel limit but not the byte limit.
        {"16-bit RGBA PNG at the largest side", pngHeaderClaiming(side, side, 16, 6), "too large"},
        // 512 MB of grey samples claimed by a 16-byte image-data chunk.
        {"16-bit grey PNG at the largest side", pngHeaderClaiming(side, side, 16, 0), "ends before"},
        {"interlaced grey PNG at the largest side", pngHeaderClaiming(side, side, 8, 0, 1), "ends before"},
        {"JPEG whose frame was patched to the largest side", withFrameSize(jpeg, side, side), "ends before"},
        // Long enough for its blocks, but its data runs into the end-of-image marker.
        {"grey JPEG patched to be tall", withFrameSize(greyJPEG, 16, 400), "Corrupt"},
        // Refused from its first scan, before libjpeg sizes its coefficient buffers.
        {"progressive JPEG patched to the largest side", withFrameSize(progressiveJPEG, side, side), "ends before"},
        // 567 bytes each: a 16 x 16 image made from an overlay whose canvas is 13621 x
        // 13621 (inside the limits, but far larger than the image it makes), the same
        // with a canvas of 65535 x 65535, and an item whose data location claims 512 MB
        // of a file that has none of it.
        {"HEIC overlay larger than its image", fixture("heic-overlay-larger-than-its-image.heic"),
         "larger than the image"},
        {"HEIC overlay with a huge canvas", fixture("heic-overlay-canvas-too-large.heic"), "HEIC image could not"},
        {"HEIC item data beyond the file", fixture("heic-item-beyond-file.heic"), "HEIC image could not"},
        {"arithmetic-coded JPEG claiming a large image",
         withFrameSize(encodeJPEG(jpegPixels.data(), 16, 16, 3, {}, false, true), 4096, 14344), "Arithmetic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset after all the inputs have been built, so their own buffers do not count and the
        // maximum belongs to this decode and its error handling.
        largestAllocation = 0;
        try {
            GXImageDecode(c.data);
            ADD_FAILURE() << "decoded";
        } catch (const DKError& error) {
            // Description and failure reason are searched together, because the expected words may
            // be in either. Checking them shows that the input was refused for the intended cause
            // and not by some other check.
            const std::string text = error.localizedDescription() + " " + error.localizedFailureReason().value_or("");
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        // The limit is 16 MB for one request: far above what files this small need, and far below
        // the hundreds of megabytes that the largest headers claim.
        EXPECT_LT(largestAllocation.load(), size_t(16) << 20);
    }
}

namespace {

// The PNG with a chunk put right after its IHDR, its checksum over the real body
// but its header declaring declaredLength (the body's own length when zero).
Bytes withChunkAfterHeader(Bytes png, const char* type, const std::string& body, uint32_t declaredLength = 0) {
    Bytes chunk(8);
    // A declared length of zero stands for the true length, so this helper cannot declare an
    // actual zero over a non-empty body.
    putBE32(chunk.data(), declaredLength ? declaredLength : uint32_t(body.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    uint8_t crc[4];
    putBE32(crc, crc32(chunk.data() + 4, 4 + body.size()));
    chunk.insert(chunk.end(), crc, crc + 4);
    // Signature 8, length and type 8, body 13 and checksum 4 put the insertion point at byte 33.
    // PNG requires IHDR to come first, so the new chunk goes directly behind it.
    const size_t afterHeader = 8 + 8 + 13 + 4;
    png.insert(png.begin() + afterHeader, chunk.begin(), chunk.end());
    return png;
}

} // namespace

TEST(ImageCodecs, PNGChunkClaimingMoreThanTheFileIsRefusedBeforeItIsBuffered) {
    // A 16 x 16 image whose text chunk, ahead of the image data, declares 1.5 GB:
    // libpng would allocate and clear all of it before finding the file short.
    const GXImage source = makeImage(16, 16, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last);
    const Bytes good = GXImageEncodePNG(source);
    // The explicit length keeps the NUL that separates keyword and text; built from the pointer
    // alone, the string would end after the keyword.
    const std::string comment("Comment\0Created by hand", 24);

    // The control case: the same chunk with its true length must decode to the original pixels, so
    // the refusals below can be put down to the declared length.
    const GXImage withText = GXImageDecodePNG(withChunkAfterHeader(good, "tEXt", comment));
    EXPECT_EQ(withText.width(), 16u);
    EXPECT_EQ(withText.height(), 16u);
    EXPECT_TRUE(std::equal(source.data().begin(), source.data().end(), withText.data().begin()));

    // The same text body is used under all three types, though it is no valid pHYs or iCCP
    // content. The message expected below therefore shows that the length is checked before the
    // content is interpreted.
    for (const char* type : {"tEXt", "pHYs", "iCCP"}) {
        SCOPED_TRACE(type);
        try {
            // 0x60000019 is about 1.6 thousand million, still below the 2^31 - 1 that PNG allows
            // for a chunk length, so the number is legal in itself and only the size of the file
            // contradicts it.
            GXImageDecode(withChunkAfterHeader(good, type, comment, 0x60000019));
            ADD_FAILURE() << "decoded";
        } catch (const DKError& error) {
            const std::string reason = error.localizedFailureReason().value_or("");
            EXPECT_NE(reason.find("claims more bytes than the file holds"), std::string::npos) << reason;
        }
    }
}

TEST(ImageCodecs, RowsGrowWithTheDataOfAValidImage) {
    // A valid image decodes whole, with rows gathered as they arrive.
    std::vector<uint8_t> pixels(64 * 300 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    const GXImage fromJPEG = GXImageDecode(encodeJPEG(pixels.data(), 64, 300, 3));
    EXPECT_EQ(fromJPEG.height(), 300u);
    EXPECT_EQ(fromJPEG.data().size(), fromJPEG.bytesPerRow() * 300);
    const GXImage fromProgressive = GXImageDecode(encodeJPEG(pixels.data(), 64, 300, 3, {}, true));
    ASSERT_EQ(fromProgressive.data().size(), fromJPEG.data().size());
    // Both files are lossy encodings of the same pixels at the same quality, so the decoded
    // samples may differ by up to 2. The PNG below is lossless and has to match exactly.
    EXPECT_TRUE(std::equal(fromJPEG.data().begin(), fromJPEG.data().end(), fromProgressive.data().begin(),
                           [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 2; }));
    // 70 pixels of 8 bytes make rows of 560 bytes, 504000 bytes in all, so the image data is much
    // larger than in the other PNG tests.
    const GXImage source = makeImage(70, 900, 16, GXColorSpace::sRGB(), GXImageAlphaInfo::last);
    const GXImage fromPNG = GXImageDecode(GXImageEncodePNG(source, {16}));
    ASSERT_EQ(fromPNG.height(), 900u);
    EXPECT_TRUE(std::equal(source.data().begin(), source.data().end(), fromPNG.data().begin()));
}

TEST(ImageCodecs, SniffsTypes) {
    // The major brand is the general mif1, and heic appears only among the compatible brands at
    // the end, so the type cannot be told from the major brand alone. The AVIF sample has the same
    // box structure but must not be taken for HEIC.
    const Bytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1',
                        0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
    const Bytes avifOnly = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f'};
    struct Case {
        Bytes data;
        std::optional<GXImageType> expected;
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, GXImageType::png},
        {{0xFF, 0xD8, 0xFF, 0xDB}, GXImageType::jpeg},
        {heic, GXImageType::heic},
        {avifOnly, std::nullopt},
        {{'<', 's', 'v', 'g'}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(GXImageTypeOfData(c.data), c.expected);
    }
}

TEST(ImageCodecs, JPEGDecodesPixelsAndProfile) {
    // Flat colour blocks survive quality-100 compression almost unchanged.
    const int width = 16, height = 16;
    std::vector<uint8_t> pixels(width * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(y * width + x) * 3];
            // The colour changes fall on the borders of the 8 x 8 blocks that JPEG transforms, so
            // each block of brightness is flat and loses very little.
            p[0] = x < 8 ? 200 : 30;
            p[1] = y < 8 ? 60 : 180;
            p[2] = 100;
        }
    }
    const auto p3 = GXColorSpace::displayP3().iccData().value();
    const GXImage image = GXImageDecode(encodeJPEG(pixels.data(), width, height, 3, p3));
    EXPECT_EQ(image.width(), 16u);
    EXPECT_EQ(image.colorSpace(), GXColorSpace::displayP3());
    EXPECT_FALSE(image.hasAlpha());
    // One point well inside each quadrant. For RGB input libjpeg stores colour at half resolution
    // by default, so pixels next to a border could take on some of the neighbouring colour.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{13, 2}, std::pair{2, 13}, std::pair{13, 13}}) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(image.data()[y * image.bytesPerRow() + x * 3 + c], pixels[(y * width + x) * 3 + c], 3)
                << x << "," << y << " channel " << c;
        }
    }

    std::vector<uint8_t> grey(8 * 8, 90);
    const GXImage greyImage = GXImageDecodeJPEG(encodeJPEG(grey.data(), 8, 8, 1));
    EXPECT_EQ(greyImage.colorSpace(), GXColorSpace::genericGrayGamma2_2());
    EXPECT_NEAR(greyImage.data()[0], 90, 1);
}

namespace {

// An HEVC-coded HEIF file of four flat quadrants, samples of the given bit depth.
Bytes encodeHEIC(int size, int bits) {
    const bool wide = bits > 8;
    heif_image* image = nullptr;
    heif_image_create(size, size, heif_colorspace_RGB,
                      wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, size, size, bits);
    // libheif chooses the stride, which may be larger than the pixels of a row need, so rows are
    // addressed through it and not through size.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int rgb[3] = {x < size / 2 ? 220 : 20, 120, y < size / 2 ? 40 : 200};
            for (int c = 0; c < 3; ++c) {
                if (wide) {
                    // Scales the 8-bit level to the full range of the depth: at 10 bits 220
                    // becomes 220 * 1023 / 255 = 882, or 0x372, written low byte first as 0x72,
                    // 0x03 to suit the little-endian layout chosen above.
                    const uint16_t value = static_cast<uint16_t>(rgb[c] * ((1 << bits) - 1) / 255);
                    plane[y * stride + (x * 3 + c) * 2] = uint8_t(value & 0xFF);
                    plane[y * stride + (x * 3 + c) * 2 + 1] = uint8_t(value >> 8);
                } else {
                    plane[y * stride + x * 3 + c] = static_cast<uint8_t>(rgb[c]);
                }
            }
        }
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Relies on an HEVC encoder being present; HEICDecodes checks for one before it calls this
    // function.
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    const heif_error encoded = heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    Bytes bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // The lambda captures nothing, so that it converts to the plain function pointer libheif
    // expects; the output vector reaches it through userdata, the last argument of
    // heif_context_write.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        auto* out = static_cast<Bytes*>(userdata);
        out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    // Nothing is written after a failed encode, so the caller gets empty bytes, which it checks
    // for before going on.
    if (encoded.code == heif_error_Ok) heif_context_write(context, &writer, &bytes);
    heif_context_free(context);
    EXPECT_EQ(encoded.code, heif_error_Ok) << encoded.message;
    return bytes;
}

} // namespace

TEST(ImageCodecs, HEICDecodes) {
    // Codecs are optional in libheif, so a missing one skips the test instead of failing it. The
    // encoder is needed as well, because the input file is made on the spot.
    if (!heif_have_decoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC decoder here";
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";

    const int size = 64;
    for (int bits : {8, 10}) {
        SCOPED_TRACE(bits);
        const Bytes bytes = encodeHEIC(size, bits);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(GXImageTypeOfData(bytes), GXImageType::heic);
        const GXImage decoded = GXImageDecode(bytes);
        ASSERT_EQ(decoded.width(), size_t(size));
        ASSERT_EQ(decoded.height(), size_t(size));
        // Samples deeper than 8 bits are delivered in 16-bit components, so the 10-bit file must
        // report 16. straightRGBA8 then brings both depths to the same scale for one set of
        // expected colours.
        EXPECT_EQ(decoded.bitsPerComponent(), bits > 8 ? 16u : 8u);
        const auto rgba = decoded.straightRGBA8();
        for (const auto& [x, y] : {std::pair{8, 8}, std::pair{56, 8}, std::pair{8, 56}, std::pair{56, 56}}) {
            const uint8_t* p = &rgba[(y * size + x) * 4];
            // The tolerance of 12 leaves room for lossy coding and the conversion to and from the
            // codec's colour form. The points lie 8 pixels in from the corners, far from the
            // borders between quadrants at 32.
            EXPECT_NEAR(p[0], x < size / 2 ? 220 : 20, 12) << x << "," << y;
            EXPECT_NEAR(p[1], 120, 12) << x << "," << y;
            EXPECT_NEAR(p[2], y < size / 2 ? 40 : 200, 12) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
        // Half of the file still starts with a valid type box, so the failure has to come from the
        // HEIC decoder itself, and it must be a DKError too.
        EXPECT_THROW(GXImageDecodeHEIC(Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2)), DKError);
    }
}
