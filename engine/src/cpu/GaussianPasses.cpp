#include "cpu/GaussianPasses.h"

#include "cpu/PixelBuffer.h"

#include "base/GaussianKernel.h"

#include <DKFoundation/ParallelBands.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#define GX_LANE_STEPS "cpu/GaussianSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace QX {

namespace {

// The least sigma left to blur at a reduced resolution; from twice it on, an axis is
// blurred at a reduced resolution.
constexpr double least_reduced_sigma = 2.6;
// Wider than this the blur leaves nothing of a bitmap the engine makes but a faint haze
// (under a level); the sigma is held here so that the plan's numbers stay finite.
constexpr double widest_sigma = 1e7;
// Floats of a row handed to one vertical band.
constexpr size_t strip_floats = 128;

void convolve(const float* in, std::ptrdiff_t stride, const float* weights, unsigned taps, float* out, size_t count) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return gaussian_steps::convolve_strided<gxpixel::lanes::Lanes8>(in, stride, weights, taps, out, count);
#endif
#if defined(__SSE2__)
    gaussian_steps::convolve_strided<gxpixel::lanes::Lanes4>(in, stride, weights, taps, out, count);
#else
    for (size_t i = 0; i < count; ++i) {
        float a = 0;
        for (unsigned k = 0; k < taps; ++k) a += weights[k] * in[i + k * stride];
        out[i] = a;
    }
#endif
}

void convolve_levels(const uint16_t* in, std::ptrdiff_t stride, const uint16_t* folded, unsigned half, uint16_t* out,
                     size_t count, unsigned shift) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return gaussian_steps::convolve_levels<gxpixel::lanes::Lanes8>(in, stride, folded, half, out, count, shift);
#endif
    gaussian_steps::convolve_levels<gxpixel::lanes::Lanes4>(in, stride, folded, half, out, count, shift);
}

// The weights of taps -kept ... kept of the engine's Gaussian of sigma, as floats.
std::vector<float> kept_weights(double sigma, long kept) {
    const std::vector<double> w = Gaussian::weights(sigma, kept);
    return std::vector<float>(w.begin(), w.end());
}

// How one axis of the bitmap is blurred.
struct Axis {
    size_t length = 0;  // pixels along the axis
    size_t factor = 1;  // pixels averaged into one sample
    size_t samples = 0; // samples along the axis: the length divided by the factor, rounded up
    size_t pad = 0;     // zero samples before and after them
    std::vector<float> weights;
    // At a reduced resolution, per pixel: the first of the four blurred samples around it
    // (blurred samples start two samples before the first) and their cubic weights.
    std::vector<size_t> below;
    std::vector<std::array<float, 4>> share;

    bool reduced() const { return factor > 1; }
    unsigned taps() const { return unsigned(weights.size()); }
    // Blurred samples: one per pixel, or the samples with two more at each end.
    size_t outputs() const { return reduced() ? samples + 4 : length; }
};

Axis plan_axis(size_t length, double sigma) {
    Axis a;
    a.length = length;
    if (sigma >= 2 * least_reduced_sigma)
        a.factor = std::max<size_t>(1, std::min<size_t>(length, size_t(std::floor(sigma / least_reduced_sigma))));
    const double f = double(a.factor);
    // Averaging f pixels adds a variance of (f^2 - 1) / 12 pixels^2 (the cubic way back,
    // exact for quadratics, adds none): the samples are blurred by the rest.
    const double left = a.reduced() ? std::sqrt(sigma * sigma / (f * f) - (f * f - 1) / (12 * f * f)) : sigma;
    a.samples = (length + a.factor - 1) / a.factor;
    // Taps beyond every sample would meet only zeros.
    const long kept = std::min<long>(Gaussian::reach(left), long(a.samples) + 1);
    a.weights = kept_weights(left, kept);
    a.pad = size_t(kept) + (a.reduced() ? 2 : 0);
    if (a.reduced()) {
        a.below.resize(length);
        a.share.resize(length);
        for (size_t x = 0; x < length; ++x) {
            // Sample j is centred on pixel j f + (f - 1) / 2.
            const double u = (double(x) - (f - 1) / 2) / f;
            const double j = std::floor(u);
            const float t = float(u - j);
            a.below[x] = size_t(j + 1);
            // Catmull-Rom: smooth, through the samples, with no blur of its own.
            a.share[x] = {((-t + 2) * t - 1) * t / 2, ((3 * t - 5) * t * t + 2) / 2, ((-3 * t + 4) * t + 1) * t / 2,
                          (t - 1) * t * t / 2};
        }
    }
    return a;
}

