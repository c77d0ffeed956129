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
#include <vector>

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
    const L::Ints byte = L::splat32(0xff), kept = L::splat32(int32_t(0xff00ff00u));
    for (; x + 4 <= width; x += 4) {
        const L::Ints words = L::load(reinterpret_cast<const uint32_t*>(row + x * 4));
        uint8_t* to = out + x * 4;
        if (gxpixel::lanes::allOpaque<L>(words)) {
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

namespace {

// The space an 8-bit RGB conversion ends in, and whether the colour needs matching into it.
struct ConversionTarget {
    GXColorSpace space;
    bool needsTransform;
};

ConversionTarget conversionTarget(const GXImage::Storage& s, const std::optional<GXColorSpace>& colorSpace) {
    const size_t n = GXImageColorComponents(s);
    const GXColorSpaceModel model = s.bitmapInfo.alphaInfo == GXImageAlphaInfo::alphaOnly ? GXColorSpaceModel::unknown
                                                                                          : s.colorSpace.model();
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
    return {target, needsTransform};
}

// Pixels compared at a time against an earlier image: small enough that an edit's
// scattered changes convert little beside them, large enough that comparing stays a
// fraction of converting.
constexpr size_t comparedPixels = 16;

} // namespace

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
    const auto [target, needsTransform] = conversionTarget(s, colorSpace);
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

// A channel's place in a pixel, a stride or a flag, fixed for the layouts that are
// converted most: given as one of these, it stands in the loop's instructions instead
// of being read for every pixel.
template <size_t N>
constexpr std::integral_constant<size_t, N> fixed{};

// A row of straight pixels split into R, G, B bytes and alphas (255 without alpha).
// Every argument is a local of the loop: byte stores may alias anything, so members or
// a vector's own pointers would be read again after each one.
template <class Stride, class Red, class Green, class Blue, class Alpha, class HasAlpha>
[[gnu::always_inline]] inline void splitStraight(const uint8_t* source, size_t width, Stride stride, Red red,
                                                 Green green, Blue blue, Alpha alphaAt, HasAlpha hasAlpha,
                                                 uint8_t* color, uint8_t* alpha) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* pixel = source + x * size_t(stride);
        alpha[x] = bool(hasAlpha) ? pixel[size_t(alphaAt)] : 255;
        uint8_t* to = color + x * 3;
        to[0] = pixel[size_t(red)], to[1] = pixel[size_t(green)], to[2] = pixel[size_t(blue)];
    }
}

// R, G, B bytes and alphas packed into a row of four-byte pixels, the colours
// premultiplied or not, the fourth byte the alpha or 255.
template <class Premultiplied, class HasAlpha, class Red, class Green, class Blue, class Alpha>
[[gnu::always_inline]] inline void packRow(const uint8_t* rgb, const uint8_t* alpha, size_t width, Premultiplied,
                                           HasAlpha hasAlpha, Red red, Green green, Blue blue, Alpha alphaAt,
                                           uint8_t* row) {
    for (size_t x = 0; x < width; ++x) {
        const uint32_t a = alpha[x];
        const uint8_t* from = rgb + x * 3;
        uint8_t* pixel = row + x * 4;
        pixel[size_t(alphaAt)] = bool(hasAlpha) ? static_cast<uint8_t>(a) : 255;
        if constexpr (Premultiplied::value) {
            pixel[size_t(red)] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[0], a));
            pixel[size_t(green)] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[1], a));
            pixel[size_t(blue)] = static_cast<uint8_t>(gxpixel::multiplyBytes(from[2], a));
        } else {
            pixel[size_t(red)] = from[0], pixel[size_t(green)] = from[1], pixel[size_t(blue)] = from[2];
        }
    }
}

