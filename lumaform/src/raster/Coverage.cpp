#include "raster/Coverage.h"

#include <algorithm>
#include <array>

#include "raster/Lanes.h"
#include "raster/PixelMemory.h"
#include "raster/RowRuns.h"

namespace lmf {

namespace {

// The alpha bytes of `count` pixel words, sixteen at a time where they can.
void alphaBytes(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out) {
    std::size_t x = 0;
#if defined(__SSE2__)
    using lanes::Lanes4;
    const auto* words = reinterpret_cast<const std::uint32_t*>(pixels);
    for (; x + 16 <= count; x += 16) {
        Lanes4::Ints alphas[4];
        for (std::size_t i = 0; i < 4; ++i) alphas[i] = Lanes4::shiftRight32(Lanes4::load(words + x + 4 * i), 24);
        // Every value is a byte already, so the saturating packs only narrow.
        Lanes4::storeBytes(out + x, Lanes4::packBytes(Lanes4::packShorts(alphas[0], alphas[1]),
                                                      Lanes4::packShorts(alphas[2], alphas[3])));
    }
#endif
    for (; x < count; ++x) out[x] = pixels[x * 4 + PixelView::alpha];
}

// Shrinks a coverage to the box of its non-zero bytes.
Coverage trimmed(Coverage coverage) {
    std::size_t top = coverage.height, bottom = 0, left = coverage.width, right = 0;
    for (std::size_t y = 0; y < coverage.height; ++y) {
        const std::uint8_t* row = coverage.alpha.data() + y * coverage.width;
        const std::size_t first = endOfRun(row, 0, coverage.width, 0);
        if (first == coverage.width) continue;
        const std::size_t last = startOfEndingRun(row, first, coverage.width, 0);
        top = std::min(top, y), bottom = y + 1;
        left = std::min(left, first), right = std::max(right, last);
    }
    if (bottom <= top) return {};
    if (top == 0 && left == 0 && bottom == coverage.height && right == coverage.width) return coverage;
    Coverage result{coverage.left + left, coverage.top + top, right - left, bottom - top, {}, coverage.factor};
    result.alpha.resize(result.width * result.height);
    for (std::size_t y = 0; y < result.height; ++y) {
        std::copy_n(coverage.alpha.data() + (top + y) * coverage.width + left, result.width,
                    result.alpha.data() + y * result.width);
    }
    return result;
}

// Row y's alpha over columns left ..< right of the pixels into `out`: zero on pages
// nothing was drawn on, which are not read (a pass after this one may write there).
void alphaRow(const PixelView& pixels, const WrittenColumns& written, std::size_t y, std::size_t left,
              std::size_t right, std::uint8_t* out) {
    std::fill(out, out + (right - left), std::uint8_t(0));
    written.eachRun(y, [&](std::size_t from, std::size_t to) {
        const std::size_t begin = std::max(left, from), end = std::min(right, to);
        if (begin < end) alphaBytes(pixels.pixel(begin, y), end - begin, out + (begin - left));
    });
}

// The box of the pixels with any alpha, as a coverage without bytes.
Coverage alphaBox(const PixelView& pixels, const WrittenColumns& written) {
    std::size_t top = pixels.height, bottom = 0, left = pixels.width, right = 0;
    for (std::size_t y = 0; y < pixels.height; ++y) {
        const WrittenColumns::Span span = written.drawnSpan(y, 0xff000000u);
        if (span.first == span.end) continue;
        top = std::min(top, y), bottom = y + 1;
        left = std::min(left, span.first), right = std::max(right, span.end);
    }
    if (bottom <= top) return {};
    return {left, top, right - left, bottom - top, {}, 1};
}

} // namespace

const std::uint8_t* Coverage::row(std::size_t y, std::uint8_t* scratch) const {
    if (!source) return alpha.data() + (y - top) * width - left;
    alphaRow(source->pixels, *source->written, y - source->top, left - source->left, left - source->left + width,
             scratch);
    return scratch - left;
}

float Coverage::at(std::size_t x, std::size_t y) const {
    if (x < left || y < top || x >= left + width || y >= top + height) return 0;
    if (!source) return alpha[(y - top) * width + (x - left)] * perByte();
    std::uint8_t byte;
    alphaRow(source->pixels, *source->written, y - source->top, x - source->left, x - source->left + 1, &byte);
    return byte * perByte();
}

void Coverage::moveBy(std::size_t dx, std::size_t dy) {
    left += dx, top += dy;
    if (source) source->left += dx, source->top += dy;
}

Coverage alphaCoverage(const PixelView& pixels, const WrittenColumns& written) {
    // The box of the pixels with any alpha first, so only it is copied.
    Coverage coverage = alphaBox(pixels, written);
    coverage.alpha.resize(coverage.width * coverage.height);
    for (std::size_t y = coverage.top; y < coverage.top + coverage.height; ++y) {
        alphaRow(pixels, written, y, coverage.left, coverage.left + coverage.width,
                 coverage.alpha.data() + (y - coverage.top) * coverage.width);
    }
    return coverage;
}

Coverage alphaCoverageInPlace(const PixelView& pixels, const WrittenColumns& written) {
    Coverage coverage = alphaBox(pixels, written);
    if (!coverage.isEmpty()) coverage.source = Coverage::Source{pixels, &written, 0, 0};
    return coverage;
}

namespace {

// placedCoverage() over pixels `pixelsWide` x `pixelsHigh`, rows bytesPerRow apart.
Coverage placedCoverageOf(const std::uint8_t* bytes, std::size_t bytesPerRow, std::size_t pixelsWide,
                          std::size_t pixelsHigh, const std::uint32_t* spanBegin, const std::uint32_t* spanEnd,
                          std::size_t left, std::size_t top, std::size_t layerWidth, std::size_t layerHeight,
                          float factor) {
    const std::size_t width = std::min(pixelsWide, layerWidth > left ? layerWidth - left : 0);
    const std::size_t height = std::min(pixelsHigh, layerHeight > top ? layerHeight - top : 0);
    // Zero outside each row's span, which is not read.
    Coverage coverage{left, top, width, height, KeptVector<std::uint8_t>(width * height), factor};
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t begin = spanBegin[y], end = std::min<std::size_t>(width, spanEnd[y]);
        if (begin >= end) continue;
        alphaBytes(bytes + y * bytesPerRow + begin * 4, end - begin, coverage.alpha.data() + y * width + begin);
    }
    return trimmed(std::move(coverage));
}

} // namespace

