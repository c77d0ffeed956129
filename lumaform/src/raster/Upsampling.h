#pragma once

// Reading a plane that holds 1/factor of the resolution back at full resolution:
// bilinear between the four nearest samples, whose centres lie at (i + 0.5) x factor
// full pixels. The samples are floats, or vectors of floats for planes whose
// channels are interleaved so that one reading gives them all.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "raster/Lanes.h"
#include "raster/Plane.h"
#include <GXGraphicsInternal/EightLanes.h>

namespace lmf {

// The largest whole number not above v (finite, within a long's range), as std::floor
// gives it but without a call into the maths library where the processor's baseline has
// no rounding instruction: reading back works it out for every column and every row.
inline long floorToLong(float v) {
    const long truncated = long(v);
    return float(truncated) > v ? truncated - 1 : truncated;
}

#if defined(__x86_64__)
// Entries i ..< end of a mixed row (entry i of sample i - 1 of two rows, `t` of the way
// from `top` to `bottom`), eight at a time; only on processors with 256-bit vectors.
// Returns where it stopped.
std::size_t mixRowsEight(const float* top, const float* bottom, float t, float* mixed, std::size_t i, std::size_t end);

// Columns k ..< last of a row read back, each between its own two samples of `mixed`
// (mixedCount of them: index[k] and the one after it, `weight[k]` of the way), eight at a
// time; only on processors with 256-bit vectors. Returns where it stopped.
std::size_t readColumnsEight(const float* mixed, std::size_t mixedCount, const std::uint32_t* index,
                             const float* weight, float* out, std::size_t k, std::size_t last);
#endif

// Columns begin..<end of many rows of planes planeWidth wide: where each column
// reads from is worked out once, and only the samples those columns need are mixed.
// A plane may be a part of a larger one whose first sample lies at (planeLeft,
// planeTop) of it: the columns and rows stay those of the larger plane, read the same
// samples with the same weights, and read nothing outside the part.
template <typename Sample>
class UpsampledRowsOf {
public:
    UpsampledRowsOf(std::size_t planeWidth, std::size_t factor, std::size_t begin, std::size_t end,
                    std::size_t planeLeft = 0, std::size_t planeTop = 0)
        : planeWidth_(planeWidth), factor_(std::max<std::size_t>(1, factor)), begin_(begin), end_(std::max(begin, end)),
          planeLeft_(planeLeft), planeTop_(planeTop) {
        if (factor_ <= 1 || planeWidth_ == 0) return;
        index_.resize(end_ - begin_);
        weight_.resize(end_ - begin_);
        // In 32-bit whole numbers and without branches, so that the compiler takes the
        // columns several at a time: a glass pass makes these tables over its columns.
        const float divisor = float(factor_);
        const std::int32_t left = std::int32_t(planeLeft_), last = std::int32_t(planeWidth_);
        std::uint32_t* index = index_.data();
        float* weight = weight_.data();
        const std::int32_t count = std::int32_t(end_ - begin_), first = std::int32_t(begin_);
        for (std::int32_t k = 0; k < count; ++k) {
            const float fx = (float(first + k) + 0.5f) / divisor - 0.5f;
            const std::int32_t truncated = std::int32_t(fx);
            const std::int32_t ix = truncated - std::int32_t(float(truncated) > fx);
            index[k] = std::uint32_t(std::clamp(ix + 1 - left, std::int32_t(0), last));
            weight[k] = fx - float(ix);
        }
        mixed_.assign(planeWidth_ + 2, Sample{});
    }

    // The rows of a plane planeHeight high that row y reads, and how far it lies from
    // the first towards the second; a row outside the plane is -1 (reads as nothing).
    struct SourceRows {
        long top = -1, bottom = -1;
        float weight = 0;
    };
    SourceRows sourceRows(std::size_t planeHeight, std::size_t y, BlurEdge edge) const {
        auto inPlane = [&](long sy) -> long {
            sy -= long(planeTop_);
            if (edge == BlurEdge::extend) sy = std::clamp(sy, 0L, long(planeHeight) - 1);
            return sy < 0 || sy >= long(planeHeight) ? -1 : sy;
        };
        if (factor_ <= 1 || planeWidth_ == 0) return {inPlane(long(y)), -1, 0};
        const float fy = (float(y) + 0.5f) / float(factor_) - 0.5f;
        const long iy = floorToLong(fy);
        return {inPlane(iy), inPlane(iy + 1), fy - float(iy)};
    }

    // Row y of the samples (planeWidth x planeHeight, rows top to bottom), only
    // columns from ..< to (within begin ..< end), into out[from - begin ..< to - begin];
    // the other entries of out are left as they are.
    void read(const Sample* samples, std::size_t planeHeight, std::size_t y, BlurEdge edge, Sample* out,
              std::size_t from, std::size_t to) const {
        const SourceRows rows = sourceRows(planeHeight, y, edge);
        auto rowAt = [&](long sy) { return sy < 0 ? nullptr : samples + std::size_t(sy) * planeWidth_; };
        readBetween(rowAt(rows.top), rowAt(rows.bottom), rows.weight, edge, out, from, to);
    }