// The common case of 8-bit sources, kept in 8 bits throughout, any span of a row at a
// time: a pixel becomes the same whatever is converted beside it.
class EightBitRows {
public:
    EightBitRows(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo)
        : s_(s), n_(GXImageColorComponents(s)), color_(s.width * n_), alpha_(s.width), rgb_(s.width * 3) {
        named_ = needsTransform && n_ == 3 ? GXNamedRGBMatch::between(s.colorSpace, target) : nullptr;
        if (needsTransform && !named_) {
            transform_ = GXCachedTransform(s.colorSpace, GXLcmsPixelFormat(s.colorSpace.model(), GXLcmsSample::uint8),
                                           target, GXLcmsPixelFormat(GXColorSpaceModel::rgb, GXLcmsSample::uint8),
                                           GXRenderingIntent::defaultIntent);
            DK_ASSERT(transform_ != nullptr, "Could not match image pixels to the requested colour space");
        }
        in_ = layoutOf(s.bitmapInfo.alphaInfo, n_);
        const bool inLittle32 = s.bitmapInfo.byteOrder == GXImageByteOrder::little32;
        for (size_t c = 0; c < n_; ++c) inColor_[c] = inLittle32 ? 3 - (in_.colorStart + c) : in_.colorStart + c;
        hasAlpha_ = in_.alphaIndex.has_value();
        inAlpha_ = !hasAlpha_ ? 0 : inLittle32 ? 3 - *in_.alphaIndex : *in_.alphaIndex;

        out_ = layoutOf(bitmapInfo.alphaInfo, 3);
        const bool outLittle32 = bitmapInfo.byteOrder == GXImageByteOrder::little32;
        for (size_t c = 0; c < 3; ++c) outColor_[c] = outLittle32 ? 3 - (out_.colorStart + c) : out_.colorStart + c;
        const size_t outFourth = out_.alphaIndex.value_or(out_.colorStart == 1 ? 0 : 3);
        outAlpha_ = outLittle32 ? 3 - outFourth : outFourth;

        // Straight R, G, B, A bytes (what PNG decoding gives) into a context's premultiplied
        // B, G, R, A words, the commonest conversion: each channel's place fixed in the loops
        // instead of looked up per pixel.
        straightRGBAIn_ = n_ == 3 && s.channels == 4 && hasAlpha_ && !in_.premultiplied && inColor_[0] == 0 &&
                          inColor_[1] == 1 && inColor_[2] == 2 && inAlpha_ == 3;
        wordsOut_ = out_.premultiplied && out_.alphaIndex && outColor_[0] == 2 && outColor_[1] == 1 &&
                    outColor_[2] == 0 && outAlpha_ == 3;
    }

    // Pixels `x` to `x + count` of row `y`, written from `to` on.
    void convert(size_t y, size_t x, size_t count, uint8_t* to) {
        const uint8_t* source = s_.bytes().data() + y * s_.bytesPerRow + x * s_.channels;
        uint8_t* color = color_.data();
        uint8_t* alpha = alpha_.data();
        uint8_t* rgb = rgb_.data();
        const size_t n = n_;
        if (straightRGBAIn_) {
            splitStraight(source, count, fixed<4>, fixed<0>, fixed<1>, fixed<2>, fixed<3>, std::true_type{}, color,
                          alpha);
        } else if (n == 3 && !in_.premultiplied) {
            // Straight colour, the most of what is decoded.
            splitStraight(source, count, s_.channels, inColor_[0], inColor_[1], inColor_[2], inAlpha_, hasAlpha_, color,
                          alpha);
        } else {
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* pixel = source + i * s_.channels;
                const uint32_t a = hasAlpha_ ? pixel[inAlpha_] : 255;
                alpha[i] = static_cast<uint8_t>(a);
                for (size_t c = 0; c < n; ++c) {
                    uint32_t value = pixel[inColor_[c]];
                    if (in_.premultiplied) value = gxpixel::divideByAlpha(value, a);
                    color[i * n + c] = static_cast<uint8_t>(value);
                }
            }
        }
        if (named_) {
            named_->match(color, rgb, count);
        } else if (transform_) {
            cmsDoTransform(transform_->get(), color, rgb, static_cast<cmsUInt32Number>(count));
        } else if (n == 1) {
            for (size_t i = 0; i < count; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = color[i];
        } else {
            std::memcpy(rgb, color, count * 3);
        }

        const bool outHasAlpha = out_.alphaIndex.has_value();
        if (wordsOut_) {
            packRow(rgb, alpha, count, std::true_type{}, std::true_type{}, fixed<2>, fixed<1>, fixed<0>, fixed<3>, to);
        } else if (out_.premultiplied) {
            packRow(rgb, alpha, count, std::true_type{}, outHasAlpha, outColor_[0], outColor_[1], outColor_[2],
                    outAlpha_, to);
        } else {
            packRow(rgb, alpha, count, std::false_type{}, outHasAlpha, outColor_[0], outColor_[1], outColor_[2],
                    outAlpha_, to);
        }
    }

private:
    const GXImage::Storage& s_;
    size_t n_;
    const GXNamedRGBMatch* named_ = nullptr;
    std::shared_ptr<const GXLcmsTransform> transform_;
    ChannelLayout in_, out_;
    size_t inColor_[4] = {};
    size_t outColor_[3] = {};
    bool hasAlpha_ = false;
    size_t inAlpha_ = 0, outAlpha_ = 0;
    bool straightRGBAIn_ = false, wordsOut_ = false;
    std::vector<uint8_t> color_, alpha_, rgb_;
};

