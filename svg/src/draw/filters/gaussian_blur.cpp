// feGaussianBlur: three box blurs in each direction, which approximate a
// Gaussian closely enough for a standard deviation of two pixels or more.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"
#include "log/SVGUtilities.h"

namespace scalvex {

namespace {

// One box pass over a line of pixels with stride; the box covers [i - left, i + right].
void boxLine(const uint8_t* in, uint8_t* out, long count, long stride, long left, long right) {
    long window = left + right + 1;
    for (int channel = 0; channel < 4; ++channel) {
        long sum = 0;
        for (long i = -left; i <= right; ++i)
            if (i >= 0 && i < count) sum += in[i * stride + channel];
        for (long i = 0; i < count; ++i) {
            out[i * stride + channel] = static_cast<uint8_t>((sum + window / 2) / window);
            long leaving = i - left, entering = i + right + 1;
            if (leaving >= 0 && leaving < count) sum -= in[leaving * stride + channel];
            if (entering >= 0 && entering < count) sum += in[entering * stride + channel];
        }
    }
}

void blurDirection(FilterImage& image, double deviation, bool horizontal) {
    if (deviation <= 0) return;
    long d = static_cast<long>(std::floor(deviation * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    if (d < 1) return;
    // Odd sizes centre the box; even ones alternate their offset and end with a box of d + 1.
    long lefts[3], rights[3];
    if (d % 2 == 1) {
        for (int i = 0; i < 3; ++i) lefts[i] = rights[i] = d / 2;
    } else {
        lefts[0] = d / 2; rights[0] = d / 2 - 1;
        lefts[1] = d / 2 - 1; rights[1] = d / 2;
        lefts[2] = d / 2; rights[2] = d / 2;
    }
    long width = static_cast<long>(image.width), height = static_cast<long>(image.height);
    long count = horizontal ? width : height;
    long lines = horizontal ? height : width;
    long stride = horizontal ? 4 : width * 4;
    std::vector<uint8_t> a(static_cast<size_t>(count) * 4), b(a.size());
    for (long line = 0; line < lines; ++line) {
        uint8_t* start = horizontal ? image.at(0, line) : image.at(line, 0);
        for (long i = 0; i < count; ++i) std::copy(start + i * stride, start + i * stride + 4, a.data() + i * 4);
        boxLine(a.data(), b.data(), count, 4, lefts[0], rights[0]);
        boxLine(b.data(), a.data(), count, 4, lefts[1], rights[1]);
        boxLine(a.data(), b.data(), count, 4, lefts[2], rights[2]);
        for (long i = 0; i < count; ++i) std::copy(b.data() + i * 4, b.data() + i * 4 + 4, start + i * stride);
    }
}

}  // namespace

FilterResult RunGaussianBlur(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    std::vector<double> deviations = run.floatsAttr("stdDeviation", {0, 0});
    double first = deviations.empty() ? 0 : deviations[0];
    double second = deviations.size() > 1 ? deviations[1] : first;
    // At most 100 units, however many pixels a unit is drawn with.
    double maximum = 100 * run.resolution();
    auto limit = [maximum](double value) { return std::isnan(value) ? maximum : std::min(value, maximum); };
    first = limit(first * run.sx());
    second = limit(second * run.sy());
    if (first != second) SVGUtilities::log("Different radii for gaussian blur not supported");
    auto image = std::make_shared<FilterImage>(*input);
    blurDirection(*image, first, true);
    blurDirection(*image, first, false);
    return image;
}

}  // namespace scalvex