    // The same from the two source rows sourceRows() names, each planeWidth samples
    // (none for a row outside the plane; without a factor only the first is read).
    void readBetween(const Sample* top, const Sample* bottom, float ty, BlurEdge edge, Sample* out, std::size_t from,
                     std::size_t to) const {
        from = std::max(from, begin_), to = std::min(to, end_);
        if (from >= to) return;
        if (factor_ <= 1 || planeWidth_ == 0) {
            const std::size_t end = std::min(to, planeLeft_ + planeWidth_);
            for (std::size_t x = from; x < to; ++x)
                out[x - begin_] = top && x >= planeLeft_ && x < end ? top[x - planeLeft_] : Sample{};
            return;
        }
        const bool extend = edge == BlurEdge::extend;
#if defined(__x86_64__)
        const bool eight = std::is_same_v<Sample, float> && gxpixel::eightLanesInUse();
#endif
        // The two source rows mixed once over what the columns read (mixed[i] holds
        // sample i - 1; the first and last hold the edge), then read along x.
        Sample* mixed = mixed_.data();
        auto sample = [&](std::size_t i) {
            const Sample a = top ? top[i] : Sample{}, b = bottom ? bottom[i] : Sample{};
            return a + (b - a) * ty;
        };
        const std::size_t firstMixed = std::max<std::size_t>(index_[from - begin_], 1);
        const std::size_t endMixed = std::min<std::size_t>(index_[to - 1 - begin_] + 2, planeWidth_ + 1);
        std::size_t i = firstMixed;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>) {
            if (top && bottom) {
#if defined(__x86_64__)
                if (eight) i = mixRowsEight(top, bottom, ty, mixed, i, endMixed);
#endif
                using lanes::Lanes4;
                const Lanes4::Floats t = Lanes4::splat(ty);
                for (; i + 4 <= endMixed; i += 4) {
                    const Lanes4::Floats a = Lanes4::load(top + i - 1), b = Lanes4::load(bottom + i - 1);
                    Lanes4::store(mixed + i, Lanes4::add(a, Lanes4::mul(Lanes4::sub(b, a), t)));
                }
            }
        }
#endif
        for (; i < endMixed; ++i) mixed[i] = sample(i - 1);
        mixed[0] = extend ? sample(0) : Sample{};
        mixed[planeWidth_ + 1] = extend ? sample(planeWidth_ - 1) : Sample{};
        std::size_t k = from - begin_;
        const std::size_t last = to - begin_;
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Sample, float>) {
            if (eight) k = readColumnsEight(mixed, mixed_.size(), index_.data(), weight_.data(), out, k, last);
        }
#endif
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>) {
            // Columns that read between the same two samples (a factor's worth in a
            // row) four at a time: the same two samples for all four lanes.
            while (k + 4 <= last) {
                const std::uint32_t i = index_[k];
                if (index_[k + 3] != i) {
                    out[k] = mixed[i] + (mixed[i + 1] - mixed[i]) * weight_[k];
                    ++k;
                    continue;
                }
                using lanes::Lanes4;
                const Lanes4::Floats a = Lanes4::splat(mixed[i]), b = Lanes4::splat(mixed[i + 1]);
                Lanes4::store(out + k, Lanes4::add(a, Lanes4::mul(Lanes4::sub(b, a), Lanes4::load(&weight_[k]))));
                k += 4;
            }
        }
#endif
        for (; k < last; ++k) {
            const std::uint32_t i = index_[k];
            const Sample a = mixed[i], b = mixed[std::min<std::size_t>(i + 1, planeWidth_ + 1)];
            out[k] = a + (b - a) * weight_[k];
        }
    }

protected:
    std::size_t planeWidth_, factor_, begin_, end_, planeLeft_, planeTop_;
    // Per column: the index into the mixed row (which has one sample of edge on each
    // side) and the weight of the next sample.
    std::vector<std::uint32_t> index_;
    std::vector<float> weight_;
    mutable std::vector<Sample> mixed_;
};

// The same over the float planes of Plane.h.
class UpsampledRows : public UpsampledRowsOf<float> {
public:
    using UpsampledRowsOf<float>::UpsampledRowsOf;
    using UpsampledRowsOf<float>::read;

    // Row y into out[0 ..< end - begin].
    void read(const Plane& plane, std::size_t y, BlurEdge edge, float* out) const {
        read(plane, y, edge, out, begin_, end_);
    }
    void read(const Plane& plane, std::size_t y, BlurEdge edge, float* out, std::size_t from, std::size_t to) const {
        read(plane.samples.data(), plane.height, y, edge, out, from, to);
    }
};

// One full-resolution row y of a plane at 1/factor of the resolution, into `row`
// (width samples).
inline void upsampledRow(const Plane& plane, std::size_t factor, std::size_t y, BlurEdge edge, float* row,
                         std::size_t width) {
    UpsampledRows(plane.width, factor, 0, width).read(plane, y, edge, row);
}

} // namespace lmf
