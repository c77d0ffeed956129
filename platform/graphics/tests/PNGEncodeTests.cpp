// PNG encoding options: every filter and compression (the zero-run coder and each deflate
// level) must give back the same pixels through a PNG reader, the 8-bit path must round
// exactly as the 16-bit one, and large or concurrent encodings must stay correct.

#include <GXGraphics/GXImageCodecs.h>

#include "PNGRounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const GXBitmapInfo straightLast{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder};

// Pixels that change from one to the next in every channel, with runs between them, so
// that every filter has something to predict and rows differ from the row above.
GXImage patternImage(size_t width, size_t height, size_t bits, GXColorSpace space, GXBitmapInfo info) {
    const size_t channels = space.numberOfComponents() + (info.alphaInfo == GXImageAlphaInfo::none ? 0 : 1);
    const size_t rowBytes = width * channels * bits / 8;
    Bytes data(rowBytes * height);
    uint32_t state = 12345;
    for (size_t i = 0; i < data.size(); ++i) {
        state = state * 1103515245 + 12345;
        data[i] = (i / 7) % 3 == 0 ? uint8_t(i / 13) : uint8_t(state >> 16);
    }
    return GXImage::makeWithBitmap(width, height, bits, rowBytes, std::move(space), info, std::move(data));
}

// The chunk types of a PNG file in order.
std::vector<std::string> chunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
                                uint32_t(png[at + 3]);
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    return types;
}

// Unset: the zero-run coder; otherwise a deflate level.
const std::optional<int> allCompressions[] = {std::nullopt, 0, 1, 4, 12};

std::string compressionName(std::optional<int> level) {
    return level ? "level " + std::to_string(*level) : "zero runs";
}

const GXPNGFilterStrategy allFilters[] = {GXPNGFilterStrategy::none,  GXPNGFilterStrategy::sub,
                                          GXPNGFilterStrategy::up,    GXPNGFilterStrategy::average,
                                          GXPNGFilterStrategy::paeth, GXPNGFilterStrategy::adaptive};

} // namespace

TEST(PNGEncoding, EveryFilterAndLevelReadsBackUnchanged) {
    struct Case {
        const char* what;
        size_t width, height, bits;
        GXColorSpace space;
        GXImageAlphaInfo alpha;
    };
    // Widths below, at and past the 16 bytes the filters work on at once, and a single column.
    const Case cases[] = {
        {"RGBA 8, 1 by 1", 1, 1, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last},
        {"RGBA 8, 1 wide", 1, 5, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last},
        {"RGBA 8, 4 wide", 4, 4, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::last},
        {"RGB 8, 23 wide", 23, 6, 8, GXColorSpace::sRGB(), GXImageAlphaInfo::none},
        {"grey 8, 37 wide", 37, 5, 8, GXColorSpace::genericGrayGamma2_2(), GXImageAlphaInfo::none},
        {"grey 16, 13 wide", 13, 4, 16, GXColorSpace::linearGray(), GXImageAlphaInfo::none},
        {"grey+alpha 16, 9 wide", 9, 4, 16, GXColorSpace::linearGray(), GXImageAlphaInfo::last},
        {"RGBA 16, 17 wide", 17, 3, 16, GXColorSpace::displayP3(), GXImageAlphaInfo::last},
    };
    for (const auto& c : cases) {
        const GXImage image =
            patternImage(c.width, c.height, c.bits, c.space, {c.alpha, GXImageByteOrder::defaultOrder});
        for (const auto filter : allFilters) {
            for (const std::optional<int> level : allCompressions) {
                SCOPED_TRACE(std::string(c.what) + ", filter " + std::to_string(int(filter)) + ", " +
                             compressionName(level));
                const Bytes png = GXImageEncodePNG(image, {c.bits, level, filter});
                const GXImage decoded = GXImageDecodePNG(png);
                EXPECT_EQ(decoded.colorSpace(), c.space);
                EXPECT_TRUE(decoded == image);
            }
        }
    }
}

