/*
 * Backs each surface with a shared mapping of a memory file. Creating and importing differ only in
 * where the descriptor comes from: both bound the layout first, then hand the descriptor to one
 * helper that either yields a surface owning it and the mapping, or releases what it took.
 * Geometry is fixed at construction, the attachments share one mutex, and the purgeable flag is
 * atomic.
 */
#include "surface/XSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace QX {

namespace {

std::atomic<uint32_t> next_surface_id{0};

// Limits are inclusive: a side of 16384 passes, and so does a layout of exactly 2^30 bytes. The
// sides are tested before the layout is computed.
std::optional<SurfaceLayout> bounded_layout(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags) {
    if (width == 0 || height == 0 || width > max_xsurface_side || height > max_xsurface_side) return std::nullopt;
    auto layout = surface_layout(format, width, height, flags);
    if (!layout || layout->allocation_size == 0 || layout->allocation_size > max_xsurface_bytes) return std::nullopt;
    return layout;
}

uint8_t* map(int fd, uint64_t size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test the pointer.
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

} // namespace

XSurface::XSurface(PixelFormat format, uint32_t flags, const SurfaceLayout& layout, int fd, uint8_t* memory)
    : format_(format), flags_(flags), layout_(layout), fd_(fd), memory_(memory) {
    // fetch_add returns the old value, so the first surface gets id 1.
    uint32_t id = next_surface_id.fetch_add(1) + 1;
    if (id == 0) id = next_surface_id.fetch_add(1) + 1; // after wrapping, never 0
    id_ = id;
}

XSurface::~XSurface() {
    ::munmap(memory_, layout_.allocation_size);
    ::close(fd_);
}

XSurface* XSurface::wrap(PixelFormat format, uint32_t flags, const SurfaceLayout& layout, int fd) {
    uint8_t* memory = map(fd, layout.allocation_size);
    if (!memory) {
        ::close(fd);
        return nullptr;
    }
    // Until the constructor has run no object owns fd and the mapping, so a failed allocation must
    // release both by hand.
    auto* surface = new (std::nothrow) XSurface(format, flags, layout, fd, memory);
    if (!surface) {
        ::munmap(memory, layout.allocation_size);
        ::close(fd);
    }
    return surface;
}

XSurface* XSurface::create(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags) {
    const auto layout = bounded_layout(format, width, height, flags);
    if (!layout) return nullptr;
    // Without MFD_ALLOW_SEALING the seals below would be refused. The file starts empty, so it
    // must be sized before F_SEAL_GROW forbids it; the added pages read as zero.
    const int fd = ::memfd_create("vantrel-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // The size is fixed for the surface's life: a peer may not shrink it under our mapping.
    if (::ftruncate(fd, off_t(layout->allocation_size)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return nullptr;
    }
    return wrap(format, flags, *layout, fd);
}

XSurface* XSurface::import(int fd, PixelFormat format, uint32_t width, uint32_t height, uint32_t flags) {
    if (fd < 0) return nullptr;
    const auto layout = bounded_layout(format, width, height, flags);
    struct stat status {};
    // Only a memory file whose size can no longer shrink is mapped: a file a peer could cut
    // short would fault our reads.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // The sign of seals is tested before its bits, because the -1 of a failed call has every bit
    // set. A file larger than the layout is accepted, and only the layout's bytes are mapped.
    if (!layout || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || seals < 0 || !(seals & F_SEAL_SHRINK) ||
        uint64_t(status.st_size) < layout->allocation_size) {
        ::close(fd);
        return nullptr;
    }
    return wrap(format, flags, *layout, fd);
}

// The duplicate refers to the same memory file, and the surface keeps its own descriptor.
int XSurface::export_fd() const { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

void XSurface::set_name(std::string name) {
    std::lock_guard lock(lock_);
    name_ = std::move(name);
}

std::string XSurface::name() const {
    std::lock_guard lock(lock_);
    return name_;
}

void XSurface::set_color_space_description(std::string description) {
    std::lock_guard lock(lock_);
    description_ = std::move(description);
    // Description and code points exclude each other, so each setter resets the other under the
    // same lock.
    code_points_ = {0, 0};
}

void XSurface::set_color_code_points(uint8_t primaries, uint8_t transfer) {
    std::lock_guard lock(lock_);
    description_.reset();
    code_points_ = {primaries, transfer};
}

std::optional<std::string> XSurface::color_space_description() const {
    std::lock_guard lock(lock_);
    return description_;
}

std::pair<uint8_t, uint8_t> XSurface::color_code_points() const {
    std::lock_guard lock(lock_);
    return code_points_;
}

void XSurface::set_clean_aperture(const Aperture& aperture) {
    std::lock_guard lock(lock_);
    aperture_ = aperture;
}

std::optional<XSurface::Aperture> XSurface::clean_aperture() const {
    std::lock_guard lock(lock_);
    return aperture_;
}

bool XSurface::set_purgeable(bool purgeable) {
    // The hint only ages the pages; the pixels stay valid whatever the kernel does with it.
    if (purgeable) ::madvise(memory_, layout_.allocation_size, MADV_COLD);
    // Turning the state off only changes this flag; no opposite advice is given to the kernel.
    purgeable_.store(purgeable);
    return true;
}

} // namespace QX
