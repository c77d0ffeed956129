/*
 * Holds one coverage byte per pixel, row by row, and builds, queries, edits and exports such
 * masks. Masks can share a byte buffer, so edits in place go through mutableBytes(), which first
 * detaches a shared buffer. Fractions from 0 to 1 become bytes through quantize(), and any nonzero
 * byte counts as covered. Reads and writes of single pixels outside the mask are harmless: they
 * report no coverage or do nothing, and the neighbour rules and the blur rely on that at the
 * edges.
 */
#include <FacetryModel/HitMask.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <DKFoundation/DKError.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include "../color/SharedColorSpaces.h"

namespace facetry {

namespace {
// Negative sides must be refused before the casts: -1 by 0 would otherwise multiply to 0 and pass
// as an empty mask. The overflow check keeps a wrapped product from matching a buffer that is too
// small.
size_t checkedByteCount(std::int64_t width, std::int64_t height) {
    size_t count = 0;
    if (width < 0 || height < 0 ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &count)) {
        DK_FATAL("Hit mask bytes do not match its size");
    }
    return count;
}
} // namespace

HitMask::HitMask(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height)
    : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))), width_(width), height_(height) {
    // index() is used without a further check of the buffer, so the byte count has to match the
    // size from the start.
    if (bytes_->size() != checkedByteCount(width, height)) DK_FATAL("Hit mask bytes do not match its size");
}

// Copies the buffer first if another owner holds it, so that owner keeps the old pixels. Fetch the
// reference anew for each edit: one kept while the mask is copied would write into the shared
// buffer.
std::vector<std::uint8_t>& HitMask::mutableBytes() {
    if (bytes_.use_count() > 1) bytes_ = std::make_shared<std::vector<std::uint8_t>>(*bytes_);
    // Owned by this mask alone now.
    return *bytes_;
}

HitMask::HitMask(std::int64_t width, std::int64_t height)
    : HitMask(std::vector<std::uint8_t>(checkedByteCount(width, height)), width, height) {}

std::optional<HitMask> HitMask::fromImage(const GXImage& image) {
    const auto width = image.width(), height = image.height();
    std::vector<std::uint8_t> bytes(
        checkedByteCount(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)));
    {
        // The context draws straight into bytes, one byte per pixel and width bytes per row. The
        // enclosing scope ends the context before the vector is moved into the mask.
        auto context =
            GXContext::makeGrayBitmap(bytes.data(), width, height, width, detail::sharedGenericGrayGamma22Space());
        if (!context) return std::nullopt;
        drawCoverageMask(*context, image);
        // Drawing that is still pending has to reach the bytes before they are moved away.
        context->flush();
    }
    return HitMask(std::move(bytes), static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
}

std::optional<HitMask> opaqueGenericGrayGamma2_2HitMask(const GXImage& image) { return HitMask::fromImage(image); }

// Rounds to the nearest of 256 steps: 0.5 gives 127.5 and so 128. Values from 1 up give 255; zero,
// negative values and NaN give 0, because the negated test catches NaN too.
std::uint8_t HitMask::quantize(double fraction) {
    if (fraction >= 1) return 255;
    if (!(fraction > 0)) return 0;
    return static_cast<std::uint8_t>(std::round(fraction * 255));
}

bool HitMask::isCovered(std::int64_t x, std::int64_t y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
    return (*bytes_)[index(x, y)] != 0;
}

