// feOffset: the input moved by (dx, dy) user units.

#include <cmath>
#include <cstring>

#include "draw/filters/FilterImage.h"

namespace scalvex {

FilterResult RunOffset(const FilterPrimitiveRun& run) {
    FilterResult input = run.inputImage("in");
    if (!input) return nullptr;
    double dx = run.floatAttr("dx", 0) * run.sx(), dy = run.floatAttr("dy", 0) * run.sy();
    long shiftX = std::lround(dx), shiftY = std::lround(dy);
    auto image = std::make_shared<FilterImage>(input->width, input->height);
    long width = static_cast<long>(input->width), height = static_cast<long>(input->height);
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

}  // namespace scalvex