TEST(PNGEncoding, PremultipliedEightBitRoundsAsTheSixteenBitPath) {
    // Every premultiplied value under every alpha, in a context's layout (B, G, R, A words).
    const size_t width = 256, height = 256;
    Bytes data(width * height * 4);
    for (size_t a = 0; a < 256; ++a) {
        for (size_t v = 0; v < 256; ++v) {
            uint8_t* pixel = &data[(a * width + v) * 4];
            const uint8_t premultiplied = uint8_t(std::min(v, a));
            pixel[0] = premultiplied;
            pixel[1] = uint8_t(premultiplied / 2);
            pixel[2] = premultiplied;
            pixel[3] = uint8_t(a);
        }
    }
    const GXImage context =
        GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, std::move(data));
    for (const EightBitPNG& png : eightBitPNGsAtEachWidth(context)) {
        SCOPED_TRACE(png.lanes);
        EXPECT_FALSE(png.firstRoundingMismatch) << "sample " << *png.firstRoundingMismatch;
    }
}

namespace {

// The image's pixels in memory of their own, which, when the last handle on them goes,
// are copied into `released` before they are freed.
GXImage inMemoryOfItsOwn(const GXImage& image, const std::shared_ptr<Bytes>& released) {
    const auto pixels = image.data();
    const size_t size = image.bytesPerRow() * image.height();
    auto* bytes = new uint8_t[size];
    std::copy(pixels.begin(), pixels.begin() + std::ptrdiff_t(size), bytes);
    std::shared_ptr<const uint8_t> data(bytes, [size, released](const uint8_t* memory) {
        released->assign(memory, memory + size);
        delete[] memory;
    });
    return GXImage::makeWithBitmap(image.width(), image.height(), 8, image.bytesPerRow(), image.colorSpace(),
                                   image.bitmapInfo(), std::move(data), size);
}

} // namespace

// An image handed over gives the bytes of a copy, and its pixels are let go within the
// call when that was their last handle, left as they are when it was not.
TEST(PNGEncoding, AnImageHandedOverGivesTheBytesOfACopyAndIsLetGo) {
    struct Case {
        const char* what;
        GXImage image;
    };
    // A context's premultiplied words, with every colour byte within its alpha.
    GXImage context = patternImage(37, 23, 8, GXColorSpace::displayP3(), GXBitmapInfo{});
    {
        Bytes words(context.data().begin(), context.data().end());
        for (size_t i = 0; i < words.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) words[i + c] = std::min(words[i + c], words[i + 3]);
        }
        context = GXImage::makeWithBitmap(37, 23, 8, 37 * 4, GXColorSpace::displayP3(), GXBitmapInfo{}, words);
    }
    const Case cases[] = {
        {"context words, 37 wide", context},
        {"straight RGBA, 16 wide", patternImage(16, 9, 8, GXColorSpace::sRGB(), straightLast)},
        {"grey and alpha, 41 wide", patternImage(41, 7, 8, GXColorSpace::genericGrayGamma2_2(), straightLast)},
        {"RGBA, 1 wide", patternImage(1, 5, 8, GXColorSpace::sRGB(), straightLast)},
    };
    for (const Case& c : cases) {
        for (const std::optional<int> level : {std::optional<int>(3), std::optional<int>()}) {
            SCOPED_TRACE(std::string(c.what) + ", " + compressionName(level));
            const GXPNGEncodingOptions options{8, level, GXPNGFilterStrategy::paeth};
            const Bytes copied = GXImageEncodePNG(c.image, options);

            auto released = std::make_shared<Bytes>();
            EXPECT_EQ(GXImageEncodePNG(inMemoryOfItsOwn(c.image, released), options), copied);
            EXPECT_EQ(released->size(), c.image.height() * c.image.bytesPerRow()) << "the last handle ends in the call";

            auto sharedReleased = std::make_shared<Bytes>();
            GXImage shared = inMemoryOfItsOwn(c.image, sharedReleased);
            const GXImage other = shared;
            EXPECT_EQ(GXImageEncodePNG(std::move(shared), options), copied);
            EXPECT_TRUE(sharedReleased->empty()) << "another handle keeps the pixels";
            EXPECT_TRUE(other == c.image);
        }
    }
}

