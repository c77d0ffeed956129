#pragma once

// The platform's shared surface on this system: pixel memory in an anonymous memory file, so
// that another process (a compositor, a preview helper) can map the same pixels from a file
// descriptor. The pixels are laid out as the engine's host surfaces are (rows aligned to 64
// bytes, planes as the pixel format needs); the surface carries the attachments a consumer
// reads (a name, a colour space as a description or as ITU-T H.273 code points, a clean
// aperture), a purgeable (volatile) state and a count of consumers still showing it.
//
// Sizes are bounded: a side larger than max_xsurface_side, or more than max_xsurface_bytes
// of pixels, is refused, as is any size whose layout overflows. An imported descriptor is
// checked to hold the whole layout before it is mapped.

#include "base/Refcount.h"
#include "color/HostSurface.h"
#include "color/PixelFormat.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace QX {

inline constexpr uint32_t max_xsurface_side = 16384;
inline constexpr uint64_t max_xsurface_bytes = uint64_t(1) << 30;

class XSurface : public Refcount<XSurface> {
public:
    // A new surface (one reference for the caller), cleared to zero; null when the size is
    // refused or the system gives no memory.
    static XSurface* create(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags);
    // The surface another process exported: maps fd (taken over: closed on failure too) as a
    // surface of that description. Null when the descriptor is not a memory file holding the
    // whole layout.
    static XSurface* import(int fd, PixelFormat format, uint32_t width, uint32_t height, uint32_t flags);

    // A new descriptor of the pixel memory for another process; -1 on failure. The caller
    // closes it.
    int export_fd() const;

    // The process-wide id, unique while the process lives (never 0).
    uint32_t id() const { return id_; }
    PixelFormat pixel_format() const { return format_; }
    uint32_t width() const { return layout_.width; }
    uint32_t height() const { return layout_.height; }
    uint32_t flags() const { return flags_; }
    const SurfaceLayout& layout() const { return layout_; }
    // Plane 0's rows (the only plane of an unplanar format).
    uint64_t bytes_per_row() const {
        return layout_.plane_count ? layout_.planes[0].bytes_per_row : layout_.bytes_per_row;
    }
    uint8_t* base_address() const { return memory_; }
    uint64_t allocation_size() const { return layout_.allocation_size; }

    // ---- attachments ----
    void set_name(std::string name);
    std::string name() const;
    // A colour space given by its description (the platform space's name); clears the code
    // points.
    void set_color_space_description(std::string description);
    // ITU-T H.273 primaries and transfer characteristics (0: not given); clears the
    // description.
    void set_color_code_points(uint8_t primaries, uint8_t transfer);
    std::optional<std::string> color_space_description() const;
    std::pair<uint8_t, uint8_t> color_code_points() const;
    struct Aperture {
        double width = 0, height = 0, horizontal_offset = 0, vertical_offset = 0;
        friend bool operator==(const Aperture&, const Aperture&) = default;
    };
    void set_clean_aperture(const Aperture& aperture);
    std::optional<Aperture> clean_aperture() const;

    // ---- purgeable state and consumers ----
    // Records whether the pixels may be reclaimed, hinting the system that the memory is
    // cold while volatile. True when the state was set.
    bool set_purgeable(bool purgeable);
    bool purgeable() const { return purgeable_.load(); }
    // A consumer (a window showing the surface) holds it while it shows it.
    void begin_use() { use_count_.fetch_add(1); }
    void end_use() {
        if (use_count_.load() > 0) use_count_.fetch_sub(1);
    }
    bool in_use() const { return use_count_.load() > 0; }

private:
    XSurface(PixelFormat format, uint32_t flags, const SurfaceLayout& layout, int fd, uint8_t* memory);
    // Maps fd (taken over) as a surface of the layout; null, with fd closed, on failure.
    static XSurface* wrap(PixelFormat format, uint32_t flags, const SurfaceLayout& layout, int fd);
    ~XSurface() override;

    PixelFormat format_;
    uint32_t flags_;
    SurfaceLayout layout_;
    int fd_;
    uint8_t* memory_;
    uint32_t id_;
    std::atomic<bool> purgeable_{false};
    std::atomic<uint32_t> use_count_{0};
    mutable std::mutex lock_;
    std::string name_;
    std::optional<std::string> description_;
    std::pair<uint8_t, uint8_t> code_points_{0, 0};
    std::optional<Aperture> aperture_;
};

} // namespace QX