void convert8Bit(const GXImage::Storage& s, bool needsTransform, const GXColorSpace& target, GXBitmapInfo bitmapInfo,
                 uint8_t* bytes) {
    EightBitRows rows(s, needsTransform, target, bitmapInfo);
    const size_t rowBytes = s.width * 4;
    for (size_t y = 0; y < s.height; ++y) rows.convert(y, 0, s.width, bytes + y * rowBytes);
}

} // namespace

GXImage GXImage::convertedTo8BitRGB(GXBitmapInfo bitmapInfo, const std::optional<GXColorSpace>& colorSpace,
                                    const GXImage& earlier, const GXImage& earlierConverted) const {
    const Storage& s = *storage_;
    const Storage& e = *earlier.storage_;
    const Storage& c = *earlierConverted.storage_;
    const size_t n = GXImageColorComponents(s);
    const auto [target, needsTransform] = conversionTarget(s, colorSpace);
    const bool alike = s.bitsPerComponent == 8 && n > 0 && e.bitsPerComponent == 8 && e.width == s.width &&
                       e.height == s.height && e.channels == s.channels && e.bitmapInfo == s.bitmapInfo &&
                       e.colorSpace == s.colorSpace && c.bitsPerComponent == 8 && c.channels == 4 &&
                       c.width == s.width && c.height == s.height && c.bitmapInfo == bitmapInfo &&
                       c.colorSpace == target;
    if (!alike || &s == &e) return alike ? earlierConverted : convertedTo8BitRGB(bitmapInfo, colorSpace);
    DK_ASSERT(isValidOutputLayout(bitmapInfo), "8-bit RGB images have four channels");

    const size_t rowBytes = s.width * 4, pixelBytes = s.channels;
    const size_t size = rowBytes * s.height;
    std::shared_ptr<uint8_t> bytes(new uint8_t[size], std::default_delete<uint8_t[]>());
    EightBitRows rows(s, needsTransform, target, bitmapInfo);
    const uint8_t* now = s.bytes().data();
    const uint8_t* before = e.bytes().data();
    const uint8_t* kept = c.bytes().data();
    for (size_t y = 0; y < s.height; ++y) {
        const uint8_t* nowRow = now + y * s.bytesPerRow;
        const uint8_t* beforeRow = before + y * e.bytesPerRow;
        const uint8_t* keptRow = kept + y * c.bytesPerRow;
        uint8_t* to = bytes.get() + y * rowBytes;
        if (std::memcmp(nowRow, beforeRow, s.width * pixelBytes) == 0) {
            std::memcpy(to, keptRow, rowBytes);
            continue;
        }
        for (size_t x = 0; x < s.width; x += comparedPixels) {
            const size_t count = std::min(comparedPixels, s.width - x);
            if (std::memcmp(nowRow + x * pixelBytes, beforeRow + x * pixelBytes, count * pixelBytes) == 0) {
                std::memcpy(to + x * 4, keptRow + x * 4, count * 4);
            } else {
                rows.convert(y, x, count, to + x * 4);
            }
        }
    }
    return makeWithBitmap(s.width, s.height, 8, rowBytes, target, bitmapInfo, std::move(bytes), size);
}

std::vector<uint8_t> GXImage::straightRGBA8() const {
    const auto data = convertedTo8BitRGB({GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}).data();
    return {data.begin(), data.end()};
}

std::vector<uint8_t> GXImage::premultipliedRGBA8() const {
    const auto data = convertedTo8BitRGB({GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder}).data();
    return {data.begin(), data.end()};
}
