#pragma once

// A surface's picture on a GPU: a texture of the device, drawn into area by area by the
// GPU renderer (what lies outside an area keeps what it held), read back only when a caller
// asks for its pixels.

#include "QXSurfaceBitmap.h"
#include "QXSurfaceState.h"
#include "color/ColorSpace.h"

#include <Vantrel/QXImage.h>

#include <GXGraphics/GXColorSpace.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QXSurfaceTexture {

// The largest side the device takes.
uint32_t max_side(QX::Vulkan::Device& device);

// A texture for the picture on the state's device, of the size, in the colour space; null
// when the device cannot make one.
std::shared_ptr<QX::Vulkan::Image> make(QX::Vulkan::Device& device, uint32_t width, uint32_t height,
                                        QX::ColorSpace space);

// Draws the area into the state's texture on its device. Contents the GPU has no path for
// are drawn on the processor over a copy of the texture, which then takes the copy. False
// when the device fails: the area may then hold part of the redraw.
bool redraw(QXSurface::State& state, const QXSurfaceBitmap::Redraw& redraw);

// The texture's pixels read back from the device: rows padded to 64 bytes, as the bitmap
// of a surface on the processor holds them; null when the device cannot.
QXGXImageRef read_back(QXSurface::State& state, const GXColorSpace& space);

// An image of 8-bit four-channel rows (bytes_per_row apart, blue first, or red first with
// red_first), copied into blue-first rows padded to 64 bytes; none when the copy cannot be
// allocated.
QXGXImageRef image_of_rows(const uint8_t* rows, size_t width, size_t height, size_t bytes_per_row,
                           const GXColorSpace& space, bool red_first = false);

// Surfaces the GPU renderer may find in image fills: each surface registers itself while it
// lives, so that the reader knows it among other engine surfaces.
void register_surface(const QXSurface* surface);
void unregister_surface(const QXSurface* surface);

} // namespace QXSurfaceTexture
