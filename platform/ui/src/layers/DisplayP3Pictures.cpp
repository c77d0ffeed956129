#include "DisplayP3Pictures.h"

#include <GXGraphicsInternal/SRGBTransfer.h>

#include <GXGraphics/GXColorSpace.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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

std::uint32_t encoded(float linear, const Tables& t) {
    return t.encoded[int(std::clamp(linear, 0.0f, 1.0f) * encodeSteps + 0.5f)];
}

std::uint8_t premultipliedEncoded(float linear, std::uint32_t alpha, const Tables& t) {
    return std::uint8_t((encoded(linear, t) * alpha + 127) / 255);
}

bool isConvertible(const GXImage& image) {
    return image.bitsPerComponent() == 8 && image.bitsPerPixel() == 32 && image.bitmapInfo() == GXBitmapInfo{} &&
           image.colorSpace() == GXColorSpace::displayP3();
}

// Converts `count` pixels from `in` to `to`. Little-endian words with alpha first:
// B, G, R, A in memory.
void convertPixels(const std::uint8_t* in, std::uint8_t* to, std::size_t count, const Tables& t) {
    for (std::size_t i = 0; i < count; ++i, in += 4, to += 4) {
        // Runs of one colour are common (flat fills, the empty corners): a pixel like
        // the one before it becomes what that one became.
        if (i > 0 && std::memcmp(in, in - 4, 4) == 0) {
            std::memcpy(to, to - 4, 4);
            continue;
        }
        const std::uint32_t a = in[3];
        if (a == 0) {
            to[0] = to[1] = to[2] = to[3] = 0;
            continue;
        }
        const auto& linear = t.linear[a];
        const float r = linear[in[2]], g = linear[in[1]], b = linear[in[0]];
        const float red = matrix[0][0] * r + matrix[0][1] * g + matrix[0][2] * b;
        const float green = matrix[1][0] * r + matrix[1][1] * g + matrix[1][2] * b;
        const float blue = matrix[2][0] * r + matrix[2][1] * g + matrix[2][2] * b;
        if (a == 255) {
            // Premultiplying by full alpha leaves a level as it is.
            to[2] = std::uint8_t(encoded(red, t)), to[1] = std::uint8_t(encoded(green, t));
            to[0] = std::uint8_t(encoded(blue, t));
        } else {
            to[2] = premultipliedEncoded(red, a, t), to[1] = premultipliedEncoded(green, a, t);
            to[0] = premultipliedEncoded(blue, a, t);
        }
        to[3] = std::uint8_t(a);
    }
}

// Pixels compared at a time against the earlier picture: small enough that an edit's
// scattered changes convert little beside them, large enough that comparing stays
// a fraction of converting.
constexpr std::size_t comparedPixels = 16;

// A live view replaces its picture with one of the same size on every edit: the
// memory of a picture that went is handed to the next one, as fresh memory of that
// size costs the system about as much to provide as converting the picture does.
// A few pictures of the size last asked for are kept, none larger than a bound.
class SparePictureMemory {
public:
    std::shared_ptr<std::uint8_t> take(std::size_t size) {
        std::unique_ptr<std::uint8_t[]> memory;
        {
            std::lock_guard lock(mutex_);
            if (size == size_ && !spare_.empty()) {
                memory = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!memory) memory.reset(new std::uint8_t[size]);
        return std::shared_ptr<std::uint8_t>(memory.release(),
                                             [this, size](std::uint8_t* bytes) { giveBack(bytes, size); });
    }

private:
    static constexpr std::size_t keptPictures = 2;
    static constexpr std::size_t largestKept = std::size_t(32) << 20;

    void giveBack(std::uint8_t* bytes, std::size_t size) {
        std::unique_ptr<std::uint8_t[]> memory(bytes);
        if (size > largestKept) return;
        std::lock_guard lock(mutex_);
        if (size != size_) {
            spare_.clear();
            size_ = size;
        }
        if (spare_.size() < keptPictures) spare_.push_back(std::move(memory));
    }

    std::mutex mutex_;
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
};

// Memory for a picture whose every byte is written: it is not cleared first.
std::shared_ptr<std::uint8_t> uninitializedPixels(std::size_t size) {
    // Never destroyed: pictures may go after static destruction began.
    static auto* const spare = new SparePictureMemory();
    return spare->take(size);
}

GXImage sRGBPicture(std::size_t width, std::size_t height, std::shared_ptr<std::uint8_t> bytes) {
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{},
                                   std::shared_ptr<const std::uint8_t>(std::move(bytes)), width * 4 * height);
}

} // namespace

std::optional<GXImage> sRGBFromDisplayP3(const GXImage& image) {
    if (!isConvertible(image)) return std::nullopt;
    const std::size_t width = image.width(), height = image.height();
    const std::size_t rowBytes = width * 4;
    auto bytes = uninitializedPixels(rowBytes * height);
    const Tables& t = tables();
    const auto source = image.data();
    for (std::size_t y = 0; y < height; ++y) {
        convertPixels(source.data() + y * image.bytesPerRow(), bytes.get() + y * rowBytes, width, t);
    }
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
    // One pass: where the new picture equals the earlier one, what that became is
    // taken over; the rest is converted. An edit changes scattered parts of a picture
    // (a moved layer and its shadow far apart), so no bounding rectangle is converted whole.
    const std::size_t rowBytes = width * 4;
    auto bytes = uninitializedPixels(rowBytes * height);
    const Tables& t = tables();
    const auto now = image.data(), before = previous.source.data(), kept = previous.prepared.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* nowRow = now.data() + y * image.bytesPerRow();
        const std::uint8_t* beforeRow = before.data() + y * previous.source.bytesPerRow();
        const std::uint8_t* keptRow = kept.data() + y * previous.prepared.bytesPerRow();
        std::uint8_t* to = bytes.get() + y * rowBytes;
        if (std::memcmp(nowRow, beforeRow, rowBytes) == 0) {
            std::memcpy(to, keptRow, rowBytes);
            continue;
        }
        for (std::size_t x = 0; x < width; x += comparedPixels) {
            const std::size_t count = std::min(comparedPixels, width - x), offset = x * 4;
            if (std::memcmp(nowRow + offset, beforeRow + offset, count * 4) == 0) {
                std::memcpy(to + offset, keptRow + offset, count * 4);
            } else {
                convertPixels(nowRow + offset, to + offset, count, t);
            }
        }
    }
    return sRGBPicture(width, height, std::move(bytes));
}

} // namespace dk
