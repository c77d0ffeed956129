// Reading any supported pixel layout, and converting images to 8-bit RGB layouts.

#include "image/ImageStorage.h"

#include "color/ColorSpaceDescription.h"
#include "color/ColorTransform.h"
#include "color/NamedRGBMatch.h"

#include <GXGraphicsInternal/EightLanes.h>
#include <GXGraphicsInternal/Lanes4.h>
#include <GXGraphicsInternal/Lanes8.h>
#include <GXGraphicsInternal/PixelLanes.h>
#include <GXGraphicsInternal/PixelMath.h>

#include <DKFoundation/DKError.h>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

struct ChannelLayout {
    size_t colorStart = 0;
    std::optional<size_t> alphaIndex; // none for images without alpha (padding included)
    bool premultiplied = false;
};

ChannelLayout layoutOf(GXImageAlphaInfo info, size_t colorComponents) {
    switch (info) {
    case GXImageAlphaInfo::none:
    case GXImageAlphaInfo::noneSkipLast: return {0, std::nullopt, false};
    case GXImageAlphaInfo::noneSkipFirst: return {1, std::nullopt, false};
    case GXImageAlphaInfo::premultipliedLast: return {0, colorComponents, true};
    case GXImageAlphaInfo::last: return {0, colorComponents, false};
    case GXImageAlphaInfo::premultipliedFirst: return {1, 0, true};
    case GXImageAlphaInfo::first: return {1, 0, false};
    case GXImageAlphaInfo::alphaOnly: return {0, 0, false};
    }
    DK_UNREACHABLE();
}

constexpr uint16_t unpremultiply(uint32_t value, uint32_t alpha) {
    if (alpha == 0) return 0;
    return static_cast<uint16_t>(std::min<uint32_t>(65535, (value * 65535 + alpha / 2) / alpha));
}

constexpr uint8_t to8(uint16_t value) { return static_cast<uint8_t>((value + 128) / 257); }

void convert16Bit(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo,
                  uint8_t* bytes);
void convert8Bit(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo,
                 uint8_t* bytes);

bool isValidOutputLayout(GXBitmapInfo info) {
    return info.alphaInfo != GXImageAlphaInfo::none && info.alphaInfo != GXImageAlphaInfo::alphaOnly;
}

} // namespace

void GXUnpackRowStraight16(const GXImage::Storage& s, size_t y, uint16_t* out) {
    const size_t n = GXImageColorComponents(s);
    const ChannelLayout layout = layoutOf(s.bitmapInfo.alphaInfo, n);
    const bool little32 = s.bitmapInfo.byteOrder == GXImageByteOrder::little32;
    const uint8_t* row = s.bytes().data() + y * s.bytesPerRow;
    uint16_t channel[5];
    for (size_t x = 0; x < s.width; ++x) {
        if (s.bitsPerComponent == 8) {
            const uint8_t* pixel = row + x * s.channels;
            for (size_t c = 0; c < s.channels; ++c) channel[c] = pixel[little32 ? 3 - c : c] * 257;
        } else {
            std::memcpy(channel, row + x * s.channels * 2, s.channels * 2);
        }
        const uint16_t alpha = layout.alphaIndex ? channel[*layout.alphaIndex] : 65535;
        uint16_t* target = out + x * (n + 1);
        for (size_t c = 0; c < n; ++c) {
            const uint16_t value = channel[layout.colorStart + c];
            target[c] = layout.premultiplied ? unpremultiply(value, alpha) : value;
        }
        target[n] = alpha;
    }
}

namespace {

// Straight 8-bit values of premultiplied 8-bit ones at [alpha << 8 | value]: the same
// results as widening to 16 bits, unpremultiplying and rounding back, without the detour.
// Three bytes more than the entries, so that a four-byte read at the last one stays inside.
// Worked out by the compiler: at run time its 65,536 divisions cost a small export more
// than encoding its pixels.
struct Straight8Table {
    std::array<uint8_t, 256 * 256 + 3> entries{};
    const uint8_t* underAlpha(uint32_t alpha) const { return entries.data() + (alpha << 8); }
};

constexpr Straight8Table makeStraight8Table() {
    Straight8Table t;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t v = 0; v < 256; ++v) t.entries[a << 8 | v] = to8(unpremultiply(v * 257, a * 257));
    }
    return t;
}

constexpr Straight8Table straight8Table = makeStraight8Table();

} // namespace

