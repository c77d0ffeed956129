#pragma once

// Shared surfaces in host memory: pixel storage that the CPU and GPU sides of the engine
// share, laid out in one or two planes as the surface's pixel format needs.

#include "base/Refcount.h"
#include "color/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace QX {

struct SurfacePlane {
    uint32_t width = 0, height = 0;
    uint32_t bytes_per_element = 0;
    uint32_t element_width = 1;
    uint64_t bytes_per_row = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The platform's alignment of rows and of plane sizes.
inline constexpr uint64_t surface_row_alignment = 64;
inline constexpr uint64_t surface_size_alignment = 4096;

struct SurfaceLayout {
    uint32_t width = 0, height = 0;
    uint32_t four_cc = 0; // 0: none
    uint32_t bytes_per_element = 0;
    bool pixel_size_casting = false;
    uint32_t plane_count = 0; // 0 for a single unplanar buffer
    SurfacePlane planes[2];
    uint64_t bytes_per_row = 0; // of a single buffer
    uint64_t allocation_size = 0;
};

enum SurfaceFlag : uint32_t {
    surface_casting_allowed = 0x1,
    surface_never_default = 0x2,
    surface_alpha_only = 0x4,
};

// The layout a surface of the format would have; none when it cannot be made (no bytes
// per pixel, an overflowing size).
std::optional<SurfaceLayout> surface_layout(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags);

class HostSurface : public Refcount<HostSurface> {
public:
    const SurfaceLayout& layout() const { return layout_; }
    PixelFormat pixel_format() const { return format_; }
    uint8_t* base_address() { return memory_; }
    uint8_t* plane_address(uint32_t plane) { return memory_ + layout_.planes[plane].offset; }

private:
    friend HostSurface* create_xsurface(PixelFormat, uint32_t, uint32_t, uint32_t);
    HostSurface(PixelFormat format, const SurfaceLayout& layout, uint8_t* memory)
        : format_(format), layout_(layout), memory_(memory) {}
    ~HostSurface() override;

    PixelFormat format_;
    SurfaceLayout layout_;
    uint8_t* memory_;
};

// A new surface (one reference for the caller) or null.
HostSurface* create_xsurface(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags);

} // namespace QX
