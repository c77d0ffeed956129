#pragma once

// A surface's picture on a GPU: drawn there area by area, kept as a texture of the device,
// read back from it. The bitmap of the surface's state stays the texture's copy on the
// processor: the device draws an area (over the clear colour when it is cleared) and hands
// its pixels back, they are put into the copy (laid over what it holds there when the area
// is not cleared), and the texture takes the copy.

#include "QXSurfaceState.h"
#include "color/ColorSpace.h"

#include <Vantrel/QXImage.h>

#include <GXGraphics/GXColorSpace.h>

#include <cstddef>
#include <cstdint>

namespace QX::DisplayList {
class Contents;
}

namespace QXSurfaceTexture {

// The largest side the device takes.
uint32_t max_side(QX::Vulkan::Device& device);

// What one update draws: the items of contents after start (all of them with null) over
// area (pixels, y up from the bottom row), the recording drawn at scale in the colour space;
// over the clear colour when it clears the area, else over what the area holds.
struct Redraw {
    const QX::DisplayList::Contents* contents = nullptr;
    const void* start = nullptr;
    QX::Bounds area;
    bool clears = false;
    QXColor clear_color{0, 0, 0, 0};
    double scale = 1;
    QX::ColorSpace color_space = QX::ColorSpace(0x11);
};

// Draws the area on the state's device over what the bitmap holds there and gives the
// texture the result, making the texture first when there is none; false (the texture
// unchanged) when the device cannot.
bool redraw(QXSurface::State& state, const Redraw& redraw);

// The texture's pixels read back from the device: rows padded to 64 bytes, as the bitmap
// holds them; null when the device cannot.
QXGXImageRef read_back(QXSurface::State& state);

// An image of 8-bit four-channel rows (bytes_per_row apart), copied into rows padded to 64
// bytes; none when the copy cannot be allocated.
QXGXImageRef image_of_rows(const uint8_t* rows, size_t width, size_t height, size_t bytes_per_row,
                           const GXColorSpace& space);

// Surfaces the GPU renderer may find in image fills: each surface registers itself while it
// lives, so that the reader knows it among other engine surfaces.
void register_surface(const QXSurface* surface);
void unregister_surface(const QXSurface* surface);

} // namespace QXSurfaceTexture
