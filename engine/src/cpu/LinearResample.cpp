#include "cpu/LinearResample.h"

#include "cpu/PixelBuffer.h"

#include <DKFoundation/ParallelBands.h>
#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace QX {

namespace {

// Along one axis of the target: for each of its pixels, the two source pixels its centre
// falls between, the share of the second, and how much of the pixel the rectangle covers.
struct AxisSamples {
    std::vector<size_t> below;
    std::vector<float> share;
    std::vector<float> cover;
};

// The target's pixel p has its centre at source coordinate (p + 0.5 - offset) / step, pixel
// centres of the source at i + 0.5; the rectangle spans offset ... offset + step x length.
AxisSamples axis_samples(size_t pixels, size_t length, double step, double offset) {
    AxisSamples a;
    a.below.resize(pixels);
    a.share.resize(pixels);
    a.cover.resize(pixels);
    const double first = std::min(offset, offset + step * double(length)),
                 last = std::max(offset, offset + step * double(length));
    for (size_t p = 0; p < pixels; ++p) {
        const double u = std::clamp((double(p) + 0.5 - offset) / step - 0.5, 0.0, double(length - 1));
        const double i = std::min(std::floor(u), double(length > 1 ? length - 2 : 0));
        a.below[p] = size_t(i);
        a.share[p] = length > 1 ? float(u - i) : 0.0f;
        a.cover[p] = float(std::clamp(std::min(double(p) + 1, last) - std::max(double(p), first), 0.0, 1.0));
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
    const size_t c = channels;
    const size_t right = source.width > 1 ? c : 0, below = source.height > 1 ? source.row_bytes : 0;
    dk::parallelBands(size_t(target.height), size_t(target.width) * c * 4, [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y) {
            uint8_t* out = target.row(y);
            const float ty = down.share[y], cy = down.cover[y];
            if (cy == 0) continue;
            const uint8_t* top = source.row(down.below[y]);
            for (size_t x = 0; x < target.width; ++x) {
                const float coverage = cy * across.cover[x];
                if (coverage == 0) continue;
                const float tx = across.share[x];
                const uint8_t* p = top + across.below[x] * c;
                for (size_t k = 0; k < c; ++k) {
                    const float upper = float(p[k]) + (float(p[k + right]) - float(p[k])) * tx;
                    const float lower = float(p[k + below]) + (float(p[k + below + right]) - float(p[k + below])) * tx;
                    out[x * c + k] = uint8_t(std::lround((upper + (lower - upper) * ty) * coverage));
                }
            }
        }
    });
    return true;
}

} // namespace QX
