/*
 * Runs per-pixel work over tiles in parallel, manages the row memory behind pixel buffers, and
 * convolves them. dispatch_apply_tiles is the base: the per-pixel loops go through it and come
 * back once their tiles have run. A buffer either owns its rows or views someone else's, told
 * apart by the owned flag alone; release frees by that flag, so one buffer at most may carry it
 * per allocation. separable_convolve runs convolve_transposing twice through a temporary, with
 * Convolution supplying the sum type and conversions.
 */
#include "cpu/PixelBuffer.h"

#include "base/Precondition.h"

#include <DKFoundation/ParallelBands.h>
#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace QX {

namespace {

// Rows start on this boundary, so that vector loads of a row never straddle lines.
constexpr uint64_t row_alignment = 64;

// Rounds up, so a partial tile counts as one: 300 pixels give (300 + 127) / 128 = 3 tiles.
uint64_t tile_count(uint64_t n) { return (n + pixel_tile_size - 1) / pixel_tile_size; }

} // namespace

void dispatch_apply_tiles(uint64_t width, uint64_t height,
                          const std::function<void(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1)>& f) {
    if (width == 0 || height == 0) return;
    const uint64_t columns = tile_count(width), rows = tile_count(height);
    dk::parallelBands(size_t(columns * rows), size_t(pixel_tile_size * pixel_tile_size), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            // Tiles are numbered along the rows, so one index gives both coordinates: with 3
            // columns, tile 4 is column 1 of row 1 and starts at (128, 128).
            const uint64_t x0 = (i % columns) * pixel_tile_size, y0 = (i / columns) * pixel_tile_size;
            f(x0, std::min(x0 + pixel_tile_size, width), y0, std::min(y0 + pixel_tile_size, height));
        }
    });
}

pixelvecBuffer::pixelvecBuffer(::GXContext& bitmap)
    : data(bitmap.data()), height(bitmap.height()), width(bitmap.width()), row_bytes(bitmap.bytesPerRow()) {}

pixelvecBuffer::pixelvecBuffer(uint64_t w, uint64_t h, uint32_t bits_per_pixel) {
    // Half the range is the limit so that the + 7 and the rounding up to the alignment below
    // cannot wrap; the division by stride then bounds stride * h in the same way.
    constexpr uint64_t most = std::numeric_limits<size_t>::max() / 2;
    if (w == 0 || h == 0 || bits_per_pixel == 0 || w > most / bits_per_pixel) return;
    const uint64_t bytes = (w * bits_per_pixel + 7) / 8;
    const uint64_t stride = (bytes + row_alignment - 1) / row_alignment * row_alignment;
    if (h > most / stride) return;
    void* memory = ::operator new(size_t(stride * h), std::align_val_t(row_alignment), std::nothrow);
    if (!memory) return;
    // The fields are set only once the memory is in hand, so each early return leaves the
    // defaults: null data, zero size, not owned.
    data = memory;
    width = w;
    height = h;
    row_bytes = stride;
    owned = true;
}

pixelvecBuffer::pixelvecBuffer(const pixelvecBuffer& other)
    : data(other.data), height(other.height), width(other.width), row_bytes(other.row_bytes) {}

pixelvecBuffer& pixelvecBuffer::operator=(const pixelvecBuffer& other) {
    // Without the self test, view would free the memory it is about to point at.
    if (this != &other) view(other);
    return *this;
}

// Clearing other's flag as it is read leaves one owner, so the block is freed once; other's data
// stays usable only while the new owner keeps it.
pixelvecBuffer::pixelvecBuffer(pixelvecBuffer&& other) noexcept
    : data(other.data), height(other.height), width(other.width), row_bytes(other.row_bytes),
      owned(std::exchange(other.owned, false)) {}

pixelvecBuffer& pixelvecBuffer::operator=(pixelvecBuffer&& other) noexcept {
    if (this == &other) return *this;
    view(other);
    owned = std::exchange(other.owned, false);
    return *this;
}

void pixelvecBuffer::view(const pixelvecBuffer& other) {
    release();
    data = other.data;
    height = other.height;
    width = other.width;
    row_bytes = other.row_bytes;
}

pixelvecBuffer::~pixelvecBuffer() { release(); }

void pixelvecBuffer::release() {
    if (owned) ::operator delete(data, std::align_val_t(row_alignment));
    owned = false;
}

