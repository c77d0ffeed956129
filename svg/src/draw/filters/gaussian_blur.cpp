// feGaussianBlur: three box blurs in each direction, which approximate a
// Gaussian closely enough for a standard deviation of two pixels or more.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <DKFoundation/ParallelBands.h>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

// The longest box: sums of up to this many bytes divide exactly through the
// multiplier below. Blurs are limited far below it.
constexpr long kLongestBox = 1 << 15;

// The rounded mean of a box's window, by a multiplication in place of a
// division, so the passes' inner loops can run several bytes at once: with a
// window below 2^16 and sums below 256 times the window, the product's top
// bits are the exact quotient.
struct BoxMean {
    uint32_t half;
    uint64_t multiplier;
    explicit BoxMean(uint32_t window) : half(window / 2), multiplier(((uint64_t{1} << 40) + window - 1) / window) {}
    uint8_t operator()(uint32_t sum) const { return static_cast<uint8_t>(((sum + half) * multiplier) >> 40); }
};

// One box pass over a line of packed pixels, all four channels together; the
// box covers [i - left, i + right]. A running sum makes it linear in the line's
// length whatever the box's size.
void boxLine(const uint8_t* in, uint8_t* out, long count, long left, long right) {
    const BoxMean mean(static_cast<uint32_t>(left + right + 1));
    uint32_t sum[4] = {0, 0, 0, 0};
    for (long i = std::max(-left, 0L); i <= std::min(right, count - 1); ++i)
        for (int c = 0; c < 4; ++c) sum[c] += in[i * 4 + c];
    for (long i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = mean(sum[c]);
        const long leaving = i - left, entering = i + right + 1;
        if (leaving >= 0) // leaving < count always holds here
            for (int c = 0; c < 4; ++c) sum[c] -= in[leaving * 4 + c];
        if (entering < count)
            for (int c = 0; c < 4; ++c) sum[c] += in[entering * 4 + c];
    }
}

// One box pass down the bytes [begin, end) of every row: each byte is the
// channel of a column, and all of them move down together. Rows beyond the
// image read as a transparent row, so every step is one loop over the sums.
void boxColumns(const uint8_t* in, uint8_t* out, size_t rowBytes, long height, size_t begin, size_t end, long left,
                long right) {
    const BoxMean mean(static_cast<uint32_t>(left + right + 1));
    const size_t span = end - begin;
    std::vector<uint32_t> sums(span, 0);
    const std::vector<uint8_t> transparent(span, 0);
    auto row = [&](long y) {
        return y >= 0 && y < height ? in + static_cast<size_t>(y) * rowBytes + begin : transparent.data();
    };
    uint32_t* sum = sums.data();
    for (long y = std::max(-left, 0L); y <= std::min(right, height - 1); ++y) {
        const uint8_t* r = row(y);
        for (size_t i = 0; i < span; ++i) sum[i] += r[i];
    }
    for (long y = 0; y < height; ++y) {
        uint8_t* o = out + static_cast<size_t>(y) * rowBytes + begin;
        const uint8_t* leaving = row(y - left);
        const uint8_t* entering = row(y + right + 1);
        for (size_t i = 0; i < span; ++i) {
            o[i] = mean(sum[i]);
            sum[i] = sum[i] + entering[i] - leaving[i];
        }
    }
}

// Lines of a pass are independent: large images spread them over threads.
void forLines(long lines, long lineLength, const std::function<void(long, long)>& body) {
    dk::parallelBands(static_cast<size_t>(std::max(0L, lines)), static_cast<size_t>(std::max(0L, lineLength)),
                      [&](size_t first, size_t end) { body(static_cast<long>(first), static_cast<long>(end)); });
}

// The three box sizes that make a blur of `deviation` pixels; none below one pixel.
struct BoxPasses {
    long lefts[3], rights[3];
};

