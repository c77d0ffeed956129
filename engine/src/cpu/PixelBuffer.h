#pragma once

// Views of bitmap memory and the loops that run per-pixel work over them. Every pixel
// filter of the processor renderer works on a pixelvecBuffer: a view of a platform
// bitmap's rows, or rows of its own (an allocated work plane). Work runs in square tiles
// of 128 x 128 pixels handed to the platform's band-parallel helper, so that each task
// touches a bounded piece of memory and the kernel, a plain function object, is inlined
// into the tile loop. A kernel writes only the pixels of its own tile and reads only what
// no tile writes during the same loop, so no locks are taken.

#include "base/Half.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

class GXContext;

namespace QX {

// Tiles are square, this many pixels a side; the last tile of a row or column of tiles is
// clipped to the image.
inline constexpr uint64_t pixel_tile_size = 128;

// Calls f(x0, x1, y0, y1) once for every tile of a width x height image (x1 and y1 past
// the end), tiles in parallel; returns when all have run. An empty image runs nothing.
void dispatch_apply_tiles(uint64_t width, uint64_t height,
                          const std::function<void(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1)>& f);

// Calls f(x, y) for every pixel, rows of a tile top to bottom, each left to right.
template <typename F>
void dispatch_apply_pixels(uint64_t width, uint64_t height, F&& f) {
    dispatch_apply_tiles(width, height, [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
        for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x) f(x, y);
    });
}

struct pixelvecBuffer {
    void* data = nullptr;
    uint64_t height = 0;
    uint64_t width = 0;
    uint64_t row_bytes = 0;
    bool owned = false;

    pixelvecBuffer() = default;
    // A view of the bitmap's pixels (brought up to date first); not owned.
    explicit pixelvecBuffer(::GXContext& bitmap);
    // Rows of its own for width x height pixels of bits_per_pixel bits, each row aligned;
    // data is null (and nothing owned) when the memory cannot be had or the size does
    // not fit in memory at all.
    pixelvecBuffer(uint64_t width, uint64_t height, uint32_t bits_per_pixel);
    // Copies are views of the same memory, never owners.
    pixelvecBuffer(const pixelvecBuffer& other);
    pixelvecBuffer& operator=(const pixelvecBuffer& other);
    // A move hands the memory over; the source keeps its view but no longer owns it.
    pixelvecBuffer(pixelvecBuffer&& other) noexcept;
    pixelvecBuffer& operator=(pixelvecBuffer&& other) noexcept;
    ~pixelvecBuffer();

    uint8_t* row(uint64_t y) const { return static_cast<uint8_t*>(data) + y * row_bytes; }
    // f(x, y) over the buffer's size; f reaches the pixels through this buffer.
    template <typename F>
    void apply_pixels(F&& f) const {
        dispatch_apply_pixels(width, height, f);
    }

private:
    void release();
    // Frees what this owned and becomes a view of other's pixels.
    void view(const pixelvecBuffer& other);
};

// The same buffer read as pixels of one type: uint8_t (alpha), uint32_t (premultiplied
// blue, green, red, alpha bytes), half4 (premultiplied red, green, blue, alpha), half or
// float (one-channel work planes).
template <typename T>
struct Typed_pixelvecBuffer : pixelvecBuffer {
    using pixelvecBuffer::pixelvecBuffer;
    Typed_pixelvecBuffer() = default;
    Typed_pixelvecBuffer(uint64_t width, uint64_t height) : pixelvecBuffer(width, height, 8 * sizeof(T)) {}
    explicit Typed_pixelvecBuffer(const pixelvecBuffer& view) : pixelvecBuffer(view) {}

    T* row(uint64_t y) const { return reinterpret_cast<T*>(pixelvecBuffer::row(y)); }
    T& at(uint64_t x, uint64_t y) const { return row(y)[x]; }

    // Every pixel p becomes f(p).
    template <typename F>
    void apply_pixel_values(F&& f) const {
        dispatch_apply_tiles(width, height, [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
            for (uint64_t y = y0; y < y1; ++y) {
                T* r = row(y);
                for (uint64_t x = x0; x < x1; ++x) r[x] = f(r[x]);
            }
        });
    }

    // Every pixel p at (x, y) becomes f(x, y, p).
    template <typename F>
    void apply_pixel_coords_and_values(F&& f) const {
        dispatch_apply_tiles(width, height, [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
            for (uint64_t y = y0; y < y1; ++y) {
                T* r = row(y);
                for (uint64_t x = x0; x < x1; ++x) r[x] = f(x, y, r[x]);
            }
        });
    }

    // Blocks of 2 x 2 pixels {top left, top right, bottom left, bottom right} become
    // f(block), so that a kernel can compare each pixel with its neighbours in the block.
    // Where a tile has an odd number of rows (columns) the last block's second row
    // (column) is its first again: those pixels are computed twice, with the same result.
    template <typename F>
    void apply_quad_values(F&& f) const {
        dispatch_apply_tiles(width, height, [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
            for (uint64_t y = y0; y < y1; y += 2) {
                T* top = row(y);
                T* bottom = row(y + 1 < y1 ? y + 1 : y);
                for (uint64_t x = x0; x < x1; x += 2) {
                    const uint64_t xr = x + 1 < x1 ? x + 1 : x;
                    const std::array<T, 4> out = f(std::array<T, 4>{top[x], top[xr], bottom[x], bottom[xr]});
                    top[x] = out[0];
                    top[xr] = out[1];
                    bottom[x] = out[2];
                    bottom[xr] = out[3];
                }
            }
        });
    }
};

// How a convolution reads past the ends of a row: as nothing, or as the edge pixel.
enum class ConvolveSampler { clamp_to_zero, clamp_to_edge };

// A separable convolution by the count weights (count odd), first along the rows, then
// along the columns, from source into destination (the same size; they may be the same
// buffer). The first pass writes a transposed temporary so that both passes read rows.
// Nothing happens when the temporary cannot be had. Kernels exist for uint8_t, uint32_t
// and half4 pixels (clamped to zero) and half and float planes (clamped to the edge).
template <typename T>
void separable_convolve(const Typed_pixelvecBuffer<T>& source, const Typed_pixelvecBuffer<T>& destination,
                        const float* weights, unsigned count, ConvolveSampler sampler);

} // namespace QX
