/*
 * Maps anonymous pages for pixels and copies finished frames into them. read_back sizes its rows
 * with padded_row_bytes, takes memory from map_pages and passes the shared pointer on to the
 * image, which then keeps the mapping alive.
 */
#include "presentation/PageMemory.h"

#include "color/SharedColorSpaces.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace QX::Presentation {

namespace {

size_t page_rounded(size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

// Width 17 gives 68 bytes, padded to 128. Widening before the multiplication keeps a large width
// from wrapping in 32 bits.
size_t padded_row_bytes(uint32_t width) { return (size_t(width) * 4 + 63) / 64 * 64; }

std::shared_ptr<uint8_t> map_pages(size_t size) {
    if (size == 0) return nullptr;
    const size_t mapped = page_rounded(size);
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // munmap needs the length again, so the deleter carries the rounded size.
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(memory), [mapped](uint8_t* p) { munmap(p, mapped); });
}

void protect_pages(const std::shared_ptr<uint8_t>& pages, size_t size) {
    if (pages) mprotect(pages.get(), page_rounded(size), PROT_READ);
}

std::optional<GXImage> read_back(const FrameSurface& surface, uint32_t width, uint32_t height) {
    if (!surface.format().drawn_directly()) return surface.image(width, height);
    const GXColorSpace* space = gx_color_space(surface.format().stored_space(), false);
    if (!space) return std::nullopt;
    const size_t row_bytes = padded_row_bytes(width);
    const size_t size = row_bytes * height;
    // A zero width or height makes size 0, for which map_pages returns null, so no image comes
    // back.
    auto pages = map_pages(size);
    if (!pages) return std::nullopt;
    ::GXContext& bitmap = surface.bitmap();
    const uint8_t* source = bitmap.data();
    // The two strides can differ, so rows are copied singly, without their padding.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pages.get() + y * row_bytes, source + y * bitmap.bytesPerRow(), size_t(width) * 4);
    return GXImage::makeWithBitmap(width, height, 8, row_bytes, *space, GXBitmapInfo{},
                                   std::shared_ptr<const uint8_t>(pages), size);
}

} // namespace QX::Presentation
