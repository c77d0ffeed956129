/*
 * Checks the form of convertedTo8BitRGB that also takes an earlier picture and that picture's
 * conversion. A case describes the picture; pixels() makes repeatable bytes from it and a seed,
 * and image() wraps them using the same row stride. The first test alters bytes between two
 * pictures, converts the later one with the earlier pair at hand, and compares the result with a
 * plain conversion. The second passes pairs that don't match the picture and expects the plain
 * result again.
 */
#include <GXGraphics/GXImage.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct EarlierConversionCase {
    const char* name;
    GXColorSpace from;
    GXBitmapInfo layout;
    // Also the bytes per pixel, since a channel is one byte; it must agree with `layout`, because
    // pixel offsets are worked out from this number alone.
    size_t channels;
    GXColorSpace to;
    GXBitmapInfo toLayout;
    size_t width, height, rowPadding;
    // List a pixel once: the test changes it by XOR, so a second entry would restore it.
    std::vector<std::pair<size_t, size_t>> changed; // x, y; empty with `everyPixel`
    bool everyPixel = false;
};

// Pixels over the range at several alphas; premultiplied layouts keep colour within alpha.
std::vector<uint8_t> pixels(const EarlierConversionCase& c, uint32_t seed) {
    // image() and the byte offset in the first test repeat this formula, so change them together.
    // With 40 pixels of 4 channels and 12 bytes of padding, a row is 172 bytes.
    const size_t rowBytes = c.width * c.channels + c.rowPadding;
    // The loops below write each channel of each pixel, so 0xEE remains only in the row padding.
    std::vector<uint8_t> bytes(rowBytes * c.height, 0xEE);
    const bool premultiplied = c.layout.alphaInfo == GXImageAlphaInfo::premultipliedFirst ||
                               c.layout.alphaInfo == GXImageAlphaInfo::premultipliedLast;
    // Alpha is the fourth byte in memory in both four-channel layouts used here.
    const size_t alphaAt = c.channels == 4 ? 3 : c.channels;
    for (size_t y = 0; y < c.height; ++y) {
        for (size_t x = 0; x < c.width; ++x) {
            uint8_t* pixel = bytes.data() + y * rowBytes + x * c.channels;
            // Runs of one colour, as flat fills give, between varied ones.
            uint32_t state = uint32_t((x / 3) * 2654435761u + y * 40503u + seed * 977u);
            state ^= state >> 13;
            // The test for 7 comes first, so column 0, a multiple of both, is opaque; columns 7
            // and 14 are opaque too, and 11 and 22 fully transparent.
            const uint8_t alpha = c.channels == 4 ? uint8_t(x % 7 == 0 ? 255 : x % 11 == 0 ? 0 : state >> 24) : 255;
            for (size_t k = 0; k < c.channels; ++k) {
                const uint8_t value = uint8_t(state >> (k * 7));
                // Rounds to nearest and can't exceed alpha: value 255 gives alpha itself, and 200
                // at alpha 128 gives 25727 / 255 = 100.
                pixel[k] = premultiplied && k != alphaAt ? uint8_t((value * alpha + 127) / 255) : value;
            }
            // Replaces what the loop put in the alpha byte. With one channel alphaAt is 1, equal
            // to the channel count, so nothing is written past the pixel.
            if (alphaAt < c.channels) pixel[alphaAt] = alpha;
        }
    }
    return bytes;
}

GXImage image(const EarlierConversionCase& c, std::vector<uint8_t> bytes) {
    return GXImage::makeWithBitmap(c.width, c.height, 8, c.width * c.channels + c.rowPadding, c.from, c.layout,
                                   std::move(bytes));
}

// Copies the bytes, so the result may be taken from a temporary picture and outlive it.
std::vector<uint8_t> bytesOf(const GXImage& picture) { return {picture.data().begin(), picture.data().end()}; }

} // namespace

