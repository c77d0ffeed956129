#pragma once

// One channel of floating-point samples, rows top to bottom: the working format
// of the glass passes (coverage, blurred backdrop channels, light).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lmf {

struct Plane {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<float> samples;

    Plane() = default;
    Plane(std::size_t width_, std::size_t height_, float value = 0)
        : width(width_), height(height_), samples(width_ * height_, value) {}

    float& at(std::size_t x, std::size_t y) { return samples[y * width + x]; }
    float at(std::size_t x, std::size_t y) const { return samples[y * width + x]; }
    // Outside the plane reads as zero.
    float sample(long x, long y) const {
        if (x < 0 || y < 0 || x >= long(width) || y >= long(height)) return 0;
        return samples[std::size_t(y) * width + std::size_t(x)];
    }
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

// One full-resolution row y of a plane that holds 1/factor of the resolution, into
// `row` (width samples): bilinear between the four nearest samples, whose centres
// lie at (i + 0.5) x factor full pixels.
void upsampledRow(const Plane& plane, std::size_t factor, std::size_t y, BlurEdge edge, float* row, std::size_t width);

// The same for columns begin..<end of many rows of planes planeWidth wide: where
// each column reads from is worked out once, and only the samples those columns
// need are mixed.
class UpsampledRows {
public:
    UpsampledRows(std::size_t planeWidth, std::size_t factor, std::size_t begin, std::size_t end);
    // Row y into out[0 ..< end - begin].
    void read(const Plane& plane, std::size_t y, BlurEdge edge, float* out) const {
        read(plane, y, edge, out, begin_, end_);
    }
    // Only columns from ..< to of row y (within begin ..< end), into out[from - begin ..< to - begin];
    // the other entries of out are left as they are.
    void read(const Plane& plane, std::size_t y, BlurEdge edge, float* out, std::size_t from, std::size_t to) const;

private:
    std::size_t planeWidth_, factor_, begin_, end_;
    // Per column: the index into the mixed row (which has one sample of edge on each
    // side) and the weight of the next sample.
    std::vector<std::uint32_t> index_;
    std::vector<float> weight_;
    mutable std::vector<float> mixed_;
};

// A Gaussian-like blur of about the given radius (pixels) as three box passes in
// each direction; linear time whatever the radius. A radius below 0.5 leaves the
// plane as it is.
void blur(Plane& plane, double radius, BlurEdge edge);

// The plane moved by (dx, dy) whole pixels; what comes in from outside is zero.
Plane shifted(const Plane& plane, long dx, long dy);

} // namespace lmf