// The range is tested before the casts because converting a double that doesn't fit the integer
// type is undefined. A point exactly on the right or lower edge passes here, but the integer
// overload then refuses it, since x == width_ is no pixel.
bool HitMask::isCovered(double x, double y) const {
    // The negated tests also refuse NaN.
    if (!(x >= 0 && x <= static_cast<double>(width_) && y >= 0 && y <= static_cast<double>(height_))) return false;
    return isCovered(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
}

double HitMask::coverage(std::int64_t x, std::int64_t y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
    return (*bytes_)[index(x, y)] / 255.0;
}

// Smallest pixel rectangle around all nonzero bytes. The far sides get one added because pixels
// have extent: covered columns 2 to 4 give x 2 and width 3.
std::optional<GXRect> HitMask::computeVisualBounds() const {
    std::int64_t minX = width_, minY = height_, maxX = -1, maxY = -1;
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            if ((*bytes_)[index(x, y)] == 0) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // maxX is still -1 only if no pixel was covered, which includes a mask of zero size.
    if (maxX < 0) return std::nullopt;
    return GXRect(static_cast<double>(minX), static_cast<double>(minY), static_cast<double>(maxX - minX + 1),
                  static_cast<double>(maxY - minY + 1));
}

// Walks a histogram of the byte values upward until the running count reaches the given share of
// the pixels. Take four bytes of 0, two of 100 and four of 200, a share of 0.5 and zeros skipped:
// the target is 3 of 6, the count is 2 at 100 and 6 at 200, so the result is 200 / 255.
double HitMask::firstAlpha(double atOrAbovePercentile, bool skipTranslucentPixels) const {
    std::array<std::uint64_t, 256> counts{};
    for (auto byte : *bytes_) ++counts[byte];
    std::uint64_t pixels = bytes_->size();
    int start = 0;
    if (skipTranslucentPixels) {
        // Only fully uncovered pixels are left out; a byte of 1 still counts.
        pixels -= counts[0];
        start = 1;
    }
    const auto target = static_cast<std::uint64_t>(static_cast<double>(pixels) * atOrAbovePercentile);
    std::uint64_t sum = 0;
    for (int value = start; value < 256; ++value) {
        sum += counts[static_cast<size_t>(value)];
        if (sum >= target) return value / 255.0;
    }
    // Reached when the target exceeds the number of counted pixels, as with a share well above 1.
    return 1.0;
}

std::string HitMask::description() const {
    std::string text;
    char field[8];
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            std::snprintf(field, sizeof field, "%03ld ", static_cast<long>((*bytes_)[index(x, y)]));
            text += field;
        }
        text += '\n';
    }
    return text;
}

namespace {
// Black grey with the given alpha per pixel, mask row 0 as the image's top row.
std::optional<std::vector<std::uint8_t>> maskPNG(std::int64_t width, std::int64_t height,
                                                 const std::vector<std::uint8_t>& bytes,
                                                 std::uint8_t (*alpha)(std::uint8_t)) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Two bytes per pixel, gray then alpha. The gray stays 0, which is already correct for
    // premultiplied data at any alpha.
    std::vector<std::uint8_t> pixels(bytes.size() * 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) pixels[i * 2 + 1] = alpha(bytes[i]);
    const auto image = GXImage::makeWithBitmap(static_cast<size_t>(width), static_cast<size_t>(height), 8,
                                               static_cast<size_t>(width) * 2, detail::sharedGenericGrayGamma22Space(),
                                               {GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder},
                                               std::move(pixels));
    return pngData(image);
}
} // namespace

std::optional<std::vector<std::uint8_t>> HitMask::eightBitPNG() const {
    return maskPNG(width_, height_, *bytes_, [](std::uint8_t byte) { return byte; });
}

std::optional<std::vector<std::uint8_t>> HitMask::oneBitPNG() const {
    return maskPNG(width_, height_, *bytes_, [](std::uint8_t byte) -> std::uint8_t { return byte != 0 ? 255 : 0; });
}

// Half-open range of the pixels the rectangle touches, cut to the mask. Near sides round down and
// far sides up: x from 1.2 to 3.5 gives 1 to 4, so columns 1, 2 and 3. Clamping happens before the
// cast, so huge values are never converted, and NaN becomes 0.
HitMask::PixelRange HitMask::pixelRange(const GXRect& rect) const {
    const auto clampTo = [](double value, std::int64_t limit) -> std::int64_t {
        if (!(value > 0)) return 0;
        return value >= static_cast<double>(limit) ? limit : static_cast<std::int64_t>(value);
    };
    return {clampTo(std::floor(rect.minX()), width_), clampTo(std::floor(rect.minY()), height_),
            clampTo(std::ceil(rect.maxX()), width_), clampTo(std::ceil(rect.maxY()), height_)};
}

