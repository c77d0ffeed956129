#include "draw/BitmapScaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <GXGraphics/GXColorSpace.h>

namespace lmf {

namespace {

// Catmull-Rom: passes through the samples and keeps edges crisp, with a slight
// overshoot that the clamping to the alpha takes off.
float cubicWeight(float t) {
    t = std::fabs(t);
    if (t < 1) return (1.5f * t - 2.5f) * t * t + 1;
    if (t < 2) return ((-0.5f * t + 2.5f) * t - 4) * t + 2;
    return 0;
}

// Output columns are summed down in blocks of this many.
constexpr std::size_t kBlockColumns = 16;

// Where one output position along an axis reads: four source samples from `first`.
struct Taps {
    long first;
    float weight[4];
};

// Output positions begin ..< end along an axis over which `count` source samples
// stretch from `origin` for `length` output pixels. Outside the source is nothing.
std::vector<Taps> tapsFor(std::size_t begin, std::size_t end, double origin, double length, std::size_t count) {
    const double step = double(count) / length;
    std::vector<Taps> taps(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double u = (double(i) + 0.5 - origin) * step - 0.5;
        const long base = long(std::floor(u));
        const float t = float(u - double(base));
        Taps& tap = taps[i - begin];
        tap.first = base - 1;
        for (int k = 0; k < 4; ++k) {
            const long sample = tap.first + k;
            tap.weight[k] = sample >= 0 && sample < long(count) ? cubicWeight(t - float(k - 1)) : 0.f;
        }
    }
    return taps;
}

// The output positions (within 0 ..< size) that any source sample reaches.
std::pair<std::size_t, std::size_t> reached(double origin, double length, std::size_t count, std::size_t size) {
    const double margin = 3 * length / double(count);
    const double low = std::clamp(std::floor(origin - margin), 0.0, double(size));
    const double high = std::clamp(std::ceil(origin + length + margin), low, double(size));
    return {std::size_t(low), std::size_t(high)};
}

// Premultiplied words in Display P3, matched as a context matches an image it draws (the
// image keeps what it was matched into, so this is done once).
GXImage pictureSpacePixels(const GXImage& bitmap) {
    return bitmap.convertedTo8BitRGB(GXBitmapInfo(), GXColorSpace::displayP3());
}

} // namespace

bool drawEnlargedBitmap(const PixelView& target, const GXImage& bitmap, const GXRect& rect) {
    const std::size_t sourceWidth = bitmap.width(), sourceHeight = bitmap.height();
    // A mask without colours is left to the context, which knows how to show one.
    if (bitmap.alphaInfo() == GXImageAlphaInfo::alphaOnly) return false;
    if (sourceWidth == 0 || sourceHeight == 0 || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) ||
        !(rect.size.width >= double(sourceWidth)) || !(rect.size.height >= double(sourceHeight)) ||
        !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) {
        return false;
    }
    const auto [left, right] = reached(rect.origin.x, rect.size.width, sourceWidth, target.width);
    const auto [top, bottom] = reached(rect.origin.y, rect.size.height, sourceHeight, target.height);
    if (left >= right || top >= bottom) return true;
    const GXImage source = pictureSpacePixels(bitmap);
    const std::uint8_t* bytes = source.data().data();
    const std::vector<Taps> columns = tapsFor(left, right, rect.origin.x, rect.size.width, sourceWidth);
    const std::vector<Taps> rows = tapsFor(top, bottom, rect.origin.y, rect.size.height, sourceHeight);
    const long firstRow = std::max(0L, rows.front().first);
    const long endRow = std::min(long(sourceHeight), rows.back().first + 4);
    if (firstRow >= endRow) return true;