namespace {

// Premultiplied 32-bit little-endian words (a drawing context's own layout) to
// straight R, G, B, A bytes, word by word: opaque and clear pixels, most of an
// icon, need no table.
void unpackPremultipliedWords(const uint8_t* row, size_t width, uint8_t* out, size_t x = 0) {
    auto unpackOne = [](const uint8_t* in, uint8_t* to) {
        uint32_t word;
        std::memcpy(&word, in, 4);
        const uint32_t a = word >> 24;
        const uint8_t r = uint8_t(word >> 16), g = uint8_t(word >> 8), b = uint8_t(word);
        if (a == 255) {
            to[0] = r, to[1] = g, to[2] = b;
        } else {
            const uint8_t* scale = straight8Table.underAlpha(a);
            to[0] = scale[r], to[1] = scale[g], to[2] = scale[b];
        }
        to[3] = uint8_t(a);
    };
#if defined(__SSE2__)
    // Four words at a time where all four are opaque (red and blue trade places) or
    // all clear (they stay zero), the most of an icon.
    using L = gxpixel::lanes::Lanes4;
    const L::Ints alphaBytes = L::splat32(int32_t(0xff000000u)), byte = L::splat32(0xff);
    const L::Ints kept = L::splat32(int32_t(0xff00ff00u));
    for (; x + 4 <= width; x += 4) {
        const L::Ints words = L::load(reinterpret_cast<const uint32_t*>(row + x * 4));
        uint8_t* to = out + x * 4;
        if (L::allTrue(L::equal32(L::bitAnd(words, alphaBytes), alphaBytes))) {
            const L::Ints redBlue =
                L::bitOr(L::bitAnd(L::shiftRight32(words, 16), byte), L::shiftLeft32(L::bitAnd(words, byte), 16));
            L::storeBytes(to, L::bitOr(L::bitAnd(words, kept), redBlue));
        } else if (L::allZero(words)) {
            L::storeBytes(to, L::zeroInts());
        } else {
            for (size_t i = 0; i < 4; ++i) unpackOne(row + (x + i) * 4, to + i * 4);
        }
    }
#endif
    for (; x < width; ++x) unpackOne(row + x * 4, out + x * 4);
}

#if defined(__x86_64__)
// The same eight words at a time on processors with 256-bit vectors, translucent ones
// included: the table's entries for all three colours of eight pixels are gathered at
// once (a translucent icon, a clear rendition's, is nearly all such pixels). Runs of
// eight opaque or eight clear pixels take no table, as above.
// Returns how many pixels it unpacked, a multiple of eight.
[[gnu::target("avx2")]] size_t unpackPremultipliedWordsEight(const uint8_t* row, size_t width, uint8_t* out) {
    using L = gxpixel::lanes::Lanes8;
    const L::Ints byte = L::splat32(0xff), kept = L::splat32(int32_t(0xff00ff00u));
    const uint8_t* table = straight8Table.entries.data();
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const L::Ints words = L::load(reinterpret_cast<const uint32_t*>(row + x * 4));
        auto* to = reinterpret_cast<uint32_t*>(out + x * 4);
        if (L::allZero(words)) {
            L::store(to, L::zeroInts());
            continue;
        }
        if (gxpixel::lanes::allOpaque<L>(words)) {
            const L::Ints redBlue =
                L::bitOr(L::bitAnd(L::shiftRight32(words, 16), byte), L::shiftLeft32(L::bitAnd(words, byte), 16));
            L::store(to, L::bitOr(L::bitAnd(words, kept), redBlue));
            continue;
        }
        const L::Ints alpha = L::shiftRight32(words, 24);
        const L::Ints underAlpha = L::shiftLeft32(alpha, 8);
        // Each colour's straight value from the table at its alpha.
        const L::Ints red = L::gatherBytes(table, L::bitOr(underAlpha, L::bitAnd(L::shiftRight32(words, 16), byte)));
        const L::Ints green = L::gatherBytes(table, L::bitOr(underAlpha, L::bitAnd(L::shiftRight32(words, 8), byte)));
        const L::Ints blue = L::gatherBytes(table, L::bitOr(underAlpha, L::bitAnd(words, byte)));
        L::store(to, L::bitOr(L::bitOr(red, L::shiftLeft32(green, 8)),
                              L::bitOr(L::shiftLeft32(blue, 16), L::shiftLeft32(alpha, 24))));
    }
    return x;
}
#endif

} // namespace