namespace {

// Per pixel type: the accumulator a convolution sums in, and how a sum is stored.
template <typename T>
struct Convolution;

uint8_t unit_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

template <>
struct Convolution<uint8_t> {
    using Sum = float;
    static void add(Sum& s, float w, uint8_t p) { s += w * (p / 255.0f); }
    static uint8_t store(const Sum& s) { return unit_byte(s); }
};

template <>
struct Convolution<uint32_t> {
    using Sum = std::array<float, 4>;
    static void add(Sum& s, float w, uint32_t p) {
        for (int k = 0; k < 4; ++k) s[k] += w * (((p >> (8 * k)) & 0xFF) / 255.0f);
    }
    static uint32_t store(const Sum& s) {
        uint32_t p = 0;
        for (int k = 0; k < 4; ++k) p |= uint32_t(unit_byte(s[k])) << (8 * k);
        return p;
    }
};

template <>
struct Convolution<half4> {
    using Sum = std::array<float, 4>;
    static void add(Sum& s, float w, half4 p) {
        s[0] += w * float(p.r), s[1] += w * float(p.g), s[2] += w * float(p.b), s[3] += w * float(p.a);
    }
    static half4 store(const Sum& s) { return {half(s[0]), half(s[1]), half(s[2]), half(s[3])}; }
};

template <>
struct Convolution<half> {
    using Sum = float;
    static void add(Sum& s, float w, half p) { s += w * float(p); }
    static half store(const Sum& s) { return half(s); }
};

template <>
struct Convolution<float> {
    using Sum = float;
    static void add(Sum& s, float w, float p) { s += w * p; }
    static float store(const Sum& s) { return s; }
};

// One pass: every row of from convolved along itself, pixel (x, y) written to (y, x) of to.
template <typename T>
void convolve_transposing(const Typed_pixelvecBuffer<T>& from, const Typed_pixelvecBuffer<T>& to, const float* weights,
                          unsigned count, ConvolveSampler sampler) {
    using C = Convolution<T>;
    // Signed arithmetic is needed because the window reaches before the row: with 15 weights
    // half_count is 7, so at x = 0 the first tap asks for position -7.
    const int64_t half_count = count / 2, last = int64_t(from.width) - 1;
    const bool edge = sampler == ConvolveSampler::clamp_to_edge;
    dispatch_apply_pixels(from.width, from.height, [&](uint64_t x, uint64_t y) {
        const T* r = from.row(y);
        typename C::Sum sum{};
        for (unsigned k = 0; k < count; ++k) {
            int64_t sx = int64_t(x) + int64_t(k) - half_count;
            if (sx < 0 || sx > last) {
                if (!edge) continue;
                sx = std::clamp<int64_t>(sx, 0, last);
            }
            C::add(sum, weights[k], r[sx]);
        }
        // Each source pixel has its own target, so tiles running at once write different pixels.
        // The target must be from.height wide and from.width high.
        to.at(y, x) = C::store(sum);
    });
}

} // namespace

template <typename T>
void separable_convolve(const Typed_pixelvecBuffer<T>& source, const Typed_pixelvecBuffer<T>& destination,
                        const float* weights, unsigned count, ConvolveSampler sampler) {
    if (source.width != destination.width || source.height != destination.height || !source.data || !destination.data ||
        count % 2 == 0)
        precondition_failure("invalid separable convolution");
    if (source.width == 0 || source.height == 0) return;
    const Typed_pixelvecBuffer<T> transposed(source.height, source.width);
    if (!transposed.data) return;
    convolve_transposing(source, transposed, weights, count, sampler);
    // Transposing again restores the orientation, (x, y) to (y, x) and back. The source has been
    // read in full by now, which is why destination may share its memory.
    convolve_transposing(transposed, destination, weights, count, sampler);
}

// The template's body is visible only in this source file, so a pixel type used elsewhere needs an
// instantiation here as well as a Convolution specialisation.
template void separable_convolve(const Typed_pixelvecBuffer<uint8_t>&, const Typed_pixelvecBuffer<uint8_t>&,
                                 const float*, unsigned, ConvolveSampler);
template void separable_convolve(const Typed_pixelvecBuffer<uint32_t>&, const Typed_pixelvecBuffer<uint32_t>&,
                                 const float*, unsigned, ConvolveSampler);
template void separable_convolve(const Typed_pixelvecBuffer<half4>&, const Typed_pixelvecBuffer<half4>&, const float*,
                                 unsigned, ConvolveSampler);
template void separable_convolve(const Typed_pixelvecBuffer<half>&, const Typed_pixelvecBuffer<half>&, const float*,
                                 unsigned, ConvolveSampler);
template void separable_convolve(const Typed_pixelvecBuffer<float>&, const Typed_pixelvecBuffer<float>&, const float*,
                                 unsigned, ConvolveSampler);

} // namespace QX
