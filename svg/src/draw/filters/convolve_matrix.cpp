// feConvolveMatrix: a kernel of orderX x orderY cells over the pixels, with its
// target cell, divisor, bias and edge mode, on all four channels or, with
// preserveAlpha, on the colours alone.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

enum class EdgeMode { duplicate, wrap, none };

EdgeMode edgeModeOf(const std::string& text) {
    if (text == "wrap") return EdgeMode::wrap;
    if (text == "none") return EdgeMode::none;
    return EdgeMode::duplicate;
}

// The index of a pixel reached beyond the image's edge, or -1 when it reads as
// transparent black.
long edgeIndex(long index, long count, EdgeMode mode) {
    if (index >= 0 && index < count) return index;
    switch (mode) {
    case EdgeMode::duplicate: return std::clamp(index, 0L, count - 1);
    case EdgeMode::wrap: return ((index % count) + count) % count;
    case EdgeMode::none: return -1;
    }
    return -1;
}

// A cell count read from a number: a whole number of at least 1.
long cellCount(double value) {
    return value >= 1 && value == std::floor(value) && value <= 1e6 ? static_cast<long>(value) : 0;
}

} // namespace

FilterOutput RunConvolveMatrix(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    // Transparent black until the kernel proves usable.
    auto image = std::make_shared<FilterImage>(input->width, input->height);
    std::vector<double> kernel = run.floatsAttr("kernelMatrix", {});
    const size_t n = kernel.size();
    // Without an order a square kernel gives its own side.
    const double side = std::floor(std::sqrt(static_cast<double>(n)));
    std::vector<double> order = run.floatsAttr("order", {side});
    if (order.empty() || order.size() > 2) return image;
    const long columns = cellCount(order[0]), rows = cellCount(order.size() > 1 ? order[1] : order[0]);
    // A kernel that disagrees with its order gives transparent black; so does a
    // target cell outside the kernel.
    if (n == 0 || columns == 0 || rows == 0 || static_cast<double>(columns) * static_cast<double>(rows) != n)
        return image;
    const double targetX = run.floatAttr("targetX", static_cast<double>(columns / 2));
    const double targetY = run.floatAttr("targetY", static_cast<double>(rows / 2));
    if (!(targetX >= 0 && targetX < columns && targetX == std::floor(targetX)) ||
        !(targetY >= 0 && targetY < rows && targetY == std::floor(targetY)))
        return image;
    // Kernel values, divisor and bias are real numbers: rounding a fractional
    // kernel to whole numbers would erase the element. Sums run in floating
    // point, so huge values saturate instead of overflowing. A kernel summing to
    // 0 (an edge detector) divides by 1.
    double sum = 0;
    for (double value : kernel) sum += value;
    if (!std::isfinite(sum)) return image;
    // A divisor written as 0 is an error: the result is transparent black.
    const double divisor = run.floatAttr("divisor", sum == 0 ? 1 : sum);
    if (divisor == 0 || !std::isfinite(divisor)) return image;
    double bias = run.floatAttr("bias", 0);
    if (!std::isfinite(bias)) return image;
    bias *= 255;
    const EdgeMode edges = edgeModeOf(run.stringAttr("edgeMode", "duplicate"));
    const bool preserveAlpha = run.stringAttr("preserveAlpha", "false") == "true";

    const long width = static_cast<long>(input->width), height = static_cast<long>(input->height);
    const long tx = static_cast<long>(targetX), ty = static_cast<long>(targetY);
    // With preserveAlpha the colours are convolved without their alpha, so the
    // source is read unpremultiplied.
    std::vector<uint8_t> straight;
    if (preserveAlpha) {
        straight.resize(input->pixels.size());
        for (size_t i = 0; i < straight.size(); i += 4) {
            const uint8_t* p = input->pixels.data() + i;
            const int a = p[3];
            for (int c = 0; c < 3; ++c) straight[i + c] = a ? static_cast<uint8_t>(std::min(255, p[c] * 255 / a)) : 0;
            straight[i + 3] = p[3];
        }
    }
    const auto source = [&](long column, long row) {
        return preserveAlpha ? straight.data() + (static_cast<size_t>(row) * input->width + column) * 4
                             : input->at(column, row);
    };
    const auto toByte = [](double value, double limit) {
        return static_cast<uint8_t>(std::lround(std::clamp(std::isnan(value) ? 0.0 : value, 0.0, limit)));
    };
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            double totals[4] = {0, 0, 0, 0};
            for (long j = 0; j < rows; ++j) {
                // Kernel rows run down user space, which is towards row 0 here.
                const long row = edgeIndex(y + ty - j, height, edges);
                if (row < 0) continue;
                for (long i = 0; i < columns; ++i) {
                    const long column = edgeIndex(x - tx + i, width, edges);
                    if (column < 0) continue;
                    // The kernel is applied rotated by 180 degrees, as a convolution.
                    const double weight = kernel[n - 1 - static_cast<size_t>(j * columns + i)];
                    const uint8_t* p = source(column, row);
                    for (int c = 0; c < 4; ++c) totals[c] += weight * p[c];
                }
            }
            uint8_t* out = image->at(x, y);
            if (preserveAlpha) {
                const int alpha = input->at(x, y)[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint8_t>(toByte(totals[c] / divisor + bias, 255) * alpha / 255);
                out[3] = static_cast<uint8_t>(alpha);
                continue;
            }
            const uint8_t alpha = toByte(totals[3] / divisor + bias, 255);
            for (int c = 0; c < 3; ++c) out[c] = toByte(totals[c] / divisor + bias, alpha);
            out[3] = alpha;
        }
    }
    return image;
}

} // namespace scalvex