Coverage placedCoverage(const PixelView& pixels, const std::uint32_t* spanBegin, const std::uint32_t* spanEnd,
                        std::size_t left, std::size_t top, std::size_t layerWidth, std::size_t layerHeight,
                        float factor) {
    return placedCoverageOf(pixels.data, pixels.bytesPerRow, pixels.width, pixels.height, spanBegin, spanEnd, left, top,
                            layerWidth, layerHeight, factor);
}

Coverage placedCoverage(const GXImage& image, const std::uint32_t* spanBegin, const std::uint32_t* spanEnd,
                        std::size_t left, std::size_t top, std::size_t layerWidth, std::size_t layerHeight,
                        float factor) {
    return placedCoverageOf(image.data().data(), image.bytesPerRow(), image.width(), image.height(), spanBegin, spanEnd,
                            left, top, layerWidth, layerHeight, factor);
}

Coverage unionOf(const std::vector<Coverage>& coverages) {
    std::size_t left = SIZE_MAX, top = SIZE_MAX, right = 0, bottom = 0;
    for (const Coverage& c : coverages) {
        if (c.isEmpty()) continue;
        left = std::min(left, c.left), top = std::min(top, c.top);
        right = std::max(right, c.left + c.width), bottom = std::max(bottom, c.top + c.height);
    }
    if (right <= left || bottom <= top) return {};
    Coverage result{left, top, right - left, bottom - top, {}, 1};
    std::vector<float> uncovered(result.width * result.height, 1.f);
    for (const Coverage& c : coverages) {
        for (std::size_t y = c.top; y < c.top + c.height; ++y) {
            float* out = uncovered.data() + (y - top) * result.width - left;
            for (std::size_t x = c.left; x < c.left + c.width; ++x) out[x] *= 1 - c.at(x, y);
        }
    }
    result.alpha.resize(uncovered.size());
    for (std::size_t i = 0; i < uncovered.size(); ++i) result.alpha[i] = toByte(1 - uncovered[i]);
    return result;
}