TEST(PNGEncoding, LargeDataSpansSeveralDataChunks) {
    // Stored without compression, 1200 x 300 RGBA is more than one data chunk holds.
    const GXImage image = patternImage(1200, 300, 8, GXColorSpace::sRGB(), straightLast);
    const Bytes png = GXImageEncodePNG(image, {8, 0, GXPNGFilterStrategy::none});
    const auto types = chunkTypes(png);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_GE(std::count(types.begin(), types.end(), "IDAT"), 2);
    EXPECT_TRUE(GXImageDecodePNG(png) == image);
}

TEST(PNGEncoding, ConcurrentEncodingsGiveTheBytesOfOneAtATime) {
    // Encodings on several threads at once, at a deflate level and with the zero-run coder,
    // see none of each other's data.
    std::vector<GXImage> images;
    for (size_t i = 0; i < 6; ++i) {
        images.push_back(patternImage(300 + 40 * i, 200, 8, GXColorSpace::sRGB(), straightLast));
    }
    for (const std::optional<int> level : {std::optional<int>(3), std::optional<int>()}) {
        SCOPED_TRACE(compressionName(level));
        const GXPNGEncodingOptions options{8, level, GXPNGFilterStrategy::sub};
        std::vector<Bytes> serial;
        for (const auto& image : images) serial.push_back(GXImageEncodePNG(image, options));
        for (int round = 0; round < 3; ++round) {
            std::vector<Bytes> parallel(images.size());
            std::vector<std::thread> threads;
            for (size_t i = 0; i < images.size(); ++i) {
                threads.emplace_back([&, i] { parallel[i] = GXImageEncodePNG(images[i], options); });
            }
            for (auto& thread : threads) thread.join();
            EXPECT_EQ(parallel, serial);
        }
    }
}

namespace {

// A picture of clear pixels with a disc of straight colour that varies across it: runs
// of zeros of every length, in rows and across them, and literals at their edges.
GXImage discOnClear(size_t width, size_t height, size_t bits, GXColorSpace space) {
    const size_t channels = space.numberOfComponents() + 1, sampleBytes = bits / 8;
    Bytes data(width * height * channels * sampleBytes, 0);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const double dx = double(x) - double(width) / 2, dy = double(y) - double(height) / 3;
            if (dx * dx + dy * dy > double(width * width) / 9) continue;
            uint8_t* pixel = &data[(y * width + x) * channels * sampleBytes];
            for (size_t i = 0; i < channels * sampleBytes; ++i) pixel[i] = uint8_t(x / 8 + i * 40 + y / 16);
            pixel[(channels - 1) * sampleBytes] = 255; // opaque
        }
    }
    const size_t rowBytes = width * channels * sampleBytes;
    return GXImage::makeWithBitmap(width, height, bits, rowBytes, std::move(space), straightLast, std::move(data));
}

} // namespace

TEST(PNGEncoding, PicturesOfManyBlocksReadBackUnchanged) {
    struct Case {
        const char* what;
        GXImage image;
    };
    // Each more rows than the zero-run coder takes in one block, and a whole clear row of
    // the export's largest size.
    const Case cases[] = {
        {"clear, 2048 wide",
         GXImage::makeWithBitmap(2048, 40, 8, 2048 * 4, GXColorSpace::sRGB(), straightLast, Bytes(2048 * 4 * 40, 0))},
        {"disc, RGBA 8", discOnClear(301, 700, 8, GXColorSpace::sRGB())},
        {"disc, RGBA 16", discOnClear(150, 500, 16, GXColorSpace::displayP3())},
        {"disc, grey and alpha 8", discOnClear(517, 1100, 8, GXColorSpace::genericGrayGamma2_2())},
        {"noise, RGB 8",
         patternImage(700, 400, 8, GXColorSpace::sRGB(), {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder})},
    };
    for (const Case& c : cases) {
        for (const auto filter : allFilters) {
            SCOPED_TRACE(std::string(c.what) + ", filter " + std::to_string(int(filter)));
            EXPECT_TRUE(GXImageDecodePNG(GXImageEncodePNG(c.image, {c.image.bitsPerComponent(), {}, filter})) ==
                        c.image);
        }
    }
}