// The nearest whole level of a value in a byte's units. Through a 32-bit integer, which for
// the non-negative values the clamp leaves truncates as the floor does: loops of it become
// vector conversions rather than a call per value.
int32_t nearest_level(float v) { return int32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

void to_bytes(const float* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(nearest_level(in[i]));
}

// The blur of one row along itself into out (floats in a byte's units both).
class RowBlur {
public:
    RowBlur(const Axis& axis, unsigned channels)
        : axis_(axis), channels_(channels), line_((axis.samples + 2 * axis.pad) * channels),
          blurred_(axis.reduced() ? axis.outputs() * channels : 0) {}

    void operator()(const float* row, float* out) {
        const size_t c = channels_, n = axis_.length * c;
        float* data = line_.data() + axis_.pad * c;
        if (!axis_.reduced()) {
            std::memcpy(data, row, n * sizeof(float));
            convolve(line_.data(), std::ptrdiff_t(c), axis_.weights.data(), axis_.taps(), out, n);
            return;
        }
        if (c == 4) reduced<4>(row, data, out);
        else reduced<1>(row, data, out);
    }

private:
    // Averages, blurs and interpolates back, C channels a pixel, all C at once.
    template <size_t C>
    void reduced(const float* row, float* data, float* out) {
        using Floats = float __attribute__((vector_size(C * sizeof(float))));
        const auto pixel = [&](size_t x) {
            Floats p;
            std::memcpy(&p, row + x * C, sizeof p);
            return p;
        };
        const size_t f = axis_.factor;
        const float scale = 1.0f / float(f);
        for (size_t j = 0; j < axis_.samples; ++j) {
            const size_t first = j * f, last = std::min(axis_.length, first + f);
            Floats sum = {};
            for (size_t x = first; x < last; ++x) sum += pixel(x);
            sum *= scale;
            std::memcpy(data + j * C, &sum, sizeof sum);
        }
        convolve(line_.data(), std::ptrdiff_t(C), axis_.weights.data(), axis_.taps(), blurred_.data(), blurred_.size());
        for (size_t x = 0; x < axis_.length; ++x) {
            const float* from = blurred_.data() + axis_.below[x] * C;
            const std::array<float, 4>& w = axis_.share[x];
            Floats r = {};
            for (size_t k = 0; k < 4; ++k) {
                Floats v;
                std::memcpy(&v, from + k * C, sizeof v);
                r += v * w[k];
            }
            std::memcpy(out + x * C, &r, sizeof r);
        }
    }

    const Axis& axis_;
    size_t channels_;
    std::vector<float> line_;    // the row's samples between zero pads
    std::vector<float> blurred_; // reduced: the blurred samples
};

// Taps 0 ... kept of an axis's weights (the rest mirror them) in 16-bit fixed point, as
// convolve_levels takes them.
std::vector<uint16_t> folded_weights(const Axis& axis) {
    std::vector<uint16_t> folded(axis.taps() / 2 + 1);
    for (size_t k = 0; k < folded.size(); ++k)
        folded[k] = uint16_t(std::min(65535.0f, std::round(axis.weights[k] * 65536.0f)));
    return folded;
}

// Both axes at the full resolution, in 16-bit fixed point: twice the lanes of floats and a
// product per tap pair, within a level of the float convolution (the tests hold it to it).
bool blur_full_resolution(const pixelvecBuffer& pixels, size_t channels, const Axis& across, const Axis& down) {
    const size_t width = across.length, height = down.length, c = channels, row_levels = width * c;
    // Rows a cache line longer than a multiple of 64 bytes, as the float plane's.
    const size_t stride = (row_levels + 31) / 32 * 32 + 32;
    const size_t rows = height + 2 * down.pad;
    if (rows > SIZE_MAX / sizeof(uint16_t) / stride) return false;
    const std::unique_ptr<uint16_t[]> plane(new (std::nothrow) uint16_t[rows * stride]);
    if (!plane) return false;
    std::memset(plane.get(), 0, down.pad * stride * sizeof(uint16_t));
    std::memset(plane.get() + (down.pad + height) * stride, 0, down.pad * stride * sizeof(uint16_t));
    const std::vector<uint16_t> across_weights = folded_weights(across), down_weights = folded_weights(down);
    const unsigned across_half = across.taps() / 2, down_half = down.taps() / 2;

    dk::parallelBands(height, row_levels * (across_half / 8 + 2), [&](size_t begin, size_t end) {
        std::vector<uint16_t> line((width + 2 * across.pad) * c, 0);
        uint16_t* data = line.data() + across.pad * c;
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* row = pixels.row(y);
            for (size_t i = 0; i < row_levels; ++i) data[i] = uint16_t(row[i] << 7);
            convolve_levels(line.data(), std::ptrdiff_t(c), across_weights.data(), across_half,
                            plane.get() + (down.pad + y) * stride, row_levels, 7);
        }
    });
    // The columns a whole row at a time: the rows a pixel reaches are read in order, and
    // the next row reaches all but one of them again.
    dk::parallelBands(height, row_levels * (down_half / 8 + 2), [&](size_t begin, size_t end) {
        std::vector<uint16_t> line(row_levels);
        for (size_t y = begin; y < end; ++y) {
            convolve_levels(plane.get() + y * stride, std::ptrdiff_t(stride), down_weights.data(), down_half,
                            line.data(), row_levels, 0);
            uint8_t* row = pixels.row(y);
            for (size_t i = 0; i < row_levels; ++i) row[i] = uint8_t(line[i]);
        }
    });
    return true;
}

} // namespace

