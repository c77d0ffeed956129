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

namespace QX::gaussian_steps {

// What a fixed-point pass writes of each sum into 16-bit lanes.
enum class Written {
    whole_in_64ths, // the nearest level, in 64ths: held for the next pass as a bitmap would hold it
    in_64ths,       // the sum as it is, in 64ths of a level
};

// The fixed-point arithmetic of one lane width.
template <class L>
struct Fixed;

} // namespace QX::gaussian_steps

#define GX_LANE_STEPS "cpu/GaussianSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace QX {

namespace {

// The least sigma left to blur at a reduced resolution; from twice it on, the bitmap is
// blurred at a reduced resolution.
constexpr double least_reduced_sigma = 2.6;
// The most pixels averaged along an axis: the rows of a sample are summed in 16-bit lanes,
// which hold the levels of this many. Wider blurs keep more samples, each blurred by more.
constexpr size_t widest_factor = 257;
// Wider than this the blur leaves nothing of a bitmap the engine makes but a faint haze
// (under a level); the sigma is held here so that the plan's numbers stay finite.
constexpr double widest_sigma = 1e7;

template <class Out>
void convolve_levels(const int16_t* in, std::ptrdiff_t stride, const int16_t* folded, unsigned half, Out* out,
                     size_t count, gaussian_steps::Written written = gaussian_steps::Written::whole_in_64ths) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return gaussian_steps::convolve_levels<gxpixel::lanes::Lanes8>(in, stride, folded, half, out, count, written);
#endif
    gaussian_steps::convolve_levels<gxpixel::lanes::Lanes4>(in, stride, folded, half, out, count, written);
}

void add_row(const uint8_t* row, uint16_t* sums, size_t count, bool start) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse()) return gaussian_steps::add_row<gxpixel::lanes::Lanes8>(row, sums, count, start);
#endif
    gaussian_steps::add_row<gxpixel::lanes::Lanes4>(row, sums, count, start);
}

template <size_t C>
void interpolate_across(const int16_t* samples, const size_t* first, const std::array<int16_t, 4>* weights,
                        size_t factor, int16_t* out, size_t width) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return gaussian_steps::interpolate_across<gxpixel::lanes::Lanes8, C>(samples, first, weights, factor, out,
                                                                             width);
#endif
    gaussian_steps::interpolate_across<gxpixel::lanes::Lanes4, C>(samples, first, weights, factor, out, width);
}

void interpolate_down(const int16_t* const (&rows)[4], const std::array<int16_t, 4>& weights, uint8_t* out,
                      size_t count, bool colour) {
#if defined(__x86_64__)
    if (gxpixel::eightLanesInUse())
        return gaussian_steps::interpolate_down<gxpixel::lanes::Lanes8>(rows, weights, out, count, colour);
#endif
    gaussian_steps::interpolate_down<gxpixel::lanes::Lanes4>(rows, weights, out, count, colour);
}

// A weight as the passes take it: in 32,768ths, within a signed 16-bit lane (a weight of
// 1, at most one pixel's, loses a 32,768th).
int16_t fixed_weight(double w) { return int16_t(std::clamp(std::round(w * 32768), -32768.0, 32767.0)); }

// Taps 0 ... kept of the blur of the samples by left (samples f pixels apart). At the full
// resolution (pixel_sigma 0) they are the engine's weights. Reduced, they follow its blur of
// pixel_sigma, which reaches ceil(2.8 pixel_sigma) pixels and no further: a sample weighs
// only the share of its f pixels that falls within that reach, and the weights are scaled to
// sum to 1 again. The reach of left alone, in samples, runs past it by up to a sample; what
// lay there would spread the blur's faint tails beyond the Gaussian's, and off a bitmap's
// edges, where a wide blur lost up to 1 % of its alpha.
std::vector<double> sample_weights(double left, long kept, double pixel_sigma, double f) {
    if (pixel_sigma == 0) return Gaussian::weights(left, kept);
    const long reach = Gaussian::reach(left);
    std::vector<double> all = Gaussian::weights(left, reach);
    // Sample k covers the pixels k f - f / 2 ... k f + f / 2 away.
    const double edge = (double(Gaussian::reach(pixel_sigma)) + 0.5) / f + 0.5;
    double total = 0;
    for (long k = -reach; k <= reach; ++k)
        total += all[size_t(k + reach)] *= std::clamp(edge - double(std::labs(k)), 0.0, 1.0);
    std::vector<double> w(all.begin() + (reach - kept), all.end() - (reach - kept));
    for (double& v : w) v /= total;
    return w;
}

// How one axis of the bitmap is blurred.
struct Axis {
    size_t length = 0;    // pixels along the axis
    bool reduced = false; // blurred at a reduced resolution and interpolated back
    size_t factor = 1;    // pixels averaged into one sample
    size_t samples = 0;   // samples along the axis: the length divided by the factor, rounded up
    size_t pad = 0;       // zero samples before and after them
    // Taps 0 ... half of the weights (the rest mirror them), as the passes take them.
    std::vector<int16_t> folded;
    // Reduced, per pixel: the first of the four blurred samples around it (blurred samples
    // start two samples before the first) and their cubic weights.
    std::vector<size_t> below;
    std::vector<std::array<int16_t, 4>> share;