// Converting from an earlier picture's conversion gives, byte for byte, what converting
// the picture whole gives, wherever and however much it changed.
TEST(ConversionFromEarlier, EqualsAWholeConversion) {
    const GXBitmapInfo words{};
    const GXBitmapInfo straightLast{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder};
    const GXBitmapInfo grayOnly{GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder};
    // The changed pixels include first and last columns and rows, and neighbours on both sides of
    // columns 16 and 32. No width is a multiple of 16.
    const EarlierConversionCase cases[] = {
        {"DisplayP3WordsToSRGB",
         GXColorSpace::displayP3(),
         words,
         4,
         GXColorSpace::sRGB(),
         words,
         37,
         9,
         0,
         {{0, 0}, {36, 0}, {17, 4}, {33, 8}}},
        {"PaddedRowsAtAChunksEdges",
         GXColorSpace::displayP3(),
         words,
         4,
         GXColorSpace::sRGB(),
         words,
         40,
         5,
         12,
         {{15, 1}, {16, 1}, {31, 2}, {32, 3}, {39, 4}}},
        {"StraightSRGBToDisplayP3",
         GXColorSpace::sRGB(),
         straightLast,
         4,
         GXColorSpace::displayP3(),
         words,
         21,
         6,
         4,
         {{5, 2}, {20, 5}}},
        {"GrayMatchedToSRGB",
         GXColorSpace::genericGrayGamma2_2(),
         grayOnly,
         1,
         GXColorSpace::sRGB(),
         straightLast,
         19,
         7,
         3,
         {{0, 6}, {18, 3}}},
        {"EveryPixel", GXColorSpace::displayP3(), words, 4, GXColorSpace::sRGB(), words, 23, 4, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> beforeBytes = pixels(c, 1);
        std::vector<uint8_t> afterBytes = c.everyPixel ? pixels(c, 2) : beforeBytes;
        for (const auto& [x, y] : c.changed) {
            // XOR with a nonzero value is sure to change the pixel's first byte and leaves alpha
            // alone. In the padded case, pixel (15, 1) is at 172 + 60 = 232.
            afterBytes[y * (c.width * c.channels + c.rowPadding) + x * c.channels] ^= 0x5A;
        }
        const GXImage before = image(c, beforeBytes), after = image(c, afterBytes);
        const GXImage earlierConverted = before.convertedTo8BitRGB(c.toLayout, c.to);
        const GXImage fromEarlier = after.convertedTo8BitRGB(c.toLayout, c.to, before, earlierConverted);
        // Built anew from the same bytes, so the expected result doesn't come from the `after`
        // object under test.
        const GXImage whole = image(c, afterBytes).convertedTo8BitRGB(c.toLayout, c.to);
        EXPECT_EQ(fromEarlier.colorSpace(), whole.colorSpace());
        EXPECT_EQ(fromEarlier.bitmapInfo(), whole.bitmapInfo());
        EXPECT_EQ(bytesOf(fromEarlier), bytesOf(whole));
        // Shows that the change reaches the converted bytes; otherwise handing back the earlier
        // conversion untouched would pass the comparison above.
        EXPECT_NE(bytesOf(fromEarlier), bytesOf(earlierConverted));
    }
}

// An earlier picture that is no start (another size, another space, or converted into
// another space) leaves the picture converted whole.
TEST(ConversionFromEarlier, AnUnlikeEarlierPictureIsNoStart) {
    const GXBitmapInfo words{};
    const EarlierConversionCase c{"",   GXColorSpace::displayP3(), words, 4, GXColorSpace::sRGB(), words, 12, 3, 0, {},
                                  false};
    const std::vector<uint8_t> bytes = pixels(c, 3);
    const GXImage picture = image(c, bytes);
    const std::vector<uint8_t> whole = bytesOf(image(c, bytes).convertedTo8BitRGB(words, GXColorSpace::sRGB()));

    EarlierConversionCase smaller = c;
    // With the same seed and width, its two rows equal the picture's first two, so only the height
    // tells them apart.
    smaller.height = 2;
    const GXImage otherSize = image(smaller, pixels(smaller, 3));
    EarlierConversionCase inSRGB = c;
    inSRGB.from = GXColorSpace::sRGB();
    const GXImage otherSpace = image(inSRGB, bytes); // the same bytes, meaning other colours
    // Matches the picture in size, space and bytes, leaving the target of its conversion as the
    // only difference.
    const GXImage same = image(c, bytes);
    const std::pair<const char*, std::pair<GXImage, GXImage>> earlier[] = {
        {"OtherSize", {otherSize, otherSize.convertedTo8BitRGB(words, GXColorSpace::sRGB())}},
        {"OtherSpace", {otherSpace, otherSpace.convertedTo8BitRGB(words, GXColorSpace::sRGB())}},
        {"ConvertedElsewhere", {same, same.convertedTo8BitRGB(words, GXColorSpace::displayP3())}},
    };
    for (const auto& [name, start] : earlier) {
        SCOPED_TRACE(name);
        const GXImage converted = picture.convertedTo8BitRGB(words, GXColorSpace::sRGB(), start.first, start.second);
        // Equal bytes alone wouldn't reveal a result labelled with the wrong colour space.
        EXPECT_EQ(converted.colorSpace(), GXColorSpace::sRGB());
        EXPECT_EQ(bytesOf(converted), whole);
    }
}
