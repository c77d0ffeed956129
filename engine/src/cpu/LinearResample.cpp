#include "cpu/LinearResample.h"

#include "cpu/PixelBuffer.h"

#include <DKFoundation/ParallelBands.h>
#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace QX {

namespace {

// Along one axis of the target: for each of its pixels, the two source pixels its centre
// falls between, the share of the second, and how much of the pixel the rectangle covers.
struct AxisSamples {
    std::vector<size_t> below;
    std::vector<float> share;
    std::vector<float> cover;
    // The same in 256ths.
    std::vector<uint16_t> share_256, cover_256;
};

// The target's pixel p has its centre at source coordinate (p + 0.5 - offset) / step, pixel
// centres of the source at i + 0.5; the rectangle spans offset ... offset + step x length.
AxisSamples axis_samples(size_t pixels, size_t length, double step, double offset) {
    AxisSamples a;
    a.below.resize(pixels);
    a.share.resize(pixels);
    a.cover.resize(pixels);
    a.share_256.resize(pixels);
    a.cover_256.resize(pixels);
    const double first = std::min(offset, offset + step * double(length)),
                 last = std::max(offset, offset + step * double(length));
    for (size_t p = 0; p < pixels; ++p) {
        const double u = std::clamp((double(p) + 0.5 - offset) / step - 0.5, 0.0, double(length - 1));
        const double i = std::min(std::floor(u), double(length > 1 ? length - 2 : 0));
        a.below[p] = size_t(i);
        a.share[p] = length > 1 ? float(u - i) : 0.0f;
        a.cover[p] = float(std::clamp(std::min(double(p) + 1, last) - std::max(double(p), first), 0.0, 1.0));
        a.share_256[p] = uint16_t(std::lround(a.share[p] * 256));
        a.cover_256[p] = uint16_t(std::lround(a.cover[p] * 256));
    }
    return a;
}

} // namespace

bool draw_resampled_linearly(::GXContext& from, ::GXContext& to, const GXRect& rect, unsigned channels) {
    if (channels != 1 && channels != 4) return false;
    const pixelvecBuffer source(from), target(to);
    if (!source.data || !target.data || source.width == 0 || source.height == 0) return false;
    const GXRect r = rect.standardized();
    const double iw = double(source.width), ih = double(source.height);
    // Image pixels (rows from the top) onto the rectangle, then into the target's pixels.
    const GXAffineTransform to_target =
        GXAffineTransform(r.size.width / iw, 0, 0, -r.size.height / ih, r.origin.x, r.origin.y + r.size.height)
            .concat(to.ctm());
    if (to_target.b != 0 || to_target.c != 0 || !(to_target.a != 0) || !(to_target.d != 0)) return false;
    const AxisSamples across = axis_samples(size_t(target.width), size_t(source.width), to_target.a, to_target.tx);
    const AxisSamples down = axis_samples(size_t(target.height), size_t(source.height), to_target.d, to_target.ty);
    // Each source row interpolated along the target's rows (and scaled by how much of each
    // pixel the rectangle covers across) once; each target row is then one blend of two of
    // them, run along contiguous values.
    const size_t c = channels, row_values = size_t(target.width) * c, right = source.width > 1 ? c : 0;
    std::vector<uint16_t> across_rows;
    try {
        across_rows.resize(size_t(source.height) * row_values);
    } catch (const std::bad_alloc&) {
        return false;
    }
    dk::parallelBands(size_t(source.height), row_values * 2, [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* __restrict in = source.row(y);
            uint16_t* __restrict out = across_rows.data() + y * row_values;
            for (size_t x = 0; x < target.width; ++x) {
                const uint8_t* p = in + across.below[x] * c;
                const uint32_t t = across.share_256[x], cover = across.cover_256[x];
                // Levels blended by shares in 256ths and scaled by coverage in 256ths, then
                // rounded to 128ths of a level.
                for (size_t k = 0; k < c; ++k)
                    out[x * c + k] =
                        uint16_t(((uint32_t(p[k]) * (256 - t) + uint32_t(p[k + right]) * t) * cover + 256) >> 9);
            }
        }
    });
    const size_t next_row = source.height > 1 ? row_values : 0;
    dk::parallelBands(size_t(target.height), row_values, [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y) {
            // The platform's base space runs up from the bottom row.
            const size_t flipped = size_t(target.height) - 1 - y;
            const float cover = down.cover[flipped];
            if (cover == 0) continue;
            const uint16_t* __restrict upper = across_rows.data() + down.below[flipped] * row_values;
            const uint16_t* __restrict lower = upper + next_row;
            uint8_t* __restrict out = target.row(y);
            // Levels in 128ths blended by shares in 256ths, with a pixel's coverage down
            // (1 but at the rectangle's edges) in 256ths too: the nearest level of the sum.
            const uint32_t t = uint32_t(std::lround(down.share[flipped] * 256)),
                           cover_256 = uint32_t(std::lround(cover * 256));
            for (size_t i = 0; i < row_values; ++i) {
                const uint32_t blended = (uint32_t(upper[i]) * (256 - t) + uint32_t(lower[i]) * t + 128) >> 8;
                out[i] = uint8_t(std::min<uint32_t>((blended * cover_256 + 128 * 128) >> 15, 255));
            }
        }
    });
    return true;
}

} // namespace QX
