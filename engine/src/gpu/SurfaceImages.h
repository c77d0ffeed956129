#pragma once

// How the GPU reads an image fill whose image is a surface. The surfaces live above the
// display-list renderer, which cannot name them: the surface folder registers a reader
// when the engine loads, and the renderer asks it for what a surface holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace QX {

namespace Vulkan {
class Device;
class Image;
} // namespace Vulkan

// A shared surface's pixels as they lie in its memory: four 8-bit channels, premultiplied
// (blue first when bgra), rows bytes_per_row apart; id is the surface's process-wide id,
// and keep holds the surface while the pixels are read.
struct SurfacePixels {
    std::span<const uint8_t> pixels;
    uint32_t width = 0, height = 0, bytes_per_row = 0;
    bool bgra = true;
    uint32_t id = 0;
    std::shared_ptr<const void> keep;
};

struct SurfaceImageReader {
    // An engine surface's own texture on the device (kept by the surface until its pixels
    // change), or null when it has none there.
    Vulkan::Image* (*engine_surface_texture)(const void* surface, Vulkan::Device& device) = nullptr;
    // A shared surface's pixels, or none for a format the GPU does not read.
    std::optional<SurfacePixels> (*shared_surface_pixels)(const void* surface) = nullptr;
};

// Registered once by the surface folder; null readers until then.
void set_surface_image_reader(const SurfaceImageReader& reader);
const SurfaceImageReader& surface_image_reader();

} // namespace QX
