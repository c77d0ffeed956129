#pragma once

// A plane kept for later as the spans of its rows that hold anything. The rim light
// and the shadow of a small glass are worked out over its blurs' whole reach, and most
// of their samples stay zero: a live icon keeps one pair per element from one drawing
// to the next, and kept whole they would take several times what they hold.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "raster/Plane.h"
#include "raster/RowRuns.h"

namespace lmf {

struct SpanPlane {
    std::size_t width = 0, height = 0;
    // Per row, the samples from begin to end (the first and one past the last that is not
    // zero; equal when none is) and where they start in `samples`. The others are zero.
    std::vector<std::uint32_t> begin, end;
    std::vector<std::uint32_t> offset;
    UnsetKeptVector<float> samples;

    SpanPlane() = default;
    explicit SpanPlane(const Plane& plane) : SpanPlane(plane, {}, {}) {}
    // Only the samples of each row y from keepFrom[y] ..< keepTo[y] (the whole rows when
    // none are given): the others are left out as zeros.
    SpanPlane(const Plane& plane, const std::vector<std::uint32_t>& keepFrom, const std::vector<std::uint32_t>& keepTo)
        : width(plane.width), height(plane.height) {
        begin.resize(height), end.resize(height), offset.resize(height);
        std::size_t total = 0;
        const bool whole = keepFrom.empty();
        for (std::size_t y = 0; y < height; ++y) {
            const float* row = plane.samples.data() + y * width;
            const std::size_t from = whole ? 0 : std::min<std::size_t>(keepFrom[y], width);
            const std::size_t to = whole ? width : std::clamp<std::size_t>(keepTo[y], from, width);
            const std::size_t first = endOfZeros(row, from, to), last = startOfEndingZeros(row, first, to);
            begin[y] = std::uint32_t(first), end[y] = std::uint32_t(last), offset[y] = std::uint32_t(total);
            total += last - first;
        }
        // Left unset and written span by span: filled first, they would be written twice.
        samples.resize(total);
        SampleWriter out(samples.data());
        for (std::size_t y = 0; y < height; ++y) {
            const float* row = plane.samples.data() + y * width;
            out.copy(row + begin[y], row + end[y]);
        }
    }
};

// The rows of a span plane written out whole, as the plane held them, for a reader
// that takes rows of `width` samples. Two are held at a time (the pair a row read back
// between them needs); writing one again clears only what its last span wrote.
class SpanPlaneRows {
public:
    explicit SpanPlaneRows(const SpanPlane& plane)
        : plane_(plane), rows_{std::vector<float>(plane.width), std::vector<float>(plane.width)} {}

    // Rows `top` and `bottom` (none for -1).
    std::pair<const float*, const float*> rows(long top, long bottom) {
        const float* first = row(top, bottom);
        return {first, row(bottom, top)};
    }

private:
    // Row y, written in the slot that does not hold `keep`.
    const float* row(long y, long keep) {
        if (y < 0) return nullptr;
        for (std::size_t slot = 0; slot < 2; ++slot) {
            if (held_[slot] == y) return rows_[slot].data();
        }
        const std::size_t slot = held_[0] == keep ? 1 : 0;
        float* out = rows_[slot].data();
        std::fill(out + written_[slot].first, out + written_[slot].second, 0.f);
        const std::size_t r = std::size_t(y), from = plane_.begin[r], to = plane_.end[r];
        std::memcpy(out + from, plane_.samples.data() + plane_.offset[r], (to - from) * sizeof(float));
        written_[slot] = {from, to};
        held_[slot] = y;
        return out;
    }

    const SpanPlane& plane_;
    std::vector<float> rows_[2];
    std::pair<std::size_t, std::size_t> written_[2] = {{0, 0}, {0, 0}};
    long held_[2] = {-1, -1};
};

} // namespace lmf