bool gaussian_blur_pixels(const pixelvecBuffer& pixels, unsigned channels, float sigma) {
    if (!(sigma > 0) || !std::isfinite(sigma) || !pixels.data || (channels != 1 && channels != 4)) return false;
    const size_t width = pixels.width, height = pixels.height, c = channels;
    if (width == 0 || height == 0) return true;
    const double s = std::min(double(sigma), widest_sigma);
    const Axis across = plan_axis(width, s), down = plan_axis(height, s);
    if (!across.reduced() && !down.reduced()) return blur_full_resolution(pixels, c, across, down);

    // The rows, averaged in groups down the columns when the columns are reduced (before
    // the blur along the rows, with which averaging commutes), blurred along themselves,
    // between zero rows for the column pass.
    // Rows a cache line longer than a multiple of 64 bytes: the column pass reads dozens of
    // rows at once, which at a stride of a power of two would all fall in the same few sets
    // of the processor's cache and evict each other.
    const size_t row_floats = width * c, stride = (row_floats + 15) / 16 * 16 + 16;
    const size_t rows = down.samples + 2 * down.pad;
    if (rows > SIZE_MAX / sizeof(float) / stride) return false;
    const std::unique_ptr<float[]> plane(new (std::nothrow) float[rows * stride]);
    if (!plane) return false;
    std::memset(plane.get(), 0, down.pad * stride * sizeof(float));
    std::memset(plane.get() + (down.pad + down.samples) * stride, 0, down.pad * stride * sizeof(float));

    const size_t row_work = row_floats * (across.taps() / 4 + 2);
    dk::parallelBands(down.samples, row_work + row_floats * down.factor, [&](size_t begin, size_t end) {
        RowBlur blur(across, channels);
        std::vector<float> sum(row_floats);
        for (size_t j = begin; j < end; ++j) {
            const size_t first = j * down.factor, last = std::min(height, first + down.factor);
            const uint8_t* row = pixels.row(first);
            for (size_t i = 0; i < row_floats; ++i) sum[i] = row[i];
            for (size_t y = first + 1; y < last; ++y) {
                row = pixels.row(y);
                for (size_t i = 0; i < row_floats; ++i) sum[i] += row[i];
            }
            if (down.reduced()) {
                const float scale = 1.0f / float(down.factor);
                for (size_t i = 0; i < row_floats; ++i) sum[i] *= scale;
            }
            float* out = plane.get() + (down.pad + j) * stride;
            blur(sum.data(), out);
            // Whole levels between the passes, as a bitmap's row would hold them.
            for (size_t i = 0; i < row_floats; ++i) out[i] = float(nearest_level(out[i]));
        }
    });

    // The columns, in strips of each row.
    const size_t strips = (row_floats + strip_floats - 1) / strip_floats;
    dk::parallelBands(strips, strip_floats * down.outputs() * (down.taps() / 4 + 2) / c, [&](size_t begin, size_t end) {
        std::vector<float> line(strip_floats);
        std::vector<float> blurred(down.reduced() ? down.outputs() * strip_floats : 0);
        for (size_t strip = begin; strip < end; ++strip) {
            const size_t c0 = strip * strip_floats, n = std::min(row_floats, c0 + strip_floats) - c0;
            if (!down.reduced()) {
                for (size_t y = 0; y < height; ++y) {
                    convolve(plane.get() + y * stride + c0, std::ptrdiff_t(stride), down.weights.data(), down.taps(),
                             line.data(), n);
                    to_bytes(line.data(), pixels.row(y) + c0, n);
                }
                continue;
            }
            for (size_t m = 0; m < down.outputs(); ++m)
                convolve(plane.get() + m * stride + c0, std::ptrdiff_t(stride), down.weights.data(), down.taps(),
                         blurred.data() + m * strip_floats, n);
            for (size_t y = 0; y < height; ++y) {
                const float* from = blurred.data() + down.below[y] * strip_floats;
                const std::array<float, 4>& w = down.share[y];
                for (size_t i = 0; i < n; ++i)
                    line[i] = w[0] * from[i] + w[1] * from[i + strip_floats] + w[2] * from[i + 2 * strip_floats] +
                              w[3] * from[i + 3 * strip_floats];
                // The cubic may overshoot a little where the blur is steep: premultiplied
                // colour stays within its alpha.
                if (c == 4)
                    for (size_t i = 0; i + 3 < n; i += 4)
                        for (size_t k = 0; k < 3; ++k) line[i + k] = std::min(line[i + k], line[i + 3]);
                to_bytes(line.data(), pixels.row(y) + c0, n);
            }
        }
    });
    return true;
}

} // namespace QX