void GXUnpackRowStraight8(const GXImage::Storage& s, size_t y, uint8_t* out) {
    DK_ASSERT(s.bitsPerComponent == 8, "Only 8-bit images unpack to 8-bit samples");
    const size_t n = GXImageColorComponents(s);
    if (n == 3 && s.channels == 4 && s.bitmapInfo == GXBitmapInfo()) {
        const uint8_t* row = s.bytes().data() + y * s.bytesPerRow;
#if defined(__x86_64__)
        if (gxpixel::eightLanesInUse()) {
            return unpackPremultipliedWords(row, s.width, out, unpackPremultipliedWordsEight(row, s.width, out));
        }
#endif
        return unpackPremultipliedWords(row, s.width, out);
    }
    const ChannelLayout layout = layoutOf(s.bitmapInfo.alphaInfo, n);
    const bool little32 = s.bitmapInfo.byteOrder == GXImageByteOrder::little32;
    const uint8_t* pixel = s.bytes().data() + y * s.bytesPerRow;
    uint8_t channel[5];
    for (size_t x = 0; x < s.width; ++x, pixel += s.channels) {
        for (size_t c = 0; c < s.channels; ++c) channel[c] = pixel[little32 ? 3 - c : c];
        const uint8_t alpha = layout.alphaIndex ? channel[*layout.alphaIndex] : 255;
        uint8_t* target = out + x * (n + 1);
        for (size_t c = 0; c < n; ++c) {
            const uint8_t value = channel[layout.colorStart + c];
            target[c] = layout.premultiplied ? straight8Table.underAlpha(alpha)[value] : value;
        }
        target[n] = alpha;
    }
}

GXImage GXImage::convertedTo8BitRGB(GXBitmapInfo bitmapInfo, const std::optional<GXColorSpace>& colorSpace) const {
    DK_ASSERT(isValidOutputLayout(bitmapInfo), "8-bit RGB images have four channels");
    DK_ASSERT(!colorSpace || colorSpace->model() == GXColorSpaceModel::rgb, "8-bit RGB images need an RGB space");
    const Storage& s = *storage_;
    {
        std::lock_guard lock(s.conversionMutex);
        if (s.converted && s.convertedInfo == bitmapInfo && s.convertedSpace == colorSpace) {
            return GXImage(s.converted);
        }
    }

    const size_t n = GXImageColorComponents(s);
    const GXColorSpaceModel model = s.bitmapInfo.alphaInfo == GXImageAlphaInfo::alphaOnly ? GXColorSpaceModel::unknown
                                                                                          : s.colorSpace.model();
    // The space of the result, and whether the colour needs matching into it.
    GXColorSpace target = colorSpace.value_or(s.colorSpace);
    if (!colorSpace && model != GXColorSpaceModel::rgb) {
        if (s.colorSpace == GXColorSpace::deviceGray()) {
            target = GXColorSpace::deviceRGB();
        } else if (s.colorSpace.supportsExtendedRange()) {
            target = GXColorSpace::extendedSRGB();
        } else {
            target = GXColorSpace::sRGB();
        }
    }
    const bool replicateGray = model == GXColorSpaceModel::monochrome && s.colorSpace == GXColorSpace::deviceGray() &&
                               target == GXColorSpace::deviceRGB();
    const bool needsTransform = n > 0 && !(model == GXColorSpaceModel::rgb && target == s.colorSpace) && !replicateGray;
    const size_t rowBytes = s.width * 4;
    const size_t size = rowBytes * s.height;
    // Not cleared: both conversions write every byte of every row.
    std::shared_ptr<uint8_t> bytes(new uint8_t[size], std::default_delete<uint8_t[]>());
    if (s.bitsPerComponent == 8 && n > 0) {
        convert8Bit(s, needsTransform, target, bitmapInfo, bytes.get());
    } else {
        convert16Bit(s, needsTransform, target, bitmapInfo, bytes.get());
    }

    GXImage result = makeWithBitmap(s.width, s.height, 8, rowBytes, target, bitmapInfo, std::move(bytes), size);
    std::lock_guard lock(s.conversionMutex);
    s.convertedInfo = bitmapInfo;
    s.convertedSpace = colorSpace;
    s.converted = result.storage_;
    return result;
}

