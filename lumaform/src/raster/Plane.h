#pragma once

// One channel of floating-point samples, rows top to bottom: the working format
// of the glass passes (coverage, blurred backdrop channels, light).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/PixelMemory.h"

namespace lmf {

struct Plane {
    std::size_t width = 0;
    std::size_t height = 0;
    // resize() leaves new samples unset: a plane made with unset() is written whole.
    UnsetKeptVector<float> samples;

    Plane() = default;
    Plane(std::size_t width_, std::size_t height_, float value = 0)
        : width(width_), height(height_), samples(width_ * height_, value) {}

    // A plane whose samples are not set yet, for a writer that sets every one of them
    // (in order, SampleWriter): filled first, each would be written twice.
    static Plane unset(std::size_t width, std::size_t height) {
        Plane plane;
        plane.width = width, plane.height = height;
        plane.samples.resize(width * height);
        return plane;
    }

    float& at(std::size_t x, std::size_t y) { return samples[y * width + x]; }
    float at(std::size_t x, std::size_t y) const { return samples[y * width + x]; }
    // Outside the plane reads as zero.
    float sample(long x, long y) const {
        if (x < 0 || y < 0 || x >= long(width) || y >= long(height)) return 0;
        return samples[std::size_t(y) * width + std::size_t(x)];
    }
};

// Sets samples in order from `next`, run by run.
class SampleWriter {
public:
    explicit SampleWriter(float* next) : next_(next) {}

    void fill(std::size_t count, float value) { next_ = std::fill_n(next_, count, value); }
    void copy(const float* from, const float* to) { next_ = std::copy(from, to, next_); }

private:
    float* next_;
};

// A part of a plane: the samples of columns left ..< right of rows top ..< bottom.
struct PlaneArea {
    std::size_t left = 0, top = 0, right = 0, bottom = 0;
    std::size_t width() const { return right - left; }
    std::size_t height() const { return bottom - top; }
};

// What lies beyond the edge of a plane while blurring or sampling.
enum class BlurEdge {
    // Nothing: coverage fades out at the border.
    transparent,
    // The edge sample repeats: a backdrop stays as bright at its border.
    extend,
};

// A plane at 1/factor of the resolution: each sample the mean of a factor x factor
// block (blocks cut by the border average what they cover).
Plane downsampled(const Plane& plane, std::size_t factor);

// What lies beyond each edge of a plane: a part of a larger plane continues it on the
// sides where that one's samples go on.
struct PlaneEdges {
    BlurEdge left = BlurEdge::transparent, top = BlurEdge::transparent, right = BlurEdge::transparent,
             bottom = BlurEdge::transparent;
};

// A Gaussian-like blur of about the given radius (pixels) as three box passes in
// each direction; linear time whatever the radius. A radius below 0.5 leaves the
// plane as it is.
void blur(Plane& plane, double radius, BlurEdge edge);
void blur(Plane& plane, double radius, const PlaneEdges& edges);

// The half-width of each of blur()'s box passes for a radius (0 when it leaves the
// plane as it is): a sample reaches 3 x blurBox() samples away.
long blurBox(double radius);

// The steepest slope, as central differences measure it, that blur() of this
// radius leaves on a step from 0 to 1: what divides a blurred edge's slope to
// give 1 across the middle of a straight edge.
float steepestBlurredStep(double radius);

// The plane moved by (dx, dy) whole pixels; what comes in from outside is zero, or
// across an edge that repeats, that edge's sample.
Plane shifted(const Plane& plane, long dx, long dy);
Plane shifted(const Plane& plane, long dx, long dy, const PlaneEdges& edges);

// Samples added on each side of a plane.
struct PlaneMargins {
    std::size_t left = 0, top = 0, right = 0, bottom = 0;
};

// The plane grown by the margins, each new sample a copy of the nearest edge sample.
Plane extended(const Plane& plane, const PlaneMargins& margins);
// The same, taking the plane itself when there are no margins.
Plane extended(Plane&& plane, const PlaneMargins& margins);

// The plane with the margins taken off again.
Plane cropped(const Plane& plane, const PlaneMargins& margins);
// The same, taking the plane itself when there are no margins.
Plane cropped(Plane&& plane, const PlaneMargins& margins);

} // namespace lmf