std::optional<BoxPasses> boxPasses(double deviation) {
    if (!(deviation > 0)) return std::nullopt;
    long d = static_cast<long>(std::floor(deviation * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    if (d < 1) return std::nullopt;
    d = std::min(d, kLongestBox);
    BoxPasses passes;
    // Odd sizes centre the box; even ones alternate their offset and end with a box of d + 1.
    if (d % 2 == 1) {
        for (int i = 0; i < 3; ++i) passes.lefts[i] = passes.rights[i] = d / 2;
    } else {
        passes.lefts[0] = d / 2;
        passes.rights[0] = d / 2 - 1;
        passes.lefts[1] = d / 2 - 1;
        passes.rights[1] = d / 2;
        passes.lefts[2] = d / 2;
        passes.rights[2] = d / 2;
    }
    return passes;
}

// Along the rows, from `in` into `out` (which may be the same image).
void blurRows(const FilterImage& in, FilterImage& out, const BoxPasses& passes) {
    const long width = static_cast<long>(in.width), height = static_cast<long>(in.height);
    forLines(height, width, [&](long firstLine, long endLine) {
        std::vector<uint8_t> a(static_cast<size_t>(width) * 4), b(a.size());
        for (long line = firstLine; line < endLine; ++line) {
            boxLine(in.at(0, line), a.data(), width, passes.lefts[0], passes.rights[0]);
            boxLine(a.data(), b.data(), width, passes.lefts[1], passes.rights[1]);
            boxLine(b.data(), out.at(0, line), width, passes.lefts[2], passes.rights[2]);
        }
    });
}

// Down the columns, a row at a time: every step reads and writes whole rows,
// which stays in the cache where walking one column would not. The passes
// alternate between the image and a scratch buffer, which then trade places.
void blurColumns(FilterImage& image, const BoxPasses& passes) {
    const long width = static_cast<long>(image.width), height = static_cast<long>(image.height);
    std::vector<uint8_t> scratch = TakePixelBuffer(image.pixels.size());
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    uint8_t* pixels = image.pixels.data();
    uint8_t* other = scratch.data();
    forLines(width, height, [&](long firstColumn, long endColumn) {
        const size_t begin = static_cast<size_t>(firstColumn) * 4, end = static_cast<size_t>(endColumn) * 4;
        boxColumns(pixels, other, rowBytes, height, begin, end, passes.lefts[0], passes.rights[0]);
        boxColumns(other, pixels, rowBytes, height, begin, end, passes.lefts[1], passes.rights[1]);
        boxColumns(pixels, other, rowBytes, height, begin, end, passes.lefts[2], passes.rights[2]);
    });
    image.pixels.swap(scratch);
    RecyclePixelBuffer(std::move(scratch));
}

} // namespace

FilterOutput RunGaussianBlur(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    std::vector<double> deviations = run.floatsAttr("stdDeviation", {0, 0});
    // One deviation serves both directions; more than two is not a deviation,
    // and like a negative one leaves the input as it is.
    if (deviations.empty() || deviations.size() > 2) deviations = {0, 0};
    double first = deviations[0];
    double second = deviations.size() > 1 ? deviations[1] : first;
    if (first < 0 || second < 0) first = second = 0;
    // At most 100 units, however many pixels a unit is drawn with.
    double maximum = 100 * run.resolution();
    auto limit = [maximum](double value) { return std::isnan(value) ? maximum : std::min(value, maximum); };
    // Each direction blurs by its own deviation; one of 0 leaves that direction sharp.
    std::optional<BoxPasses> across = boxPasses(limit(first * run.sx()));
    std::optional<BoxPasses> down = boxPasses(limit(second * run.sy()));
    if (!across && !down) return std::make_shared<FilterImage>(*input);
    std::shared_ptr<FilterImage> image;
    if (across) {
        image = std::make_shared<FilterImage>(input->width, input->height, FilterImage::Unwritten{});
        blurRows(*input, *image, *across);
    } else {
        image = std::make_shared<FilterImage>(*input);
    }
    if (down) blurColumns(*image, *down);
    return image;
}

} // namespace scalvex