    unsigned half() const { return unsigned(folded.size() - 1); }
    // Blurred samples: one per pixel, or the samples with two more at each end.
    size_t outputs() const { return reduced ? samples + 4 : length; }
};

// Reduced, both axes are (an axis of one pixel with a factor of 1, which the cubic gives
// back as it stands).
Axis plan_axis(size_t length, double sigma, bool reduced) {
    Axis a;
    a.length = length;
    a.reduced = reduced;
    if (reduced)
        a.factor =
            std::clamp<size_t>(size_t(std::floor(sigma / least_reduced_sigma)), 1, std::min(length, widest_factor));
    const double f = double(a.factor);
    // Averaging f pixels adds a variance of (f^2 - 1) / 12 pixels^2 (the cubic way back,
    // exact for quadratics, adds none): the samples are blurred by the rest.
    const double left = std::sqrt(sigma * sigma / (f * f) - (f * f - 1) / (12 * f * f));
    a.samples = (length + a.factor - 1) / a.factor;
    // Taps beyond every sample would meet only zeros.
    const long kept = std::min<long>(Gaussian::reach(left), long(a.samples) + 1);
    const std::vector<double> weights = sample_weights(left, kept, reduced ? sigma : 0, f);
    for (long k = 0; k <= kept; ++k) a.folded.push_back(fixed_weight(weights[size_t(k)]));
    a.pad = size_t(kept) + (reduced ? 2 : 0);
    if (reduced) {
        a.below.resize(length);
        a.share.resize(length);
        for (size_t x = 0; x < length; ++x) {
            // Sample j is centred on pixel j f + (f - 1) / 2.
            const double u = (double(x) - (f - 1) / 2) / f;
            const double j = std::floor(u);
            const double t = u - j;
            a.below[x] = size_t(j + 1);
            // Catmull-Rom: smooth, through the samples, with no blur of its own.
            a.share[x] = {fixed_weight(((-t + 2) * t - 1) * t / 2), fixed_weight(((3 * t - 5) * t * t + 2) / 2),
                          fixed_weight(((-3 * t + 4) * t + 1) * t / 2), fixed_weight((t - 1) * t * t / 2)};
        }
    }
    return a;
}

// Rows of levels in 16-bit lanes, with zero rows before and after them for the column pass.
// The rows are a cache line longer than a multiple of 64 bytes: the column pass reads dozens
// of rows at once, which at a stride of a power of two would all fall in the same few sets
// of the processor's cache and evict each other.
class LevelPlane {
public:
    // Empty (false) when the memory cannot be had.
    LevelPlane(size_t row_levels, size_t rows, size_t pad) : stride_((row_levels + 31) / 32 * 32 + 32) {
        const size_t all = rows + 2 * pad;
        if (all > SIZE_MAX / sizeof(int16_t) / stride_) return;
        levels_.reset(new (std::nothrow) int16_t[all * stride_]);
        if (!levels_) return;
        std::memset(levels_.get(), 0, pad * stride_ * sizeof(int16_t));
        std::memset(levels_.get() + (pad + rows) * stride_, 0, pad * stride_ * sizeof(int16_t));
    }
    explicit operator bool() const { return bool(levels_); }
    // Row r counted from the first zero row.
    int16_t* row(size_t r) const { return levels_.get() + r * stride_; }
    std::ptrdiff_t stride() const { return std::ptrdiff_t(stride_); }

private:
    size_t stride_;
    std::unique_ptr<int16_t[]> levels_;
};

// Both axes at the full resolution, rounded to whole levels between the passes as a bitmap
// would hold them.
bool blur_full_resolution(const pixelvecBuffer& pixels, size_t channels, const Axis& across, const Axis& down) {
    const size_t width = across.length, height = down.length, c = channels, row_levels = width * c;
    const LevelPlane plane(row_levels, height, down.pad);
    if (!plane) return false;

    dk::parallelBands(height, row_levels * (across.half() / 8 + 2), [&](size_t begin, size_t end) {
        std::vector<int16_t> line((width + 2 * across.pad) * c, 0);
        int16_t* data = line.data() + across.pad * c;
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* row = pixels.row(y);
            for (size_t i = 0; i < row_levels; ++i) data[i] = int16_t(row[i] << 6);
            convolve_levels(line.data(), std::ptrdiff_t(c), across.folded.data(), across.half(),
                            plane.row(down.pad + y), row_levels);
        }
    });
    // The columns a whole row at a time: the rows a pixel reaches are read in order, and
    // the next row reaches all but one of them again.
    dk::parallelBands(height, row_levels * (down.half() / 8 + 2), [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y)
            convolve_levels(plane.row(y), plane.stride(), down.folded.data(), down.half(), pixels.row(y), row_levels);
    });
    return true;
}