void HitMask::setCoverage(double fraction, std::int64_t x, std::int64_t y) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    mutableBytes()[index(x, y)] = quantize(fraction);
}

void HitMask::setCoverage(double fraction, const GXRect& rect) {
    const auto value = quantize(fraction);
    const auto range = pixelRange(rect);
    auto& bytes = mutableBytes();
    for (std::int64_t y = range.top; y < range.bottom; ++y) {
        for (std::int64_t x = range.left; x < range.right; ++x) bytes[index(x, y)] = value;
    }
}

// Clears bytes strictly below the quantized threshold: 0.5 becomes 128, so 127 is cleared and 128
// stays. A threshold of 0 changes nothing.
void HitMask::removeCoverage(double below) {
    const auto threshold = quantize(below);
    for (auto& byte : mutableBytes()) {
        if (byte < threshold) byte = 0;
    }
}

namespace {
// Repeats the rule until no pixel matches: a work list instead of recursion, so
// large masks cannot exhaust the stack. The result does not depend on the order.
template <typename Matches, typename Apply>
void fillUntilStable(std::int64_t width, std::int64_t height, Matches matches, Apply apply) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    for (std::int64_t y = height - 1; y >= 0; --y) {
        for (std::int64_t x = width - 1; x >= 0; --x) pending.emplace_back(x, y);
    }
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x < 0 || x >= width || y < 0 || y >= height || !matches(x, y)) continue;
        apply(x, y);
        // Visited right, left, lower, upper: pushed in reverse.
        pending.emplace_back(x, y - 1);
        pending.emplace_back(x, y + 1);
        pending.emplace_back(x - 1, y);
        pending.emplace_back(x + 1, y);
    }
}
} // namespace

// Fills uncovered pixels that have at least three covered side neighbours. Each fill can only
// raise its neighbours' counts, so a narrow inlet closes from its inner end outward. Outside
// counts as uncovered, so a corner pixel, with two neighbours inside, is never filled.
void HitMask::removeFjords() {
    const auto coveredNeighbours = [this](std::int64_t x, std::int64_t y) {
        return int(isCovered(x - 1, y)) + int(isCovered(x + 1, y)) + int(isCovered(x, y - 1)) +
               int(isCovered(x, y + 1));
    };
    fillUntilStable(
        width_, height_,
        [&](std::int64_t x, std::int64_t y) { return !isCovered(x, y) && coveredNeighbours(x, y) >= 3; },
        [&](std::int64_t x, std::int64_t y) { mutableBytes()[index(x, y)] = 255; });
}

// Clears covered pixels with at most one covered side neighbour. A line one pixel wide is eaten
// from its ends until nothing is left, while a 2 by 2 block stays, as each of its pixels has two
// neighbours.
void HitMask::removePeninsulas() {
    const auto coveredNeighbours = [this](std::int64_t x, std::int64_t y) {
        return int(isCovered(x - 1, y)) + int(isCovered(x + 1, y)) + int(isCovered(x, y - 1)) +
               int(isCovered(x, y + 1));
    };
    fillUntilStable(
        width_, height_,
        [&](std::int64_t x, std::int64_t y) { return isCovered(x, y) && coveredNeighbours(x, y) <= 1; },
        [&](std::int64_t x, std::int64_t y) { mutableBytes()[index(x, y)] = 0; });
}

// Averages each pixel with its eight neighbours. The sum is always divided by 9, so pixels outside
// dilute the edges: in a fully covered 2 by 2 mask each pixel becomes 4 / 9, or 113. The results
// go to a separate buffer, because writing in place would feed blurred values into later averages.
void HitMask::blur() {
    std::vector<std::uint8_t> blurred(bytes_->size());
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            double sum = 0;
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) sum += coverage(x + dx, y + dy);
            }
            blurred[index(x, y)] = quantize(sum / 9);
        }
    }
    bytes_ = std::make_shared<std::vector<std::uint8_t>>(std::move(blurred));
}

} // namespace facetry
