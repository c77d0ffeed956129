// feOffset: the input moved by (dx, dy) user units.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/filters/FilterImage.h"

namespace scalvex {

FilterOutput RunOffset(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    double dx = run.floatAttr("dx", 0) * run.sx(), dy = run.floatAttr("dy", 0) * run.sy();
    auto image = std::make_shared<FilterImage>(input->width, input->height);
    long width = static_cast<long>(input->width), height = static_cast<long>(input->height);
    // A shift beyond the image moves everything out; limiting it first keeps
    // the conversion to a whole number defined for huge and non-finite values.
    auto shift = [](double value, long extent) {
        if (std::isnan(value)) return 0L;
        return std::lround(std::clamp(value, -static_cast<double>(extent + 1), static_cast<double>(extent + 1)));
    };
    long shiftX = shift(dx, width), shiftY = shift(dy, height);
    for (long row = 0; row < height; ++row) {
        // Down in user space is towards row 0.
        long sourceRow = row + shiftY;
        if (sourceRow < 0 || sourceRow >= height) continue;
        for (long column = 0; column < width; ++column) {
            long sourceColumn = column - shiftX;
            if (sourceColumn < 0 || sourceColumn >= width) continue;
            std::memcpy(image->at(column, row), input->at(sourceColumn, sourceRow), 4);
        }
    }
    return image;
}

} // namespace scalvex