// The averages of one row of samples, C channels a pixel, in 64ths of a level: sums holds
// each pixel's channels summed down the rows of its sample, and to_64ths is 64 over the
// pixels of a whole sample (beyond the bitmap's edge a sample's pixels count as transparent).
template <size_t C>
void average_across(const uint16_t* sums, const Axis& axis, float to_64ths, int16_t* out) {
    using Narrow = uint16_t __attribute__((vector_size(C * sizeof(uint16_t))));
    using Wide = uint32_t __attribute__((vector_size(C * sizeof(uint32_t))));
    using Floats = float __attribute__((vector_size(C * sizeof(float))));
    using Ints = int32_t __attribute__((vector_size(C * sizeof(int32_t))));
    using Shorts = int16_t __attribute__((vector_size(C * sizeof(int16_t))));
    const size_t f = axis.factor;
    for (size_t j = 0; j < axis.samples; ++j) {
        const size_t first = j * f, last = std::min(axis.length, first + f);
        Wide sum = {};
        for (size_t x = first; x < last; ++x) {
            Narrow v;
            std::memcpy(&v, sums + x * C, sizeof v);
            sum += __builtin_convertvector(v, Wide);
        }
        const Shorts level = __builtin_convertvector(
            __builtin_convertvector(__builtin_convertvector(sum, Floats) * to_64ths + 0.5f, Ints), Shorts);
        std::memcpy(out + j * C, &level, sizeof level);
    }
}

// At a reduced resolution: the pixels averaged into samples, the samples blurred as at the
// full resolution but kept in 64ths of a level between the passes, and the cubic back to
// every pixel, along the rows and then down the columns.
bool blur_reduced(const pixelvecBuffer& pixels, size_t channels, const Axis& across, const Axis& down) {
    using gaussian_steps::Written;
    const size_t width = across.length, height = down.length, c = channels, row_levels = width * c;
    // A row of samples blurred along itself: its outputs.
    const size_t blurred_levels = across.outputs() * c;
    const LevelPlane plane(blurred_levels, down.samples, down.pad);
    if (!plane) return false;

    // The rows: each sample's pixels summed down its rows, then along them, and the row of
    // samples blurred along itself.
    const float to_64ths = 64.0f / float(across.factor * down.factor);
    dk::parallelBands(down.samples, row_levels * down.factor + blurred_levels * (across.half() / 8 + 2),
                      [&](size_t begin, size_t end) {
                          std::vector<uint16_t> sums(row_levels);
                          std::vector<int16_t> line((across.samples + 2 * across.pad) * c, 0);
                          int16_t* samples = line.data() + across.pad * c;
                          for (size_t j = begin; j < end; ++j) {
                              const size_t first = j * down.factor, last = std::min(height, first + down.factor);
                              for (size_t y = first; y < last; ++y)
                                  add_row(pixels.row(y), sums.data(), row_levels, y == first);
                              if (c == 4) average_across<4>(sums.data(), across, to_64ths, samples);
                              else average_across<1>(sums.data(), across, to_64ths, samples);
                              convolve_levels(line.data(), std::ptrdiff_t(c), across.folded.data(), across.half(),
                                              plane.row(down.pad + j), blurred_levels, Written::in_64ths);
                          }
                      });

    // The columns, and the way back: each band of pixel rows blurs the rows of samples its
    // cubic reaches down the columns (those at its edges twice, once for each band), brings
    // each back along the rows into a ring of the four the next pixel row reaches, and
    // interpolates its pixel rows down from them.
    const size_t row_work = row_levels + (blurred_levels * (down.half() / 8 + 2) + row_levels) / down.factor;
    dk::parallelBands(height, row_work, [&](size_t begin, size_t end) {
        std::vector<int16_t> blurred(blurred_levels);
        std::vector<int16_t> ring(4 * row_levels);
        size_t next = down.below[begin]; // the first row of samples not yet in the ring
        for (size_t y = begin; y < end; ++y) {
            const size_t first = down.below[y];
            for (next = std::max(next, first); next < first + 4; ++next) {
                convolve_levels(plane.row(next), plane.stride(), down.folded.data(), down.half(), blurred.data(),
                                blurred_levels, Written::in_64ths);
                int16_t* to = ring.data() + next % 4 * row_levels;
                if (c == 4)
                    interpolate_across<4>(blurred.data(), across.below.data(), across.share.data(), across.factor, to,
                                          width);
                else
                    interpolate_across<1>(blurred.data(), across.below.data(), across.share.data(), across.factor, to,
                                          width);
            }
            const int16_t* rows[4];
            for (size_t k = 0; k < 4; ++k) rows[k] = ring.data() + (first + k) % 4 * row_levels;
            interpolate_down(rows, down.share[y], pixels.row(y), row_levels, c == 4);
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
    const bool reduced = s >= 2 * least_reduced_sigma;
    const Axis across = plan_axis(width, s, reduced), down = plan_axis(height, s, reduced);
    return reduced ? blur_reduced(pixels, c, across, down) : blur_full_resolution(pixels, c, across, down);
}

} // namespace QX