namespace {

// A plane over `area` holding zero outside the rows top ..< bottom and the columns
// left ..< right (as far as they lie in it): the samples inside are left unset for the
// caller to write.
Plane zeroOutside(const PlaneArea& area, std::size_t left, std::size_t top, std::size_t right, std::size_t bottom) {
    Plane plane = Plane::unset(area.width(), area.height());
    top = std::clamp(top, area.top, area.bottom), bottom = std::clamp(bottom, top, area.bottom);
    left = std::clamp(left, area.left, area.right), right = std::clamp(right, left, area.right);
    float* const samples = plane.samples.data();
    const std::size_t width = plane.width;
    std::fill(samples, samples + (top - area.top) * width, 0.f);
    for (std::size_t y = top; y < bottom; ++y) {
        float* row = samples + (y - area.top) * width;
        std::fill(row, row + (left - area.left), 0.f);
        std::fill(row + (right - area.left), row + width, 0.f);
    }
    std::fill(samples + (bottom - area.top) * width, samples + plane.samples.size(), 0.f);
    return plane;
}

} // namespace

Plane downsampled(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, std::size_t factor) {
    factor = std::max<std::size_t>(1, factor);
    const std::size_t width = (layerWidth + factor - 1) / factor, height = (layerHeight + factor - 1) / factor;
    return downsampled(coverage, layerWidth, layerHeight, factor, PlaneArea{0, 0, width, height});
}

Plane downsampled(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, std::size_t factor,
                  const PlaneArea& area) {
    factor = std::max<std::size_t>(1, factor);
    if (coverage.isEmpty()) return Plane(area.width(), area.height());
    // Each byte's coverage as at() gives it. A block sums only its pixels inside the box, in
    // at()'s order: those outside would add zero, which leaves a sum as it is.
    std::array<float, 256> covered;
    for (std::size_t b = 0; b < 256; ++b) covered[b] = float(b) * coverage.perByte();
    const std::size_t boxRight = coverage.left + coverage.width, boxBottom = coverage.top + coverage.height;
    const std::size_t firstRow = std::max(area.top, coverage.top / factor);
    const std::size_t endRow = std::min(area.bottom, (boxBottom + factor - 1) / factor);
    const std::size_t firstColumn = std::max(area.left, coverage.left / factor);
    const std::size_t endColumn = std::min(area.right, (boxRight + factor - 1) / factor);
    // Written once each: the blocks the box reaches below, nothing beyond them.
    Plane result = zeroOutside(area, firstColumn, firstRow, endColumn, endRow);
    // A coverage read from pixels has the rows of one block read into these, a row's
    // width apart, as held ones lie.
    std::vector<std::uint8_t> blockRows(coverage.scratchBytes() * factor);
    if (factor == 1) {
        // A block of one byte: the sum below of that byte alone, divided by one, which
        // leaves it as it is, looked up once for each byte.
        std::array<float, 256> single;
        for (std::size_t b = 0; b < 256; ++b) single[b] = 0.f + covered[b];
        for (std::size_t y = firstRow; y < endRow; ++y) {
            const std::uint8_t* bytes = coverage.row(y, blockRows.data());
            float* out = result.samples.data() + (y - area.top) * result.width - area.left;
            for (std::size_t x = firstColumn; x < endColumn; ++x) out[x] = single[bytes[x]];
        }
        return result;
    }
    for (std::size_t y = firstRow; y < endRow; ++y) {
        const std::size_t y0 = y * factor, y1 = std::min(layerHeight, y0 + factor);
        const std::size_t rowsFrom = std::max(y0, coverage.top), rowsTo = std::min(y1, boxBottom);
        for (std::size_t sy = rowsFrom + 1; coverage.source && sy < rowsTo; ++sy)
            coverage.row(sy, blockRows.data() + (sy - rowsFrom) * coverage.width);
        const std::uint8_t* blockTop = coverage.row(rowsFrom, blockRows.data());
        for (std::size_t x = firstColumn; x < endColumn; ++x) {
            const std::size_t x0 = x * factor, x1 = std::min(layerWidth, x0 + factor);
            const std::size_t from = std::max(x0, coverage.left), to = std::min(x1, boxRight);
            float sum = 0;
            const std::uint8_t* bytes = blockTop + from;
            if (to - from == 4) {
                // The common block of the working factor, its four bytes a row added in
                // the same order as below, without the loop's own work.
                for (std::size_t sy = rowsFrom; sy < rowsTo; ++sy, bytes += coverage.width) {
                    sum += covered[bytes[0]];
                    sum += covered[bytes[1]];
                    sum += covered[bytes[2]];
                    sum += covered[bytes[3]];
                }
            } else {
                for (std::size_t sy = rowsFrom; sy < rowsTo; ++sy, bytes += coverage.width) {
                    for (std::size_t i = 0; i < to - from; ++i) sum += covered[bytes[i]];
                }
            }
            result.at(x - area.left, y - area.top) = sum / float((y1 - y0) * (x1 - x0));
        }
    }
    return result;
}

} // namespace lmf
