// feConvolveMatrix: a square kernel over all four channels, with the divisor
// and bias, edge pixels extended; the kernel stays centred on each pixel.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

FilterOutput RunConvolveMatrix(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    // Transparent black until the kernel proves usable.
    auto image = std::make_shared<FilterImage>(input->width, input->height);
    std::vector<double> kernel = run.floatsAttr("kernelMatrix", {});
    size_t n = kernel.size();
    size_t side = static_cast<size_t>(std::sqrt(static_cast<double>(n)));
    std::vector<double> order = run.floatsAttr("order", {static_cast<double>(side)});
    // A kernel that is not square, or that disagrees with its order, gives
    // transparent black; so does a target cell outside the kernel.
    if (n == 0 || side * side != n || order.empty() || order[0] != static_cast<double>(side)) return image;
    for (const char* target : {"targetX", "targetY"}) {
        const double cell = run.floatAttr(target, 0);
        if (!(cell >= 0 && cell < static_cast<double>(side))) return image;
    }
    // Kernel values, divisor and bias are real numbers: rounding a fractional
    // kernel to whole numbers would erase the element. Sums run in floating
    // point, so huge values saturate instead of overflowing.
    double sum = 0;
    for (double value : kernel) sum += value;
    if (!std::isfinite(sum)) return image;
    double divisor = run.floatAttr("divisor", sum == 0 ? 1 : sum);
    if (divisor == 0 || !std::isfinite(divisor)) return image;
    double bias = run.floatAttr("bias", 0);
    if (!std::isfinite(bias)) return image;
    bias *= 255;

    long width = static_cast<long>(input->width), height = static_cast<long>(input->height);
    long target = static_cast<long>(side) / 2, s = static_cast<long>(side);
    auto toByte = [](double value, double limit) {
        return static_cast<uint8_t>(std::lround(std::clamp(std::isnan(value) ? 0.0 : value, 0.0, limit)));
    };
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            double totals[4] = {0, 0, 0, 0};
            for (long i = 0; i < s; ++i) {
                // Kernel rows run down user space, which is towards row 0 here.
                long row = std::clamp(y + target - i, 0L, height - 1);
                for (long j = 0; j < s; ++j) {
                    long column = std::clamp(x - target + j, 0L, width - 1);
                    // The kernel is applied rotated by 180 degrees, as a convolution.
                    double weight = kernel[static_cast<size_t>((s - 1 - i) * s + (s - 1 - j))];
                    const uint8_t* p = input->at(column, row);
                    for (int c = 0; c < 4; ++c) totals[c] += weight * p[c];
                }
            }
            uint8_t* out = image->at(x, y);
            uint8_t alpha = toByte(totals[3] / divisor + bias, 255);
            for (int c = 0; c < 3; ++c) out[c] = toByte(totals[c] / divisor + bias, alpha);
            out[3] = alpha;
        }
    }
    return image;
}

} // namespace scalvex