    // Along the rows first, each source row once as the output rows come to read it,
    // four kept at a time; then down the columns, each sum brought within what a
    // pixel holds. Output columns go in blocks: a block that nothing of the bitmap
    // reaches in the rows an output row reads is left transparent, as the target
    // started (an enlarged bitmap is mostly transparent, as rays or a badge are). Only
    // terms that are exactly zero are left out, so every pixel is the full sum's.
    const std::size_t width = right - left;
    const std::size_t blocks = (width + kBlockColumns - 1) / kBlockColumns;
    std::vector<Components> across(4 * width), sourceRow(sourceWidth);
    // Per source row kept in `across`, which of its blocks hold anything; a block
    // that does not is never read there.
    std::vector<std::uint8_t> reachedBlocks(4 * blocks);
    // How many of a source row's pixels before each column are not clear.
    std::vector<std::uint32_t> shownBefore(sourceWidth + 1);
    long filtered = firstRow; // the next source row to filter along
    auto slotOf = [](long sy) { return std::size_t(sy % 4); };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Taps& tap = rows[r];
        const long last = std::min(endRow, tap.first + 4);
        for (; filtered < last; ++filtered) {
            const auto* in =
                reinterpret_cast<const std::uint32_t*>(bytes + std::size_t(filtered) * source.bytesPerRow());
            std::uint8_t* reached = reachedBlocks.data() + slotOf(filtered) * blocks;
            std::fill(reached, reached + blocks, 0);
            for (std::size_t x = 0; x < sourceWidth; ++x) {
                sourceRow[x] = components(in[x]);
                shownBefore[x + 1] = shownBefore[x] + (in[x] != 0);
            }
            if (shownBefore[sourceWidth] == 0) continue;
            Components* out = across.data() + slotOf(filtered) * width;
            for (std::size_t c = 0; c < width; ++c) {
                const Taps& column = columns[c];
                const std::size_t from = std::size_t(std::clamp(column.first, 0L, long(sourceWidth)));
                const std::size_t to = std::size_t(std::clamp(column.first + 4, 0L, long(sourceWidth)));
                if (shownBefore[to] == shownBefore[from]) {
                    out[c] = Components{0, 0, 0, 0};
                    continue;
                }
                Components sum = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    if (column.weight[k] != 0) sum += sourceRow[std::size_t(column.first + k)] * column.weight[k];
                }
                out[c] = sum;
                reached[c / kBlockColumns] = 1;
            }
        }
        // The source rows this output row reads.
        int read[4];
        int reads = 0;
        for (int k = 0; k < 4; ++k) {
            const long sy = tap.first + k;
            if (tap.weight[k] != 0 && sy >= firstRow && sy < endRow) read[reads++] = k;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(target.pixel(left, top + r));
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t begin = b * kBlockColumns, end = std::min(width, begin + kBlockColumns);
            Components sums[kBlockColumns] = {};
            bool any = false;
            for (int i = 0; i < reads; ++i) {
                const long sy = tap.first + read[i];
                if (!reachedBlocks[slotOf(sy) * blocks + b]) continue;
                any = true;
                const Components* in = across.data() + slotOf(sy) * width;
                const float weight = tap.weight[read[i]];
                for (std::size_t c = begin; c < end; ++c) sums[c - begin] += in[c] * weight;
            }
            if (!any) continue;
            for (std::size_t c = begin; c < end; ++c) out[c] = pixelWord(sums[c - begin]);
        }
    }
    return true;
}

void matchIntoPictureSpace(const GXImage& bitmap) {
    if (bitmap.alphaInfo() == GXImageAlphaInfo::alphaOnly || bitmap.width() == 0 || bitmap.height() == 0) return;
    // Pixels a context can draw as they are need no transform, and a context would not
    // copy them.
    const bool asThePictures = bitmap.bitsPerComponent() == 8 && bitmap.channelsPerPixel() == 4 &&
                               bitmap.bitmapInfo() == GXBitmapInfo() &&
                               bitmap.colorSpace() == GXColorSpace::displayP3();
    if (!asThePictures) pictureSpacePixels(bitmap);
}

} // namespace lmf