namespace {

// Any layout and depth, through straight 16-bit samples.
void convert16Bit(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo,
                  uint8_t* bytes) {
    const size_t n = GXImageColorComponents(s);
    std::shared_ptr<const GXLcmsTransform> transform;
    if (needsTransform) {
        transform = GXCachedTransform(s.colorSpace, GXLcmsPixelFormat(s.colorSpace.model(), GXLcmsSample::uint16),
                                      target, GXLcmsPixelFormat(GXColorSpaceModel::rgb, GXLcmsSample::uint16),
                                      GXRenderingIntent::defaultIntent);
        DK_ASSERT(transform != nullptr, "Could not match image pixels to the requested colour space");
    }
    const ChannelLayout out = layoutOf(bitmapInfo.alphaInfo, 3);
    const bool little32 = bitmapInfo.byteOrder == GXImageByteOrder::little32;
    const size_t rowBytes = s.width * 4;
    std::vector<uint16_t> straight(s.width * (n + 1));
    std::vector<uint16_t> color(s.width * std::max<size_t>(n, 1));
    std::vector<uint16_t> rgb(s.width * 3);
    for (size_t y = 0; y < s.height; ++y) {
        GXUnpackRowStraight16(s, y, straight.data());
        for (size_t x = 0; x < s.width; ++x) {
            const uint16_t* pixel = straight.data() + x * (n + 1);
            if (n == 0) {
                rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] = 0;
            } else if (transform) {
                std::memcpy(color.data() + x * n, pixel, n * 2);
            } else if (n == 1) {
                rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] = pixel[0];
            } else {
                std::memcpy(rgb.data() + x * 3, pixel, 6);
            }
        }
        if (transform)
            cmsDoTransform(transform->get(), color.data(), rgb.data(), static_cast<cmsUInt32Number>(s.width));

        uint8_t* row = bytes + y * rowBytes;
        for (size_t x = 0; x < s.width; ++x) {
            const uint16_t alpha = straight[x * (n + 1) + n];
            uint8_t channel[4];
            channel[out.alphaIndex.value_or(out.colorStart == 1 ? 0 : 3)] = out.alphaIndex ? to8(alpha) : 255;
            for (size_t c = 0; c < 3; ++c) {
                uint32_t value = rgb[x * 3 + c];
                if (out.premultiplied) value = (value * alpha + 32767) / 65535;
                channel[out.colorStart + c] = to8(static_cast<uint16_t>(value));
            }
            uint8_t* pixel = row + x * 4;
            for (size_t c = 0; c < 4; ++c) pixel[little32 ? 3 - c : c] = channel[c];
        }
    }
}

