#include "cpu/LinearResample.h"

#include "cpu/PixelBuffer.h"

#include <DKFoundation/ParallelBands.h>
#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace QX::resample_steps {

// The fixed-point arithmetic of one lane width.
template <class L>
struct Fixed;

} // namespace QX::resample_steps

#define GX_LANE_STEPS "cpu/LinearResampleSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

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

// Blends of two values by weights in 256ths, exact in 32 bits: each value pair (first,
// second) and its weight pair (256 - t, t) are 16-bit lanes side by side, so that one
// multiply-add over neighbouring lanes takes a vector of pairs at once.

// The steps of the widest lanes the processor runs, over the whole vectors of count: the
// number of values done.
size_t whole_vectors_across(const int16_t* pairs, const int16_t* weights, uint16_t* out, size_t count) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return resample_steps::blend_across<gxpixel::lanes::Lanes8>(pairs, weights, out, count);
#endif
    return resample_steps::blend_across<gxpixel::lanes::Lanes4>(pairs, weights, out, count);
}

size_t whole_vectors_down(const uint16_t* upper, const uint16_t* lower, uint32_t t, uint8_t* out, size_t count) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return resample_steps::blend_down<gxpixel::lanes::Lanes8>(upper, lower, t, out, count);
#endif
    return resample_steps::blend_down<gxpixel::lanes::Lanes4>(upper, lower, t, out, count);
}

// The source values each value of a target row falls between, side by side in 16-bit lanes:
// pairs[2 i] = in[after[i]], pairs[2 i + 1] = in[after[i] + right]. In colour, with a next
// pixel, both pixels of a target pixel are one 8-byte load, interleaved channel by channel.
void gather_pairs(const uint8_t* in, const size_t* after, const size_t* below, size_t c, size_t right, size_t width,
                  int16_t* pairs) {
    if (c == 4 && right == 4) {
        using Two = uint8_t __attribute__((vector_size(8)));
        using Widened = int16_t __attribute__((vector_size(16)));
        for (size_t x = 0; x < width; ++x) {
            Two both;
            std::memcpy(&both, in + below[x] * 4, sizeof both);
            const Widened interleaved =
                __builtin_convertvector(__builtin_shufflevector(both, both, 0, 4, 1, 5, 2, 6, 3, 7), Widened);
            std::memcpy(pairs + 8 * x, &interleaved, sizeof interleaved);
        }
        return;
    }
    for (size_t i = 0; i < width * c; ++i) {
        pairs[2 * i] = in[after[i]];
        pairs[2 * i + 1] = in[after[i] + right];
    }
}

// One source row interpolated along a target row, in 128ths of a level, for the values of
// pixels the rectangle covers whole: per value i, pairs[i] holds the two source values it
// falls between and weights[i] their weights; (first x (256 - t) + second x t) / 2, rounded.
void blend_across(const int16_t* __restrict pairs, const int16_t* __restrict weights, uint16_t* __restrict out,
                  size_t count) {
    size_t i = whole_vectors_across(pairs, weights, out, count);
    for (; i < count; ++i)
        out[i] = uint16_t((pairs[2 * i] * weights[2 * i] + pairs[2 * i + 1] * weights[2 * i + 1] + 1) >> 1);
}

// One target row from two rows in 128ths of a level, blended by the lower's share t in
// 256ths and scaled by the row's coverage in 256ths: the nearest level of the sum.
void blend_down(const uint16_t* __restrict upper, const uint16_t* __restrict lower, uint32_t t, uint32_t cover,
                uint8_t* __restrict out, size_t count) {
    const auto blended = [&](size_t i) { return (uint32_t(upper[i]) * (256 - t) + uint32_t(lower[i]) * t + 128) >> 8; };
    size_t i = 0;
    if (cover == 256) {
        // (b x 256 + 128 x 128) >> 15 is (b + 64) >> 7, at most 255 from levels in 128ths.
        i = whole_vectors_down(upper, lower, t, out, count);
        for (; i < count; ++i) out[i] = uint8_t(std::min<uint32_t>((blended(i) + 64) >> 7, 255));
        return;
    }
    for (; i < count; ++i) out[i] = uint8_t(std::min<uint32_t>((blended(i) * cover + 128 * 128) >> 15, 255));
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
    // them, run along contiguous values. Both run over bands of rows in parallel.
    const size_t c = channels, width = size_t(target.width), row_values = width * c;
    const size_t right = source.width > 1 ? c : 0;
    // Per value of a target row: the offset of the first source value it falls after, and
    // the weights of it and the next; the pixels the rectangle covers whole lie between
    // whole_begin and whole_end, those at its edges are scaled by their coverage.
    std::vector<size_t> after(row_values);
    std::vector<int16_t> weights(2 * row_values);
    size_t whole_begin = width, whole_end = width;
    for (size_t x = 0; x < width; ++x) {
        if (across.cover_256[x] == 256) {
            if (whole_begin == width) whole_begin = x;
            whole_end = x + 1;
        }
        for (size_t k = 0; k < c; ++k) {
            after[x * c + k] = across.below[x] * c + k;
            weights[2 * (x * c + k)] = int16_t(256 - across.share_256[x]);
            weights[2 * (x * c + k) + 1] = int16_t(across.share_256[x]);
        }
    }
    const std::unique_ptr<uint16_t[]> across_rows(new (std::nothrow) uint16_t[size_t(source.height) * row_values]);
    if (!across_rows) return false;
    dk::parallelBands(size_t(source.height), row_values * 2, [&](size_t begin, size_t end) {
        std::vector<int16_t> pairs(2 * row_values);
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* in = source.row(y);
            uint16_t* out = across_rows.get() + y * row_values;
            gather_pairs(in, after.data(), across.below.data(), c, right, width, pairs.data());
            // Levels blended by shares in 256ths and scaled by coverage in 256ths, then
            // rounded to 128ths of a level.
            const auto edge = [&](size_t x) {
                for (size_t i = x * c; i < (x + 1) * c; ++i)
                    out[i] = uint16_t((uint32_t(pairs[2 * i] * weights[2 * i] + pairs[2 * i + 1] * weights[2 * i + 1]) *
                                           across.cover_256[x] +
                                       256) >>
                                      9);
            };
            for (size_t x = 0; x < whole_begin; ++x) edge(x);
            blend_across(pairs.data() + 2 * whole_begin * c, weights.data() + 2 * whole_begin * c,
                         out + whole_begin * c, (whole_end - whole_begin) * c);
            for (size_t x = whole_end; x < width; ++x) edge(x);
        }
    });
    const size_t next_row = source.height > 1 ? row_values : 0;
    dk::parallelBands(size_t(target.height), row_values, [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y) {
            // The platform's base space runs up from the bottom row.
            const size_t flipped = size_t(target.height) - 1 - y;
            const uint32_t cover_256 = uint32_t(std::lround(down.cover[flipped] * 256));
            if (down.cover[flipped] == 0) continue;
            const uint16_t* upper = across_rows.get() + down.below[flipped] * row_values;
            blend_down(upper, upper + next_row, uint32_t(std::lround(down.share[flipped] * 256)), cover_256,
                       target.row(y), row_values);
        }
    });
    return true;
}

} // namespace QX
