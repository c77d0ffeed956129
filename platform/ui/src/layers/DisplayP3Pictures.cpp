#include "DisplayP3Pictures.h"

#include <GXGraphicsInternal/SRGBTransfer.h>

#include <GXGraphics/GXColorSpace.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace dk {
namespace {

// Steps of the encoding table over linear light 0...1: fine enough that the
// steep segment near black stays within one level of the exact curve.
constexpr int encodeSteps = 16384;

struct Tables {
    // Straight linear light of a premultiplied value, by [alpha][value].
    std::vector<std::array<float, 256>> linear = std::vector<std::array<float, 256>>(256);
    std::array<std::uint8_t, encodeSteps + 1> encoded{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables result;
        for (int a = 1; a < 256; ++a) {
            for (int v = 0; v < 256; ++v) {
                const double straight = std::min(1.0, double(v) / a);
                result.linear[a][v] = float(gxcolor::sRGBDecode(straight));
            }
        }
        for (int i = 0; i <= encodeSteps; ++i) {
            result.encoded[i] = std::uint8_t(std::lround(gxcolor::sRGBEncode(double(i) / encodeSteps) * 255));
        }
        return result;
    }();
    return t;
}

// Linear Display P3 to linear sRGB, both white points D65.
constexpr float matrix[3][3] = {{1.2249401f, -0.2249404f, 0.0f},
                                {-0.0420569f, 1.0420571f, 0.0f},
                                {-0.0196376f, -0.0786361f, 1.0982735f}};

std::uint8_t premultipliedEncoded(float linear, std::uint32_t alpha, const Tables& t) {
    const float clamped = std::clamp(linear, 0.0f, 1.0f);
    const std::uint32_t straight = t.encoded[int(clamped * encodeSteps + 0.5f)];
    return std::uint8_t((straight * alpha + 127) / 255);
}

bool isConvertible(const GXImage& image) {
    return image.bitsPerComponent() == 8 && image.bitsPerPixel() == 32 && image.bitmapInfo() == GXBitmapInfo{} &&
           image.colorSpace() == GXColorSpace::displayP3();
}

struct PixelRect {
    std::size_t minX = 0, minY = 0, maxX = 0, maxY = 0; // max exclusive
    bool isEmpty() const { return minX >= maxX || minY >= maxY; }
};

// Converts the rectangle of `image` into `out` (rows of `outRowBytes`).
void convert(const GXImage& image, const PixelRect& rect, std::uint8_t* out, std::size_t outRowBytes) {
    const Tables& t = tables();
    const auto source = image.data();
    // Little-endian words with alpha first: B, G, R, A in memory.
    for (std::size_t y = rect.minY; y < rect.maxY; ++y) {
        const std::uint8_t* in = source.data() + y * image.bytesPerRow() + rect.minX * 4;
        std::uint8_t* to = out + y * outRowBytes + rect.minX * 4;
        for (std::size_t x = rect.minX; x < rect.maxX; ++x, in += 4, to += 4) {
            const std::uint32_t a = in[3];
            if (a == 0) {
                to[0] = to[1] = to[2] = to[3] = 0;
                continue;
            }
            const auto& linear = t.linear[a];
            const float r = linear[in[2]], g = linear[in[1]], b = linear[in[0]];
            to[2] = premultipliedEncoded(matrix[0][0] * r + matrix[0][1] * g + matrix[0][2] * b, a, t);
            to[1] = premultipliedEncoded(matrix[1][0] * r + matrix[1][1] * g + matrix[1][2] * b, a, t);
            to[0] = premultipliedEncoded(matrix[2][0] * r + matrix[2][1] * g + matrix[2][2] * b, a, t);
            to[3] = std::uint8_t(a);
        }
    }
}

// The smallest rectangle outside which the two pictures (of one size) agree.
PixelRect differingRect(const GXImage& a, const GXImage& b) {
    const std::size_t width = a.width(), height = a.height(), rowBytes = width * 4;
    const auto pa = a.data(), pb = b.data();
    PixelRect rect{width, height, 0, 0};
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* ra = pa.data() + y * a.bytesPerRow();
        const std::uint8_t* rb = pb.data() + y * b.bytesPerRow();
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        rect.minY = std::min(rect.minY, y);
        rect.maxY = y + 1;
        std::size_t first = 0;
        while (first < rect.minX && std::memcmp(ra + first * 4, rb + first * 4, 4) == 0) ++first;
        std::size_t last = width;
        while (last > rect.maxX && std::memcmp(ra + (last - 1) * 4, rb + (last - 1) * 4, 4) == 0) --last;
        rect.minX = std::min(rect.minX, first);
        rect.maxX = std::max(rect.maxX, last);
    }
    return rect;
}

// Memory for a picture whose every byte is written: it is not cleared first.
std::shared_ptr<std::uint8_t> uninitializedPixels(std::size_t size) {
    return std::shared_ptr<std::uint8_t>(new std::uint8_t[size], std::default_delete<std::uint8_t[]>());
}

GXImage sRGBPicture(std::size_t width, std::size_t height, std::shared_ptr<std::uint8_t> bytes) {
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{},
                                   std::shared_ptr<const std::uint8_t>(std::move(bytes)), width * 4 * height);
}

} // namespace

std::optional<GXImage> sRGBFromDisplayP3(const GXImage& image) {
    if (!isConvertible(image)) return std::nullopt;
    const std::size_t width = image.width(), height = image.height();
    auto bytes = uninitializedPixels(width * 4 * height);
    convert(image, {0, 0, width, height}, bytes.get(), width * 4);
    return sRGBPicture(width, height, std::move(bytes));
}

std::optional<GXImage> sRGBFromDisplayP3(const GXImage& image, const PreparedPicture& previous) {
    const std::size_t width = image.width(), height = image.height();
    if (!isConvertible(image) || !isConvertible(previous.source) || previous.source.width() != width ||
        previous.source.height() != height || previous.prepared.width() != width ||
        previous.prepared.height() != height || previous.prepared.bitmapInfo() != GXBitmapInfo{} ||
        previous.prepared.colorSpace() != GXColorSpace::sRGB() || previous.prepared.bitsPerPixel() != 32) {
        return std::nullopt;
    }
    const std::size_t rowBytes = width * 4;
    auto bytes = uninitializedPixels(rowBytes * height);
    const auto kept = previous.prepared.data();
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(bytes.get() + y * rowBytes, kept.data() + y * previous.prepared.bytesPerRow(), rowBytes);
    }
    const PixelRect changed = differingRect(image, previous.source);
    if (!changed.isEmpty()) convert(image, changed, bytes.get(), rowBytes);
    return sRGBPicture(width, height, std::move(bytes));
}

} // namespace dk