// The common case of 8-bit sources, kept in 8 bits throughout.
void convert8Bit(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo,
                 uint8_t* bytes) {
    const size_t n = GXImageColorComponents(s);
    const GXNamedRGBMatch* named = needsTransform && n == 3 ? GXNamedRGBMatch::between(s.colorSpace, target) : nullptr;
    std::shared_ptr<const GXLcmsTransform> transform;
    if (needsTransform && !named) {
        transform = GXCachedTransform(s.colorSpace, GXLcmsPixelFormat(s.colorSpace.model(), GXLcmsSample::uint8),
                                      target, GXLcmsPixelFormat(GXColorSpaceModel::rgb, GXLcmsSample::uint8),
                                      GXRenderingIntent::defaultIntent);
        DK_ASSERT(transform != nullptr, "Could not match image pixels to the requested colour space");
    }
    const ChannelLayout in = layoutOf(s.bitmapInfo.alphaInfo, n);
    const bool inLittle32 = s.bitmapInfo.byteOrder == GXImageByteOrder::little32;
    size_t inColor[4];
    for (size_t c = 0; c < n; ++c) inColor[c] = inLittle32 ? 3 - (in.colorStart + c) : in.colorStart + c;
    const bool hasAlpha = in.alphaIndex.has_value();
    const size_t inAlpha = !hasAlpha ? 0 : inLittle32 ? 3 - *in.alphaIndex : *in.alphaIndex;

    const ChannelLayout out = layoutOf(bitmapInfo.alphaInfo, 3);
    const bool outLittle32 = bitmapInfo.byteOrder == GXImageByteOrder::little32;
    size_t outColor[3];
    for (size_t c = 0; c < 3; ++c) outColor[c] = outLittle32 ? 3 - (out.colorStart + c) : out.colorStart + c;
    const size_t outFourth = out.alphaIndex.value_or(out.colorStart == 1 ? 0 : 3);
    const size_t outAlpha = outLittle32 ? 3 - outFourth : outFourth;

    // Straight R, G, B, A bytes (what PNG decoding gives) into a context's premultiplied
    // B, G, R, A words, the commonest conversion: each channel's place fixed in the loops
    // instead of looked up per pixel.
    const bool straightRGBAIn = n == 3 && s.channels == 4 && hasAlpha && !in.premultiplied && inColor[0] == 0 &&
                                inColor[1] == 1 && inColor[2] == 2 && inAlpha == 3;
    const bool wordsOut = out.premultiplied && out.alphaIndex && outColor[0] == 2 && outColor[1] == 1 &&
                          outColor[2] == 0 && outAlpha == 3;

    const size_t rowBytes = s.width * 4;
    std::vector<uint8_t> color(s.width * n);
    std::vector<uint8_t> alpha(s.width);
    std::vector<uint8_t> rgb(s.width * 3);
    for (size_t y = 0; y < s.height; ++y) {
        const uint8_t* source = s.bytes().data() + y * s.bytesPerRow;
        if (straightRGBAIn) {
            // Local pointers and count: byte stores may alias anything, so the vectors'
            // own would be read again after each one.
            uint8_t* const toColor = color.data();
            uint8_t* const toAlpha = alpha.data();
            const size_t width = s.width;
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* pixel = source + x * 4;
                toColor[x * 3] = pixel[0], toColor[x * 3 + 1] = pixel[1], toColor[x * 3 + 2] = pixel[2];
                toAlpha[x] = pixel[3];
            }
        } else if (n == 3 && !in.premultiplied) {
            // Straight colour, the most of what is decoded: each channel's place held once.
            const size_t red = inColor[0], green = inColor[1], blue = inColor[2];
            for (size_t x = 0; x < s.width; ++x) {
                const uint8_t* pixel = source + x * s.channels;
                alpha[x] = hasAlpha ? pixel[inAlpha] : 255;
                uint8_t* to = color.data() + x * 3;
                to[0] = pixel[red], to[1] = pixel[green], to[2] = pixel[blue];
            }
        } else {
            for (size_t x = 0; x < s.width; ++x) {
                const uint8_t* pixel = source + x * s.channels;
                const uint32_t a = hasAlpha ? pixel[inAlpha] : 255;
                alpha[x] = static_cast<uint8_t>(a);
                for (size_t c = 0; c < n; ++c) {
                    uint32_t value = pixel[inColor[c]];
                    if (in.premultiplied) value = gxpixel::divideByAlpha(value, a);
                    color[x * n + c] = static_cast<uint8_t>(value);
                }
            }
        }
        if (named) {
            named->match(color.data(), rgb.data(), s.width);
        } else if (transform) {
            cmsDoTransform(transform->get(), color.data(), rgb.data(), static_cast<cmsUInt32Number>(s.width));
        } else if (n == 1) {
            for (size_t x = 0; x < s.width; ++x) rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] = color[x];
        } else {
            std::memcpy(rgb.data(), color.data(), s.width * 3);
        }

        uint8_t* row = bytes + y * rowBytes;
        if (wordsOut) {
            const uint8_t* const fromColor = rgb.data();
            const uint8_t* const fromAlpha = alpha.data();
            const size_t width = s.width;
            for (size_t x = 0; x < width; ++x) {
                const uint32_t a = fromAlpha[x];
                const uint8_t* from = fromColor + x * 3;
                uint8_t* pixel = row + x * 4;
                pixel[0] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[2], a));
                pixel[1] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[1], a));
                pixel[2] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[0], a));
                pixel[3] = static_cast<uint8_t>(a);
            }
            continue;
        }
        const size_t red = outColor[0], green = outColor[1], blue = outColor[2];
        const auto pack = [&](auto premultiplied) {
            for (size_t x = 0; x < s.width; ++x) {
                const uint32_t a = alpha[x];
                const uint8_t* from = rgb.data() + x * 3;
                uint8_t* pixel = row + x * 4;
                pixel[outAlpha] = out.alphaIndex ? static_cast<uint8_t>(a) : 255;
                if constexpr (premultiplied) {
                    pixel[red] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[0], a));
                    pixel[green] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[1], a));
                    pixel[blue] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[2], a));
                } else {
                    pixel[red] = from[0], pixel[green] = from[1], pixel[blue] = from[2];
                }
            }
        };
        if (out.premultiplied) pack(std::true_type{});
        else pack(std::false_type{});
    }
}

} // namespace

std::vector<uint8_t> GXImage::straightRGBA8() const {
    const auto data = convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}).data();
    return {data.begin(), data.end()};
}

std::vector<uint8_t> GXImage::premultipliedRGBA8() const {
    const auto data = convertedTo8BitRGB({GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder}).data();
    return {data.begin(), data.end()};
}
