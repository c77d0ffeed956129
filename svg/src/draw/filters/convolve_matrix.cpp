// feConvolveMatrix: a square integer kernel over all four channels, with the
// divisor and bias, edge pixels extended.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

FilterResult RunConvolveMatrix(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    auto image = std::make_shared<FilterImage>(input->width, input->height);
    std::vector<double> kernel = run.floatsAttr("kernelMatrix", {});
    size_t n = kernel.size();
    size_t side = static_cast<size_t>(std::sqrt(static_cast<double>(n)));
    std::vector<double> order = run.floatsAttr("order", {static_cast<double>(side)});
    // A kernel that is not square, or that disagrees with its order, gives transparent black.
    if (n == 0 || side * side != n || order.empty() || order[0] != static_cast<double>(side)) return image;
    long sum = 0;
    for (double value : kernel) sum = static_cast<long>(static_cast<double>(sum) + value);
    long divisor = static_cast<long>(run.floatAttr("divisor", static_cast<double>(sum)));
    if (divisor == 0) return image;
    std::vector<long> weights(n);
    for (size_t i = 0; i < n; ++i) weights[i] = std::lround(kernel[i]);
    long bias = static_cast<long>(run.floatAttr("bias", 0)) * divisor * 255;

    long width = static_cast<long>(input->width), height = static_cast<long>(input->height);
    long target = static_cast<long>(side) / 2, s = static_cast<long>(side);
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            long totals[4] = {bias, bias, bias, bias};
            for (long i = 0; i < s; ++i) {
                // Kernel rows run down user space, which is towards row 0 here.
                long row = std::clamp(y + target - i, 0L, height - 1);
                for (long j = 0; j < s; ++j) {
                    long column = std::clamp(x - target + j, 0L, width - 1);
                    // The kernel is applied rotated by 180 degrees, as a convolution.
                    long weight = weights[static_cast<size_t>((s - 1 - i) * s + (s - 1 - j))];
                    const uint8_t* p = input->at(column, row);
                    for (int c = 0; c < 4; ++c) totals[c] += weight * p[c];
                }
            }
            uint8_t* out = image->at(x, y);
            long alpha = std::clamp(totals[3] / divisor, 0L, 255L);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(totals[c] / divisor, 0L, alpha));
            out[3] = static_cast<uint8_t>(alpha);
        }
    }
    return image;
}

}  // namespace scalvex
