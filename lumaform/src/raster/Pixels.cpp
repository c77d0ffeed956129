/*
 * Turns rows of premultiplied 8-bit pixels into planes of floats in 0...1, either the alpha alone
 * or all four channels averaged over square blocks. Both functions size their planes first, then
 * fill them in bands of output rows. A band writes only its own rows, so bands share the planes
 * without locking. Averaging goes from source rows to integer sums per block, and from those to
 * one scaled sample per channel.
 */
#include "raster/Pixels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <DKFoundation/ParallelBands.h>

#include "raster/Lanes.h"

namespace lmf {

Plane alphaPlane(const PixelView& pixels) {
    Plane plane(pixels.width, pixels.height);
    dk::parallelBands(pixels.height, pixels.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < pixels.width; ++x) {
                plane.at(x, y) = pixels.pixel(x, y)[PixelView::alpha] * (1.f / 255);
            }
        }
    });
    return plane;
}

ColorPlanes colorPlanes(const PixelRows& pixels, std::size_t factor) {
    factor = std::max<std::size_t>(1, factor);
    // Rounded up, so a cut block at the right or bottom still gets a sample: 10 columns at factor
    // 4 give 3 blocks, of 4, 4 and 2 columns.
    const std::size_t width = (pixels.width() + factor - 1) / factor, height = (pixels.height() + factor - 1) / factor;
    ColorPlanes planes{Plane(width, height), Plane(width, height), Plane(width, height), Plane(width, height)};
    dk::parallelBands(height, width * factor * factor, [&](std::size_t begin, std::size_t end) {
        // Each block's bytes summed exactly in integers, row after row of the block,
        // then scaled once: the mean of the block in 0...1. Sums in memory order
        // (blue, green, red, alpha).
        std::vector<std::uint32_t> sums(width * 4), scratch(pixels.scratchPixels());
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t y0 = y * factor, y1 = std::min(pixels.height(), y0 + factor);
            std::fill(sums.begin(), sums.end(), 0u);
            for (std::size_t sy = y0; sy < y1; ++sy) {
                // A painted row lies in scratch and the next call overwrites it, so it is added to
                // the sums before moving on.
                const std::uint32_t* row = pixels.row(sy, scratch.data());
                std::size_t x = 0;
#if defined(__SSE2__)
                // Blocks four pixels wide: the four words' channels added in 16-bit lanes
                // (at most 4 x 255), then onto the block's sums.
                if (factor == 4) {
                    using lanes::Lanes4;
                    const Lanes4::Ints zero = Lanes4::zeroInts();
                    for (; x < width && x * 4 + 4 <= pixels.width(); ++x) {
                        const Lanes4::Ints words = Lanes4::load(row + x * 4);
                        Lanes4::Ints pairs =
                            Lanes4::add16(Lanes4::interleaveLow8(words, zero), Lanes4::interleaveHigh8(words, zero));
                        // The first addition left pixels 0+2 in the low half and 1+3 in the high;
                        // folding the halves puts all four in the low one.
                        pairs = Lanes4::add16(pairs, Lanes4::shiftBytesRight<8>(pairs));
                        std::uint32_t* sum = sums.data() + x * 4;
                        Lanes4::store(sum, Lanes4::add32(Lanes4::load(sum), Lanes4::interleaveLow16(pairs, zero)));
                    }
                }
#endif
                // Goes on from the x reached above, taking a last block too narrow for four
                // pixels, or every block at other factors.
                for (; x < width; ++x) {
                    const std::size_t x0 = x * factor, x1 = std::min(pixels.width(), x0 + factor);
                    std::uint32_t* sum = sums.data() + x * 4;
                    for (std::size_t sx = x0; sx < x1; ++sx) {
                        const std::uint32_t p = row[sx];
                        sum[0] += p & 0xff, sum[1] += (p >> 8) & 0xff, sum[2] += (p >> 16) & 0xff, sum[3] += p >> 24;
                    }
                }
            }
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t x0 = x * factor, x1 = std::min(pixels.width(), x0 + factor);
                // Divides by the pixels really covered, never zero since each block holds at least
                // one: a full-valued 2 x 4 border block sums to 2040 and still gives 1.
                const float k = 1.f / (255.f * float((y1 - y0) * (x1 - x0)));
                const std::uint32_t* sum = sums.data() + x * 4;
                planes.b.at(x, y) = float(sum[0]) * k;
                planes.g.at(x, y) = float(sum[1]) * k;
                planes.r.at(x, y) = float(sum[2]) * k;
                planes.a.at(x, y) = float(sum[3]) * k;
            }
        }
    });
    return planes;
}

} // namespace lmf
